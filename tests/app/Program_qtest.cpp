// The real program in processes of its own: its command line, one copy per user, every way
// out saves the position, and a real window with a clip playing.
//
// The program runs with the offscreen platform, no sound and no video output, and data,
// settings and runtime folders in a temporary folder. Its test hook (TUNDREX_TEST_HOOKS, see
// app/main.cpp) prints a line when the window is shown and when another copy activated it.

#include "app/CommandLine.h"
#include "platform/PosixFiles.h"
#include "platform/SingleInstance.h"
#include "playback/ClipIdentity.h"
#include "store/Journal.h"
#include "store/PositionStore.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

struct FileStamp {
    bool exists = false;
    QByteArray bytes;
    ino_t inode = 0;
    qint64 modified = 0;
    bool operator==(const FileStamp&) const = default;
    static FileStamp of(const QString& path) {
        FileStamp stamp;
        struct stat st = {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
        stamp.exists = true;
        stamp.inode = st.st_ino;
        stamp.modified = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) stamp.bytes = file.readAll();
        return stamp;
    }
};

std::string withoutExtension(const std::string& path) {
    return path.substr(0, path.rfind('.'));
}

// A folder of the home on a share that hangs: the slow share library, preloaded into the
// program, holds every file call made there while the hold file exists.
struct HungShare {
    // The share's folder is "share" in the home, or `folder`.
    explicit HungShare(const ProgramHome& home, const QString& folder = {})
        : folder(folder.isEmpty() ? home.dir.path() + "/share" : folder),
          holdFile(home.dir.path() + "/share-held") {
        QDir().mkpath(this->folder);
    }
    QProcessEnvironment environment(QProcessEnvironment env) const {
        env.insert("LD_PRELOAD", QStringLiteral(TUNDREX_BINARY_DIR "/bench/libslow_share.so"));
        env.insert("SLOW_SHARE_FOLDER", folder);
        env.insert("SLOW_SHARE_DELAY_MS", "0");
        env.insert("SLOW_SHARE_HOLD", holdFile);
        // A sanitizer build wants its runtime first among the libraries; the preloaded share
        // comes before it here, and it is told to accept that.
        const QString sanitizer = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (sanitizer.isEmpty() ? QString() : sanitizer + ":") +
                                       "verify_asan_link_order=0");
        return env;
    }
    bool hold() const { return QFile(holdFile).open(QIODevice::WriteOnly); }
    bool release() const { return QFile::remove(holdFile); }

    QString folder;
    QString holdFile;
};

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void aUsageErrorEndsWithStatusTwoAndNoWindow_data();
    void aUsageErrorEndsWithStatusTwoAndNoWindow();
    void ofSeveralClipsTheFirstOpens();
    void quotesComeOffOnlyANameThatDoesNotExist();
    void qtTakesItsOptionsAndDoubleDashEndsThem();
    void aSecondCopyBringsTheFirstToTheFrontAndEnds();
    void aSecondCopyHandsItsClipToTheFirst();
    void aCopyThatFindsNoWindowCarriesOnAsUnwantedInstance();
    void aTerminationSignalSavesThePosition_data();
    void aTerminationSignalSavesThePosition();
    void aKillDuringPlaybackLosesAtMostFiveSeconds();
    void aMovedClipResumesWhereItStopped_data();
    void aMovedClipResumesWhereItStopped();
    void aClipOnAHungShareHoldsUpNeitherTheWindowNorAnExit_data();
    void aClipOnAHungShareHoldsUpNeitherTheWindowNorAnExit();
    void theStoresFolderOnAHungShareHoldsUpNoWindow();
    void aNameThatIsNotUtf8PlaysResumesAndIsHandedOver();
    void aRealWindowWithAClipPlaying();
    void withoutTheEnginesLibraryTheWindowOpensAndNoPlaceIsLost_data();
    void withoutTheEnginesLibraryTheWindowOpensAndNoPlaceIsLost();
    void theWindowIsShownBeforeTheEngineAndTheClipStartsAtItsPlaceOnceItIsThere();
    void ctrlQClosesEveryWindowAndSavesThePosition();
};

void ProgramTest::initTestCase() {
    QVERIFY2(QFileInfo(kProgramPath).isExecutable(),
             qPrintable("build the target tundrex first: " + kProgramPath));
    const Clips& clips = ClipMaker::clips();
    QVERIFY2(clips.ok, clips.error.c_str());
}

void ProgramTest::helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray usage(kUsageText);
    const QByteArray version = QByteArray("Tundrex " TUNDREX_VERSION "\n");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("among clips and unknown options")
        << QStringList{"a.ogg", "--no-such-option", "--help", "b.ogg"} << usage;
    QTest::newRow("after one of Qt's options")
        << QStringList{"-platform", "xcb", "--version"} << version;
}

// Answered before Qt starts: no display, no platform, no window, no store read.
void ProgramTest::helpAndVersionNeedNoDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    ProgramHome home;
    QProcessEnvironment environment = home.environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    ProgramCopy copy(arguments, environment);
    QVERIFY(copy.finished());
    QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process().exitCode(), 0);
    QCOMPARE(copy.output(), expected);
    QCOMPARE(copy.errorOutput(), QString());
    QVERIFY(QDir(home.dir.path() + "/data").isEmpty());
    QVERIFY(QDir(home.runtime()).isEmpty());
}

void ProgramTest::aUsageErrorEndsWithStatusTwoAndNoWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    const QString clip = QString::fromStdString(ClipMaker::clips().single);
    QTest::newRow("unknown option")
        << QStringList{"--no-such-option"} << "unknown option '--no-such-option'";
    QTest::newRow("unknown option after a clip")
        << QStringList{clip, "-x"} << "unknown option '-x'";
    QTest::newRow("empty argument") << QStringList{""} << "an empty argument names no clip";
    QTest::newRow("quotes around nothing")
        << QStringList{"\"\""} << "an empty argument names no clip";
}

// A usage error is told before the copy looks for another one: the running copy is neither
// brought to the front nor handed a clip.
void ProgramTest::aUsageErrorEndsWithStatusTwoAndNoWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    ProgramHome home;
    ProgramCopy first({}, home.environment("print,minimized"));
    QVERIFY(first.waitForLine("shown Tundrex"));

    ProgramCopy wrong(arguments, home.environment());
    QVERIFY(wrong.finished());
    QCOMPARE(wrong.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(wrong.process().exitCode(), 2);
    QCOMPARE(wrong.errorOutput(), "tundrex: " + problem + "\nTry 'tundrex --help'.\n");
    QCOMPARE(wrong.output(), QByteArray());

    // Requests are served in turn: had the wrong copy activated the first, this one would find
    // it no longer minimized.
    ProgramCopy later({}, home.environment());
    QVERIFY(later.finished());
    QVERIFY(first.waitForLine("activated minimized-before=1 minimized-after=0"));
    first.signal(SIGTERM);
    QVERIFY(first.finished());
    QCOMPARE(first.lines().filter("activated").size(), 1);
    QVERIFY(!first.lines().join('\n').contains("handed"));
    QVERIFY(!QFileInfo::exists(home.storeFile()) ||
            ParseStoreAndJournal(home.storeFile().toStdString()).empty());
}

// One clip at a time: the first opens, the others are named on standard error, in this copy
// and in a second copy, which hands over only its first.
void ProgramTest::ofSeveralClipsTheFirstOpens() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    const QString tone0 = QString::fromStdString(clips.tones[0]);
    const QString tone1 = QString::fromStdString(clips.tones[1]);
    const QString single = QString::fromStdString(clips.single);
    ProgramCopy first({tone0, tone1, single}, home.environment("print,minimized"));
    QVERIFY(first.waitForLine("shown Tundrex"));
    QTRY_COMPARE_WITH_TIMEOUT(first.errorOutput().count("was not opened"), 2, 10000);
    QVERIFY2(first.errorOutput().contains("tundrex: one clip at a time: '" + tone1 +
                                          "' was not opened\n") &&
                 first.errorOutput().contains("tundrex: one clip at a time: '" + single +
                                              "' was not opened\n"),
             qPrintable(first.errorOutput()));
    QTest::qWait(1500); // the first clip plays for a while

    ProgramCopy second({tone1, tone0}, home.environment());
    QVERIFY(second.finished());
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.errorOutput().contains("tundrex: one clip at a time: '" + tone0 +
                                           "' was not opened\n"),
             qPrintable(second.errorOutput()));
    QVERIFY2(first.waitForLine("handed " + tone1), qPrintable(first.lines().join('\n')));
    QTest::qWait(1500); // the handed clip plays for a while
    first.signal(SIGTERM);
    QVERIFY(first.finished());
    QCOMPARE(first.lines().filter("handed").size(), 1);
    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(2));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(records[i].key, withoutExtension(clips.tones[i]));
        QVERIFY2(records[i].posSec > 0.5, qPrintable(QString::number(records[i].posSec)));
    }
}

// Relative names from the working folder: a name that begins with a quote is a name, and the
// quotes around a name that does not exist come off.
void ProgramTest::quotesComeOffOnlyANameThatDoesNotExist() {
    struct Run {
        QString argument;
        QString key; // below the media folder
    };
    const QList<Run> runs = {{"\"Quoted talk.ogg", "\"Quoted talk"},
                             {"\"Plain talk.ogg\"", "Plain talk"},
                             {"\"Kept talk.ogg\"", "\"Kept talk"}};
    QTemporaryDir mediaFolder(QDir::tempPath() + "/tundrex-media-XXXXXX");
    const QString media = mediaFolder.path();
    const QString source = QString::fromStdString(ClipMaker::clips().single);
    for (const char* name :
         {"\"Quoted talk.ogg", "Plain talk.ogg", "\"Kept talk.ogg\"", "Kept talk.ogg"})
        QVERIFY(QFile::copy(source, media + "/" + QString::fromUtf8(name)));
    for (const Run& run : runs) {
        ProgramHome home; // of its own: the same media is in every file
        ProgramCopy copy({run.argument}, home.environment(), media);
        QVERIFY(copy.waitForLine("shown Tundrex"));
        QTest::qWait(1500);
        copy.signal(SIGTERM);
        QVERIFY(copy.finished());
        QCOMPARE(copy.errorOutput(), QString());
        const std::vector<StoreRecord> records =
            ParseStoreAndJournal(home.storeFile().toStdString());
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(records[0].key), media + "/" + run.key);
        QVERIFY2(records[0].posSec > 0.5, qPrintable(QString::number(records[0].posSec)));
    }
}

// Qt's options are Qt's: "-platform offscreen" chooses the platform and is no clip. After
// "--" a name that looks like an option is a clip, for Qt too.
void ProgramTest::qtTakesItsOptionsAndDoubleDashEndsThem() {
    ProgramHome home;
    const QString media = home.dir.path() + "/media";
    QVERIFY(QDir().mkpath(media));
    QVERIFY(QFile::copy(QString::fromStdString(ClipMaker::clips().single), media + "/-reverse"));
    QProcessEnvironment environment = home.environment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    ProgramCopy copy({"-platform", "offscreen", "--", "-reverse"}, environment, media);
    QVERIFY2(copy.waitForLine("shown Tundrex"), qPrintable(copy.errorOutput()));
    QTest::qWait(1500);
    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    QCOMPARE(copy.process().exitCode(), 0);
    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(records[0].key), media + "/-reverse");
}

void ProgramTest::aSecondCopyBringsTheFirstToTheFrontAndEnds() {
    ProgramHome home;
    QDir().mkpath(home.dir.path() + "/data/Mirabont");
    WriteWholeFile(home.storeFile().toStdString(), StoreFileBytes({{"/m/a", 2, 1.5}}));

    ProgramCopy first({}, home.environment("print,minimized"));
    QVERIFY(first.waitForLine("shown Tundrex"));
    const FileStamp before = FileStamp::of(home.storeFile());
    QVERIFY(before.exists);

    // A second copy without a clip only brings the first to the front.
    ProgramCopy second({}, home.environment());
    QVERIFY(second.finished());
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.lines().isEmpty(), qPrintable(second.lines().join('\n')));
    QVERIFY(first.waitForLine("activated minimized-before=1 minimized-after=0"));
    QCOMPARE(FileStamp::of(home.storeFile()), before);
    QVERIFY(!QFileInfo::exists(home.dir.path() + "/config/Mirabont"));

    // Once more, with the first copy no longer minimized: it is only raised.
    ProgramCopy third({}, home.environment());
    QVERIFY(third.finished());
    QCOMPARE(third.process().exitCode(), 0);
    QVERIFY(first.waitForLine("activated minimized-before=0 minimized-after=0"));

    first.signal(SIGTERM);
    QVERIFY(first.finished());
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(!first.lines().join('\n').contains("handed"));
    QCOMPARE(ParseStoreAndJournal(home.storeFile().toStdString()),
             (std::vector<StoreRecord>{{"/m/a", 2, 1.5}}));
}

void ProgramTest::aSecondCopyHandsItsClipToTheFirst() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    ProgramCopy first({QString::fromStdString(clips.tones[0])},
                      home.environment("print,minimized"));
    QVERIFY(first.waitForLine("shown Tundrex"));
    QTest::qWait(1500); // the first clip plays for a while

    // The second copy names its clip relative to its own working folder, which the first
    // copy does not share.
    const QString folder = QString::fromStdString(clips.folder);
    const QString relative =
        QDir(folder + "/..").relativeFilePath(QString::fromStdString(clips.tones[1]));
    QVERIFY(!relative.startsWith('/'));
    ProgramCopy second({relative}, home.environment(), folder + "/..");
    QVERIFY(second.finished());
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.lines().isEmpty(), qPrintable(second.lines().join('\n')));
    QVERIFY2(first.waitForLine("handed " + QString::fromStdString(clips.tones[1])),
             qPrintable(first.lines().join('\n')));
    QVERIFY(first.waitForLine("activated minimized-before=1 minimized-after=0"));
    QTest::qWait(1500); // the handed clip plays for a while

    first.signal(SIGTERM);
    QVERIFY(first.finished());
    QCOMPARE(first.process().exitCode(), 0);
    // The first clip was recorded when the second opened, and the second at the end.
    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(2));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(records[i].key, withoutExtension(clips.tones[i]));
        QVERIFY2(records[i].posSec > 0.5 && records[i].posSec < clips.toneSeconds,
                 qPrintable(QString::number(records[i].posSec)));
    }
    // It went to the top of File > Recent, kept beside the store.
    QFile recent(home.dir.path() + "/data/Mirabont/Tundrex.recent");
    QVERIFY(recent.open(QIODevice::ReadOnly));
    QCOMPARE(recent.readAll(),
             QByteArray::fromStdString(clips.tones[1] + "\n" + clips.tones[0] + "\n"));
}

void ProgramTest::aCopyThatFindsNoWindowCarriesOnAsUnwantedInstance() {
    ProgramHome home;
    // Another copy holds the lock but listens nowhere: it is still starting, or ending.
    SingleInstance holder(home.runtime());
    QVERIFY(holder.tryLock());

    ProgramCopy unwanted({}, home.environment());
    QVERIFY2(unwanted.waitForLine("shown unwanted instance"),
             qPrintable(unwanted.lines().join('\n')));
    // It listens under its own title, so a later copy does not find it either.
    ProgramCopy later({}, home.environment());
    QVERIFY2(later.waitForLine("shown unwanted instance"), qPrintable(later.lines().join('\n')));
    QVERIFY(!unwanted.lines().join('\n').contains("activated"));

    // One after the other: both write the same store when they end.
    later.signal(SIGTERM);
    QVERIFY(later.finished());
    unwanted.signal(SIGTERM);
    QVERIFY(unwanted.finished());
    QCOMPARE(unwanted.process().exitCode(), 0);
}

void ProgramTest::aTerminationSignalSavesThePosition_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void ProgramTest::aTerminationSignalSavesThePosition() {
    QFETCH(int, signalNumber);
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    ProgramCopy copy({QString::fromStdString(clips.single)}, home.environment());
    QVERIFY(copy.waitForLine("shown Tundrex"));
    QTest::qWait(1500); // plays for a while; the timer samples three times a second
    copy.signal(signalNumber);
    QVERIFY(copy.finished());
    QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process().exitCode(), 0);

    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, withoutExtension(clips.single));
    QCOMPARE(records[0].entryNum, std::int16_t(1));
    QVERIFY2(records[0].posSec > 0.5 && records[0].posSec < clips.toneSeconds,
             qPrintable(QString::number(records[0].posSec)));
    // The lock went with the program: the next copy is the first again.
    ProgramCopy next({}, home.environment());
    QVERIFY(next.waitForLine("shown Tundrex"));
    next.signal(SIGTERM);
    QVERIFY(next.finished());
}

void ProgramTest::withoutTheEnginesLibraryTheWindowOpensAndNoPlaceIsLost_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "libtundrex-test-no-such-mpv.so.2"
                             << "could not be loaded";
    QTest::newRow("not the engine's") << "libz.so.1"
                                      << "lacks the function mpv_";
}

// The engine's library is loaded once the program runs: one that is missing or wrong leaves
// the window, says why, and the clip's place (and every other) stays as it was.
void ProgramTest::withoutTheEnginesLibraryTheWindowOpensAndNoPlaceIsLost() {
    QFETCH(QString, library);
    QFETCH(QString, reason);
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    // In key order, as the store keeps them.
    const std::vector<StoreRecord> stored = {{withoutExtension(clips.single), 1, 4.5},
                                             {withoutExtension(clips.playlist), 2, 3.25}};
    QVERIFY(QDir().mkpath(QFileInfo(home.storeFile()).path()));
    WriteWholeFile(home.storeFile().toStdString(), StoreFileBytes(stored));

    QProcessEnvironment environment = home.environment();
    environment.insert("TUNDREX_MPV_LIBRARY", library);
    ProgramCopy copy({QString::fromStdString(clips.playlist)}, environment);
    QVERIFY(copy.waitForLine("shown Tundrex"));
    QElapsedTimer told;
    told.start();
    while (!copy.errorOutput().contains(reason) && told.elapsed() < 10000)
        QTest::qWait(50);
    QVERIFY2(copy.errorOutput().contains(reason), qPrintable(copy.errorOutput()));
    QVERIFY2(copy.errorOutput().contains("Install the package libmpv2"),
             qPrintable(copy.errorOutput()));
    QTest::qWait(500); // the box is up; the timer ticks meanwhile
    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process().exitCode(), 0);
    QCOMPARE(ParseStoreAndJournal(home.storeFile().toStdString()), stored);
}

// The engine is started while the window is built: with its first call held at a gate, the
// window is shown all the same, and the clip of the command line, taken meanwhile, starts at its
// place once the gate opens.
void ProgramTest::theWindowIsShownBeforeTheEngineAndTheClipStartsAtItsPlaceOnceItIsThere() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    const double place = 1.5; // far enough from the end of its 6 s not to count as played out
    QVERIFY(QDir().mkpath(QFileInfo(home.storeFile()).path()));
    WriteWholeFile(home.storeFile().toStdString(),
                   StoreFileBytes({{withoutExtension(clips.single), 1, place}}));

    const QString gate = home.dir.path() + "/engine-gate";
    QProcessEnvironment environment = home.environment();
    environment.insert("TUNDREX_MPV_LIBRARY", TUNDREX_GATED_ENGINE);
    environment.insert("TUNDREX_TEST_ENGINE_GATE", gate);
    ProgramCopy copy({QString::fromStdString(clips.single)}, environment);
    QVERIFY(copy.waitForLine("shown Tundrex"));
    // Its start had begun, and it still waits: the gate is shut until the line below.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(gate + ".waiting") && waited.elapsed() < 10000)
        QTest::qWait(20);
    QVERIFY2(QFileInfo::exists(gate + ".waiting"), qPrintable(copy.errorOutput()));

    QFile open(gate);
    QVERIFY(open.open(QIODevice::WriteOnly));
    open.close();
    QElapsedTimer played;
    played.start();
    QTest::qWait(1500);
    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    const double playedSeconds = played.elapsed() / 1000.0;
    QCOMPARE(copy.process().exitCode(), 0);
    QVERIFY2(!copy.errorOutput().contains("engine"), qPrintable(copy.errorOutput()));
    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].entryNum, std::int16_t(1));
    // From its place on, for at most the time since the gate opened.
    QVERIFY2(records[0].posSec > place + 0.3 && records[0].posSec <= place + playedSeconds,
             qPrintable(QString("stored %1 s, %2 s after the gate").arg(records[0].posSec)
                            .arg(playedSeconds)));
}

void ProgramTest::aKillDuringPlaybackLosesAtMostFiveSeconds() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    ProgramCopy copy({QString::fromStdString(clips.playlist)}, home.environment());
    QVERIFY(copy.waitForLine("shown Tundrex"));
    QElapsedTimer played;
    played.start();
    QTest::qWait(8000); // into the second of the three 6 s entries
    copy.signal(SIGKILL);
    QVERIFY(copy.finished());
    const double playedSeconds = played.elapsed() / 1000.0;

    // What the next start finds, read as the program reads it.
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder((home.dir.path() + "/data").toStdString());
    store.load();
    const std::optional<StoredPlace> place = store.find(withoutExtension(clips.playlist));
    QVERIFY2(place, "nothing was made durable while the clip played");
    const double storedSeconds = (place->entryNumber - 1) * clips.toneSeconds + place->seconds;
    QVERIFY2(
        storedSeconds > playedSeconds - 5.5 && storedSeconds <= playedSeconds,
        qPrintable(QString("stored %1 s of %2 s played").arg(storedSeconds).arg(playedSeconds)));
    QVERIFY(messages.shown.empty());
}

void ProgramTest::aMovedClipResumesWhereItStopped_data() {
    QTest::addColumn<QString>("clip");    // below the media folder, with its name
    QTest::addColumn<QString>("movedTo"); // its new place below the media folder
    // What the two command lines name, from the media folder (<media> stands for its path).
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("openedMoved");
    QTest::addColumn<bool>("folderClip");
    QTest::newRow("a file opened by a relative path") << "Talks/Talk.ogg"
                                                      << "Archive/Keynote.ogg"
                                                      << "Talks/Talk.ogg"
                                                      << "./Archive/Keynote.ogg" << false;
    QTest::newRow("a folder whose name holds a dot") << "Book Vol.1"
                                                     << "Audio/Book Vol.2"
                                                     << "<media>/Book Vol.1"
                                                     << "<media>/Audio/Book Vol.2" << true;
    // Every byte but NUL and "/" may stand in a name on Linux.
    QTest::newRow("a file whose name holds a tab") << "Talks/Tab\tTalk.ogg"
                                                   << "Archive/Tab\tMoved.ogg"
                                                   << "<media>/Talks/Tab\tTalk.ogg"
                                                   << "<media>/Archive/Tab\tMoved.ogg" << false;
}

// The program run twice with the clip moved in between: the second run starts at the place
// the first one stopped at, and the record follows the clip.
void ProgramTest::aMovedClipResumesWhereItStopped() {
    QFETCH(QString, clip);
    QFETCH(QString, movedTo);
    QFETCH(QString, opened);
    QFETCH(QString, openedMoved);
    QFETCH(bool, folderClip);
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    const QString media = home.dir.path() + "/media";
    const QString first = media + "/" + clip;
    if (folderClip) {
        QVERIFY(QDir().mkpath(first));
        QVERIFY(QFile::copy(QString::fromStdString(clips.tones[0]), first + "/01.ogg"));
        QVERIFY(QFile::copy(QString::fromStdString(clips.tones[1]), first + "/02.ogg"));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(first).path()));
        QVERIFY(QFile::copy(QString::fromStdString(clips.single), first));
    }
    const auto keyOf = [&](const QString& path) {
        return folderClip ? path.toStdString() : withoutExtension(path.toStdString());
    };

    ProgramCopy copy({opened.replace("<media>", media)}, home.environment(), media);
    QVERIFY(copy.waitForLine("shown Tundrex"));
    QTest::qWait(2000);
    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, keyOf(first));
    const StoreRecord stopped = records[0];
    QVERIFY2(stopped.posSec > 0.5, qPrintable(QString::number(stopped.posSec)));
    // The clip was known by its media when it was saved: the journal holds its fingerprint for
    // the index, which the exit did not write.
    PosixFiles files;
    Journal journal(files);
    journal.setPath(JournalPathBeside(home.storeFile().toStdString()));
    std::vector<JournalRecord> journaled;
    QVERIFY(journal.read(journaled));
    QCOMPARE(std::count_if(journaled.begin(), journaled.end(),
                           [&](const JournalRecord& record) {
                               return record.kind == JournalRecord::Kind::Fingerprint &&
                                      record.key == keyOf(first);
                           }),
             1);
    QVERIFY(!QFileInfo::exists(home.dir.path() + "/data/Mirabont/Tundrex.idx"));

    const QString moved = media + "/" + movedTo;
    QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
    QVERIFY(QDir().rename(first, moved));
    const FileStamp storeBefore = FileStamp::of(home.storeFile());
    ProgramCopy next({openedMoved.replace("<media>", media)}, home.environment(), media);
    QVERIFY(next.waitForLine("shown Tundrex"));
    QTest::qWait(1500);
    // Found and playing, the moved clip was re-keyed by a journal record: neither the store nor
    // the index was written whole before its playback.
    QCOMPARE(FileStamp::of(home.storeFile()), storeBefore);
    QVERIFY(!QFileInfo::exists(home.dir.path() + "/data/Mirabont/Tundrex.idx"));
    journaled.clear();
    QVERIFY(journal.read(journaled));
    QCOMPARE(std::count_if(journaled.begin(), journaled.end(),
                           [&](const JournalRecord& record) {
                               return record.kind == JournalRecord::Kind::Rekey &&
                                      record.key == keyOf(first) && record.newKey == keyOf(moved);
                           }),
             1);
    next.signal(SIGTERM);
    QVERIFY(next.finished());
    // Read as the next start reads it: the journal's re-key applied to the store file.
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder((home.dir.path() + "/data").toStdString());
    store.load();
    records = ArrayRecords(store);
    QVERIFY(messages.shown.empty());
    QCOMPARE(records.size(), std::size_t(1)); // the record moved with the clip
    QCOMPARE(records[0].key, keyOf(moved));
    QCOMPARE(records[0].entryNum, stopped.entryNum);
    QVERIFY2(records[0].posSec > stopped.posSec,
             qPrintable(QString("%1 s after %2 s").arg(records[0].posSec).arg(stopped.posSec)));
    // File > Recent lists the clip once, at its new place, absolute and clean: its old, dead
    // path is gone from it.
    QFile recent(home.dir.path() + "/data/Mirabont/Tundrex.recent");
    QVERIFY(recent.open(QIODevice::ReadOnly));
    QCOMPARE(recent.readAll(), QFile::encodeName(moved + "\n"));
}

void ProgramTest::aClipOnAHungShareHoldsUpNeitherTheWindowNorAnExit_data() {
    QTest::addColumn<bool>("sideFiles"); // no data folder: places in side files beside the clips
    QTest::newRow("places in the store") << false;
    QTest::newRow("places in side files") << true;
}

// A clip whose share hangs: the window is shown and the program ends at a termination signal
// while the clip's files (and its side file) do not answer, and the places stored are all kept;
// once the share answers, the engine starts the clip at its stored place.
void ProgramTest::aClipOnAHungShareHoldsUpNeitherTheWindowNorAnExit() {
    QFETCH(bool, sideFiles);
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    const HungShare share(home);
    const QString clip = share.folder + "/Talk.ogg";
    QVERIFY(QFile::copy(QString::fromStdString(clips.single), clip));
    const std::string key = withoutExtension(clip.toStdString());
    const std::vector<StoreRecord> stored{{"/elsewhere/Lecture", 2, 4.0}, {key, 1, 2.5}};
    QProcessEnvironment env = share.environment(home.environment());
    const QString sideFile = share.folder + "/Talk.tundrexPosition";
    if (sideFiles) {
        env.insert("XDG_DATA_HOME", "/dev/null/data");
        env.insert("HOME", "/dev/null");
        WriteWholeFile(sideFile.toStdString(), "1,2.5\r\n");
    } else {
        QVERIFY(QDir().mkpath(home.dir.path() + "/data/Mirabont"));
        WriteWholeFile(home.storeFile().toStdString(), StoreFileBytes(stored));
    }
    // The clip's place as it is stored now.
    const auto storedPlace = [&]() -> std::optional<StoreRecord> {
        if (sideFiles) {
            const QStringList line = QString::fromStdString(ReadWholeFile(sideFile.toStdString()))
                                         .trimmed()
                                         .split(',');
            if (line.size() != 2) return std::nullopt;
            return StoreRecord{key, static_cast<std::int16_t>(line[0].toInt()), line[1].toDouble()};
        }
        const std::vector<StoreRecord> records =
            ParseStoreAndJournal(home.storeFile().toStdString());
        if (records.size() != 2 || !(records[0] == stored[0])) return std::nullopt;
        return records[1];
    };

    {
        QVERIFY(share.hold());
        ProgramCopy copy({clip}, env);
        QVERIFY(copy.waitForLine("shown Tundrex"));
        copy.signal(SIGTERM);
        QVERIFY2(copy.finished(10000), "the exit waited for the share");
        QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.process().exitCode(), 0);
        if (!sideFiles) QCOMPARE(ParseStoreAndJournal(home.storeFile().toStdString()), stored);
        QCOMPARE(storedPlace(), std::optional<StoreRecord>(stored[1]));
    }
    {
        QVERIFY(share.hold());
        ProgramCopy copy({clip}, env);
        QVERIFY(copy.waitForLine("shown Tundrex"));
        QTest::qWait(300); // the share still hangs
        QVERIFY(share.release());
        QTest::qWait(1500); // the clip plays from its place for a while
        copy.signal(SIGTERM);
        QVERIFY(copy.finished());
        QCOMPARE(copy.process().exitCode(), 0);
        const std::optional<StoreRecord> place = storedPlace();
        QVERIFY(place);
        QCOMPARE(place->entryNum, std::int16_t(1));
        QVERIFY2(place->posSec > 3.0 && place->posSec < clips.toneSeconds,
                 qPrintable(QString::number(place->posSec)));
    }
}

// The store's folder on a share that hangs: the window is shown before any of its calls has
// answered, a termination signal ends the program meanwhile (with nothing to record, the store
// untouched), and once they answer the clip named starts at its stored place.
void ProgramTest::theStoresFolderOnAHungShareHoldsUpNoWindow() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    const HungShare share(home, home.dir.path() + "/data/Mirabont");
    const QString clip = home.dir.path() + "/Talk.ogg";
    QVERIFY(QFile::copy(QString::fromStdString(clips.single), clip));
    const std::string key = withoutExtension(clip.toStdString());
    const std::string stored = StoreFileBytes({{key, 1, 2.5}});
    WriteWholeFile(home.storeFile().toStdString(), stored);
    const QProcessEnvironment env = share.environment(home.environment());
    QVERIFY(share.hold());
    {
        ProgramCopy copy({clip}, env);
        QVERIFY2(copy.waitForLine("shown Tundrex"), qPrintable(copy.errorOutput()));
        copy.signal(SIGTERM);
        QVERIFY2(copy.finished(10000), "the exit waited for the share");
        QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.process().exitCode(), 0);
    }
    QCOMPARE(ReadWholeFile(home.storeFile().toStdString()), stored);
    ProgramCopy copy({clip}, env);
    QVERIFY2(copy.waitForLine("shown Tundrex"), qPrintable(copy.errorOutput()));
    QTest::qWait(300); // the share still hangs
    QVERIFY(share.release());
    QTest::qWait(1500); // the clip plays from its place for a while
    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    QCOMPARE(copy.process().exitCode(), 0);
    const std::vector<StoreRecord> records = ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, key);
    QVERIFY2(records[0].posSec > 3.0 && records[0].posSec < clips.toneSeconds,
             qPrintable(QString::number(records[0].posSec)));
}

// An old Latin-1 name, as bytes from the command line to the engine, the store and the recent
// list, and from a second copy to the first.
void ProgramTest::aNameThatIsNotUtf8PlaysResumesAndIsHandedOver() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    const std::string clip = QFile::encodeName(home.dir.path()).toStdString() + "/Caf\xe9 talk.ogg";
    QVERIFY(std::filesystem::copy_file(clips.single, clip));
    // QTemporaryDir cannot remove what it cannot name.
    const auto removeClip = qScopeGuard([&] { std::filesystem::remove(clip); });
    const ByteArguments arguments(QByteArrayList{QByteArray::fromStdString(clip)});

    ProgramCopy copy(arguments, home.environment());
    QVERIFY2(copy.waitForLine("shown Tundrex"), qPrintable(copy.errorOutput()));
    QTest::qWait(2000);
    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    std::vector<StoreRecord> records = ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, withoutExtension(clip));
    const double stopped = records[0].posSec;
    QVERIFY2(stopped > 0.5, qPrintable(QString::number(stopped)));
    // The list of recent clips is UTF-8 text: the name goes there as its file URL.
    const std::string listed = ReadWholeFile(home.dir.path().toStdString() + "/data/Mirabont/Tundrex.recent");
    QVERIFY2(listed.starts_with("file:///") && listed.ends_with("/Caf%E9%20talk.ogg\n"), listed.c_str());

    // A second copy hands it to the first, which resumes it where it stopped.
    ProgramCopy first(QStringList{}, home.environment("print,minimized"));
    QVERIFY(first.waitForLine("shown Tundrex"));
    ProgramCopy second(arguments, home.environment());
    QVERIFY(second.finished());
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(first.waitForLine("handed " + QFile::decodeName(arguments.list[0])),
             qPrintable(first.lines().join('\n')));
    QTest::qWait(1500);
    first.signal(SIGTERM);
    QVERIFY(first.finished());
    records = ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, withoutExtension(clip));
    QVERIFY2(records[0].posSec > stopped + 0.5,
             qPrintable(QString("%1 s after %2 s").arg(records[0].posSec).arg(stopped)));
}

void ProgramTest::aRealWindowWithAClipPlaying() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("import").isEmpty(),
             "ImageMagick's import is missing (scripts/setup.sh installs it)");
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    ProgramCopy copy({QString::fromStdString(clips.playlist)}, home.environment("print", "xcb"));
    QVERIFY2(copy.waitForLine("shown Tundrex"), qPrintable(copy.process().readAllStandardError()));
    QTest::qWait(2500); // a few ticks into the first entry

    const QString shot = QStringLiteral("/tmp/tundrex-main.png");
    QFile::remove(shot);
    QProcess import;
    import.start("import", {"-window", "Tundrex", shot});
    QVERIFY(import.waitForFinished(30000));
    QCOMPARE(import.exitCode(), 0);
    const QImage image(shot);
    QVERIFY(!image.isNull());
    // The whole window: 393 pixels wide, the menu bar above the client area.
    QCOMPARE(image.width(), 393);
    QVERIFY(image.height() > 185);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 10,
             qPrintable(QString::number(colours.size()) + " colours in " + shot));

    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, withoutExtension(clips.playlist));
}

// A real key press on the X server, through the whole program: the video window opened by
// itself for a clip with a picture, and Ctrl+Q in the main window ends both.
void ProgramTest::ctrlQClosesEveryWindowAndSavesThePosition() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(),
             "xdotool is missing (scripts/setup.sh installs it)");
    const auto xdotool = [](const QStringList& arguments) {
        QProcess process;
        process.start("xdotool", arguments);
        process.waitForFinished(30000);
        return process.exitCode() == 0
                   ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
                   : QString();
    };
    const QString clip =
        QFileInfo(QString::fromStdString(ClipMaker::writeFile("program/keys.txt", ""))).path() +
        "/video.mkv";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-nostdin",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=160x120:rate=25:duration=20",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=duration=20",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "libvorbis",
                            clip});
    QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);

    ProgramHome home;
    // The OpenGL driver of the video window is unloaded before the leak checker of a sanitizer
    // build runs at exit, so what it keeps until then cannot be named and suppressed.
    ScopedEnv noLeakCheck(
        "ASAN_OPTIONS",
        (qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0").toUtf8().constData());
    ProgramCopy copy({clip}, home.environment("print", "xcb"));
    QVERIFY2(copy.waitForLine("shown Tundrex"), qPrintable(copy.process().readAllStandardError()));
    QString videoWindow;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !(videoWindow = xdotool({"search", "--name", "^Video Window$"})).isEmpty();
        },
        20000));
    QTest::qWait(1500); // plays for a while
    const QString mainWindow = xdotool({"search", "--name", "^Tundrex$"}).section('\n', 0, 0);
    QVERIFY(!mainWindow.isEmpty());
    xdotool({"windowfocus", "--sync", mainWindow});
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
    QVERIFY(copy.process().waitForFinished(20000));
    QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process().exitCode(), 0);
    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.storeFile().toStdString());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, withoutExtension(clip.toStdString()));
    QVERIFY2(records[0].posSec > 1 && records[0].posSec < 18,
             qPrintable(QString::number(records[0].posSec)));
}

} // namespace tundrex::testing

QTEST_GUILESS_MAIN(tundrex::testing::ProgramTest)
#include "Program_qtest.moc"
