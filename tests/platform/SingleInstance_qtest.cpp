// One copy per user: the lock, the activation request and its answer, a clip handed over, the
// title a copy listens under, what is left behind by a copy that died, the requests refused
// and who may reach the socket.

#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

// The first copy, listening in a thread of its own, so that this thread can make the blocking
// request of a second copy.
class FirstCopy : public QThread {
public:
    FirstCopy(const QString& folder, const QString& title) : m_folder(folder), m_title(title) {
        start();
        m_ready.acquire();
    }
    ~FirstCopy() override {
        quit();
        wait();
    }
    bool locked = false;
    bool listening = false;
    std::atomic<int> activations{0};
    std::atomic<int> handovers{0};
    QByteArrayList sources() {
        QMutexLocker lock(&m_mutex);
        return m_sources;
    }

protected:
    void run() override {
        SingleInstance instance(m_folder);
        locked = instance.tryLock();
        listening = instance.listen(m_title);
        QObject::connect(&instance, &SingleInstance::activationRequested,
                         [this] { ++activations; });
        QObject::connect(&instance, &SingleInstance::clipHandedOver, [this](const QByteArray& s) {
            QMutexLocker lock(&m_mutex);
            m_sources << s;
            ++handovers;
        });
        m_ready.release();
        exec();
    }

private:
    QString m_folder;
    QString m_title;
    QSemaphore m_ready;
    QMutex m_mutex;
    QByteArrayList m_sources;
};

// What the first copy answers to raw bytes on its socket: its answer, or empty when it hung up
// without one.
QByteArray answerTo(const QString& server, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(2000)) return "no connection";
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A socket file that nobody listens on, as a copy that was killed leaves it.
bool leaveDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void oneLockPerUser();
    void aLockLeftByADeadCopyIsTakenOver();
    void aLockHeldByAnotherLiveProcessIsRespected_data();
    void aLockHeldByAnotherLiveProcessIsRespected();
    void noRuntimeFolderMeansNoOtherCopy();
    void aLockNameThatIsNoFileOfTheUsersIsNeitherFollowedNorHeld_data();
    void aLockNameThatIsNoFileOfTheUsersIsNeitherFollowedNorHeld();
    void aSecondCopyActivatesTheFirst();
    void noCopyListeningMeansCarryOn();
    void anUnwantedInstanceIsNotFoundUnderTheTitle();
    void aStrangerGetsNoActivation();
    void aDeadCopysSocketIsReplacedOnlyUnderTheLock();
    void aSecondCopyHandsItsClipOver();
    void openRequestsAreReadOrRefused();
    void malformedAndOversizedRequestsAreRefusedWithoutHarm();
    void theSocketAndItsFolderAreTheUsersAlone();
    void aSocketFolderThatIsNotTheUsersAloneIsNotUsed();
};

void SingleInstanceTest::oneLockPerUser() {
    QTemporaryDir folder;
    auto first = std::make_unique<SingleInstance>(folder.path());
    QVERIFY(first->tryLock());
    QVERIFY(first->tryLock()); // asking again keeps it
    SingleInstance second(folder.path());
    QVERIFY(!second.tryLock());
    QCOMPARE(second.lockFilePath(), first->lockFilePath());
    QVERIFY(first->lockFilePath().startsWith(folder.path() + "/"));
    first.reset(); // the first copy ends
    QVERIFY(second.tryLock());
}

void SingleInstanceTest::aLockLeftByADeadCopyIsTakenOver() {
    QTemporaryDir folder;
    const QString lockPath = SingleInstance(folder.path()).lockFilePath();
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0);
        ::_exit(lock.tryLock(0) ? 0 : 1); // ends without unlocking, as a crash would
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo::exists(lockPath));
    SingleInstance next(folder.path());
    QVERIFY(next.tryLock());
}

void SingleInstanceTest::aLockHeldByAnotherLiveProcessIsRespected_data() {
    QTest::addColumn<bool>("earlierVersion");
    QTest::newRow("this version") << false;
    // Earlier versions held a QLockFile, which also takes an flock on the file.
    QTest::newRow("an earlier version's QLockFile") << true;
}

void SingleInstanceTest::aLockHeldByAnotherLiveProcessIsRespected() {
    QFETCH(bool, earlierVersion);
    QTemporaryDir folder;
    const QString lockPath = SingleInstance(folder.path()).lockFilePath();
    int locked[2];
    int release[2];
    QVERIFY(::pipe(locked) == 0 && ::pipe(release) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(release[1]); // so that the parent's close ends the read below
        bool held = false;
        SingleInstance instance(folder.path());
        QLockFile lock(lockPath);
        if (earlierVersion) {
            lock.setStaleLockTime(0);
            held = lock.tryLock(0);
        } else {
            held = instance.tryLock();
        }
        const char answer = held ? 'y' : 'n';
        char go = 0;
        const bool told = ::write(locked[1], &answer, 1) == 1 && ::read(release[0], &go, 1) >= 0;
        ::_exit(told ? 0 : 1);
    }
    char answer = 0;
    QCOMPARE(::read(locked[0], &answer, 1), ssize_t(1));
    QCOMPARE(answer, 'y');
    {
        SingleInstance second(folder.path());
        QVERIFY(!second.tryLock());
    }
    ::close(release[1]); // the holder ends
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    for (int fd : {locked[0], locked[1], release[0]})
        ::close(fd);
    SingleInstance next(folder.path());
    QVERIFY(next.tryLock());
}

void SingleInstanceTest::aLockNameThatIsNoFileOfTheUsersIsNeitherFollowedNorHeld_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link to a file of the user's") << "link";
    QTest::newRow("a link to a missing file") << "dangling link";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a file of another user") << "foreign file";
}

// What another user planted at the lock's name in a shared folder is never written through or
// waited on; each copy then starts as the first.
void SingleInstanceTest::aLockNameThatIsNoFileOfTheUsersIsNeitherFollowedNorHeld() {
    QFETCH(QString, planted);
    QTemporaryDir folder;
    const QByteArray lockPath = QFile::encodeName(SingleInstance(folder.path()).lockFilePath());
    const QByteArray target = QFile::encodeName(folder.path() + "/target");
    if (planted == "link") {
        QFile file(QString::fromLocal8Bit(target));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's file");
        file.close();
        ::chmod(target.constData(), 0644);
    }
    if (planted == "link" || planted == "dangling link")
        QCOMPARE(::symlink(target.constData(), lockPath.constData()), 0);
    if (planted == "fifo") QCOMPARE(::mkfifo(lockPath.constData(), 0600), 0);
    if (planted == "foreign file") {
        if (::getuid() != 0) QSKIP("only root can make a file of another user");
        QFile file(QString::fromLocal8Bit(lockPath));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(::chown(lockPath.constData(), 65534, 65534), 0);
    }
    SingleInstance first(folder.path());
    SingleInstance second(folder.path());
    QVERIFY(first.tryLock());
    QVERIFY(second.tryLock());
    struct stat st {};
    if (planted == "link") {
        QCOMPARE(::stat(target.constData(), &st), 0);
        QCOMPARE(st.st_size, off_t(15));
        QCOMPARE(st.st_mode & 0777, mode_t(0644));
    }
    if (planted == "dangling link") QVERIFY(::lstat(target.constData(), &st) != 0);
}

void SingleInstanceTest::noRuntimeFolderMeansNoOtherCopy() {
    QTemporaryDir folder;
    const QString missing = folder.path() + "/gone";
    SingleInstance first(missing);
    QVERIFY(first.tryLock());
    QVERIFY(!first.listen("Tundrex"));
    QString title = "Tundrex";
    QVERIFY(!activatePreviousInstance(first, title)); // nobody to find there
}

void SingleInstanceTest::aSecondCopyActivatesTheFirst() {
    QTemporaryDir folder;
    FirstCopy first(folder.path(), "Tundrex");
    QVERIFY(first.locked);
    QVERIFY(first.listening);

    SingleInstance second(folder.path());
    QVERIFY(!second.tryLock());
    QString title = "Tundrex";
    QVERIFY(activatePreviousInstance(second, title));
    QCOMPARE(title, QString("unwanted instance"));
    QTRY_COMPARE(first.activations.load(), 1);
    QVERIFY(second.requestActivation("Tundrex"));
    QTRY_COMPARE(first.activations.load(), 2);
}

void SingleInstanceTest::noCopyListeningMeansCarryOn() {
    QTemporaryDir folder;
    SingleInstance holder(folder.path());
    QVERIFY(holder.tryLock()); // a copy that is starting or ending: locked, not listening
    SingleInstance second(folder.path());
    QVERIFY(!second.tryLock());
    QString title = "Tundrex";
    QVERIFY(!activatePreviousInstance(second, title));
    QCOMPARE(title, QString("unwanted instance"));
    QVERIFY(second.listen(title));
}

void SingleInstanceTest::anUnwantedInstanceIsNotFoundUnderTheTitle() {
    QTemporaryDir folder;
    SingleInstance holder(folder.path());
    QVERIFY(holder.tryLock());
    FirstCopy unwanted(folder.path(), "unwanted instance");
    QVERIFY(unwanted.listening);
    SingleInstance later(folder.path());
    QString title = "Tundrex";
    QVERIFY(!activatePreviousInstance(later, title));
    QCOMPARE(unwanted.activations.load(), 0);
    // A live copy's name is never taken over.
    QVERIFY(!later.listen("unwanted instance"));
    QVERIFY(later.requestActivation("unwanted instance"));
    QTRY_COMPARE(unwanted.activations.load(), 1);
    // The names differ by title and carry the user.
    QVERIFY(later.serverName("Tundrex") != later.serverName("unwanted instance"));
    QVERIFY(later.serverName("Tundrex").endsWith(QString("-%1").arg(::getuid())));
}

void SingleInstanceTest::aStrangerGetsNoActivation() {
    QTemporaryDir folder;
    FirstCopy first(folder.path(), "Tundrex");
    QLocalSocket stranger;
    stranger.connectToServer(SingleInstance(folder.path()).serverName("Tundrex"));
    QVERIFY(stranger.waitForConnected(2000));
    stranger.write("hello\n");
    QVERIFY(stranger.waitForBytesWritten(2000));
    // The first copy hangs up without an answer.
    QVERIFY(stranger.state() == QLocalSocket::UnconnectedState ||
            stranger.waitForDisconnected(2000));
    QCOMPARE(first.activations.load(), 0);
}

void SingleInstanceTest::aDeadCopysSocketIsReplacedOnlyUnderTheLock() {
    QTemporaryDir folder;
    SingleInstance probe(folder.path());
    QVERIFY(leaveDeadSocket(probe.serverName("Tundrex")));
    QVERIFY(leaveDeadSocket(probe.serverName("unwanted instance")));

    SingleInstance unlocked(folder.path());
    SingleInstance holder(folder.path());
    QVERIFY(holder.tryLock());
    QVERIFY(!unlocked.tryLock());
    QVERIFY(!unlocked.listen("unwanted instance")); // not its name to take
    QVERIFY(holder.listen("Tundrex"));
}

void SingleInstanceTest::aSecondCopyHandsItsClipOver() {
    QTemporaryDir folder;
    FirstCopy first(folder.path(), "Tundrex");
    QVERIFY(first.listening);
    SingleInstance second(folder.path());
    QVERIFY(!second.tryLock());
    // Blanks, a line break, a "%", letters beyond ASCII and a name that is not UTF-8 (Latin-1)
    // all arrive as they were.
    const QByteArray clip = "/home/u/Talks 100%/Season.1/\xc3\x89p\nisode 2 Caf\xe9.mkv";
    QString title = "Tundrex";
    QVERIFY(activatePreviousInstance(second, title, clip));
    QCOMPARE(title, QString("unwanted instance"));
    QTRY_COMPARE(first.activations.load(), 1);
    QCOMPARE(first.sources(), QByteArrayList{clip});
    // A URL goes as it is; no clip is a plain activation.
    QVERIFY(second.handOver("Tundrex", "https://example.org/live?a=1&b=%20"));
    QVERIFY(second.requestActivation("Tundrex"));
    QTRY_COMPARE(first.activations.load(), 3);
    QCOMPARE(first.sources(), (QByteArrayList{clip, "https://example.org/live?a=1&b=%20"}));
}

void SingleInstanceTest::openRequestsAreReadOrRefused() {
    struct Case {
        QByteArray line;
        QByteArray source; // empty: refused
    };
    const Case cases[] = {
        {"open %2Fm%2Fa.ogg", "/m/a.ogg"},
        {"open %2Fm%2F%C3%89t%C3%A9%20%2B.ogg", "/m/\xc3\x89t\xc3\xa9 +.ogg"},
        {"open file%3A%2F%2F%2Fm%2Fa.ogg", "file:///m/a.ogg"},
        {"open http%3A%2F%2Fh%2Fs", "http://h/s"},
        {"open %2fm%2fa", "/m/a"}, // lower-case escapes
        {"open m%2Fa.ogg", ""},    // a relative path: whose folder?
        {"open ", ""},             // nothing to open
        {"open", ""},
        {"Open %2Fm", ""}, // words are exact
        {"opens %2Fm", ""},
        {"open /m/a.ogg", ""}, // "/" is sent escaped
        {"open %2Fm a", ""},   // a raw blank
        {"open %2Fm%2", ""},   // a cut escape
        {"open %2Fm%G1", ""},  // no hexadecimal digit
        {"open %2Fm%00a", ""}, // a NUL
        {"open %2Fm%FF", "/m\xff"},         // a name that is not UTF-8 is bytes
        {"open %2FCaf%E9.ogg", "/Caf\xe9.ogg"}, // Latin-1
        {"open %2Fm\r", ""},   // a CR left by a CR LF line
    };
    for (const Case& c : cases)
        QVERIFY2(SingleInstance::sourceOfOpenRequest(c.line) == c.source, c.line.constData());
    // Every request made is read back as it was sent.
    for (const QByteArray& source :
         {QByteArray("/a b/c%d/\xc3\xa9\n\t\xe9.ogg"), QByteArray("rtsp://h:1/x?y#z")}) {
        const QByteArray request = SingleInstance::openRequest(source);
        QVERIFY(request.endsWith('\n'));
        QCOMPARE(SingleInstance::sourceOfOpenRequest(request.chopped(1)), source);
    }
}

void SingleInstanceTest::malformedAndOversizedRequestsAreRefusedWithoutHarm() {
    QTemporaryDir folder;
    FirstCopy first(folder.path(), "Tundrex");
    const QString server = SingleInstance(folder.path()).serverName("Tundrex");
    const QByteArray oversized =
        "open " + QByteArray(SingleInstance::kMaxRequestBytes, 'a') + "\n"; // one line, too long
    const QByteArray endless(4 * SingleInstance::kMaxRequestBytes, '%');    // no line end
    for (const QByteArray& bytes :
         {QByteArray("open m%2Fa\n"), QByteArray("open %2Fm%00\n"), QByteArray("\n"),
          QByteArray("activate now\n"), QByteArray("\0\1\2\n", 4), oversized, endless})
        QVERIFY2(answerTo(server, bytes).isEmpty(), bytes.left(40).constData());
    QCOMPARE(first.activations.load(), 0);
    QCOMPARE(first.handovers.load(), 0);
    // The first copy still serves: a request just under the limit is taken.
    const QByteArray longest = "/" + QByteArray(SingleInstance::kMaxRequestBytes - 9, 'x');
    QCOMPARE(SingleInstance::openRequest(longest).size(), SingleInstance::kMaxRequestBytes);
    QCOMPARE(answerTo(server, SingleInstance::openRequest(longest)), QByteArray("ok\n"));
    QTRY_COMPARE(first.handovers.load(), 1);
    QCOMPARE(first.sources(), QByteArrayList{longest});
    SingleInstance second(folder.path());
    QVERIFY(!second.handOver("Tundrex", longest + "y")); // too long to send
    QCOMPARE(first.handovers.load(), 1);
}

void SingleInstanceTest::theSocketAndItsFolderAreTheUsersAlone() {
    QTemporaryDir folder;
    // The runtime folder itself may be open to all (the temporary folder when there is none).
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    FirstCopy first(folder.path(), "Tundrex");
    QVERIFY(first.listening);
    const SingleInstance probe(folder.path());
    QCOMPARE(QFileInfo(probe.serverName("Tundrex")).absolutePath(), probe.socketFolder());
    QCOMPARE(modeOf(probe.socketFolder()), mode_t(0700));
    QCOMPARE(modeOf(probe.serverName("Tundrex")), mode_t(0600));

    // Another user cannot reach it: a child process as "nobody" tries.
    const QByteArray server = QFile::encodeName(probe.serverName("Tundrex"));
    if (::getuid() != 0) QSKIP("only root can be another user here");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, server.constData(), server.size());
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Connected is the failure, whether or not the request then goes through.
        if (connected && ::write(fd, "activate\n", 9) != 9) ::_exit(1);
        ::_exit(connected ? 1 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QTest::qWait(100);
    QCOMPARE(first.activations.load(), 0);
}

void SingleInstanceTest::aSocketFolderThatIsNotTheUsersAloneIsNotUsed() {
    {
        // Widened rights on a folder of ours are narrowed again.
        QTemporaryDir folder;
        const QString sockets = SingleInstance(folder.path()).socketFolder();
        ::chmod(QFile::encodeName(sockets).constData(), 0755);
        SingleInstance instance(folder.path());
        QVERIFY(instance.tryLock());
        QVERIFY(instance.listen("Tundrex"));
        QCOMPARE(modeOf(sockets), mode_t(0700));
    }
    {
        // A link in its place could lead to another user's folder: refused both ways.
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QString sockets = folder.path() + QString("/tundrex-%1").arg(::getuid());
        QVERIFY(QFile::link(elsewhere.path(), sockets));
        SingleInstance instance(folder.path());
        QVERIFY(instance.tryLock());
        QVERIFY(!instance.listen("Tundrex"));
        QVERIFY(!instance.handOver("Tundrex", "/m/a.ogg"));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }
    if (::getuid() != 0) return; // only root can give a folder to another user here
    {
        // A folder made by another user (who could listen there) is not ours.
        QTemporaryDir folder;
        const QString sockets = folder.path() + QString("/tundrex-%1").arg(::getuid());
        QVERIFY(QDir().mkdir(sockets));
        QCOMPARE(::chown(QFile::encodeName(sockets).constData(), 65534, 65534), 0);
        SingleInstance instance(folder.path());
        QVERIFY(!instance.listen("Tundrex"));
        QString title = "Tundrex";
        QVERIFY(!activatePreviousInstance(instance, title, "/m/a.ogg"));
    }
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::SingleInstanceTest)
#include "SingleInstance_qtest.moc"
