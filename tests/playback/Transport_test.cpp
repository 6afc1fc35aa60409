// The transport commands against a scripted player, with the real restore state and store.
#include "playback/Transport.h"
#include "tests/support/TrackerRig.h"

#include <gtest/gtest.h>
#include <optional>

namespace tundrex::testing {
namespace {

using Id = FakeCall;
using Log = std::vector<std::string>;

// A dialog that gives back what the test chose and remembers how it was set up.
class ScriptedDialog final : public OpenFileDialog {
public:
    // Given back by both kinds of dialog. Left empty it stands for a cancelled choice, so a test
    // that sets no answer sees openFile() end without opening a clip.
    std::string answer;
    // Counts file and folder dialogs together; folderAsked tells whether a folder was asked for.
    int shown = 0;
    std::vector<Filter> filters;
    // Starts at 0, a value the filter test does not expect, so the 1 it checks for must have come
    // in with the call.
    int selected = 0;
    std::string startFolder;
    bool folderAsked = false;
    // Runs while the file dialog counts as open, for a test that needs something to happen behind
    // it. It may be left empty; the folder dialog does not run it.
    std::function<void()> whileShown;

    // The arguments are stored before the hook runs and the answer is read after it, so whileShown
    // can look at how the dialog was set up and still change what it returns.
    std::string getOpenFileName(const std::vector<Filter>& f, int s,
                                const std::string& start) override {
        ++shown;
        filters = f;
        selected = s;
        startFolder = start;
        if (whileShown) whileShown();
        return answer;
    }
    std::string getExistingFolder(const std::string& start) override {
        ++shown;
        folderAsked = true;
        startFolder = start;
        return answer;
    }
};

// A tracker rig with the transport on top. Members are built in the order they are declared, after
// the base, so the player, the tracker and the dialog all exist by the time the transport is given
// them. The dialog has to stay above the transport.
struct Deck : TrackerRig<> {
    ScriptedDialog dialog;
    Transport transport{player, tracker, dialog};

    // The key is the clip's path without its extension: the tests open A.ogg and then look for the
    // record under A.
    bool hasRecord(const std::string& key) const {
        return findClip(store.records(), key).has_value();
    }
};

// Each value stands for one method of the transport, chosen by the switch in EveryCase.
enum class Command { Previous, Next, StopOrPlay, PlayPause };

// The defaults describe a seekable clip playing at the start of the first of three entries, so a
// row names just what differs from that. Entries count from 0, and -1 means that none is playing.
// The fields of a row must be given in the order declared here, as designated initializers
// require. A row that leaves out its commands expects none.
struct Row {
    const char* name;
    Command command;
    PlayerPhase phase = PlayerPhase::Playing;
    bool seekAllowed = true;
    std::int32_t positionMs = 0;
    std::int16_t entryIndex = 0;
    std::int16_t entryCount = 3;
    // The call that is made to fail. The player logs it all the same, so it still appears among
    // the row's commands, and the row shows that nothing is tried after it.
    std::optional<Id> failing = std::nullopt;
    Log commands; // what was asked of the player, in order
};

// Previous turns on one second: at 999 ms in entry 2 it goes to entry 1, at 1000 ms it seeks to 0.
// A clip that cannot seek skips that rule and changes entry even at 30000 ms. Both directions
// wrap, from 0 to 2 and from 2 to 0 with three entries, but with one entry or a count of 0 there
// is nowhere to go, and an early Previous does not fall back to a seek.
const Row kRows[] = {
    // Previous.
    {.name = "previous within the first second goes to the previous entry",
     .command = Command::Previous,
     .positionMs = 500,
     .entryIndex = 1,
     .commands = {"goToEntry(0)"}},
    {.name = "previous at 999 ms still goes to the previous entry",
     .command = Command::Previous,
     .positionMs = 999,
     .entryIndex = 2,
     .commands = {"goToEntry(1)"}},
    {.name = "previous at exactly one second restarts the entry",
     .command = Command::Previous,
     .positionMs = 1000,
     .commands = {"seek(0)"}},
    {.name = "previous well into the entry restarts it",
     .command = Command::Previous,
     .phase = PlayerPhase::Paused,
     .positionMs = 30000,
     .entryIndex = 1,
     .commands = {"seek(0)"}},
    {.name = "previous when the clip cannot seek goes to the previous entry",
     .command = Command::Previous,
     .seekAllowed = false,
     .positionMs = 30000,
     .entryIndex = 1,
     .commands = {"goToEntry(0)"}},
    {.name = "previous on the first of three entries wraps to the last",
     .command = Command::Previous,
     .positionMs = 200,
     .commands = {"goToEntry(2)"}},
    {.name = "previous on an unseekable first entry wraps to the last",
     .command = Command::Previous,
     .seekAllowed = false,
     .positionMs = 30000,
     .commands = {"goToEntry(2)"}},
    {.name = "previous on a clip of one entry moves nowhere",
     .command = Command::Previous,
     .positionMs = 200,
     .entryCount = 1,
     .commands = {}},
    {.name = "previous with an entry count of 0 moves nowhere",
     .command = Command::Previous,
     .positionMs = 200,
     .entryCount = 0,
     .commands = {}},
    {.name = "previous while buffering acts",
     .command = Command::Previous,
     .phase = PlayerPhase::Buffering,
     .positionMs = 0,
     .entryIndex = 1,
     .commands = {"goToEntry(0)"}},
    {.name = "previous while seeking acts",
     .command = Command::Previous,
     .phase = PlayerPhase::Seeking,
     .positionMs = 5000,
     .commands = {"seek(0)"}},
    {.name = "previous while stopped does nothing",
     .command = Command::Previous,
     .phase = PlayerPhase::Stopped,
     .positionMs = 5000,
     .commands = {}},
    {.name = "previous while contacting does nothing",
     .command = Command::Previous,
     .phase = PlayerPhase::Contacting,
     .entryIndex = 1,
     .commands = {}},
    {.name = "previous ends quietly when the wrap to the last entry fails",
     .command = Command::Previous,
     .positionMs = 10,
     .failing = Id::GoToEntry,
     .commands = {"goToEntry(2)"}},

    // Next.
    {.name = "next goes to the next entry", .command = Command::Next, .commands = {"goToEntry(1)"}},
    {.name = "next on the last of three entries wraps to the first",
     .command = Command::Next,
     .phase = PlayerPhase::Paused,
     .entryIndex = 2,
     .commands = {"goToEntry(0)"}},
    {.name = "next on a clip of one entry moves nowhere",
     .command = Command::Next,
     .entryIndex = 0,
     .entryCount = 1,
     .commands = {}},
    {.name = "next with no entry playing moves nowhere",
     .command = Command::Next,
     .entryIndex = -1,
     .commands = {}},
    {.name = "next while buffering acts",
     .command = Command::Next,
     .phase = PlayerPhase::Buffering,
     .entryIndex = 1,
     .commands = {"goToEntry(2)"}},
    {.name = "next while seeking acts",
     .command = Command::Next,
     .phase = PlayerPhase::Seeking,
     .commands = {"goToEntry(1)"}},
    {.name = "next while stopped does nothing",
     .command = Command::Next,
     .phase = PlayerPhase::Stopped,
     .commands = {}},
    {.name = "next while contacting does nothing",
     .command = Command::Next,
     .phase = PlayerPhase::Contacting,
     .commands = {}},
    {.name = "next ends quietly when the wrap to the first entry fails",
     .command = Command::Next,
     .entryIndex = 2,
     .failing = Id::GoToEntry,
     .commands = {"goToEntry(0)"}},

    // Stop/Play: a stopped clip starts at its place, as the tracker starts it.
    {.name = "stop/play while stopped starts",
     .command = Command::StopOrPlay,
     .phase = PlayerPhase::Stopped,
     .commands = {"play"}},
    {.name = "stop/play while contacting stops",
     .command = Command::StopOrPlay,
     .phase = PlayerPhase::Contacting,
     .commands = {"stop"}},
    {.name = "stop/play while buffering stops",
     .command = Command::StopOrPlay,
     .phase = PlayerPhase::Buffering,
     .commands = {"stop"}},
    {.name = "stop/play while playing stops",
     .command = Command::StopOrPlay,
     .phase = PlayerPhase::Playing,
     .commands = {"stop"}},
    {.name = "stop/play while paused stops",
     .command = Command::StopOrPlay,
     .phase = PlayerPhase::Paused,
     .commands = {"stop"}},
    {.name = "stop/play while seeking stops",
     .command = Command::StopOrPlay,
     .phase = PlayerPhase::Seeking,
     .commands = {"stop"}},

    // Play/Pause: from a stop it starts the clip as Stop/Play does, otherwise it toggles.
    {.name = "play/pause while stopped starts the clip",
     .command = Command::PlayPause,
     .phase = PlayerPhase::Stopped,
     .commands = {"play"}},
    {.name = "play/pause while contacting pauses",
     .command = Command::PlayPause,
     .phase = PlayerPhase::Contacting,
     .commands = {"pause"}},
    {.name = "play/pause while playing pauses",
     .command = Command::PlayPause,
     .phase = PlayerPhase::Playing,
     .commands = {"pause"}},
    {.name = "play/pause while paused plays",
     .command = Command::PlayPause,
     .phase = PlayerPhase::Paused,
     .commands = {"play"}},
    {.name = "a failed pause is the end of it",
     .command = Command::PlayPause,
     .phase = PlayerPhase::Playing,
     .failing = Id::Pause,
     .commands = {"pause"}},
};

// Each row gets a deck of its own, so no logged call, failure or place carries over from the row
// before.
TEST(TransportCommands, EveryCase) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Deck deck;
        FakePlayer& p = deck.player;
        p.phase = row.phase;
        p.seekable = row.seekAllowed;
        p.positionMs = row.positionMs;
        // The fake keeps its pause flag apart from its phase, so the two are set to agree; a
        // paused phase with the flag unset would describe a player that cannot exist.
        p.paused = row.phase == PlayerPhase::Paused;
        p.entryIndex = row.entryIndex;
        p.entries = row.entryCount;
        if (row.failing) p.fail(*row.failing);
        TrackerProbe::arrange(deck.tracker, ResumeState::Tracking);
        // A place that no row's player is at, since no row has a position of 4321 ms. If a command
        // takes the player's place the position gives it away, even where the entry happens to be
        // 1 as well.
        TrackerProbe::setPlace(deck.tracker, 1, 4321);

        // There is no default branch: a new Command needs its case here, or its rows would run
        // nothing and merely compare an empty log.
        switch (row.command) {
        case Command::Previous:
            deck.transport.previous();
            break;
        case Command::Next:
            deck.transport.next();
            break;
        case Command::StopOrPlay:
            deck.transport.stopOrPlay();
            break;
        case Command::PlayPause:
            deck.transport.playPause();
            break;
        }

        // The whole log is compared, so an extra command or a different order fails as much as a
        // missing one.
        EXPECT_EQ(p.commands(), row.commands);
        // A stop takes the player's place first, so that it records where playback was; no
        // command touches the restore state itself.
        const bool stopTakesPlace = row.command == Command::StopOrPlay &&
                                    phaseLook(row.phase).showsPlace && row.entryIndex >= 0;
        EXPECT_EQ(deck.tracker.state(), ResumeState::Tracking);
        // The Stop/Play rows all leave the player at entry 0 and 0 ms. Where the phase shows a
        // place, the tracker therefore moves from entry 1 at 4321 ms to entry 0 at 0 ms; in the
        // other phases, and for the other commands, it keeps 1 and 4321.
        EXPECT_EQ(deck.tracker.entryIndex(), stopTakesPlace ? row.entryIndex : 1);
        EXPECT_EQ(deck.tracker.positionMs(), stopTakesPlace ? row.positionMs : 4321);
        EXPECT_TRUE(deck.messages.shown.empty());
        EXPECT_EQ(deck.dialog.shown, 0);
    }
}

// Opening a clip.

struct OpenRow {
    const char* name;
    std::string answer; // empty: cancelled
    PlayerPhase phase;
    // When false, the store is made unusable before the command, so the save forced by the opening
    // cannot leave a record.
    bool canSave = true;
    bool openFails = false;
    // Everything asked of the player, in order. A play follows the open only in the row where the
    // open fails.
    Log calls;
    bool savedA; // clip A recorded
    // Waiting in just those rows where clip A is recorded; a cancelled dialog, a stopped player or
    // an unusable store leaves the tracker in Tracking.
    ResumeState after;
};

TEST(OpenFile, EveryCase) {
    // Nothing here stores a place for this clip, so the expected calls name the path alone,
    // without the entry and position that follow an @ when a stored place is used.
    const std::string b = "/media/B.mp3";
    const OpenRow rows[] = {
        {.name = "cancelling changes nothing",
         .answer = "",
         .phase = PlayerPhase::Playing,
         .calls = {},
         .savedA = false,
         .after = ResumeState::Tracking},
        {.name = "opening B while A plays records A first, then opens and starts B",
         .answer = b,
         .phase = PlayerPhase::Playing,
         .calls = {"open(" + b + ")"},
         .savedA = true,
         .after = ResumeState::Waiting},
        {.name = "opening while paused records the current clip",
         .answer = b,
         .phase = PlayerPhase::Paused,
         .calls = {"open(" + b + ")"},
         .savedA = true,
         .after = ResumeState::Waiting},
        {.name = "opening while still contacting an earlier choice saves",
         .answer = b,
         .phase = PlayerPhase::Contacting,
         .calls = {"open(" + b + ")"},
         .savedA = true,
         .after = ResumeState::Waiting},
        {.name = "opening while stopped makes no save",
         .answer = b,
         .phase = PlayerPhase::Stopped,
         .calls = {"open(" + b + ")"},
         .savedA = false,
         .after = ResumeState::Tracking},
        {.name = "with saving impossible the forced save does nothing",
         .answer = b,
         .phase = PlayerPhase::Playing,
         .canSave = false,
         .calls = {"open(" + b + ")"},
         .savedA = false,
         .after = ResumeState::Tracking},
        {.name = "a failed open goes on to start playback",
         .answer = b,
         .phase = PlayerPhase::Stopped,
         .openFails = true,
         .calls = {"open(" + b + ")", "play"},
         .savedA = false,
         .after = ResumeState::Tracking},
        {.name = "a path with blanks and non-ASCII letters is passed unchanged",
         .answer = "/media/Ünïcode dir/a b.m3u",
         .phase = PlayerPhase::Stopped,
         .calls = {"open(/media/Ünïcode dir/a b.m3u)"},
         .savedA = false,
         .after = ResumeState::Tracking},
    };
    for (const OpenRow& row : rows) {
        SCOPED_TRACE(row.name);
        Deck deck;
        const std::string a = deck.folder.file("A.ogg");
        deck.takeAsOpen(a);
        deck.player.phase = row.phase;
        if (row.openFails) deck.player.fail(Id::Open);
        if (!row.canSave) deck.makeStoreUnusable();
        TrackerProbe::arrange(deck.tracker, ResumeState::Tracking);
        // Gives clip A a place to be saved. Whether a record of it then exists tells if the
        // opening forced a save.
        TrackerProbe::setPlace(deck.tracker, 0, 1234);
        deck.dialog.answer = row.answer;

        deck.transport.openFile();

        // Asked exactly once in every row, the cancelled one included.
        EXPECT_EQ(deck.dialog.shown, 1);
        EXPECT_EQ(deck.player.commands(), row.calls);
        EXPECT_EQ(deck.hasRecord(deck.folder.file("A")), row.savedA);
        EXPECT_EQ(deck.tracker.state(), row.after);
        EXPECT_TRUE(deck.messages.shown.empty());
    }
}

TEST(OpenFile, TheDialogOffersTheMediaFilterFirstAndAllFiles) {
    Deck deck;
    // No answer is set, so the dialog is cancelled; it has stored its filters by then, and they
    // can be checked without a clip being opened.
    deck.transport.openFile();
    // Stops the test here if the count is wrong, because the checks below index both filters.
    ASSERT_EQ(deck.dialog.filters.size(), 2u);
    // Every type the desktop entry names, by its extensions; the label lists the patterns.
    const Log patterns = {
        "*.mp3", "*.mp2",  "*.m4a",  "*.m4b", "*.aac", "*.ogg",  "*.oga", "*.opus", "*.flac",
        "*.wav", "*.aif",  "*.aiff", "*.ape", "*.wv",  "*.mpc",  "*.mka", "*.weba", "*.wma",
        "*.ac3", "*.ra",   "*.mp4",  "*.m4v", "*.mkv", "*.webm", "*.ogv", "*.mpeg", "*.mpg",
        "*.ts",  "*.m2ts", "*.mov",  "*.avi", "*.flv", "*.wmv",  "*.asf", "*.3gp",  "*.3g2",
        "*.dv",  "*.rm",   "*.rmvb", "*.rv",  "*.m3u", "*.m3u8", "*.pls"};
    EXPECT_EQ(deck.dialog.filters[0].patterns, patterns);
    std::string label = "Supported Media Files (";
    // The separator goes before each pattern but the first: two patterns, *.mp3 and *.mp2, would
    // give "(*.mp3; *.mp2" and the closing bracket is added in the comparison.
    for (std::size_t i = 0; i < patterns.size(); ++i)
        label += (i == 0 ? "" : "; ") + patterns[i];
    EXPECT_EQ(deck.dialog.filters[0].label, label + ")");
    EXPECT_EQ(deck.dialog.filters[1].label, "All Files (*.*)");
    EXPECT_EQ(deck.dialog.filters[1].patterns, Log{"*.*"});
    EXPECT_EQ(deck.dialog.selected, 1);
}

TEST(OpenFile, TheNewClipStartsAtItsStoredPlace) {
    Deck deck;
    const std::string a = deck.folder.file("A.ogg"), b = deck.folder.file("B.m3u");
    // A stored place counts entries from 1 and time in seconds, while the player counts from 0 and
    // in milliseconds. Entry 2 at 7.25 s must therefore reach the player as 1,7250.
    ASSERT_TRUE(deck.store.setPlaces({{deck.folder.file("B"), {2, 7.25}}}));
    deck.takeAsOpen(a);
    deck.player.phase = PlayerPhase::Playing;
    // Enough entries for the stored one, index 1, to exist in the clip.
    deck.player.entries = 3;
    TrackerProbe::arrange(deck.tracker, ResumeState::Tracking);
    TrackerProbe::setPlace(deck.tracker, deck.tracker.entryIndex(), 1500);
    deck.dialog.answer = b;
    // The player reports the new clip starting.
    deck.player.onCall = [&](const FakePlayer::Call& call) {
        // Reported from inside the open call, while openFile() is still running. This takes the
        // tracker on to StartedAtPlace; in EveryCase above, where no start is reported, it stays
        // in Waiting.
        if (call.op == Id::Open) deck.player.deliver(PlayerPhase::Buffering);
    };
    deck.transport.openFile();
    EXPECT_TRUE(deck.hasRecord(deck.folder.file("A")));
    EXPECT_EQ(deck.player.commands(), (Log{"open(" + b + "@1,7250)"}));
    EXPECT_EQ(deck.tracker.state(), ResumeState::StartedAtPlace);
    EXPECT_EQ(deck.tracker.entryIndex(), 1);
    EXPECT_EQ(deck.tracker.positionMs(), 7250);
}

// A seek by a key's step.
TEST(SeekBy, StaysWithinTheEntryAndIsSampledAtOnce) {
    // The defaults put the player 30 s into an entry of 100 s that can seek. A row without seekTo
    // expects no seek at all, and its sampled value is then not looked at.
    struct SeekRow {
        const char* name;
        std::int32_t deltaMs;
        PlayerPhase phase = PlayerPhase::Playing;
        std::int32_t positionMs = 30000;
        std::int32_t durationMs = 100000; // 0: not known (a stream)
        bool seekAllowed = true;
        std::optional<Id> failing = std::nullopt;
        std::optional<std::int32_t> seekTo = std::nullopt; // no seek
        bool sampled = true;
    };
    // The target is the position plus the step, kept between 0 and the length: 30000 - 60000
    // becomes 0, and 30000 + 80000 = 110000 becomes 100000. With a length of 0 the upper limit
    // falls away and 110000 stands.
    const SeekRow rows[] = {
        {.name = "forward", .deltaMs = 5000, .seekTo = 35000},
        {.name = "back", .deltaMs = -1000, .seekTo = 29000},
        {.name = "back past the start stops at it", .deltaMs = -60000, .seekTo = 0},
        {.name = "forward past the end stops at it", .deltaMs = 80000, .seekTo = 100000},
        {.name = "without a known length there is no end",
         .deltaMs = 80000,
         .durationMs = 0,
         .seekTo = 110000},
        {.name = "while paused",
         .deltaMs = 5000,
         .phase = PlayerPhase::Paused,
         .seekTo = 35000},
        {.name = "while a seek is under way",
         .deltaMs = 5000,
         .phase = PlayerPhase::Seeking,
         .seekTo = 35000},
        {.name = "not when stopped", .deltaMs = 5000, .phase = PlayerPhase::Stopped},
        {.name = "not while contacting", .deltaMs = 5000, .phase = PlayerPhase::Contacting},
        {.name = "not when the clip cannot seek", .deltaMs = 5000, .seekAllowed = false},
        {.name = "a failed seek samples nothing",
         .deltaMs = 5000,
         .failing = Id::Seek,
         .seekTo = 35000,
         .sampled = false},
    };
    for (const SeekRow& row : rows) {
        SCOPED_TRACE(row.name);
        Deck deck;
        FakePlayer& p = deck.player;
        p.phase = row.phase;
        p.positionMs = row.positionMs;
        p.durationMs = row.durationMs;
        p.seekable = row.seekAllowed;
        p.entryIndex = 1;
        if (row.failing) p.fail(*row.failing);
        // The tracker starts at another entry and position than the player, so a sample taken
        // after the seek shows in both values.
        deck.track(0, 1234);
        deck.transport.seekBy(row.deltaMs);
        if (!row.seekTo) {
            EXPECT_EQ(p.commands(), Log{});
            EXPECT_EQ(deck.tracker.positionMs(), 1234) << "nothing sampled";
            continue;
        }
        // Holds for the failed seek too: the attempt is logged, and just the sampling after it is
        // left out.
        EXPECT_EQ(p.commands(), Log{"seek(" + std::to_string(*row.seekTo) + ")"});
        // The place is sampled right after the seek (the fake reads back its own position).
        EXPECT_EQ(deck.tracker.entryIndex(), row.sampled ? 1 : 0);
        // The fake does not move on a seek here. For the forward row the log says 35000 while the
        // tracker reads entry 1 at 30000 ms; after the failed seek it still has entry 0 at 1234
        // ms.
        EXPECT_EQ(deck.tracker.positionMs(), row.sampled ? row.positionMs : 1234);
    }
}

TEST(StopOrPlay, AfterAStopTheClipStartsAtThePlaceTheStopRecorded) {
    Deck deck;
    const std::string a = deck.folder.file("A.ogg");
    deck.takeAsOpen(a);
    deck.player.entries = 3;
    deck.player.deliver(PlayerPhase::Playing); // no record yet: tracked from the start
    deck.tracker.sample(2, 4321);
    // The reported stop is what makes the tracker write the sampled place to the store.
    deck.player.deliver(PlayerPhase::Stopped);
    // Without a record there would be no place to start from, and the check at the end would fail
    // for a reason that has nothing to do with stopOrPlay().
    ASSERT_TRUE(deck.hasRecord(deck.folder.file("A")));
    // Set as well as reported, because stopOrPlay() goes by the player's phase: in any other phase
    // it would stop instead of start.
    deck.player.phase = PlayerPhase::Stopped;
    deck.player.clear();
    deck.transport.stopOrPlay();
    // With a place recorded, the start is an open at that place, not the bare play of the table
    // above. Index 2 and 4321 ms come back unchanged, although the store holds them as an entry
    // counted from 1 and seconds.
    EXPECT_EQ(deck.player.commands(), Log{"open(" + a + "@2,4321)"});
}

TEST(OpenFile, AMessageOfTheForcedSaveStillOpensTheClip) {
    Deck deck;
    // A stream's address instead of a file's path: the forced save cannot get a file name from it,
    // which raises the message expected below.
    deck.takeAsOpen("http://127.0.0.1:9/live");
    deck.player.phase = PlayerPhase::Playing;
    TrackerProbe::arrange(deck.tracker, ResumeState::Tracking);
    deck.dialog.answer = "/media/B.mp3";
    deck.transport.openFile();
    deck.showProblems(); // after the command, as the program shows them
    // Exactly one message, and the check must stop the test otherwise, since the next line reads
    // the first element.
    ASSERT_EQ(deck.messages.shown.size(), 1u);
    EXPECT_EQ(deck.messages.shown[0].text, "Failed to retrieve the file name!");
    EXPECT_EQ(deck.player.commands(), (Log{"open(/media/B.mp3)"}));
    // The same state as after a save that worked: failing to name the old clip does not keep the
    // tracker from waiting for the new one, unlike the unusable store in EveryCase.
    EXPECT_EQ(deck.tracker.state(), ResumeState::Waiting);
}

} // namespace
} // namespace tundrex::testing
