// The program's sleep timer, its time display and its preferences, on a scripted player: the
// menu starts the timer and the panel counts it down on the test's clock, its end pauses and
// the place is recorded; the volume and the time display are kept between runs; a playlist's
// entry lengths go into the clip's details and give the time left in the whole clip.

#include "app/MainWindow.h"
#include "app/PlayerPanel.h"
#include "app/Program.h"
#include "app/ProgramPreferences.h"
#include "app/SleepTimerControl.h"
#include "app/TimeLeftDisplay.h"
#include "platform/PosixFiles.h"
#include "playback/EntryLengths.h"
#include "tests/support/CancelledDialog.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerProbe.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QtTest>
#include <fstream>
#include <memory>
#include <sstream>

namespace tundrex::testing {
namespace {

using namespace std::chrono_literals;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program on a scripted player whose pause and volume act as the engine's, over a data home
// and a preferences file of its own, with the sleep timer on the test's clock.
struct Rig {
    explicit Rig(const TempFolder& home) : dataHome("XDG_DATA_HOME", home.path().c_str()) {
        preferencesFile = home.path() + "/config/Mirabont/Tundrex.preferences";
        player.volume = 100;
        player.onCall = [this](const FakePlayer::Call& call) {
            if (call.op == FakeCall::SetVolume) player.volume = std::stod(call.argument);
            if (call.op == FakeCall::Pause) {
                player.paused = true;
                player.phase = PlayerPhase::Paused;
                player.deliver(PlayerPhase::Paused);
            }
            if (call.op == FakeCall::Play) {
                player.paused = false;
                player.phase = PlayerPhase::Playing;
                player.deliver(PlayerPhase::Playing);
            }
        };
        ProgramSetup setup;
        setup.locale = QLocale::c();
        setup.preferencesFile = preferencesFile;
        program = std::make_unique<Program>(player, messages, files, registry, dialog, setup);
        program->sleepTimer().timer().setClock([this] { return now; });
        program->tracker().setClock([this] { return now; });
    }
    ~Rig() { program.reset(); }

    // Loaded, with /m/b.ogg playing and tracked.
    void loadPlaying() {
        program->load();
        TrackerProbe::takeAsOpen(program->tracker(), "/m/b.ogg");
        player.source = "/m/b.ogg";
        player.phase = PlayerPhase::Buffering;
        player.deliver(PlayerPhase::Buffering);
        player.phase = PlayerPhase::Playing;
        player.deliver(PlayerPhase::Playing);
        QCOMPARE(program->tracker().state(), ResumeState::Tracking);
    }
    // Plays for `time` on the test's clock, the program ticking every second.
    void play(std::chrono::milliseconds time) {
        while (time > 0ms) {
            const std::chrono::milliseconds step = std::min<std::chrono::milliseconds>(time, 1s);
            now += step;
            if (player.phase == PlayerPhase::Playing) player.positionMs += step.count();
            program->onSampleTick();
            time -= step;
        }
    }
    QAction* sleepItem(const QString& caption) {
        for (QAction* item : window().findChild<QMenu*>("sleepTimerMenu")->actions())
            if (item->text() == caption) return item;
        qWarning("no item %s", qPrintable(caption));
        return nullptr;
    }
    QString checkedSleepItem() {
        for (QAction* item : window().findChild<QMenu*>("sleepTimerMenu")->actions())
            if (item->isChecked()) return item->text();
        return {};
    }
    QLabel* label(const char* name) { return window().findChild<QLabel*>(name); }
    MainWindow& window() { return program->window(); }

    ScopedEnv dataHome;
    std::string preferencesFile;
    std::chrono::steady_clock::time_point now{};
    FakePlayer player;
    MessageRecorder messages;
    PosixFiles files;
    FakeSettings registry;
    CancelledDialog dialog;
    std::unique_ptr<Program> program;
};

} // namespace

class SleepAndTimeLeftTest : public QObject {
    Q_OBJECT

private slots:
    void theSleepTimerCountsDownInThePanelAndItsEndPausesAndRecordsThePlace();
    void choosingTheTimerAgainRestartsItAndOffHidesIt();
    void theVolumeIsKeptBetweenRunsButNotTheFade();
    void aClickOnTheLengthShowsTheTimeLeftAtTheSpeedAndItIsKept();
    void aPlaylistsLengthsGoIntoItsDetailsAndGiveTheTimeLeftInTheClip();
    void anUnreadablePreferencesFileIsLeftAlone();
};

void SleepAndTimeLeftTest::theSleepTimerCountsDownInThePanelAndItsEndPausesAndRecordsThePlace() {
    TempFolder home;
    Rig rig(home);
    rig.loadPlaying();
    QLabel* left = rig.label("sleepTimeLeft");
    QVERIFY(left->isHidden());

    rig.sleepItem("15 Minutes")->trigger();
    QCOMPARE(rig.checkedSleepItem(), QString("15 Minutes"));
    QCOMPARE(left->text(), QString::fromUtf8("\u263E 15:00"));
    QVERIFY(!left->isHidden());
    rig.play(10min);
    QCOMPARE(left->text(), QString::fromUtf8("\u263E 5:00"));
    // A pause stops the count.
    rig.player.pause();
    rig.play(30min);
    QCOMPARE(left->text(), QString::fromUtf8("\u263E 5:00"));
    rig.player.play();
    rig.play(5min - 5s);
    QCOMPARE(left->text(), QString::fromUtf8("\u263E 0:05"));
    QCOMPARE(rig.player.volume, 50.0);
    const std::int64_t placeMs = rig.player.positionMs + 5000;

    rig.play(4s);
    QCOMPARE(rig.player.volume, 10.0);
    rig.player.clear();
    rig.play(1s);
    QCOMPARE(rig.player.commands(), (std::vector<std::string>{"pause", "setVolume(100.000000)"}));
    QCOMPARE(rig.player.phase, PlayerPhase::Paused);
    QVERIFY(left->isHidden());
    QCOMPARE(rig.checkedSleepItem(), QString("&Off"));
    // The pause's checkpoint made the place durable: a crash now resumes there.
    const std::vector<StoreRecord> records =
        ParseStoreAndJournal(home.path() + "/Mirabont/Tundrex.dat");
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].key, std::string("/m/b"));
    QCOMPARE(records[0].posSec, static_cast<double>(placeMs) / 1000.0);
    QVERIFY(rig.messages.shown.empty());
}

void SleepAndTimeLeftTest::choosingTheTimerAgainRestartsItAndOffHidesIt() {
    TempFolder home;
    Rig rig(home);
    rig.loadPlaying();
    QLabel* left = rig.label("sleepTimeLeft");
    rig.sleepItem("5 Minutes")->trigger();
    rig.play(4min + 55s);
    QCOMPARE(rig.player.volume, 50.0);
    rig.sleepItem("5 Minutes")->trigger();
    QCOMPARE(left->text(), QString::fromUtf8("\u263E 5:00"));
    QCOMPARE(rig.player.volume, 100.0);
    rig.play(4min);
    QCOMPARE(rig.player.count(FakeCall::Pause), 0);
    rig.sleepItem("&Off")->trigger();
    QVERIFY(left->isHidden());
    rig.play(10min);
    QCOMPARE(rig.player.count(FakeCall::Pause), 0);

    // The end of the entry, at the speed that plays.
    rig.player.durationMs = 600'000;
    rig.player.positionMs = 300'000;
    rig.player.speed = 1.5;
    rig.sleepItem("End of This &Entry")->trigger();
    QCOMPARE(left->text(), QString::fromUtf8("\u263E 3:20"));
    QCOMPARE(rig.checkedSleepItem(), QString("End of This &Entry"));
}

void SleepAndTimeLeftTest::theVolumeIsKeptBetweenRunsButNotTheFade() {
    TempFolder home;
    {
        Rig first(home);
        first.loadPlaying();
        first.play(2s);
        // The engine's own volume is no preference: nothing is written for it.
        QVERIFY(!QFile::exists(QString::fromStdString(first.preferencesFile)));
        first.player.volume = 35; // the user's, as the engine reports it
        first.play(1s);
        QTRY_COMPARE(Contents(first.preferencesFile),
                     std::string("volume=35\ntime_display=total\n"));
        // The fade is not the user's volume; the program ends in it.
        first.sleepItem("5 Minutes")->trigger();
        first.play(4min + 55s);
        QCOMPARE(first.player.volume, 17.5);
        first.program->unload();
        QCOMPARE(Contents(first.preferencesFile), std::string("volume=35\ntime_display=total\n"));
        // The settings file keeps its role: its existence turns the cleaning on.
        QVERIFY(
            !QFile::exists(QString::fromStdString(home.path() + "/config/Mirabont/Tundrex.conf")));
    }
    Rig second(home);
    second.program->load();
    QCOMPARE(second.player.commands(), std::vector<std::string>{"setVolume(35.000000)"});
}

void SleepAndTimeLeftTest::aClickOnTheLengthShowsTheTimeLeftAtTheSpeedAndItIsKept() {
    TempFolder home;
    {
        Rig rig(home);
        rig.loadPlaying();
        rig.player.durationMs = 600'000;
        rig.player.positionMs = 120'000;
        QLabel* total = rig.label("totalTime");
        rig.window().playerPanel().setDuration(600);
        rig.play(1s);
        QCOMPARE(total->text(), QString("10:00"));
        QTest::mouseClick(total, Qt::LeftButton);
        QCOMPARE(total->text(), QString::fromUtf8("\u22127:59"));
        rig.player.speed = 2;
        rig.play(1s);
        QCOMPARE(total->text(), QString::fromUtf8("\u22123:59"));
        rig.program->unload();
        QCOMPARE(Contents(rig.preferencesFile), std::string("time_display=left\n"));
    }
    Rig again(home);
    again.loadPlaying();
    again.player.durationMs = 60'000;
    again.play(1s);
    QCOMPARE(again.label("totalTime")->text(), QString::fromUtf8("\u22120:59"));
    QTest::mouseClick(again.label("totalTime"), Qt::LeftButton);
    QCOMPARE(again.label("totalTime")->text(), QString("0:00")); // the panel's length, not told
}

void SleepAndTimeLeftTest::aPlaylistsLengthsGoIntoItsDetailsAndGiveTheTimeLeftInTheClip() {
    TempFolder home;
    const std::int64_t lengths[] = {60'000, 90'000, 30'000};
    {
        Rig rig(home);
        rig.loadPlaying();
        rig.player.entries = 3;
        QTest::mouseClick(rig.label("totalTime"), Qt::LeftButton);
        for (int entry = 0; entry < 3; ++entry) {
            rig.player.entryIndex = entry;
            rig.player.durationMs = lengths[entry];
            rig.player.positionMs = 10'000;
            rig.play(1s);
            const QString shown = rig.label("totalTime")->text();
            // The entry's time left until every length is known, then the clip's.
            QCOMPARE(shown, QString::fromUtf8(entry < 2 ? (entry == 0 ? "\u22120:49" : "\u22121:19")
                                                        : "\u22120:19"));
        }
        QCOMPARE(rig.program->store().details("/m/b"),
                 (ClipDetails{{kEntryLengthsDetail, "60000,90000,30000"}}));
        rig.player.entryIndex = 0;
        rig.player.durationMs = 60'000;
        rig.player.positionMs = 0;
        rig.play(1s);
        QCOMPARE(rig.label("totalTime")->text(), QString::fromUtf8("\u22122:59"));
        rig.program->unload();
    }
    // The next run knows them from the details: the whole clip's time left at once.
    Rig again(home);
    again.loadPlaying();
    again.player.entries = 3;
    again.player.entryIndex = 1;
    again.player.durationMs = 90'000;
    again.player.positionMs = 29'000;
    again.player.speed = 1.5;
    again.play(1s);
    QCOMPARE(again.label("totalTime")->text(), QString::fromUtf8("\u22121:00")); // (60+30)/1.5 s
    QCOMPARE(again.label("totalTime")->toolTip(),
             QString("Time left in the whole clip at this speed (click for the length)"));
}

void SleepAndTimeLeftTest::anUnreadablePreferencesFileIsLeftAlone() {
    TempFolder home;
    const std::string file = home.path() + "/config/Mirabont/Tundrex.preferences";
    QDir().mkpath(QString::fromStdString(home.path() + "/config/Mirabont"));
    const std::string binary("volume=20\n\0\xff\xfe", 13);
    std::ofstream(file, std::ios::binary) << binary;
    Rig rig(home);
    rig.loadPlaying();
    QCOMPARE(rig.player.count(FakeCall::SetVolume), 0); // the defaults
    rig.player.volume = 60;
    QTest::mouseClick(rig.label("totalTime"), Qt::LeftButton);
    rig.play(2s);
    rig.program->unload();
    QCOMPARE(Contents(file), binary);
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::SleepAndTimeLeftTest)
#include "SleepAndTimeLeft_qtest.moc"
