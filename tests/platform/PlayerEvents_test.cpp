// The player in the engine's terms, on the real engine: one event per engine event, the phase
// derived from what the engine reports, the snapshot, and failures as values.
#include "tests/platform/MpvEngineFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tundrex::testing {
namespace {

// The initializer runs before main, so the environment is registered before gtest starts any test.
// gtest owns and deletes the object; the variable exists only to make the call.
[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// These words become part of the recorded events, so changing one breaks the comparisons below.
// Without a default label, compilers can warn about an enumerator that has no case.
const char* nameOf(EndReason reason) {
    switch (reason) {
    case EndReason::EndOfFile:
        return "eof";
    case EndReason::Stopped:
        return "stopped";
    case EndReason::Quit:
        return "quit";
    case EndReason::Error:
        return "error";
    case EndReason::Redirect:
        return "redirect";
    }
    return "?";
}

// Every event as text ("started 0", "loaded 0", "seeked", "ended 0 eof"), the phases apart.
struct Recorder final : PlayerListener {
    // Registers once all members are initialized, and the destructor takes the listener off again.
    // The player must therefore outlive the recorder, which holds when the recorder is a local of
    // a test and the player belongs to the fixture.
    explicit Recorder(Player& player) : m_player(player) { player.addListener(*this); }
    ~Recorder() override { m_player.removeListener(*this); }

    void entryStarted(int entry) override { events.push_back("started " + std::to_string(entry)); }
    void entryLoaded(int entry) override { events.push_back("loaded " + std::to_string(entry)); }
    // The error text is kept apart from the event, so the expected steps do not depend on the
    // engine's wording. An end without a message adds nothing to the errors.
    void entryEnded(int entry, EndReason reason, const std::string& error) override {
        events.push_back("ended " + std::to_string(entry) + " " + nameOf(reason));
        if (!error.empty()) errors.push_back(error);
    }
    void seekFinished() override {
        events.push_back("seeked");
        // Taken inside the callback, as close to the landing as possible. A negative value means
        // no seek has been told yet, so later seeks leave the first position alone.
        if (positionAtFirstSeek < 0) positionAtFirstSeek = m_player.snapshot().positionMs;
    }
    void tracksChanged() override { ++trackChanges; }
    void phaseChanged(PlayerPhase phase) override { phases.push_back(phase); }

    // The events without the seeks, which the engine makes as many of as it needs.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [](const std::string& e) { return e != "seeked"; });
        return out;
    }
    // Matches the whole text among the events since the last clear, so an old event still counts
    // until the list is cleared.
    bool hasEvent(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::vector<std::string> events;
    std::vector<std::string> errors;
    std::vector<PlayerPhase> phases;
    int trackChanges = 0;
    std::int64_t positionAtFirstSeek = -1;

private:
    Player& m_player;
};

class PlayerEventsTest : public EngineTest {
protected:
    // Looks the player up on each call, so it also gives the right one after a test has replaced
    // it.
    Player& engine() { return *player; }
    // The phase is raised once per drain of the engine's events, when it changed: a start that
    // fails at once may never leave the stopped phase. Wait for an event before a stop.
    bool waitForPhase(PlayerPhase phase) {
        return waitFor([&] { return player->snapshot().phase == phase; });
    }
};

TEST_F(PlayerEventsTest, APlaylistPlayedThroughStartsLoadsAndEndsEachEntryInTurn) {
    // The player is replaced before the recorder is built, since the recorder holds a reference
    // and registers with the player it is given.
    player.reset();
    // Untimed null audio output does not wait for the clock, so three whole entries play through
    // faster than their real length.
    makePlayer("ao=null,vo=null,ao-null-untimed=yes");
    Recorder recorder(engine());
    ASSERT_TRUE(engine().open(clips().playlist));
    ASSERT_TRUE(waitFor([&] { return recorder.hasEvent("ended 2 eof"); }, 60000));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Stopped));
    EXPECT_EQ(recorder.steps(), (std::vector<std::string>{"started 0", "loaded 0", "ended 0 eof",
                                                          "started 1", "loaded 1", "ended 1 eof",
                                                          "started 2", "loaded 2", "ended 2 eof"}));
    // Each entry's first play is one restart of the engine.
    EXPECT_GE(std::count(recorder.events.begin(), recorder.events.end(), "seeked"), 3);
    EXPECT_EQ(recorder.phases.back(), PlayerPhase::Stopped);
    EXPECT_GE(recorder.trackChanges, 1);
    const PlayerSnapshot after = engine().snapshot();
    EXPECT_TRUE(after.clipOpen) << "a finished clip stays open";
    EXPECT_EQ(after.entryCount, 3);
}

TEST_F(PlayerEventsTest, AStartPlaceOpensOnlyThatEntryAndLandsOnIt) {
    Recorder recorder(engine());
    ASSERT_TRUE(engine().open(clips().playlist, StartPlace{2, 2500}));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    EXPECT_EQ(recorder.steps(), (std::vector<std::string>{"started 2", "loaded 2"}));
    // The lower bound allows one millisecond of rounding, the upper one some playing on before the
    // position is read. With no seek told the value is still -1, and this check fails.
    EXPECT_GE(recorder.positionAtFirstSeek, 2499);
    EXPECT_LT(recorder.positionAtFirstSeek, 2700);
    const PlayerSnapshot now = engine().snapshot();
    EXPECT_EQ(now.entry, 2);
    EXPECT_EQ(now.entryCount, 3);
    EXPECT_TRUE(now.seekable);
    ASSERT_TRUE(now.durationMs.has_value());
    EXPECT_NEAR(static_cast<double>(*now.durationMs), clips().toneSeconds * 1000, 50);
    const auto audio = std::count_if(now.tracks.begin(), now.tracks.end(), [](const auto& t) {
        return t.type == PlayerTrack::Type::Audio && t.selected;
    });
    EXPECT_EQ(audio, 1);
}

TEST_F(PlayerEventsTest, TheStartUpPassesThroughContactingAndBufferingInOrder) {
    Recorder recorder(engine());
    ASSERT_TRUE(engine().open(clips().single));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    // Fast engine events may skip a phase, never reorder them.
    ASSERT_FALSE(recorder.phases.empty());
    // Compares the enumerators by their declared order, so that order is part of what is tested.
    // Strictly rising also means that no phase is told twice; a skipped one passes.
    for (std::size_t i = 1; i < recorder.phases.size(); ++i)
        EXPECT_LT(recorder.phases[i - 1], recorder.phases[i]) << i;
    EXPECT_EQ(recorder.phases.back(), PlayerPhase::Playing);
}

TEST_F(PlayerEventsTest, AStopEndsTheEntryAsStoppedAndTheClipStaysOpen) {
    Recorder recorder(engine());
    ASSERT_TRUE(engine().open(clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    ASSERT_TRUE(engine().stop());
    ASSERT_TRUE(waitFor([&] { return recorder.hasEvent("ended 0 stopped"); }));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Stopped));
    // The stop ends the whole clip: no "started 1" may follow, although two more entries remain.
    EXPECT_EQ(recorder.steps().back(), "ended 0 stopped");
    // The clip and its entry count survive the stop, but what belonged to the loaded entry goes
    // back to empty: position, duration and seekability.
    const PlayerSnapshot stopped = engine().snapshot();
    EXPECT_TRUE(stopped.clipOpen);
    EXPECT_EQ(stopped.entryCount, 3);
    EXPECT_EQ(stopped.positionMs, 0);
    EXPECT_FALSE(stopped.durationMs.has_value());
    EXPECT_FALSE(stopped.seekable);
    // Play after a stop plays the clip again from its first entry.
    recorder.events.clear();
    // The events were cleared first, or the steps would still hold the first play and its stop
    // ahead of the new start.
    ASSERT_TRUE(engine().play());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    EXPECT_EQ(recorder.steps(), (std::vector<std::string>{"started 0", "loaded 0"}));
}

TEST_F(PlayerEventsTest, PauseSeekAndEntryStepsAreEachTold) {
    Recorder recorder(engine());
    ASSERT_TRUE(engine().open(clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    // Starting the entry has told a "seeked" of its own; left in the list, it would satisfy the
    // wait below before the real seek was done.
    recorder.events.clear();
    ASSERT_TRUE(engine().seek(3456));
    ASSERT_TRUE(waitFor([&] { return recorder.hasEvent("seeked"); }));
    // Exact: it lands on the millisecond, and plays on from there.
    const std::int64_t landed = engine().snapshot().positionMs;
    EXPECT_GE(landed, 3455);
    EXPECT_LT(landed, 3456 + 300);
    ASSERT_TRUE(engine().pause());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Paused));
    ASSERT_TRUE(engine().play());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    recorder.events.clear();
    ASSERT_TRUE(engine().goToEntry(2));
    ASSERT_TRUE(waitFor([&] { return recorder.hasEvent("loaded 2"); }));
    // Going from entry 0 to entry 2 ends the old entry as stopped, not as eof, and never starts
    // entry 1 on the way.
    EXPECT_EQ(recorder.steps(),
              (std::vector<std::string>{"ended 0 stopped", "started 2", "loaded 2"}));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    EXPECT_EQ(engine().snapshot().entry, 2);
}

TEST_F(PlayerEventsTest, AnEntryTheEngineCannotOpenEndsWithItsError) {
    expectErrors = true;
    Recorder recorder(engine());
    // The call itself succeeds even though the file does not exist: the failure comes later, as
    // the end of an entry that was started but never loaded.
    ASSERT_TRUE(engine().open(clips().folder + "/no-such-clip.ogg"));
    ASSERT_TRUE(waitFor([&] { return recorder.hasEvent("ended 0 error"); }));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Stopped));
    EXPECT_EQ(recorder.steps(), (std::vector<std::string>{"started 0", "ended 0 error"}));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_FALSE(recorder.errors[0].empty());
}

TEST_F(PlayerEventsTest, ACallThatFailsSaysWhy) {
    Recorder recorder(engine());
    // The calls run while the array is initialized, from top to bottom, so each one meets a player
    // that has no clip yet. The results are kept and checked together in the loop.
    const struct {
        const char* what;
        PlayerResult result;
    } beforeAnyClip[] = {
        {"play", engine().play()},
        {"pause", engine().pause()},
        {"seek", engine().seek(1000)},
        {"go to an entry", engine().goToEntry(0)},
        {"a speed that is no number", engine().setSpeed(std::nan(""))},
        {"a volume that is no number", engine().setVolume(INFINITY)},
    };
    for (const auto& c : beforeAnyClip) {
        EXPECT_FALSE(c.result.ok()) << c.what;
        EXPECT_FALSE(c.result.error().empty()) << c.what;
    }
    ASSERT_TRUE(engine().open(clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    // With three entries the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(engine().goToEntry(3)) << "beyond the clip";
    EXPECT_FALSE(engine().goToEntry(-1));
    EXPECT_FALSE(engine().open(clips().playlist, StartPlace{5, 0})) << "no such entry";
    EXPECT_TRUE(engine().setVolume(40));
    EXPECT_EQ(engine().snapshot().volume, 40);
    // A finite speed out of range is accepted and limited, so 9 succeeds and reads back as the
    // maximum. NaN above was refused instead, as was the infinite volume.
    EXPECT_TRUE(engine().setSpeed(9));
    EXPECT_EQ(engine().snapshot().speed, MpvPlayer::kMaxSpeed) << "kept to its range";
}

} // namespace
} // namespace tundrex::testing
