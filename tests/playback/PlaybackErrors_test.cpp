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
using P = PlayerPhase;

// errors reads player, messages and clip through the Rig: tests change clip.source after
// construction and expect the new name in the box. So these three must stay declared before it,
// and a Rig must stay where it was built, because the clock handed to errors captures its address.
struct Rig {
    FakePlayer player;
    MessageRecorder messages;
    ClipIdentity clip;
    PlaybackErrors errors{player, messages, clip, 30s};
    // Time moves only when a test adds to it, so a limit of 30 seconds passes without any waiting.
    std::chrono::steady_clock::time_point now{};

    Rig() {
        clip.source = "/home/u/Talks/Missing.ogg";
        errors.setClock([this] { return now; });
    }
    // Changes what the player answers when asked, without telling errors. The cast carries the
    // number over, so both enums must give a phase the same value.
    void setPhase(PlayerPhase phase) { player.playState = static_cast<PlayState>(phase); }
    // The engine opens an entry: it is contacting it.
    void start(PlayerPhase engineNow = P::Contacting) {
        // The state is set before the notice, so errors already finds the player contacting if it
        // asks during entryStarted.
        setPhase(engineNow);
        errors.entryStarted();
    }
    // Moves the player first and notifies second, so the phase reported and the state that can be
    // asked for agree during the call.
    void phase(PlayerPhase phase) {
        setPhase(phase);
        errors.phaseChanged(phase);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& shown : messages.shown)
            result.push_back(shown.text);
        return result;
    }
};

// One step of what the player reports: an entry started, a phase, an entry the engine gave up
// on, the engine idle again without a phase reported, or another clip opened.
struct Step {
    // Phase is the one kind that uses the phase field, and Failed the one that uses failure; for
    // the others both are filler.
    enum Kind { Start, Phase, Failed, Idle, Opened } kind;
    PlayerPhase phase = P::Stopped;
    std::string failure;
};
Step start() {
    return {Step::Start, P::Stopped, {}};
}
Step phase(PlayerPhase p) {
    return {Step::Phase, p, {}};
}
Step failed(const char* reason) {
    return {Step::Failed, P::Stopped, reason};
}
Step idle() {
    return {Step::Idle, P::Stopped, {}};
}
Step opened() {
    return {Step::Opened, P::Stopped, {}};
}

// Idle differs from a Stopped phase in that errors is not told. Failed leaves the player's state
// alone, so after a plain start the engine still counts as contacting when the reason arrives.
void run(Rig& rig, const Step& step) {
    switch (step.kind) {
    case Step::Start:
        rig.start();
        break;
    case Step::Phase:
        rig.phase(step.phase);
        break;
    case Step::Failed:
        rig.errors.entryEnded(EndReason::Error, step.failure);
        break;
    case Step::Idle:
        rig.setPhase(P::Stopped);
        break;
    case Step::Opened:
        rig.errors.clipOpened();
        break;
    }
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reasons; // one box per reason, in order
};

// A box takes a start, a reason, and an engine that has come to rest before the clip played or was
// paused. In the playlist case the first reason arrives while the player is still contacting, so
// it is held; the second start replaces it, and the final Stopped shows "unrecognized file format"
// alone. In the idle case the player is already stopped when the reason arrives, so the box comes
// at once and a Stopped reported afterwards must not repeat it.
TEST(PlaybackErrors, aFailedStartShowsTheEnginesReasonOnceAndNothingElseDoes) {
    const Case cases[] = {
        {"a missing file",
         {start(), failed("loading failed"), phase(P::Stopped)},
         {"loading failed"}},
        {"a missing file that the engine gave up on before it reported any phase",
         {start(), idle(), failed("loading failed")},
         {"loading failed"}},
        {"a missing file that the engine gave up on before it reported a phase, then its stop",
         {start(), idle(), failed("loading failed"), phase(P::Stopped)},
         {"loading failed"}},
        {"a file that is not media",
         {start(), failed("unrecognized file format"), phase(P::Stopped)},
         {"unrecognized file format"}},
        {"a playlist whose entries all fail: the last reason",
         {start(), failed("loading failed"), start(), failed("unrecognized file format"),
          phase(P::Stopped)},
         {"unrecognized file format"}},
        {"a clip that plays", {start(), phase(P::Buffering), phase(P::Playing)}, {}},
        {"a stop while opening, with no reason", {start(), phase(P::Stopped)}, {}},
        {"a stop while opening, as the engine ends the entry",
         {start(), phase(P::Stopped), phase(P::Stopped)},
         {}},
        {"a later entry failing after the clip played",
         {start(), phase(P::Playing), start(), failed("loading failed"), phase(P::Stopped)},
         {}},
        {"a clip paused while it opened, then stopped by the engine",
         {start(), phase(P::Paused), failed("loading failed"), phase(P::Stopped)},
         {}},
        {"a failure before any start is not a start's",
         {failed("loading failed"), phase(P::Stopped)},
         {}},
        {"each failed start has its own box",
         {start(), failed("loading failed"), phase(P::Stopped), start(), failed("loading failed"),
          phase(P::Stopped)},
         {"loading failed", "loading failed"}},
        {"a clip opened while another plays is a start of its own",
         {start(), phase(P::Playing), opened(), start(), failed("loading failed"),
          phase(P::Stopped)},
         {"loading failed"}},
        {"a reason of a failed start does not stay for the next one",
         {start(), failed("loading failed"), phase(P::Playing), phase(P::Stopped), start(),
          phase(P::Stopped)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case keeps a start or a held reason from leaking into the next one.
        Rig rig;
        for (const Step& step : c.steps)
            run(rig, step);
        std::vector<std::string> expected;
        // The box has three lines parted by CRLF: a fixed heading, the clip's source and the
        // engine's reason.
        for (const std::string& reason : c.reasons)
            expected.push_back("Cannot play\r\n/home/u/Talks/Missing.ogg\r\n" + reason);
        EXPECT_EQ(rig.texts(), expected);
        for (const auto& shown : rig.messages.shown) {
            EXPECT_EQ(shown.title, "Error Playing Clip");
            EXPECT_EQ(shown.icon, MessageIcon::Warning);
        }
        // A failed entry has ended by itself, so reporting it must not send the player a stop;
        // only the time limit does that.
        EXPECT_EQ(rig.player.count(Id::Stop), 0);
    }
}

TEST(PlaybackErrors, aPlaylistWithoutEntriesIsReportedAtOnce) {
    Rig rig;
    rig.clip.source = "/home/u/Empty.m3u";
    // No start and no phase come before this: a refusal shows its box within the call, since the
    // engine was given nothing it could report on later.
    rig.errors.startRefused("the playlist has no entries");
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text,
              "Cannot play\r\n/home/u/Empty.m3u\r\nthe playlist has no entries");
    EXPECT_EQ(rig.messages.shown[0].title, "Error Playing Clip");
}

TEST(PlaybackErrors, aStreamThatHasNotStartedInTimeIsStoppedThenReported) {
    Rig rig;
    rig.clip.source = "https://radio.example/live";
    rig.start();
    // One millisecond short of the limit. Buffering is reported at the same moment, and the tick
    // after it must still stay silent.
    rig.now += 29999ms;
    rig.errors.tick();
    rig.phase(P::Buffering); // loaded, waiting for its cache: not started
    rig.errors.tick();
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.player.count(Id::Stop), 0);

    // The player is stopped before the box is up, and the box names the clip.
    std::vector<std::string> commandsWhileShown;
    // Copies the commands sent so far at the moment the box appears. Looking after tick() returns
    // could not tell a stop sent before the box from one sent after it.
    rig.messages.onShow = [&](const auto&) { commandsWhileShown = rig.player.commands(); };
    // The time since the start is now exactly 30000 ms, so reaching the limit is enough; it need
    // not be exceeded. That Buffering did not restart the count shows here too.
    rig.now += 1ms;
    rig.errors.tick();
    EXPECT_EQ(rig.texts(), (std::vector<std::string>{"Cannot play\r\nhttps://radio.example/live\r\n"
                                                     "it has not started after 30 seconds"}));
    EXPECT_EQ(commandsWhileShown, (std::vector<std::string>{"stop"}));

    // The stop that follows, and later ticks, add nothing.
    rig.phase(P::Stopped);
    // The reported start must be forgotten, or this tick would find it overdue again.
    rig.now += 60s;
    rig.errors.tick();
    EXPECT_EQ(rig.messages.shown.size(), 1u);
}

TEST(PlaybackErrors, theTimeLimitCountsFromEachStartAndEndsWhenTheClipPlays) {
    Rig rig;
    // Were the time counted from construction, the tick at 210 s would be judged against the wrong
    // moment.
    rig.now += 100s; // long before the start: does not count
    rig.start();
    rig.now += 10s;
    rig.phase(P::Playing);
    rig.now += 100s;
    rig.errors.tick();
    // Pauses, seeks and next entries of a clip under way never run into the limit.
    rig.start();
    // This start follows Playing with no clipOpened in between, so it belongs to the clip under
    // way, and 100 s of contacting raise nothing. After clipOpened the same start would count as a
    // new one.
    rig.phase(P::Contacting);
    rig.now += 100s;
    rig.errors.tick();
    EXPECT_TRUE(rig.messages.shown.empty());

    // A second object on the same player, recorder and clip, with a limit that is no whole number
    // of seconds. The text gives 1500 ms as "1 second", rounded down and in the singular. As
    // rig.errors is not ticked again, the one box recorded is from quick.
    PlaybackErrors quick(rig.player, rig.messages, rig.clip, 1500ms);
    quick.setClock([&] { return rig.now; });
    quick.entryStarted();
    rig.now += 1500ms;
    quick.tick();
    EXPECT_EQ(rig.texts(), (std::vector<std::string>{"Cannot play\r\n/home/u/Talks/Missing.ogg\r\n"
                                                     "it has not started after 1 second"}));
}

TEST(PlaybackErrors, aStopWhileTheBoxIsUpShowsNoSecondBox) {
    Rig rig;
    // The box's event loop delivers the stop that the engine queued meanwhile.
    rig.messages.onShow = [&](const auto&) {
        // These calls re-enter errors while its own call is still showing the box. The pending
        // start must therefore be cleared before the box goes up; otherwise they would raise
        // another box, which would run this handler again.
        rig.errors.entryEnded(EndReason::Error, "loading failed");
        rig.phase(P::Stopped);
        rig.errors.tick();
    };
    rig.start();
    // The player is still contacting here, so the reason is only held. The box opens inside the
    // Stopped phase that follows, and the handler runs within that call.
    rig.errors.entryEnded(EndReason::Error, "loading failed");
    rig.phase(P::Stopped);
    EXPECT_EQ(rig.messages.shown.size(), 1u);
}

} // namespace
} // namespace tundrex::testing
