// One engine for the whole program: made once, handed to every view, and gone with its owner.
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/MpvVideoRenderer.h"
#include "platform/mpv/PlayerModel.h"
#include "tests/platform/MpvEngineFixture.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <future>

namespace tundrex::testing {
namespace {

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class EngineLifetime : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ClipMaker::clips().ok) << ClipMaker::clips().error; }
    std::unique_ptr<MpvPlayer> makeEngine() {
        return std::make_unique<MpvPlayer>(testPlaylistReader(), kTestEngineOptions);
    }
};

// The player (the main window's side) and a view's signals (the player panel's side) see the
// same playback, and the engine has one video renderer for every video view.
TEST_F(EngineLifetime, ViewsOfOneEngineShareOnePlayback) {
    const auto engine = makeEngine();
    ASSERT_TRUE(engine->isValid());
    Player& player = *engine;
    PlayerModel view(*engine);
    std::vector<PlayerPhase> seenByView;
    QObject::connect(&view, &PlayerModel::phaseChanged,
                     [&](PlayerPhase phase) { seenByView.push_back(phase); });
    EXPECT_EQ(&engine->videoRenderer(), &engine->videoRenderer());

    ASSERT_TRUE(player.open(ClipMaker::clips().single));
    ASSERT_TRUE(waitFor([&] { return player.snapshot().phase == PlayerPhase::Playing; }));
    ASSERT_FALSE(seenByView.empty());
    EXPECT_EQ(seenByView.back(), PlayerPhase::Playing);
    EXPECT_EQ(engine->entries(), QStringList{QString::fromStdString(ClipMaker::clips().single)});
}

TEST_F(EngineLifetime, TwoEnginesHaveTheirOwnPlayback) {
    const auto first = makeEngine();
    const auto second = makeEngine();
    ASSERT_TRUE(first->open(ClipMaker::clips().single));
    EXPECT_TRUE(first->snapshot().clipOpen);
    EXPECT_FALSE(second->snapshot().clipOpen) << "nothing opened on the second";
    EXPECT_NE(&first->videoRenderer(), &second->videoRenderer());
}

TEST_F(EngineLifetime, TheEngineGoesDownCleanlyWhilePlayingAndANewOneStartsAfresh) {
    auto before = makeEngine();
    ASSERT_TRUE(before->open(ClipMaker::clips().playlist));
    ASSERT_TRUE(waitFor([&] { return before->phase() == PlayerPhase::Playing; }));
    QPointer<MpvPlayer> watch = before.get();
    QPointer<MpvVideoRenderer> renderer = &before->videoRenderer();
    before.reset(); // while playing: the handle goes down cleanly, with its renderer
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(renderer.isNull());
    waitFor([] { return false; }, 200); // a drain it queued must not reach it

    const auto after = makeEngine();
    ASSERT_TRUE(after->isValid());
    const PlayerSnapshot fresh = after->snapshot();
    EXPECT_FALSE(fresh.clipOpen);
    EXPECT_EQ(fresh.phase, PlayerPhase::Stopped);
    EXPECT_EQ(fresh.entryCount, 0);
    EXPECT_EQ(fresh.entry, -1);
}

// The program makes its engine first and builds its window while the engine starts: the
// engine is usable at its first call, whenever that comes.
TEST_F(EngineLifetime, AnEngineStartedInTheBackgroundIsReadyAtItsFirstUse) {
    for (const int busyMs : {0, 1, 30}) {
        SCOPED_TRACE(busyMs);
        const auto engine = makeEngine();
        struct Told final : PlayerListener {
            void entryStarted(int entry) override {
                told.push_back("started " + std::to_string(entry));
            }
            void phaseChanged(PlayerPhase phase) override {
                told.emplace_back(phaseLook(phase).word);
            }
            std::vector<std::string> told;
        } record;
        engine->addListener(record);
        // The GUI thread goes on with other work and runs its event loop meanwhile.
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < busyMs)
            QCoreApplication::processEvents();
        EXPECT_TRUE(record.told.empty());
        ASSERT_TRUE(engine->open(ClipMaker::clips().single));
        ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
        ASSERT_FALSE(record.told.empty());
        EXPECT_EQ(record.told.front(), "started 0") << ::testing::PrintToString(record.told);
        engine->removeListener(record);
        EXPECT_EQ(engine->volume(), 100) << "the observed properties arrived";
    }
}

// The program opens its clip while the engine's library is still being loaded, so that the
// window does not wait for it: the open is taken at once and the clip starts, at its place, once
// the engine is there. A place the engine cannot start at plays the clip from its beginning.
TEST_F(EngineLifetime, AClipOpenedWhileTheEngineStartsPlaysOnceItIsThere) {
    struct Case {
        StartPlace place;
        int entry;
        std::int64_t fromMs;
        std::int64_t toMs;
    };
    const Case cases[] = {
        {{0, 2500}, 0, 2400, 4000},
        {{1, 1500}, 1, 1400, 3000},
        {{7, 1500}, 0, 0, 1000}, // no such entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.entry);
        const auto engine = makeEngine();
        QStringList refused;
        QObject::connect(engine.get(), &MpvPlayer::startRefused,
                         [&](const QString& reason) { refused << reason; });
        ASSERT_TRUE(engine->open(ClipMaker::clips().playlist, c.place));
        EXPECT_TRUE(engine->snapshot().clipOpen);
        EXPECT_EQ(engine->snapshot().phase, PlayerPhase::Stopped) << "nothing plays yet";
        ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
        const PlayerSnapshot playing = engine->snapshot();
        EXPECT_EQ(playing.entry, c.entry);
        EXPECT_GE(playing.positionMs, c.fromMs);
        EXPECT_LT(playing.positionMs, c.toMs);
        EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
    }
}

// An open made while the engine starts, then another one: the last is the one that plays.
TEST_F(EngineLifetime, TheLastClipOpenedWhileTheEngineStartsIsTheOneThatPlays) {
    const auto engine = makeEngine();
    ASSERT_TRUE(engine->open(ClipMaker::clips().playlist, StartPlace{2, 1000}));
    ASSERT_TRUE(engine->open(ClipMaker::clips().single));
    ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
    EXPECT_EQ(engine->entries(), QStringList{QString::fromStdString(ClipMaker::clips().single)});
    EXPECT_LT(engine->snapshot().positionMs, 1000);
}

// The program builds and shows its window before its engine starts: an engine asked to start
// later takes an open meanwhile and plays it, at its place, once it is asked to start; a call
// that needs the engine starts it itself.
TEST_F(EngineLifetime, AnEngineAskedToStartLaterStartsWhenAskedOrWhenNeeded) {
    const auto later = [] {
        return std::make_unique<MpvPlayer>(testPlaylistReader(), kTestEngineOptions, nullptr,
                                           MpvHandle::Start::WhenAsked);
    };
    {
        const auto engine = later();
        ASSERT_TRUE(engine->open(ClipMaker::clips().single, StartPlace{0, 2500}));
        waitFor([] { return false; }, 300);
        EXPECT_EQ(engine->snapshot().phase, PlayerPhase::Stopped) << "started unasked";
        engine->startEngine();
        ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
        EXPECT_GE(engine->snapshot().positionMs, 2400);
    }
    {
        const auto engine = later();
        EXPECT_TRUE(engine->isValid());
        ASSERT_TRUE(engine->open(ClipMaker::clips().single));
        ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
    }
    later().reset(); // never started
}

// The program's engine waits for the preload of its libraries before it loads the library: the
// engine's thread holds its start until the wait is over, and the clip opened meanwhile plays.
TEST_F(EngineLifetime, AStartThatWaitsFirstLoadsTheEngineOnceTheWaitIsOver) {
    const auto engine = std::make_unique<MpvPlayer>(testPlaylistReader(), kTestEngineOptions,
                                                    nullptr, MpvHandle::Start::WhenAsked);
    std::promise<void> gate;
    std::atomic<bool> waited{false};
    engine->startEngine([&, opened = gate.get_future().share()] {
        waited = true;
        opened.wait();
    });
    ASSERT_TRUE(engine->open(ClipMaker::clips().single));
    ASSERT_TRUE(waitFor([&] { return waited.load(); }));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(engine->snapshot().phase, PlayerPhase::Stopped) << "started before the wait ended";
    gate.set_value();
    ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
}

// The volume kept from the last run is set while the window is built: it waits for the engine's
// start, as an open does, and the clip plays at it from its first moment.
TEST_F(EngineLifetime, AVolumeSetBeforeTheStartWaitsForItAndTheClipPlaysAtIt) {
    const auto engine = std::make_unique<MpvPlayer>(testPlaylistReader(), kTestEngineOptions,
                                                    nullptr, MpvHandle::Start::WhenAsked);
    ASSERT_TRUE(engine->setVolume(30));
    EXPECT_EQ(engine->snapshot().volume, 30);
    ASSERT_TRUE(engine->open(ClipMaker::clips().single));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(engine->snapshot().phase, PlayerPhase::Stopped) << "started unasked";
    std::vector<double> reported;
    QObject::connect(engine.get(), &MpvPlayer::volumeChanged,
                     [&](double volume) { reported.push_back(volume); });
    engine->startEngine();
    ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(engine->volume(), 30);
    // The engine never reported its own volume of 100 once the clip was there.
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 30);
}

TEST_F(EngineLifetime, AnEngineDroppedBeforeItsFirstUseGoesDownCleanly) {
    for (int i = 0; i < 5; ++i)
        makeEngine().reset();
    const auto engine = makeEngine();
    EXPECT_TRUE(engine->isValid());
}

} // namespace
} // namespace tundrex::testing
