// One copy per user: the lock, the activation request and its answer, the title a copy
// listens under, and what is left behind by a copy that died.

#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <sys/socket.h>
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

protected:
    void run() override {
        SingleInstance instance(m_folder);
        locked = instance.tryLock();
        listening = instance.listen(m_title);
        QObject::connect(&instance, &SingleInstance::activationRequested,
                         [this] { ++activations; });
        m_ready.release();
        exec();
    }

private:
    QString m_folder;
    QString m_title;
    QSemaphore m_ready;
};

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
    void aSecondCopyActivatesTheFirst();
    void noCopyListeningMeansCarryOn();
    void anUnwantedInstanceIsNotFoundUnderTheTitle();
    void aStrangerGetsNoActivation();
    void aDeadCopysSocketIsReplacedOnlyUnderTheLock();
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

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::SingleInstanceTest)
#include "SingleInstance_qtest.moc"
