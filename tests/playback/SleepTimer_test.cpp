// The sleep timer on a scripted player and a clock of the test's own: the minutes count only
// while playing, the last seconds fade the volume and the volume comes back after the pause,
// the end of the entry or the chapter is taken at the speed that plays.

#include "playback/SleepTimer.h"
#include "tests/support/FakePlayer.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using namespace std::chrono_literals;
using Mode = SleepTimer::Mode;

// A player whose pause and volume act as the engine's do, and a timer on a clock the test moves.
struct Rig {
    FakePlayer player;
    std::chrono::steady_clock::time_point now{};
    SleepTimer timer{player};

    Rig() {
        player.phase = PlayerPhase::Playing;
        player.volume = 80;
        player.durationMs = 3'600'000;
        player.onCall = [this](const FakePlayer::Call& call) {
            if (call.op == FakeCall::SetVolume) player.volume = std::stod(call.argument);
            if (call.op == FakeCall::Pause) {
                player.paused = true;
                player.deliver(PlayerPhase::Paused);
            }
            if (call.op == FakeCall::Play) {
                player.paused = false;
                player.deliver(PlayerPhase::Playing);
            }
        };
        timer.setClock([this] { return now; });
        timer.setTickInterval(333ms);
    }
    // Plays (or waits) for `time`, the timer ticking every second meanwhile.
    void pass(std::chrono::milliseconds time) {
        for (; time > 0ms; time -= std::min(time, std::chrono::milliseconds(1s))) {
            now += std::min(time, std::chrono::milliseconds(1s));
            if (player.phase == PlayerPhase::Playing && !player.paused)
                player.positionMs += static_cast<std::int64_t>(
                    static_cast<double>(std::min(time, std::chrono::milliseconds(1s)).count()) *
                    player.speed);
            timer.tick();
        }
    }
    void choose(Mode mode, std::chrono::minutes minutes = 0min) { timer.choose({mode, minutes}); }
};

TEST(SleepTimer, TheMinutesCountOnlyWhilePlaying) {
    Rig rig;
    rig.choose(Mode::Minutes, 5min);
    EXPECT_EQ(rig.timer.timeLeft(), std::chrono::milliseconds(5min));
    rig.pass(2min);
    EXPECT_EQ(rig.timer.timeLeft(), std::chrono::milliseconds(3min));
    rig.player.pause();
    rig.pass(20min);
    EXPECT_EQ(rig.timer.timeLeft(), std::chrono::milliseconds(3min));
    EXPECT_TRUE(rig.timer.isRunning());
    rig.player.clear();
    rig.player.play();
    rig.pass(3min - 1s);
    EXPECT_TRUE(rig.timer.isRunning());
    EXPECT_EQ(rig.player.count(FakeCall::Pause), 0);
    rig.pass(1s);
    EXPECT_FALSE(rig.timer.isRunning());
    EXPECT_EQ(rig.player.count(FakeCall::Pause), 1);
    EXPECT_EQ(rig.timer.choice(), SleepTimer::Choice());
    EXPECT_EQ(rig.timer.timeLeft(), std::nullopt);
}

// A pause between two ticks stops the count at the pause, not at the next tick.
TEST(SleepTimer, APauseStopsTheCountAtItsMoment) {
    Rig rig;
    rig.choose(Mode::Minutes, 5min);
    rig.now += 700ms;
    rig.player.pause();
    rig.now += 10min;
    rig.timer.tick();
    EXPECT_EQ(rig.timer.timeLeft(), std::chrono::milliseconds(5min - 700ms));
}

TEST(SleepTimer, TheLastSecondsFadeOutAndTheVolumeIsBackAfterThePause) {
    Rig rig;
    rig.choose(Mode::Minutes, 1min);
    rig.pass(49s);
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    EXPECT_EQ(rig.player.count(FakeCall::SetVolume), 0);
    rig.pass(1s); // 10 s left
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    rig.pass(5s);
    EXPECT_DOUBLE_EQ(rig.player.volume, 40);
    EXPECT_EQ(rig.timer.volumeBeforeFade(), 80.0);
    rig.pass(4s);
    EXPECT_DOUBLE_EQ(rig.player.volume, 8);
    rig.player.clear();
    rig.pass(1s);
    EXPECT_EQ(rig.player.commands(), (std::vector<std::string>{"pause", "setVolume(80.000000)"}));
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    EXPECT_EQ(rig.timer.volumeBeforeFade(), std::nullopt);
}

// A pause in the fade brings the volume back; playing again fades on from where it was.
TEST(SleepTimer, APauseInTheFadeBringsTheVolumeBack) {
    Rig rig;
    rig.choose(Mode::Minutes, 1min);
    rig.pass(55s);
    EXPECT_DOUBLE_EQ(rig.player.volume, 40);
    rig.player.pause();
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    rig.pass(1min);
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    EXPECT_TRUE(rig.timer.isRunning());
    rig.player.play();
    rig.pass(1s);
    EXPECT_DOUBLE_EQ(rig.player.volume, 32);
}

TEST(SleepTimer, ChoosingAgainRestartsAndOffTurnsItOffWithTheVolumeBack) {
    Rig rig;
    rig.choose(Mode::Minutes, 1min);
    rig.pass(55s);
    rig.choose(Mode::Minutes, 1min);
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    EXPECT_EQ(rig.timer.timeLeft(), std::chrono::milliseconds(1min));
    rig.pass(55s);
    EXPECT_TRUE(rig.timer.isRunning());
    rig.choose(Mode::Off);
    EXPECT_FALSE(rig.timer.isRunning());
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    rig.pass(10min);
    EXPECT_EQ(rig.player.count(FakeCall::Pause), 0);
}

// The end of the entry: what is left of it at the speed that plays, ended a tick early so that
// the next entry does not begin.
TEST(SleepTimer, TheEndOfTheEntryIsCountedAtTheSpeed) {
    struct Case {
        std::int64_t durationMs;
        std::int64_t positionMs;
        double speed;
        std::optional<std::chrono::milliseconds> left;
    };
    const Case cases[] = {
        {60'000, 30'000, 1.0, 30s}, {60'000, 30'000, 2.0, 15s},     {60'000, 30'000, 1.5, 20s},
        {60'000, 61'000, 1.0, 0ms}, {0, 30'000, 1.0, std::nullopt}, // no length known: no end yet
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.player.durationMs = c.durationMs;
        rig.player.positionMs = c.positionMs;
        rig.player.speed = c.speed;
        rig.player.phase = PlayerPhase::Paused; // measured, not ended
        rig.choose(Mode::EndOfEntry);
        rig.timer.tick();
        EXPECT_EQ(rig.timer.timeLeft(), c.left) << c.durationMs << " " << c.positionMs;
        EXPECT_TRUE(rig.timer.isRunning());
    }
}

TEST(SleepTimer, TheEndOfTheEntryPausesBeforeTheNextBegins) {
    Rig rig;
    rig.player.entries = 3;
    rig.player.durationMs = 60'000;
    rig.player.positionMs = 40'000;
    rig.choose(Mode::EndOfEntry);
    rig.pass(19s);
    EXPECT_TRUE(rig.timer.isRunning());
    EXPECT_LT(rig.player.volume, 80);
    rig.now += 700ms;
    rig.player.positionMs += 700; // 300 ms left: the next tick would come after the end
    EXPECT_TRUE(rig.timer.tick());
    EXPECT_EQ(rig.player.count(FakeCall::Pause), 1);
    EXPECT_DOUBLE_EQ(rig.player.volume, 80);
    EXPECT_FALSE(rig.timer.isRunning());
}

// The engine's end of the entry between two ticks pauses at once: the next entry opens paused.
TEST(SleepTimer, TheEnginesEndOfTheEntryPausesAtOnce) {
    for (const Mode mode : {Mode::EndOfEntry, Mode::EndOfChapter, Mode::Minutes}) {
        Rig rig;
        rig.player.entries = 3;
        rig.choose(mode, 30min);
        rig.player.stopEntry(EndReason::EndOfFile);
        const bool ends = mode != Mode::Minutes;
        EXPECT_EQ(rig.player.count(FakeCall::Pause), ends ? 1 : 0);
        EXPECT_EQ(rig.timer.tick(), ends);
        EXPECT_EQ(rig.timer.isRunning(), !ends);
    }
    // A stop by the user is no end of the entry.
    Rig rig;
    rig.choose(Mode::EndOfEntry);
    rig.player.stopEntry(EndReason::Stopped);
    EXPECT_EQ(rig.player.count(FakeCall::Pause), 0);
    EXPECT_TRUE(rig.timer.isRunning());
}

// A chapter left at its end ended; one left by a step or a seek takes the timer to the end of
// the new one.
TEST(SleepTimer, TheEndOfTheChapterFollowsAStepButNotItsOwnEnd) {
    Rig rig;
    rig.player.positionMs = 10'000;
    rig.choose(Mode::EndOfChapter);
    rig.player.phase = PlayerPhase::Playing;
    EXPECT_FALSE(rig.timer.tick(SleepTimer::Chapter{0, 100'000}));
    EXPECT_EQ(rig.timer.timeLeft(), std::chrono::milliseconds(90s));
    // The user steps to the next chapter.
    rig.player.positionMs = 100'000;
    EXPECT_FALSE(rig.timer.tick(SleepTimer::Chapter{1, 200'000}));
    EXPECT_EQ(rig.timer.timeLeft(), std::chrono::milliseconds(100s));
    // Its end, which a late tick finds passed.
    rig.player.positionMs = 199'000;
    EXPECT_FALSE(rig.timer.tick(SleepTimer::Chapter{1, 200'000}));
    rig.player.positionMs = 200'500;
    EXPECT_TRUE(rig.timer.tick(SleepTimer::Chapter{2, 300'000}));
    EXPECT_EQ(rig.player.count(FakeCall::Pause), 1);
    // Without chapters, the entry's end is the chapter's.
    Rig plain;
    plain.player.durationMs = 50'000;
    plain.player.positionMs = 20'000;
    plain.choose(Mode::EndOfChapter);
    plain.timer.tick();
    EXPECT_EQ(plain.timer.timeLeft(), std::chrono::milliseconds(30s));
}

} // namespace
} // namespace tundrex::testing
