// One engine for the whole program: made once, handed to every view, and gone with its owner.
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/MpvVideoRenderer.h"
#include "platform/mpv/PlayerModel.h"
#include "tests/platform/MpvEngineFixture.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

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

// The control (the main window's side) and a view's signals (the player panel's side) see the
// same playback, and the engine has one video renderer for every video view.
TEST_F(EngineLifetime, ViewsOfOneEngineShareOnePlayback) {
    const auto engine = makeEngine();
    ASSERT_TRUE(engine->isValid());
    PlayerControl& control = *engine;
    PlayerModel view(*engine);
    std::vector<PlayerPhase> seenByView;
    QObject::connect(&view, &PlayerModel::phaseChanged,
                     [&](PlayerPhase phase) { seenByView.push_back(phase); });
    EXPECT_EQ(&engine->videoRenderer(), &engine->videoRenderer());

    ASSERT_TRUE(control.openSourceUrl(ClipMaker::clips().single));
    ASSERT_TRUE(control.startPlayback());
    ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
    ASSERT_FALSE(seenByView.empty());
    EXPECT_EQ(seenByView.back(), PlayerPhase::Playing);
    std::string url;
    ASSERT_TRUE(engine->currentSourceUrl(url));
    EXPECT_EQ(url, ClipMaker::clips().single);
}

TEST_F(EngineLifetime, TwoEnginesHaveTheirOwnPlayback) {
    const auto first = makeEngine();
    const auto second = makeEngine();
    ASSERT_TRUE(first->openSourceUrl(ClipMaker::clips().single));
    std::string url;
    EXPECT_FALSE(second->currentSourceUrl(url)) << "nothing opened on the second";
    EXPECT_NE(&first->videoRenderer(), &second->videoRenderer());
}

TEST_F(EngineLifetime, TheEngineGoesDownCleanlyWhilePlayingAndANewOneStartsAfresh) {
    auto before = makeEngine();
    ASSERT_TRUE(before->openSourceUrl(ClipMaker::clips().playlist));
    ASSERT_TRUE(before->startPlayback());
    ASSERT_TRUE(waitFor([&] { return before->phase() == PlayerPhase::Playing; }));
    QPointer<MpvPlayer> watch = before.get();
    QPointer<MpvVideoRenderer> renderer = &before->videoRenderer();
    before.reset(); // while playing: the handle goes down cleanly, with its renderer
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(renderer.isNull());
    waitFor([] { return false; }, 200); // a drain it queued must not reach it

    const auto after = makeEngine();
    ASSERT_TRUE(after->isValid());
    std::string url;
    EXPECT_FALSE(after->currentSourceUrl(url));
    EXPECT_EQ(after->phase(), PlayerPhase::Stopped);
    std::int16_t count = -1;
    ASSERT_TRUE(after->entryCount(count));
    EXPECT_EQ(count, 0);
}

// The program makes its engine first and builds its window while the engine starts: the
// engine is usable at its first call, whenever that comes.
TEST_F(EngineLifetime, AnEngineStartedInTheBackgroundIsReadyAtItsFirstUse) {
    for (const int busyMs : {0, 1, 30}) {
        SCOPED_TRACE(busyMs);
        const auto engine = makeEngine();
        std::vector<PlayState> states;
        engine->onPlayStateChange = [&](PlayState state) { states.push_back(state); };
        // The GUI thread goes on with other work and runs its event loop meanwhile.
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < busyMs)
            QCoreApplication::processEvents();
        EXPECT_TRUE(states.empty());
        ASSERT_TRUE(engine->openSourceUrl(ClipMaker::clips().single));
        ASSERT_TRUE(engine->startPlayback());
        ASSERT_TRUE(waitFor([&] { return engine->phase() == PlayerPhase::Playing; }));
        EXPECT_EQ(states.front(), PlayState::Contacting);
        EXPECT_EQ(engine->volume(), 100) << "the observed properties arrived";
    }
}

TEST_F(EngineLifetime, AnEngineDroppedBeforeItsFirstUseGoesDownCleanly) {
    for (int i = 0; i < 5; ++i)
        makeEngine().reset();
    const auto engine = makeEngine();
    EXPECT_TRUE(engine->isValid());
}

} // namespace
} // namespace tundrex::testing
