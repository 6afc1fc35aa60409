// The program on the real engine: a clip named on the command line resumes at its stored entry
// and position, the window's status text and the panel's place follow it, and closing the window
// stores where it was.

#include "app/ClipOpener.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
#include "store/Journal.h"
#include "tests/support/BlockingFiles.h"
#include "tests/support/CancelledDialog.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <filesystem>

namespace tundrex::testing {

// The program on the real engine over a data folder of its own, with `clip` on its command line,
// on the real files or on `files`.
struct EngineProgram {
    // The data folder is the rig's own, or dataFolder.
    explicit EngineProgram(const std::string& clip, Files* files = nullptr,
                           bool windowBeforeStore = false, const std::string& dataFolder = {})
        : dataFolder(dataFolder.empty() ? home.path() : dataFolder),
          files(files ? *files : localFiles),
          program(engine, messages, this->files, registry, dialog,
                  setupFor(clip, windowBeforeStore)) {}
    static ProgramSetup setupFor(const std::string& clip, bool windowBeforeStore) {
        ProgramSetup setup;
        setup.clip = clip;
        setup.locale = QLocale::c();
        setup.windowBeforeStore = windowBeforeStore;
        return setup;
    }
    std::string storeFile() const { return dataFolder + "/Mirabont/Tundrex.dat"; }

    TempFolder home;
    std::string dataFolder;
    ScopedEnv dataHome{"XDG_DATA_HOME", dataFolder.c_str()};
    MpvPlayer engine{testPlaylistReader(), kTestEngineOptions};
    MessageRecorder messages;
    PosixFiles localFiles;
    Files& files;
    FakeSettings registry;
    CancelledDialog dialog;
    Program program;
};

class MainWindowEngineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY2(ClipMaker::clips().ok, ClipMaker::clips().error.c_str());
    }
    void aPlaylistResumesAndIsStoredAtClose();
    void aCleaningWhileAClipPlaysKeepsItTracked();
    void aHungShareHoldsUpTheEngineOnlyThenItStartsAtThePlace();
    void anExitWhileAShareHangsLeavesTheOpenAndKeepsWhatWasRecorded();
    void onlyAClipWithNoPlaceUnderItsKeyWaitsForItsFingerprint();
    void aSideFileOnAHungShareIsReadWhileTheWindowGoesOn();
    void aDataFolderOnAHungShareHoldsUpNoWindow();
};

namespace {

// Once every worker of an open has ended: a share released lets them end.
bool openWorkersEnded() {
    return waitFor([] { return ClipOpener::workersRunning() == 0; });
}

// The engine's position at its first playing moment, once the tracker tracks the clip; none
// when that does not come.
std::optional<std::int64_t> firstPlayedMs(MpvPlayer& engine, Program& program) {
    std::optional<std::int64_t> first;
    const bool tracking = waitFor([&] {
        const PlayerSnapshot now = engine.snapshot();
        if (now.phase == PlayerPhase::Playing && !first) first = now.positionMs;
        return first && program.tracker().state() == ResumeState::Tracking;
    });
    return tracking ? first : std::nullopt;
}

} // namespace

void MainWindowEngineTest::aPlaylistResumesAndIsStoredAtClose() {
    const Clips& clips = ClipMaker::clips();
    EngineProgram rig(clips.playlist);
    MpvPlayer& engine = rig.engine;
    Program& program = rig.program;
    const std::string key = clips.playlist.substr(0, clips.playlist.rfind('.'));
    QDir().mkpath(QString::fromStdString(rig.home.path() + "/Mirabont"));
    const std::string storeFile = rig.storeFile();
    WriteWholeFile(storeFile, StoreFileBytes({{key, 3, 2.5}}));
    QVERIFY(engine.isValid());
    MainWindow& window = program.window();
    program.load();
    auto* status = window.findChild<QLabel*>("statusPanel");
    auto* stop = window.findChild<QPushButton*>("stopButton");

    // Restored: the third entry, from 2.5 s on.
    QVERIFY(waitFor([&] { return status->text().startsWith("Playing 3/3 "); }));
    QVERIFY(waitFor([&] { return program.tracker().positionMs() >= 3000; }));
    QCOMPARE(program.tracker().state(), ResumeState::Tracking);
    QCOMPARE(program.tracker().entryIndex(), std::int16_t(2));
    const double shown = status->text().section(' ', 2).toDouble();
    QVERIFY2(shown >= 2.5 && shown < 6.0, qPrintable(status->text()));
    QCOMPARE(stop->text(), QString("&Stop"));
    // The panel's place follows the engine through the program's tick.
    auto* elapsed = window.findChild<QLabel*>("elapsedTime");
    QVERIFY(waitFor([&] { return elapsed->text() >= "0:03" && elapsed->text() <= "0:05"; }));
    QVERIFY(window.findChild<QPushButton*>("nextButton")->isEnabled());

    window.close();
    const std::vector<StoreRecord> records = ParseStoreAndJournal(storeFile);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, key);
    QCOMPARE(records[0].entryNum, std::int16_t(3));
    QVERIFY2(records[0].posSec >= 3.0 && records[0].posSec < 6.0,
             qPrintable(QString::number(records[0].posSec)));
    QVERIFY(rig.messages.shown.empty());
    engine.stop();
}

// Tools > Maintenance > Find and clean invalid entries while a clip plays: its place is recorded
// for the cleaning, and the clip goes on being tracked, so that a seek after it is the place
// the next stop records (not undone by a restore to the cleaning's place).
void MainWindowEngineTest::aCleaningWhileAClipPlaysKeepsItTracked() {
    EngineProgram rig(ClipMaker::clips().single);
    MpvPlayer& engine = rig.engine;
    Program& program = rig.program;
    const std::string storeFile = rig.storeFile();
    QVERIFY(engine.isValid());
    MainWindow& window = program.window();
    program.load();
    QVERIFY(waitFor([&] { return engine.snapshot().positionMs > 1000; }));

    window.findChild<QAction*>("cleanAction")->trigger();
    const std::vector<StoreRecord> cleaned = ParseStoreFile(ReadWholeFile(storeFile));
    QCOMPARE(cleaned.size(), std::size_t(1)); // the playing clip, recorded for the cleaning
    QVERIFY2(cleaned[0].posSec > 0.5 && cleaned[0].posSec < 3.0,
             qPrintable(QString::number(cleaned[0].posSec)));

    // Well before the last seconds of the 6 s clip, which would count as played to its end.
    QVERIFY(engine.seek(3000));
    QTest::qWait(700); // ticks of the sample, and time for a restore to undo the seek
    QVERIFY2(engine.snapshot().positionMs >= 3000,
             qPrintable(QString::number(engine.snapshot().positionMs)));
    window.close();
    const std::vector<StoreRecord> records = ParseStoreAndJournal(storeFile);
    QCOMPARE(records.size(), std::size_t(1));
    QVERIFY2(records[0].posSec >= 3.0 && records[0].posSec < 4.0,
             qPrintable(QString::number(records[0].posSec)));
    engine.stop();
}

// A clip on a share that hangs, named on the command line: the window is shown and its menus
// work while the clip's files do not answer, and nothing is started; once they answer, the
// engine opens the clip at its stored place.
void MainWindowEngineTest::aHungShareHoldsUpTheEngineOnlyThenItStartsAtThePlace() {
    TempFolder share;
    const std::string clip = share.file("Talk.ogg");
    QVERIFY(std::filesystem::copy_file(ClipMaker::clips().single, clip));
    const std::string key = share.file("Talk");
    BlockingFiles files(share.path());
    files.hold();
    EngineProgram rig(clip, &files);
    MpvPlayer& engine = rig.engine;
    Program& program = rig.program;
    QDir().mkpath(QString::fromStdString(rig.home.path() + "/Mirabont"));
    WriteWholeFile(rig.storeFile(), StoreFileBytes({{key, 1, 2.5}}));
    QVERIFY(engine.isValid());
    MainWindow& window = program.window();
    program.load();
    QVERIFY(window.isVisible());
    QVERIFY(waitFor([&] { return files.waiting() > 0; })); // the open reached the share
    QVERIFY(program.isOpening());

    // The window's menus go on: the status bar is hidden and shown again.
    QAction* statusBar = window.findChild<QAction*>("statusBarAction");
    auto* status = window.findChild<QLabel*>("statusPanel");
    statusBar->trigger();
    QVERIFY(!status->isVisibleTo(&window));
    statusBar->trigger();
    QVERIFY(status->isVisibleTo(&window));
    QTest::qWait(200);
    QCOMPARE(engine.snapshot().phase, PlayerPhase::Stopped); // nothing started before the place
    QVERIFY(files.waiting() > 0);

    // The engine's first playing moment is at the place: it was handed over with the open.
    files.release();
    const std::optional<std::int64_t> firstMs = firstPlayedMs(engine, program);
    QVERIFY(firstMs);
    QVERIFY2(*firstMs >= 2500 && *firstMs < 4000, qPrintable(QString::number(*firstMs)));
    QVERIFY(!program.isOpening());
    window.close();
    const std::vector<StoreRecord> records = ParseStoreAndJournal(rig.storeFile());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, key);
    QVERIFY2(records[0].posSec >= 2.5, qPrintable(QString::number(records[0].posSec)));
    QVERIFY(rig.messages.shown.empty());
    engine.stop();
    QVERIFY(openWorkersEnded());
}

// File > Open of a clip on a share that hangs while another clip plays, then Exit: the playing
// clip's place is recorded at the open, the exit ends the program without waiting for the
// share, and the open left behind starts nothing when the share answers later.
void MainWindowEngineTest::anExitWhileAShareHangsLeavesTheOpenAndKeepsWhatWasRecorded() {
    const Clips& clips = ClipMaker::clips();
    TempFolder share;
    const std::string hung = share.file("Talk.ogg");
    QVERIFY(std::filesystem::copy_file(clips.single, hung));
    BlockingFiles files(share.path());
    EngineProgram rig(clips.single, &files);
    MpvPlayer& engine = rig.engine;
    Program& program = rig.program;
    QVERIFY(engine.isValid());
    MainWindow& window = program.window();
    program.load();
    QVERIFY(waitFor([&] { return engine.snapshot().positionMs > 1000; }));

    files.hold();
    program.openClip(QByteArray::fromStdString(hung));
    QVERIFY(waitFor([&] { return files.waiting() > 0; }));
    const std::vector<StoreRecord> recorded = ParseStoreAndJournal(rig.storeFile());
    QCOMPARE(recorded.size(), std::size_t(1));
    QCOMPARE(recorded[0].key, clips.single.substr(0, clips.single.rfind('.')));
    QVERIFY2(recorded[0].posSec > 1.0, qPrintable(QString::number(recorded[0].posSec)));

    window.findChild<QAction*>("exitAction")->trigger();
    QVERIFY(program.isUnloaded());
    QVERIFY(files.waiting() > 0); // the exit came back while the share still hangs
    QCOMPARE(ParseStoreAndJournal(rig.storeFile()), recorded);

    files.release();
    QVERIFY(openWorkersEnded());
    QTest::qWait(200); // what the worker found would be handed over by now
    QCOMPARE(engine.snapshot().phase, PlayerPhase::Stopped);
    QCOMPARE(program.tracker().clip().source, clips.single);
    QVERIFY(rig.messages.shown.empty());
}

// A clip whose place is stored under its key starts while its media is still being read for
// its fingerprint; any other waits for the fingerprint, which may find the place of a moved
// clip. Either way the fingerprint is journaled once read.
void MainWindowEngineTest::onlyAClipWithNoPlaceUnderItsKeyWaitsForItsFingerprint() {
    for (const bool storedUnderKey : {true, false}) {
        const char* name = storedUnderKey ? "stored under its key" : "not stored under its key";
        TempFolder share;
        const std::string clip = share.file("Talk.ogg");
        QVERIFY(std::filesystem::copy_file(ClipMaker::clips().single, clip));
        const std::string key = share.file("Talk");
        BlockingFiles files(share.path());
        files.hold(BlockingFiles::Calls::Reads);
        EngineProgram rig(clip, &files);
        MpvPlayer& engine = rig.engine;
        Program& program = rig.program;
        QDir().mkpath(QString::fromStdString(rig.home.path() + "/Mirabont"));
        WriteWholeFile(rig.storeFile(),
                       StoreFileBytes({{storedUnderKey ? key : "/elsewhere/Lecture", 1, 2.5}}));
        QVERIFY(engine.isValid());
        program.load();
        QVERIFY2(waitFor([&] { return files.waiting() > 0; }), name); // the media's read is held
        const auto playing = [&] { return engine.snapshot().phase == PlayerPhase::Playing; };
        if (storedUnderKey) {
            QVERIFY2(waitFor(playing), name);
            QVERIFY2(engine.snapshot().positionMs >= 2500, name);
            QVERIFY2(program.isOpening(), name); // the fingerprint is still being read
        } else {
            QTest::qWait(300);
            QVERIFY2(engine.snapshot().phase == PlayerPhase::Stopped, name);
        }
        files.release();
        QVERIFY2(waitFor([&] { return !program.isOpening(); }), name);
        QVERIFY2(waitFor(playing), name);
        program.window().close();
        Journal journal(rig.files);
        journal.setPath(JournalPathBeside(rig.storeFile()));
        std::vector<JournalRecord> journaled;
        QVERIFY2(journal.read(journaled), name);
        QVERIFY2(std::count_if(journaled.begin(), journaled.end(),
                               [&](const JournalRecord& record) {
                                   return record.kind == JournalRecord::Kind::Fingerprint &&
                                          record.key == key;
                               }) == 1,
                 name);
        QVERIFY2(rig.messages.shown.empty(), name);
        engine.stop();
        QVERIFY(openWorkersEnded());
    }
}

// Without a data folder, places are kept in side files beside the clips: the side file of a
// clip on a share whose reads hang is read with the clip's files, while the window and its menus
// go on; once it is read, the engine starts the clip at the place it holds.
void MainWindowEngineTest::aSideFileOnAHungShareIsReadWhileTheWindowGoesOn() {
    TempFolder share;
    const std::string clip = share.file("Talk.ogg");
    QVERIFY(std::filesystem::copy_file(ClipMaker::clips().single, clip));
    const std::string sideFile = share.file("Talk.tundrexPosition");
    WriteWholeFile(sideFile, "1,2.5\r\n");
    BlockingFiles files(share.path());
    files.hold(BlockingFiles::Calls::Reads);
    EngineProgram rig(clip, &files);
    // No data folder can be made.
    ScopedEnv noDataHome("XDG_DATA_HOME", "/dev/null/data");
    ScopedEnv noHome("HOME", "/dev/null");
    MpvPlayer& engine = rig.engine;
    Program& program = rig.program;
    QVERIFY(engine.isValid());
    MainWindow& window = program.window();
    program.load();
    QVERIFY(!program.store().usesStoreFile());
    QVERIFY(window.isVisible());
    QVERIFY(waitFor([&] { return files.waiting() > 0; })); // the side file's read is held
    QAction* statusBar = window.findChild<QAction*>("statusBarAction");
    auto* status = window.findChild<QLabel*>("statusPanel");
    statusBar->trigger();
    QVERIFY(!status->isVisibleTo(&window));
    statusBar->trigger();
    QTest::qWait(200);
    QCOMPARE(engine.snapshot().phase, PlayerPhase::Stopped);

    files.release();
    const std::optional<std::int64_t> firstMs = firstPlayedMs(engine, program);
    QVERIFY(firstMs);
    QVERIFY2(*firstMs >= 2500 && *firstMs < 4000, qPrintable(QString::number(*firstMs)));
    window.close();
    const QStringList line = QString::fromStdString(ReadWholeFile(sideFile)).trimmed().split(',');
    QCOMPARE(line.size(), 2);
    QCOMPARE(line[0], QString("1"));
    QVERIFY2(line[1].toDouble() >= 2.5, qPrintable(line[1]));
    QVERIFY(rig.messages.shown.empty());
    engine.stop();
    QVERIFY(openWorkersEnded());
}

// The data folder on a share that hangs, the program as it starts for real: the window is shown
// and works before any call on the folder has answered; a cleaning is refused meanwhile, and a
// clip opened meanwhile takes the place of the one named on the command line. Once the folder
// answers, the store and the recent list are taken and the clip opened starts at its place.
void MainWindowEngineTest::aDataFolderOnAHungShareHoldsUpNoWindow() {
    const Clips& clips = ClipMaker::clips();
    TempFolder home;
    QDir().mkpath(QString::fromStdString(home.path() + "/Mirabont"));
    const std::string storeFile = home.path() + "/Mirabont/Tundrex.dat";
    const std::string named = clips.tones[0];
    const std::string opened = clips.single;
    const std::string openedKey = opened.substr(0, opened.rfind('.'));
    WriteWholeFile(storeFile, StoreFileBytes({{named.substr(0, named.rfind('.')), 1, 1.5},
                                              {openedKey, 1, 2.5}}));
    WriteWholeFile(home.path() + "/Mirabont/Tundrex.recent", named + "\n");
    BlockingFiles files(home.path());
    files.hold();
    EngineProgram rig(named, &files, true, home.path());
    MpvPlayer& engine = rig.engine;
    Program& program = rig.program;
    QVERIFY(engine.isValid());
    MainWindow& window = program.window();
    program.load();
    QVERIFY(window.isVisible());
    QVERIFY(!program.isLoaded());
    QVERIFY(waitFor([&] { return files.waiting() > 0; })); // the store's worker reached it

    QAction* statusBar = window.findChild<QAction*>("statusBarAction");
    statusBar->trigger();
    QVERIFY(!window.findChild<QLabel*>("statusPanel")->isVisibleTo(&window));
    statusBar->trigger();
    window.findChild<QAction*>("cleanAction")->trigger();
    QCOMPARE(rig.messages.shown.size(), std::size_t(1));
    QCOMPARE(rig.messages.shown[0].text, std::string("You cannot do cleaning now!"));
    program.openClip(QByteArray::fromStdString(opened));
    QTest::qWait(200);
    QCOMPARE(engine.snapshot().phase, PlayerPhase::Stopped);
    QVERIFY(program.recentClips().clips().empty());
    QVERIFY(!program.isLoaded());

    files.release();
    QVERIFY(waitFor([&] { return program.isLoaded(); }));
    const std::optional<std::int64_t> firstMs = firstPlayedMs(engine, program);
    QVERIFY(firstMs);
    QVERIFY2(*firstMs >= 2500 && *firstMs < 4000, qPrintable(QString::number(*firstMs)));
    QCOMPARE(program.tracker().clip().source, opened);
    QCOMPARE(program.recentClips().clips().front(), sourceAsText(opened));
    QCOMPARE(program.recentClips().clips().at(1), named);
    window.close();
    const std::vector<StoreRecord> records = ParseStoreAndJournal(storeFile);
    QCOMPARE(records.size(), std::size_t(2));
    QCOMPARE(rig.messages.shown.size(), std::size_t(1));
    engine.stop();
    QVERIFY(openWorkersEnded());
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::MainWindowEngineTest)
#include "MainWindowEngine_qtest.moc"
