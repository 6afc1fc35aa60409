// The one rule from the engine's reports to the player's phase, and how each phase looks.
#include "core/Player.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace tundrex {
namespace {

// The cases fix an order among the flags. idle gives Stopped unless an entry is opening, and until
// the file is loaded the phase is otherwise Contacting. A loaded file is Buffering until playback
// has restarted, and again while it waits for the cache, even if paused. After that seeking wins
// over paused: a restarted file with both set is Seeking.
TEST(PlayerPhase, FollowsFromWhatTheEngineReports) {
    struct Case {
        const char* what;
        EngineReport report;
        PlayerPhase phase;
    } cases[] = {
        {"idle, nothing loaded", {.idle = true}, PlayerPhase::Stopped},
        {"idle but paused", {.idle = true, .paused = true}, PlayerPhase::Stopped},
        {"an entry started", {.idle = false, .opening = true}, PlayerPhase::Contacting},
        {"an entry started from idle", {.idle = true, .opening = true}, PlayerPhase::Contacting},
        {"between two entries", {.idle = false}, PlayerPhase::Contacting},
        {"loaded, not played yet, seeking to the start",
         {.idle = false, .fileLoaded = true, .seeking = true},
         PlayerPhase::Buffering},
        {"loaded, not played yet, paused",
         {.idle = false, .fileLoaded = true, .paused = true},
         PlayerPhase::Buffering},
        {"playing", {.idle = false, .fileLoaded = true, .restarted = true}, PlayerPhase::Playing},
        {"paused",
         {.idle = false, .fileLoaded = true, .restarted = true, .paused = true},
         PlayerPhase::Paused},
        {"seeking",
         {.idle = false, .fileLoaded = true, .restarted = true, .seeking = true},
         PlayerPhase::Seeking},
        {"seeking while paused",
         {.idle = false, .fileLoaded = true, .restarted = true, .paused = true, .seeking = true},
         PlayerPhase::Seeking},
        {"waiting for the cache",
         {.idle = false, .fileLoaded = true, .restarted = true, .pausedForCache = true},
         PlayerPhase::Buffering},
        {"waiting for the cache while paused",
         {.idle = false,
          .fileLoaded = true,
          .restarted = true,
          .paused = true,
          .pausedForCache = true},
         PlayerPhase::Buffering},
    };
    for (const Case& c : cases)
        EXPECT_EQ(derivePhase(c.report), c.phase) << c.what;
}

TEST(PlayerPhase, EachPhaseHasItsWordAndButtons) {
    struct Case {
        PlayerPhase phase;
        const char* word;
        bool showsPlace;
        bool previousNext;
        // True for Stopped alone, as is stopIsPlay; no phase here tells the two fields apart.
        bool stopNeedsClip;
        bool stopIsPlay;
        // True in Buffering and Seeking as well as in Playing, so a pause is on offer before the
        // clip actually runs. Paused has it false.
        bool offersPause;
    } cases[] = {
        {PlayerPhase::Stopped, "Stopped", false, false, true, true, false},
        {PlayerPhase::Contacting, "Contacting", false, false, false, false, false},
        {PlayerPhase::Buffering, "Buffering", false, true, false, false, true},
        {PlayerPhase::Playing, "Playing", true, true, false, false, true},
        {PlayerPhase::Paused, "Paused", true, true, false, false, false},
        {PlayerPhase::Seeking, "Seeking", true, true, false, false, true},
    };
    for (const Case& c : cases) {
        const PhaseLook look = phaseLook(c.phase);
        // With a std::string on one side the text is compared; two char pointers would be compared
        // by address.
        EXPECT_EQ(std::string(look.word), c.word);
        EXPECT_EQ(look.showsPlace, c.showsPlace) << c.word;
        EXPECT_EQ(look.previousNextEnabled, c.previousNext) << c.word;
        EXPECT_EQ(look.stopNeedsClip, c.stopNeedsClip) << c.word;
        EXPECT_EQ(look.stopIsPlay, c.stopIsPlay) << c.word;
        EXPECT_EQ(look.offersPause, c.offersPause) << c.word;
        // isUnderWay has no column of its own: it must be true in just the phases where previous
        // and next are enabled, which are all but Stopped and Contacting. A phase for which the
        // two differ would need a new column.
        EXPECT_EQ(isUnderWay(c.phase), c.previousNext) << c.word;
    }
}

TEST(PlayerResult, SaysWhyACallFailed) {
    EXPECT_TRUE(PlayerResult::done().ok());
    EXPECT_EQ(PlayerResult::done().error(), "");
    const PlayerResult failed = PlayerResult::failed("no clip is open");
    EXPECT_FALSE(failed.ok());
    // The conversion to bool must agree with ok(), so that a result can itself stand as a
    // condition.
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.error(), "no clip is open");
}

// A listener removed by another's handler during an event is not told of it.
TEST(PlayerListeners, ARemovedListenerIsNotToldAnyMore) {
    // A player whose calls do nothing but report success. The test needs only raise, which sends
    // seekFinished through notify with no engine behind it.
    struct Probe final : Player {
        PlayerResult open(const std::string&, std::optional<StartPlace>) override {
            return PlayerResult::done();
        }
        PlayerResult play() override { return PlayerResult::done(); }
        PlayerResult pause() override { return PlayerResult::done(); }
        PlayerResult stop() override { return PlayerResult::done(); }
        PlayerResult seek(std::int64_t) override { return PlayerResult::done(); }
        PlayerResult goToEntry(int) override { return PlayerResult::done(); }
        PlayerResult setSpeed(double) override { return PlayerResult::done(); }
        PlayerResult setVolume(double) override { return PlayerResult::done(); }
        PlayerResult selectAudioTrack(std::int64_t) override { return PlayerResult::done(); }
        PlayerResult selectSubtitleTrack(std::optional<std::int64_t>) override {
            return PlayerResult::done();
        }
        PlayerResult addSubtitleFile(const std::string&) override { return PlayerResult::done(); }
        PlayerResult setSubtitleDelay(double) override { return PlayerResult::done(); }
        PlayerSnapshot snapshot() const override { return {}; }
        void raise() {
            notify([](PlayerListener& l) { l.seekFinished(); });
        }
    } player;
    // The event is counted before the handler runs, so the count does not depend on what the
    // handler does to the list. The handler is tested first because calling an empty std::function
    // throws.
    struct Counter : PlayerListener {
        std::function<void()> onSeek;
        int seeks = 0;
        void seekFinished() override {
            ++seeks;
            if (onSeek) onSeek();
        }
    } first, second;
    player.addListener(first);
    player.addListener(second);
    // If this second registration were kept, first would be told twice per event and end at 4
    // instead of 2.
    player.addListener(first); // once only
    // first was added before second and is told before it, so the removal happens while the event
    // is still being delivered, and second must be skipped in that same round. The handler
    // captures by reference, which holds because player and second outlive both events.
    first.onSeek = [&] { player.removeListener(second); };
    player.raise();
    // This time the handler removes a listener that is already gone, which must do no harm; first
    // is still told.
    player.raise();
    EXPECT_EQ(first.seeks, 2);
    EXPECT_EQ(second.seeks, 0);
}

} // namespace
} // namespace tundrex
