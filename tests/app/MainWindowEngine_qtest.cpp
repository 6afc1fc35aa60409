// The program on the real engine: a clip named on the command line resumes at its stored entry
// and position, the window's status text and the panel's place follow it, and closing the window
// stores where it was.

#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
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
#include <clocale>

namespace tundrex::testing {

// The program on the real engine over a data folder of its own, with `clip` on its command line.
struct EngineProgram {
    explicit EngineProgram(const std::string& clip) : program(engine, messages, files, registry,
                                                              dialog, setupFor(clip)) {}
    static ProgramSetup setupFor(const std::string& clip) {
        ProgramSetup setup;
        setup.clip = clip;
        setup.locale = QLocale::c();
        return setup;
    }
    std::string storeFile() const { return home.path() + "/Mirabont/Tundrex.dat"; }

    TempFolder home;
    ScopedEnv dataHome{"XDG_DATA_HOME", home.path().c_str()};
    MpvPlayer engine{testPlaylistReader(), kTestEngineOptions};
    MessageRecorder messages;
    PosixFiles files;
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
};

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

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::MainWindowEngineTest)
#include "MainWindowEngine_qtest.moc"
