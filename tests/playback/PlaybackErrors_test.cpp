// The "Error Playing Clip" box against a scripted player: which starts end in it, with what
// text, and which never do.
#include "playback/PlaybackErrors.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using namespace std::chrono_literals;
using Id = FakeCall;
using S = PlayState;

struct Rig {
    FakePlayer player;
    MessageRecorder messages;
    PlaybackErrors errors{player, messages, 30s};
    std::chrono::steady_clock::time_point now{};

    Rig() {
        player.sourceUrl = "/home/u/Talks/Missing.ogg";
        errors.setClock([this] { return now; });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& shown : messages.shown)
            result.push_back(shown.text);
        return result;
    }
};

// One step of what the player reports: a play state, or an entry the engine gave up on.
struct Step {
    std::optional<PlayState> state;
    std::string failure;
};
Step state(PlayState s) {
    return {s, {}};
}
Step failed(const char* reason) {
    return {std::nullopt, reason};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reasons; // one box per reason, in order
};

TEST(PlaybackErrors, aFailedStartShowsTheEnginesReasonOnceAndNothingElseDoes) {
    const Case cases[] = {
        {"a missing file",
         {state(S::Contacting), failed("loading failed"), state(S::Stopped)},
         {"loading failed"}},
        {"a file that is not media",
         {state(S::Contacting), failed("unrecognized file format"), state(S::Stopped)},
         {"unrecognized file format"}},
        {"a playlist whose entries all fail: the last reason",
         {state(S::Contacting), failed("loading failed"), state(S::Contacting),
          failed("unrecognized file format"), state(S::Stopped)},
         {"unrecognized file format"}},
        {"a clip that plays", {state(S::Contacting), state(S::Buffering), state(S::Playing)}, {}},
        {"a stop while opening, with no reason", {state(S::Contacting), state(S::Stopped)}, {}},
        {"a later entry failing after the clip played",
         {state(S::Contacting), state(S::Playing), state(S::Contacting), failed("loading failed"),
          state(S::Stopped)},
         {}},
        {"a clip paused while it opened, then stopped by the engine",
         {state(S::Contacting), state(S::Paused), failed("loading failed"), state(S::Stopped)},
         {}},
        {"a failure before any start is not a start's",
         {failed("loading failed"), state(S::Stopped)},
         {}},
        {"each failed start has its own box",
         {state(S::Contacting), failed("loading failed"), state(S::Stopped), state(S::Contacting),
          failed("loading failed"), state(S::Stopped)},
         {"loading failed", "loading failed"}},
        {"a reason of a failed start does not stay for the next one",
         {state(S::Contacting), failed("loading failed"), state(S::Playing), state(S::Stopped),
          state(S::Contacting), state(S::Stopped)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const Step& step : c.steps) {
            if (step.state)
                rig.errors.playStateChanged(*step.state);
            else
                rig.errors.entryFailed(step.failure);
        }
        std::vector<std::string> expected;
        for (const std::string& reason : c.reasons)
            expected.push_back("Cannot play\r\n/home/u/Talks/Missing.ogg\r\n" + reason);
        EXPECT_EQ(rig.texts(), expected);
        for (const auto& shown : rig.messages.shown) {
            EXPECT_EQ(shown.title, "Error Playing Clip");
            EXPECT_EQ(shown.icon, MessageIcon::Warning);
        }
        EXPECT_EQ(rig.player.count(Id::StopPlayback), 0);
    }
}

TEST(PlaybackErrors, aPlaylistWithoutEntriesIsReportedAtOnce) {
    Rig rig;
    rig.player.sourceUrl = "/home/u/Empty.m3u";
    rig.errors.startRefused("the playlist has no entries");
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text,
              "Cannot play\r\n/home/u/Empty.m3u\r\nthe playlist has no entries");
    EXPECT_EQ(rig.messages.shown[0].title, "Error Playing Clip");
}

TEST(PlaybackErrors, aStreamThatHasNotStartedInTimeIsStoppedThenReported) {
    Rig rig;
    rig.player.sourceUrl = "https://radio.example/live";
    rig.errors.playStateChanged(S::Contacting);
    rig.now += 29999ms;
    rig.errors.tick();
    rig.errors.playStateChanged(S::Buffering); // loaded, waiting for its cache: not started
    rig.errors.tick();
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.player.count(Id::StopPlayback), 0);

    // The player is stopped before the box is up, and the box names the clip.
    std::vector<std::string> commandsWhileShown;
    rig.messages.onShow = [&](const auto&) { commandsWhileShown = rig.player.commands(); };
    rig.now += 1ms;
    rig.errors.tick();
    EXPECT_EQ(rig.texts(), (std::vector<std::string>{"Cannot play\r\nhttps://radio.example/live\r\n"
                                                     "it has not started after 30 seconds"}));
    EXPECT_EQ(commandsWhileShown, (std::vector<std::string>{"StopPlayback"}));

    // The stop that follows, and later ticks, add nothing.
    rig.errors.playStateChanged(S::Stopped);
    rig.now += 60s;
    rig.errors.tick();
    EXPECT_EQ(rig.messages.shown.size(), 1u);
}

TEST(PlaybackErrors, theTimeLimitCountsFromEachStartAndEndsWhenTheClipPlays) {
    Rig rig;
    rig.now += 100s; // long before the start: does not count
    rig.errors.playStateChanged(S::Contacting);
    rig.now += 10s;
    rig.errors.playStateChanged(S::Playing);
    rig.now += 100s;
    rig.errors.tick();
    // Pauses, seeks and next entries of a clip under way never run into the limit.
    rig.errors.playStateChanged(S::Contacting);
    rig.now += 100s;
    rig.errors.tick();
    EXPECT_TRUE(rig.messages.shown.empty());

    PlaybackErrors quick(rig.player, rig.messages, 1500ms);
    quick.setClock([&] { return rig.now; });
    quick.playStateChanged(S::Contacting);
    rig.now += 1500ms;
    quick.tick();
    EXPECT_EQ(rig.texts(), (std::vector<std::string>{"Cannot play\r\n/home/u/Talks/Missing.ogg\r\n"
                                                     "it has not started after 1 second"}));
}

TEST(PlaybackErrors, aStopWhileTheBoxIsUpShowsNoSecondBox) {
    Rig rig;
    // The box's event loop delivers the stop that the engine queued meanwhile.
    rig.messages.onShow = [&](const auto&) {
        rig.errors.entryFailed("loading failed");
        rig.errors.playStateChanged(S::Stopped);
        rig.errors.tick();
    };
    rig.errors.playStateChanged(S::Contacting);
    rig.errors.entryFailed("loading failed");
    rig.errors.playStateChanged(S::Stopped);
    EXPECT_EQ(rig.messages.shown.size(), 1u);
}

} // namespace
} // namespace tundrex::testing
