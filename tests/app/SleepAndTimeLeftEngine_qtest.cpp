// The sleep timer and the time left on the real engine: the timer's end pauses the engine and
// the place is recorded there, so that Play goes on from it; the end of the entry pauses before
// the next entry plays; a playlist's entry lengths are learnt as its entries play.

#include "app/MainWindow.h"
#include "app/PlayerPanel.h"
#include "app/Program.h"
#include "app/SleepTimerControl.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
#include "playback/EntryLengths.h"
#include "tests/support/CancelledDialog.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QtTest>
#include <clocale>

namespace tundrex::testing {

namespace {

using namespace std::chrono_literals;

// The program on the real engine over a data home of its own, with `clip` on its command line
// and the sleep timer on the test's clock.
struct EngineRig {
    explicit EngineRig(const std::string& clip)
        : program(engine, messages, files, registry, dialog, setupFor(clip)) {
        program.sleepTimer().timer().setClock([this] { return now; });
    }
    static ProgramSetup setupFor(const std::string& clip) {
        ProgramSetup setup;
        setup.clip = clip;
        setup.locale = QLocale::c();
        return setup;
    }
    std::string storeFile() const { return home.path() + "/Mirabont/Tundrex.dat"; }
    void chooseSleep(const QString& caption) {
        for (QAction* item : program.window().findChild<QMenu*>("sleepTimerMenu")->actions())
            if (item->text() == caption) item->trigger();
    }
    // Waits until the engine plays at `ms` or later into the entry.
    bool playingFrom(std::int64_t ms) {
        return waitFor([&] {
            const PlayerSnapshot now = engine.snapshot();
            return now.phase == PlayerPhase::Playing && now.positionMs >= ms &&
                   program.tracker().state() == ResumeState::Tracking;
        });
    }

    TempFolder home;
    ScopedEnv dataHome{"XDG_DATA_HOME", home.path().c_str()};
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    MpvPlayer engine{testPlaylistReader(), kTestEngineOptions};
    MessageRecorder messages;
    PosixFiles files;
    FakeSettings registry;
    CancelledDialog dialog;
    Program program;
};

} // namespace

class SleepAndTimeLeftEngineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY2(ClipMaker::clips().ok, ClipMaker::clips().error.c_str());
    }
    void theTimersEndPausesTheEngineWhereThePlaceIsRecorded();
    void theEndOfTheEntryPausesBeforeTheNextEntryPlays();
    void aPlaylistsLengthsAreLearntAsItsEntriesPlay();
};

void SleepAndTimeLeftEngineTest::theTimersEndPausesTheEngineWhereThePlaceIsRecorded() {
    EngineRig rig(ClipMaker::clips().single);
    QVERIFY(rig.engine.isValid());
    rig.program.load();
    QVERIFY(rig.playingFrom(0));
    rig.chooseSleep("5 Minutes");
    QVERIFY(rig.playingFrom(1500));
    // Five minutes of playing on the session's clock: the next tick ends the timer.
    rig.now += 5min;
    QVERIFY(waitFor([&] { return rig.engine.snapshot().phase == PlayerPhase::Paused; }));
    QVERIFY(!rig.program.sleepTimer().timer().isRunning());
    QCOMPARE(rig.engine.snapshot().volume, 100.0);
    QTest::qWait(400); // the engine settles at its pause
    const std::int64_t pausedMs = rig.engine.snapshot().positionMs;
    QVERIFY2(pausedMs >= 1500 && pausedMs < 4000, qPrintable(QString::number(pausedMs)));
    // Durable before any exit: a crash now resumes there.
    std::vector<StoreRecord> records = ParseStoreAndJournal(rig.storeFile());
    QCOMPARE(records.size(), std::size_t(1));
    QVERIFY2(std::abs(records[0].posSec * 1000 - static_cast<double>(pausedMs)) < 300,
             qPrintable(QString("%1 against %2 ms").arg(records[0].posSec).arg(pausedMs)));

    // Play goes on from there.
    rig.program.transport().playPause();
    QVERIFY(waitFor([&] { return rig.engine.snapshot().phase == PlayerPhase::Playing; }));
    const std::int64_t resumedMs = rig.engine.snapshot().positionMs;
    QVERIFY2(resumedMs >= pausedMs - 300 && resumedMs < pausedMs + 1000,
             qPrintable(QString("%1 after %2 ms").arg(resumedMs).arg(pausedMs)));
    QVERIFY(rig.messages.shown.empty());
    rig.engine.stop();
}

void SleepAndTimeLeftEngineTest::theEndOfTheEntryPausesBeforeTheNextEntryPlays() {
    const Clips& clips = ClipMaker::clips();
    EngineRig rig(clips.playlist);
    QVERIFY(rig.engine.isValid());
    rig.program.load();
    QVERIFY(rig.playingFrom(0));
    QVERIFY(rig.engine.seek(3500));
    QVERIFY(rig.playingFrom(3500));
    rig.chooseSleep("End of This &Entry");
    const QString left = rig.program.window().findChild<QLabel*>("sleepTimeLeft")->text();
    QVERIFY2(left == QString::fromUtf8("\u263E 0:03") || left == QString::fromUtf8("\u263E 0:02"),
             qPrintable(left));
    QVERIFY(waitFor([&] { return rig.engine.snapshot().phase == PlayerPhase::Paused; }));
    const PlayerSnapshot paused = rig.engine.snapshot();
    // At the end of the first entry, or the start of the second: nothing of it played.
    QVERIFY2((paused.entry == 0 && paused.positionMs >= 5000) ||
                 (paused.entry == 1 && paused.positionMs < 300),
             qPrintable(QString("%1 at %2 ms").arg(paused.entry).arg(paused.positionMs)));
    QTest::qWait(700);
    QCOMPARE(rig.engine.snapshot().phase, PlayerPhase::Paused);
    // An entry paused in its last seconds is recorded as the start of the next.
    const std::vector<StoreRecord> records = ParseStoreAndJournal(rig.storeFile());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].entryNum, std::int16_t(2));
    QCOMPARE(records[0].posSec, 0.0);
    rig.engine.stop();
}

void SleepAndTimeLeftEngineTest::aPlaylistsLengthsAreLearntAsItsEntriesPlay() {
    const Clips& clips = ClipMaker::clips();
    EngineRig rig(clips.playlist);
    QVERIFY(rig.engine.isValid());
    rig.program.load();
    QLabel* total = rig.program.window().findChild<QLabel*>("totalTime");
    QTest::mouseClick(total, Qt::LeftButton);
    const std::string key = clips.playlist.substr(0, clips.playlist.rfind('.'));
    for (int entry = 0; entry < 3; ++entry) {
        if (entry > 0) rig.program.transport().next();
        QVERIFY(waitFor([&] {
            const PlayerSnapshot now = rig.engine.snapshot();
            return now.entry == entry && now.phase == PlayerPhase::Playing;
        }));
        QTest::qWait(400); // a tick of the sample
    }
    const ClipDetails details = rig.program.store().details(key);
    const auto found = details.find(kEntryLengthsDetail);
    QVERIFY(found != details.end());
    const EntryLengths lengths = EntryLengths::fromText(found->second, 3);
    QVERIFY2(lengths.allKnown(), found->second.c_str());
    for (int entry = 0; entry < 3; ++entry)
        QVERIFY2(std::abs(*lengths.length(entry) - 6000) < 100, found->second.c_str());
    // In the last entry the clip's time left is the entry's.
    QVERIFY2(total->text().startsWith(QChar(0x2212) + QString("0:0")), qPrintable(total->text()));
    QCOMPARE(total->toolTip(),
             QString("Time left in the whole clip at this speed (click for the length)"));
    rig.engine.stop();
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::SleepAndTimeLeftEngineTest)
#include "SleepAndTimeLeftEngine_qtest.moc"
