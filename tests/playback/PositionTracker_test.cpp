// The restore and save state machine against a scripted player, with the real position store
// writing real store files in a temporary folder.
#include "clipkey/ClipKey.h"
#include "store/FilePos.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TrackerRig.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>

namespace tundrex::testing {
namespace {

using Id = FakeCall;

// It shares the type of the events so that one list of actions can hold both. Code that runs a row
// has to compare against it before calling deliver, because it is no phase a player reports.
constexpr auto kForcedSave =
    static_cast<PlayerPhase>(-1); // the action of a row: a forced save, not an event

// What the open source is when a row runs: a local file with a clip key, an http address, or a
// file URL whose broken escape keeps a key from being made. The last two take different inputs to
// the same result, a clip that is tracked but neither restored nor stored.
enum class Source { Clip, Stream, Keyless };

struct Position {
    std::int16_t entryNum;
    double posSec;
    bool operator==(const Position&) const = default;
};

// Lets a failed expectation print the place as {2, 754.213} instead of raw bytes. The test library
// finds it by the argument's namespace, so it has to stay in the same namespace as Position.
std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "{" << p.entryNum << ", " << p.posSec << "}";
}

// The store file and its journal as they lie on disk, decoded independently of the store's own
// reader.
std::vector<std::pair<std::string, Position>> ReadStoreFile(const std::string& path) {
    // Keeps the records in the order the parser returns them; the sorted-place test below relies
    // on that order. Records still in the journal are included, so a checkpoint that has not
    // reached the store file is seen as well.
    std::vector<std::pair<std::string, Position>> records;
    for (const StoreRecord& record : ParseStoreAndJournal(path))
        records.push_back({record.key, {record.entryNum, record.posSec}});
    return records;
}

// The rig for tests on the real store: a temporary folder, a scripted player, a message recorder
// and a tracker with both listeners attached. The clip's key is its path without the extension, so
// Music/Talk.mp3 is stored under Music/Talk. A test usually seeds a record, delivers a phase, then
// looks at the commands, the state and the record.
struct Shell : TrackerRig<> {
    std::string clipPath() const { return folder.file("Music/Talk.mp3"); }
    std::string clipKey() const { return folder.file("Music/Talk"); }
    std::string storeFile() const { return store.storeFilePath(); }

    // Takes the clip as open without going through open(), so no open command is in the player's
    // log when a test starts. Tests that compare the whole command list depend on this. Three
    // entries allow the stored numbers 1 to 3.
    Shell() {
        takeAsOpen(clipPath());
        player.entries = 3;
    }

    // Looks in the store's array in memory and not on disk, so it also shows a place whose write
    // failed. A key with no record gives nullopt, which lets a test compare the whole optional and
    // check presence and values in one step.
    std::optional<Position> recordOf(const std::string& key) const {
        const std::optional<int> at = findClip(store.records(), key);
        if (!at) return std::nullopt;
        return Position{store.records().at(*at).entryNum, store.records().at(*at).posSec};
    }
    std::optional<Position> clipRecord() const { return recordOf(clipKey()); }
    // Collects the texts in the order they were shown. Comparing the whole list also catches a
    // message that is shown twice or one that was not expected.
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : messages.shown)
            out.push_back(m.text);
        return out;
    }
};

const char* const kNoName = "Failed to retrieve the file name!";
const char* const kNoResize = "Failed to resize the file position array!";
const char* const kNoLoad = "Failed to load the position.";

// The failed seek is the one text here that belongs to loading; the two others arise while a place
// is being saved. A failure to write the store file has a title of its own and is not covered by
// this helper.
std::string TitleOf(const std::string& text) {
    return text == kNoLoad ? "Error Loading Position" : "Error Saving Position";
}

// One step of the state machine: a state before, an event (or a forced save) under a
// condition, and what follows.
struct Row {
    // A row names just the fields that differ from the defaults below. Designated initializers
    // must follow the order of declaration, so a new field has to be placed where the rows that
    // use it can name it in sequence.
    const char* name;
    // Before.
    ResumeState before;
    // Each action runs on a fresh Shell, so a row with two start phases says that both lead to the
    // same outcome, not that one follows the other.
    std::vector<PlayerPhase> actions; // each one is a case of its own
    // Condition.
    bool canSave = true;
    Source source = Source::Clip;
    // Given in stored form, with a one-based number and seconds. It is filed under the local
    // clip's key even when the row's source is a stream or has no key, so such a row can show that
    // this record is left alone.
    std::optional<Position> record = std::nullopt; // the clip's record before
    bool fullArray = false;                        // 32,766 records of other clips
    // Despite the name this is a zero-based index, the form the tracker holds. The default of 1
    // together with 754213 ms is what a save turns into kSaved, {2, 754.213}.
    std::int16_t entryNumBefore = 1;               // as the timer sampled (or a restore loaded)
    std::int32_t positionBefore = 754213;
    // What the player itself reports, as opposed to the tracker's own place above. A restore that
    // waits for an entry compares the two: with index 2 loaded, a player on 2 gets the seek and a
    // player on 1 ends the restore.
    std::int16_t entryIndex = 0;
    std::int64_t playerPositionMs = 0;
    // Takes precedence over entryIndex: the test sets the index to -1 after it has copied the
    // row's value.
    bool noEntry = false; // the player reports no entry
    std::int16_t entryCount = 3;
    // Takes precedence over entryCount and sets the count to 0. The stored entry then cannot be
    // checked against the playlist, so the step is made as stored and not dropped.
    bool countUnknown = false; // the player does not know the count yet
    bool seekFails = false;
    bool stepFails = false;
    // After.
    std::vector<std::string> commands = {};
    ResumeState after = ResumeState::Waiting;
    // Left out, this and positionAfter demand that the tracker's place is what it was before. A
    // row gives them where a start loads a place, where it resets the place to 0, or where the
    // restore ends on another entry.
    std::optional<std::int16_t> entryNumAfter = std::nullopt; // unchanged when not given
    std::optional<std::int32_t> positionAfter = std::nullopt;
    // Unlike the two fields above, leaving this out does not mean unchanged: it demands that the
    // clip has no record afterwards. A row whose record must survive therefore repeats it here.
    std::optional<Position> recordAfter = std::nullopt; // the clip's record after
    // True when the action must leave a store file or a journal on disk. Seeding a record changes
    // the array alone, so with false here neither file may exist, even in rows that begin with a
    // record.
    bool storeWritten = false;
    std::vector<std::string> messages = {};
};

// The calls of a row, "P" standing for the clip's source.
std::vector<std::string> WithClip(std::vector<std::string> calls, const std::string& source) {
    // Replaces the one character after the parenthesis, so "open(P@0,0)" becomes "open(" plus the
    // clip's path plus "@0,0)". Calls without the marker, such as "play" or "seek(0)", pass
    // through unchanged. The path is known only once the rig has made its temporary folder, which
    // is why a constant table needs the marker.
    for (std::string& call : calls)
        if (const auto at = call.find("(P@"); at != std::string::npos)
            call.replace(at + 1, 1, source);
    return calls;
}

// Two kinds of stored place. Number 3 is index 2, so it needs a step to that entry before the seek
// to 2500 ms can be made. Number 1 is where a clip starts anyway, so its restore is the single
// seek to 754200 ms.
const Position kEntry3{3, 2.5};
const Position kEntry1{1, 754.2};
const Position kSaved{2, 754.213}; // entry index 1 at 754.213 s, as sampled
const std::vector<std::string> kToEntry3 = {"goToEntry(2)"};
// Either of these phases may be the first that the tracker hears of a clip, so both must begin a
// restore when the shell waits.
const std::vector<PlayerPhase> kStarts = {PlayerPhase::Buffering, PlayerPhase::Playing};
// Phases that neither begin nor finish a restore. Paused is neutral just outside Tracking: a
// tracked clip is checkpointed at a pause, which is why the row for a tracked clip lists
// Contacting and Seeking by themselves.
const std::vector<PlayerPhase> kNeutral = {PlayerPhase::Contacting, PlayerPhase::Paused,
                                           PlayerPhase::Seeking};

// A full restore is spread over two groups of rows. A start in Waiting with record {3, 2.5} loads
// index 2 and 2500 ms, sends goToEntry(2) and leaves GoingToEntry. Playing on index 2 in that
// state then sends seek(2500) and leaves Tracking. Until Tracking is reached a stop saves nothing,
// since the loaded place has not been played. A failed seek still ends in Tracking with one
// message, while a failed step leaves the restore waiting.
const Row kRows[] = {
    // A clip starts while the shell waits.
    {.name = "a clip without a record is tracked with no step and no seek",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0},
    {.name = "a stream is tracked and nothing is loaded",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .source = Source::Stream,
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0},
    {.name = "a source no key can be made of: tracked, nothing loaded",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .source = Source::Keyless,
     .record = kEntry1,
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0,
     .recordAfter = kEntry1},
    {.name = "with saving impossible nothing is loaded and the clip is tracked",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .canSave = false,
     .record = kEntry1,
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0,
     .recordAfter = kEntry1},
    {.name = "a record of entry 1 seeks at once",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = kEntry1,
     .commands = {"seek(754200)"},
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 754200,
     .recordAfter = kEntry1},
    {.name = "a record of entry 3 goes to that entry and waits for it",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = kEntry3,
     .commands = kToEntry3,
     .after = ResumeState::GoingToEntry,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "a failing step is ignored: the restore waits",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = kEntry3,
     .stepFails = true,
     .commands = kToEntry3,
     .after = ResumeState::GoingToEntry,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "a failed immediate seek is reported and the clip is tracked",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = kEntry1,
     .seekFails = true,
     .commands = {"seek(754200)"},
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 754200,
     .recordAfter = kEntry1,
     .messages = {kNoLoad}},
    {.name = "entry number 0 stands for the first entry: seek at once",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = Position{0, 1.5},
     .commands = {"seek(1500)"},
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 1500,
     .recordAfter = Position{0, 1.5}},
    {.name = "the most negative entry number stands for the first entry",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = Position{-32768, 1.5},
     .commands = {"seek(1500)"},
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 1500,
     .recordAfter = Position{-32768, 1.5}},
    {.name = "a stored entry beyond a shortened playlist restores nothing",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = kEntry3,
     .entryCount = 2,
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0,
     .recordAfter = kEntry3},
    {.name = "an entry count not known yet: the step is made as stored",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = kEntry3,
     .countUnknown = true,
     .commands = kToEntry3,
     .after = ResumeState::GoingToEntry,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "the last entry of the playlist is restored",
     .before = ResumeState::Waiting,
     .actions = kStarts,
     .record = Position{3, 0},
     .entryCount = 3,
     .commands = kToEntry3,
     .after = ResumeState::GoingToEntry,
     .entryNumAfter = 2,
     .positionAfter = 0,
     .recordAfter = Position{3, 0}},

    // A restore waits for the stored entry (entry index 2 at 2.5 s loaded).
    {.name = "playing on the stored entry seeks and the clip is tracked",
     .before = ResumeState::GoingToEntry,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .commands = {"seek(2500)"},
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3},
    {.name = "playing on another entry ends the restore: tracked from there",
     .before = ResumeState::GoingToEntry,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 1,
     .after = ResumeState::Tracking,
     .entryNumAfter = 1,
     .positionAfter = 0,
     .recordAfter = kEntry3},
    {.name = "no entry reported seeks at once",
     .before = ResumeState::GoingToEntry,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .noEntry = true,
     .commands = {"seek(2500)"},
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3},
    {.name = "a failed seek on the stored entry is reported and the clip is tracked",
     .before = ResumeState::GoingToEntry,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .seekFails = true,
     .commands = {"seek(2500)"},
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3,
     .messages = {kNoLoad}},
    {.name = "playing while the seek is being made starts no second seek",
     .before = ResumeState::Seeking,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .after = ResumeState::Seeking,
     .recordAfter = kEntry3},
    {.name = "buffering during a pending restore changes nothing",
     .before = ResumeState::GoingToEntry,
     .actions = {PlayerPhase::Buffering},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .after = ResumeState::GoingToEntry,
     .recordAfter = kEntry3},
    {.name = "buffering while the seek is being made changes nothing",
     .before = ResumeState::Seeking,
     .actions = {PlayerPhase::Buffering},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .after = ResumeState::Seeking,
     .recordAfter = kEntry3},
    {.name = "a stop while the restore waits saves nothing and waits again",
     .before = ResumeState::GoingToEntry,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .after = ResumeState::Waiting,
     .recordAfter = kEntry3},
    {.name = "a stop while the seek is being made saves nothing and waits again",
     .before = ResumeState::Seeking,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .after = ResumeState::Waiting,
     .recordAfter = kEntry3},

    // The player was handed the stored place with the start (entry index 2 at 2.5 s).
    {.name = "playing where the player started is the place: tracked with no seek",
     .before = ResumeState::StartedAtPlace,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .playerPositionMs = 2500,
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3},
    {.name = "playing before the place the player was to start at seeks there",
     .before = ResumeState::StartedAtPlace,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .commands = {"seek(2500)"},
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3},
    {.name = "playing another entry than the one started at: tracked from there",
     .before = ResumeState::StartedAtPlace,
     .actions = {PlayerPhase::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 0,
     .playerPositionMs = 400,
     .after = ResumeState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 400,
     .recordAfter = kEntry3},
    {.name = "buffering after a start at the place changes nothing",
     .before = ResumeState::StartedAtPlace,
     .actions = {PlayerPhase::Buffering},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .after = ResumeState::StartedAtPlace,
     .recordAfter = kEntry3},
    {.name = "a stop after a start at the place saves nothing and waits again",
     .before = ResumeState::StartedAtPlace,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .recordAfter = kEntry3},

    // The stored place is being read (a side file's message may be up).
    {.name = "a start while the place is looked up changes nothing",
     .before = ResumeState::LookingUp,
     .actions = kStarts,
     .record = kEntry3,
     .entryIndex = 2,
     .after = ResumeState::LookingUp,
     .recordAfter = kEntry3},
    {.name = "a stop while the place is looked up saves nothing and waits again",
     .before = ResumeState::LookingUp,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .recordAfter = kEntry3},

    // A tracked clip stops.
    {.name = "a stop while tracking records a new clip and writes the store file",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a stop while tracking overwrites the clip's record and writes the store file",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a stop while tracking with saving impossible changes nothing",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .canSave = false,
     .record = kEntry3,
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3},
    {.name = "a stop of a stream is reported and nothing is stored",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .source = Source::Stream,
     .after = ResumeState::Waiting,
     .messages = {kNoName}},
    {.name = "a stop of a source no key can be made of is reported and nothing is stored",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .source = Source::Keyless,
     .record = kEntry3,
     .after = ResumeState::Waiting,
     .recordAfter = kEntry3,
     .messages = {kNoName}},
    {.name = "a new clip when the array is full is reported; the array stays as it was",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .fullArray = true,
     .after = ResumeState::Waiting,
     .messages = {kNoResize}},
    {.name = "entry index 32767 has no stored form: the clip keeps its record",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .entryNumBefore = 32767,
     .after = ResumeState::Waiting,
     .recordAfter = kEntry3},
    {.name = "entry index 32766 is the last that is stored",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Stopped},
     .entryNumBefore = 32766,
     .positionBefore = 1000,
     .after = ResumeState::Waiting,
     .recordAfter = Position{32767, 1.0},
     .storeWritten = true},

    // Events that change nothing.
    {.name = "a stop while waiting changes nothing",
     .before = ResumeState::Waiting,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .after = ResumeState::Waiting,
     .recordAfter = kEntry3},
    {.name = "a stop while closing changes nothing",
     .before = ResumeState::Closing,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .after = ResumeState::Closing,
     .recordAfter = kEntry3},
    {.name = "a stop when closed changes nothing",
     .before = ResumeState::Closed,
     .actions = {PlayerPhase::Stopped},
     .record = kEntry3,
     .after = ResumeState::Closed,
     .recordAfter = kEntry3},
    {.name = "a start while tracking restores nothing",
     .before = ResumeState::Tracking,
     .actions = kStarts,
     .record = kEntry1,
     .after = ResumeState::Tracking,
     .recordAfter = kEntry1},
    {.name = "a start while closing restores nothing",
     .before = ResumeState::Closing,
     .actions = kStarts,
     .record = kEntry1,
     .after = ResumeState::Closing,
     .recordAfter = kEntry1},
    {.name = "a start when closed restores nothing",
     .before = ResumeState::Closed,
     .actions = kStarts,
     .record = kEntry1,
     .after = ResumeState::Closed,
     .recordAfter = kEntry1},
    {.name = "contacting, paused and seeking leave a waiting shell alone",
     .before = ResumeState::Waiting,
     .actions = kNeutral,
     .record = kEntry1,
     .after = ResumeState::Waiting,
     .recordAfter = kEntry1},
    {.name = "contacting, paused and seeking leave a pending restore alone",
     .before = ResumeState::GoingToEntry,
     .actions = kNeutral,
     .record = kEntry3,
     .entryNumBefore = 2,
     .entryIndex = 2,
     .after = ResumeState::GoingToEntry,
     .recordAfter = kEntry3},
    {.name = "contacting and seeking leave a tracked clip alone",
     .before = ResumeState::Tracking,
     .actions = {PlayerPhase::Contacting, PlayerPhase::Seeking},
     .record = kEntry3,
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3},
    {.name = "contacting, paused and seeking leave a closing shell alone",
     .before = ResumeState::Closing,
     .actions = kNeutral,
     .after = ResumeState::Closing},
    {.name = "contacting, paused and seeking leave a closed shell alone",
     .before = ResumeState::Closed,
     .actions = kNeutral,
     .after = ResumeState::Closed},

    // Forced saves, from any state.
    {.name = "a forced save while waiting records the clip",
     .before = ResumeState::Waiting,
     .actions = {kForcedSave},
     .record = kEntry3,
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save during a pending restore records and keeps the load state",
     .before = ResumeState::GoingToEntry,
     .actions = {kForcedSave},
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save during the seek records and keeps the load state",
     .before = ResumeState::Seeking,
     .actions = {kForcedSave},
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save while tracking records the clip",
     .before = ResumeState::Tracking,
     .actions = {kForcedSave},
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save while closing records the clip",
     .before = ResumeState::Closing,
     .actions = {kForcedSave},
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save when closed records the clip",
     .before = ResumeState::Closed,
     .actions = {kForcedSave},
     .after = ResumeState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save with saving impossible changes nothing",
     .before = ResumeState::Tracking,
     .actions = {kForcedSave},
     .canSave = false,
     .record = kEntry3,
     .after = ResumeState::Tracking,
     .recordAfter = kEntry3},
    {.name = "a forced save of a stream is reported and nothing is stored",
     .before = ResumeState::GoingToEntry,
     .actions = {kForcedSave},
     .source = Source::Stream,
     .after = ResumeState::Waiting,
     .messages = {kNoName}},
};

// Used in the trace so that a failure names the phase as well as the row. Phases appear as their
// numeric value.
std::string ActionName(PlayerPhase action) {
    return action == kForcedSave ? "forced save"
                                 : "event " + std::to_string(static_cast<int>(action));
}

// Runs the table. The arrangement is built in a fixed order: records first, then the faults and
// the source, then the player's reports, and last the tracker's state and place. One action
// follows, and after it the commands, state, place, array, messages and disk are compared with the
// row. Checking the whole picture each time makes an unwanted side effect fail as surely as a
// missing one.
TEST(RestoreStateMachine, EveryTransitionAndFailure) {
    for (const Row& row : kRows) {
        for (PlayerPhase action : row.actions) {
            SCOPED_TRACE(std::string(row.name) + " (" + ActionName(action) + ")");
            // A new rig and temporary folder for each action, so nothing stored, shown or written
            // by one case can reach the next.
            Shell shell;
            if (row.fullArray) {
                char key[32];
                // Fills the array to its limit with other clips. The number is padded to five
                // digits, so the keys arrive in ascending order, from /full/00000 to /full/32765,
                // and fit the buffer with room to spare. The row's own clip then has no slot left,
                // and its save has to fail with the resize message.
                for (int i = 0; i < kMaxRecords; ++i) {
                    std::snprintf(key, sizeof key, "/full/%05d", i);
                    ASSERT_TRUE(shell.store.setPlaces({{key, {1, 0}}}));
                }
            }
            // Seeded while the store still works. The next steps may make it unusable, and the
            // rows with canSave false need a record that exists but may be neither loaded nor
            // changed.
            if (row.record) {
                ASSERT_TRUE(shell.store.setPlaces(
                    {{shell.clipKey(), {row.record->entryNum, row.record->posSec}}}));
            }
            // Counted after the seeding, so the comparison at the end sees just what the action
            // added.
            const int recordsBefore = shell.store.records().count();
            if (!row.canSave) shell.makeStoreUnusable();
            // Replaces the local clip as the open source. The record seeded above stays under the
            // local clip's key.
            if (row.source == Source::Stream) shell.takeAsOpen("http://127.0.0.1:9/live");
            // A file URL whose escape is broken names no file.
            if (row.source == Source::Keyless) shell.takeAsOpen("file:///m/Talk%G0.ogg");
            // The plain values come first and the flags override them: noEntry has to follow the
            // index, and countUnknown has to follow the count, or the row's defaults would win.
            shell.player.entryIndex = row.entryIndex;
            shell.player.positionMs = row.playerPositionMs;
            if (row.noEntry) shell.player.entryIndex = -1;
            shell.player.entries = row.entryCount;
            if (row.countUnknown) shell.player.entries = 0;
            if (row.seekFails) shell.player.fail(Id::Seek);
            if (row.stepFails) shell.player.fail(Id::GoToEntry);
            PositionTracker& t = shell.tracker;
            // Puts the tracker in the row's state without the events that would normally lead
            // there. The place is set as well, because in GoingToEntry, Seeking and StartedAtPlace
            // it stands for what the restore loaded, and in Tracking for the last sample.
            TrackerProbe::arrange(t, row.before);
            TrackerProbe::setPlace(t, row.entryNumBefore, row.positionBefore);

            // A forced save is a direct call with no event from the player, so the problems it
            // raised are passed on to the message recorder here. The forced save of a stream
            // expects its message by this route.
            if (action == kForcedSave) {
                t.save();
                shell.showProblems();
            } else {
                shell.player.deliver(action);
            }

            EXPECT_EQ(shell.player.commands(), row.commands);
            EXPECT_EQ(t.state(), row.after);
            // With no value in the row the place before is expected again. For example, a stop
            // while tracking leaves index 1 and 754213 ms in the tracker even though the state
            // goes back to Waiting.
            EXPECT_EQ(t.entryIndex(), row.entryNumAfter.value_or(row.entryNumBefore));
            EXPECT_EQ(t.positionMs(), row.positionAfter.value_or(row.positionBefore));
            EXPECT_EQ(shell.clipRecord(), row.recordAfter);
            // The array may grow by one record, and just where the row expects a record that was
            // not there before. Overwriting {3, 2.5} with {2, 754.213} gives 0, and so does the
            // full array, whose new clip is turned away.
            const int grew = row.recordAfter && !row.record ? 1 : 0;
            EXPECT_EQ(shell.store.records().count(), recordsBefore + grew);
            EXPECT_EQ(shell.messageTexts(), row.messages);
            for (const auto& m : shell.messages.shown) {
                EXPECT_EQ(m.icon, MessageIcon::Error);
                EXPECT_EQ(m.title, TitleOf(m.text));
            }
            // A save may land in the store file or in the journal beside it, so either one counts
            // as written. In the other direction neither of them may exist when the row expects no
            // write.
            EXPECT_EQ(FileExists(shell.storeFile()) ||
                          FileExists(JournalPathBeside(shell.storeFile())),
                      row.storeWritten);
            // Reads the files back and compares the number of records with the array, so a write
            // that dropped or repeated a record is caught. The flag is needed because a loop that
            // met no matching key would otherwise pass without comparing anything.
            if (row.storeWritten) {
                const auto onDisk = ReadStoreFile(shell.storeFile());
                ASSERT_EQ(static_cast<int>(onDisk.size()), shell.store.records().count());
                bool found = false;
                for (const auto& [key, position] : onDisk)
                    if (key == shell.clipKey()) {
                        found = true;
                        EXPECT_EQ(position, *row.recordAfter);
                    }
                EXPECT_TRUE(found);
            }
        }
    }
}

// The two listeners.

TEST(Listeners, StartupAttachesRestoreThenSave) {
    // The constructor of the rig has already attached both listeners, so the test merely looks at
    // the result. The tests below that detach one of them start from this arrangement.
    Shell shell;
    EXPECT_TRUE(shell.tracker.isAttached(PositionTracker::Listener::Restore));
    EXPECT_TRUE(shell.tracker.isAttached(PositionTracker::Listener::Save));
    EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
}

TEST(Listeners, AttachedOrderDecidesWhetherAStopSavesBeforeTheRestoreSeesIt) {
    // Restore first (as at startup): a stop during the restore ends it and saves nothing. Save
    // first: the save listener sees the restore still under way and saves nothing either, and
    // the restore then ends; a stop while tracking saves in either order.
    for (bool saveFirst : {false, true}) {
        SCOPED_TRACE(saveFirst ? "save first" : "restore first");
        Shell shell;
        // Detaching and attaching again moves the restore listener to the end, behind the save
        // listener. Without this step the order is the one from startup.
        if (saveFirst) {
            shell.tracker.detach(PositionTracker::Listener::Restore);
            shell.tracker.attach(PositionTracker::Listener::Restore);
        }
        // Number 3 makes the restore wait for an entry. A record on the first entry would seek at
        // once and be tracked, and the stop would then be an ordinary save.
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        shell.player.deliver(PlayerPhase::Buffering);
        ASSERT_EQ(shell.tracker.state(), ResumeState::GoingToEntry);
        shell.player.deliver(PlayerPhase::Stopped);
        EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
        EXPECT_FALSE(FileExists(shell.storeFile()));
    }
}

TEST(Listeners, AttachingTwiceCallsTheListenerOncePerEvent) {
    Shell shell;
    // Both listeners are attached already, so these two calls must add nothing. The tracker is
    // then put just before the end of a restore, with the player on the entry it waits for, and a
    // single Playing event may cause one seek.
    shell.tracker.attach(PositionTracker::Listener::Restore);
    shell.tracker.attach(PositionTracker::Listener::Save);
    TrackerProbe::arrange(shell.tracker, ResumeState::GoingToEntry);
    TrackerProbe::setPlace(shell.tracker, 2, 0);
    shell.player.entryIndex = 2;
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_EQ(shell.player.count(Id::Seek), 1);
}

TEST(Listeners, DetachingOneThatIsNotAttachedChangesNothing) {
    Shell shell;
    shell.tracker.detach(PositionTracker::Listener::Save);
    // The second call is the case under test: the listener is gone by then, and the other one must
    // stay attached.
    shell.tracker.detach(PositionTracker::Listener::Save);
    EXPECT_TRUE(shell.tracker.isAttached(PositionTracker::Listener::Restore));
    EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Save));
    // The restore still reacts; nothing records the stop.
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"seek(2000)"});
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    // The state stays Tracking because it is the save listener that takes a tracked clip back to
    // Waiting. With that listener detached, the stop has no one to handle it.
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(Listeners, EachListenerDoesItsOwnPart) {
    // Only the restore listener: a start restores, a stop saves nothing.
    {
        Shell shell;
        shell.tracker.detach(PositionTracker::Listener::Save);
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
        shell.player.deliver(PlayerPhase::Playing);
        EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"seek(2000)"});
    }
    // Only the save listener: a start restores nothing, a stop while tracking saves.
    {
        Shell shell;
        shell.tracker.detach(PositionTracker::Listener::Restore);
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
        shell.player.deliver(PlayerPhase::Playing);
        EXPECT_TRUE(shell.player.commands().empty());
        EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
        // A start moved nothing, as the state above is still Waiting, so the tracked state is
        // arranged by hand. The stop then turns index 0 at 3000 ms into {1, 3.0}, which replaces
        // the seeded {1, 2.0}.
        shell.track(0, 3000);
        shell.player.deliver(PlayerPhase::Stopped);
        EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
        EXPECT_EQ(shell.clipRecord(), (Position{1, 3.0}));
    }
}

TEST(Listeners, AfterBothAreDetachedAnEventReachesNone) {
    Shell shell;
    // Each event meets a state in which an attached listener would act: a stop while tracking
    // would save, and Playing while waiting would begin a restore. That gives the empty call log
    // its meaning.
    shell.track(0, 0);
    shell.tracker.detach(PositionTracker::Listener::Save);
    shell.tracker.detach(PositionTracker::Listener::Restore);
    shell.player.deliver(PlayerPhase::Stopped);
    TrackerProbe::arrange(shell.tracker, ResumeState::Waiting);
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_TRUE(shell.player.calls.empty());
    EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(Listeners, OneDetachedByANestedEventIsNotCalledForTheOuterOne) {
    // The restore listener's seek fails; while its message is up the window closes, which
    // detaches both. The outer event must not reach the save listener afterwards.
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
    shell.player.fail(Id::Seek);
    // Closing with the phase Stopped records nothing by itself, so a store file after this test
    // could come only from the save listener being called for the outer Playing event. The list of
    // listeners changes while that event is still being passed round.
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        shell.tracker.close(PlayerPhase::Stopped);
    };
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Save));
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(Listeners, TheTrackerReleasesThePlayerEventWhenItGoes) {
    FakePlayer player;
    MessageRecorder messages;
    {
        // The tracker lives in an inner scope and the player outlives it. Its destructor has to
        // take its handler off the player; a handler left behind would be called on a destroyed
        // object by the Stopped event below.
        PositionTracker tracker(player);
        tracker.attach(PositionTracker::Listener::Restore);
        player.deliver(PlayerPhase::Playing);
        EXPECT_EQ(tracker.state(), ResumeState::Tracking);
    }
    player.deliver(PlayerPhase::Stopped); // reaches nothing, and nothing dangles
}

TEST(Listeners, WithoutStorageNothingIsRestoredOrRecorded) {
    FakePlayer player;
    MessageRecorder messages;
    // setStorage is not called, so the tracker has nowhere to look for a place or to keep one. A
    // start must still reach Tracking, and both the stop and the forced save must pass without a
    // command to the player.
    PositionTracker tracker(player);
    tracker.attach(PositionTracker::Listener::Restore);
    tracker.attach(PositionTracker::Listener::Save);
    player.source = "/m/Talk.ogg";
    TrackerProbe::takeAsOpen(tracker, "/m/Talk.ogg");
    player.deliver(PlayerPhase::Playing);
    EXPECT_EQ(tracker.state(), ResumeState::Tracking);
    player.deliver(PlayerPhase::Stopped);
    tracker.save();
    EXPECT_TRUE(player.commands().empty());
    EXPECT_TRUE(messages.shown.empty());
}

// The circle: stored form and the way back.

TEST(StoredForm, StopThenStartResumesWhereTheTimerLastSampled) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    // With nothing stored this start goes straight to Tracking, which a stop needs in order to
    // save.
    shell.player.deliver(PlayerPhase::Buffering); // no record yet
    ASSERT_EQ(t.state(), ResumeState::Tracking);
    TrackerProbe::setPlace(t, 1, 754213); // the tick's sample
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    ASSERT_EQ(t.state(), ResumeState::Waiting);

    // The next run: a new store reads the file the save wrote.
    Shell next;
    // The second rig has a folder of its own, so it is pointed at the first one's and told to
    // load. The clip is also taken from the first folder, because the key contains the full path
    // and would not match otherwise.
    next.store.openFolder(shell.folder.path());
    next.store.load();
    next.takeAsOpen(shell.clipPath());
    // Two entries are just enough for the stored number 2, which is index 1.
    next.player.entries = 2;
    // Clears the place, so goToEntry(1) and seek(754213) can come only from what was read from
    // disk.
    TrackerProbe::setPlace(next.tracker, 0, 0);
    next.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(next.player.commands(), std::vector<std::string>{"goToEntry(1)"});
    next.player.entryIndex = 1;
    next.player.deliver(PlayerPhase::Playing);
    EXPECT_EQ(next.player.commands(), (std::vector<std::string>{"goToEntry(1)", "seek(754213)"}));
    EXPECT_EQ(next.tracker.state(), ResumeState::Tracking);
}

TEST(StoredForm, AFileUrlSourceIsTheSameClipAsItsPath) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 12.0}}}));
    // The clip's path is absolute, so the result has three slashes, as a URL for a local file
    // should. Both spellings have to lead to the same key, or the record seeded under the plain
    // path would not be found.
    shell.takeAsOpen("file://" + shell.clipPath());
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"seek(12000)"});
}

// The conversion multiplies by 1000 and rounds to the nearest whole number, ties to the even one:
// 0.0625 s is 62.5 ms and becomes 62, while 0.1875 s is 187.5 ms and becomes 188. The largest
// accepted value is 2147483.647 s. At 2147483.6479 s the rounded result would be 2147483648, one
// past the 32-bit range, so it loads as 0. Infinities and NaN have no integer form and load as 0
// as well.
TEST(StoredForm, SecondsLoadAsMillisecondsRoundedHalvesToEven) {
    struct Case {
        double posSec;
        std::int32_t ms;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {754.213, 754213},
        {754.2, 754200},
        {2.5, 2500},
        {0.0625, 62},
        {0.1875, 188},
        {0.0005, 0}, // 0.5 ms to even 0
        {0.0015, 2},
        {0.0004, 0},
        {-0.0004, 0},
        {2147483.647, 2147483647},
        // Not a finite number, before the start, or no 32-bit millisecond count: the start of
        // the entry.
        {-0.0625, 0},
        {-2147483.648, 0},
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
        {2147483.6479, 0},
        {2147483.648, 0},
        {-2147483.649, 0},
        {1e300, 0},
        {-1e300, 0},
        {std::numeric_limits<double>::max(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posSec);
        Shell shell;
        // Number 1 makes the start seek at once, so the converted value shows directly in the
        // command. The same value is then checked in the tracker and from the conversion function
        // called by itself.
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, c.posSec}}}));
        shell.player.deliver(PlayerPhase::Buffering);
        EXPECT_EQ(shell.player.commands(),
                  std::vector<std::string>{"seek(" + std::to_string(c.ms) + ")"});
        EXPECT_EQ(shell.tracker.positionMs(), c.ms);
        EXPECT_EQ(storedSecondsToMs(c.posSec), c.ms);
    }
}

TEST(StoredForm, SavedSecondsAreMillisecondsOverAThousand) {
    // Covers both ends of the 32-bit range. The smallest value is written as a subtraction because
    // 2147483648 does not fit an int, and negating it would not give an int constant.
    const std::int32_t positions[] = {0, 1, 999, 754213, -5, 2147483647, -2147483647 - 1};
    for (std::int32_t ms : positions) {
        SCOPED_TRACE(ms);
        Shell shell;
        TrackerProbe::arrange(shell.tracker, ResumeState::Tracking);
        TrackerProbe::setPlace(shell.tracker, 0, ms);
        shell.player.deliver(PlayerPhase::Stopped);
        ASSERT_TRUE(shell.clipRecord());
        // The quotient is stored as it is, including below zero: -5 ms is saved as -0.005 s.
        // Clamping happens on loading and not on saving, which is why the way back is compared
        // with the larger of the position and 0.
        EXPECT_EQ(shell.clipRecord()->posSec, ms / 1000.0);
        EXPECT_EQ(shell.clipRecord()->entryNum, 1);
        // The way back is exact; a position before the start comes back as the start.
        EXPECT_EQ(storedSecondsToMs(shell.clipRecord()->posSec), std::max(ms, 0));
    }
}

TEST(StoredForm, ANewClipTakesItsSortedPlaceAndOthersStay) {
    Shell shell;
    // The temporary folder is the same in all three keys, so they are ordered by A, Music and Z.
    // The new clip has to go in between the others, not at the end.
    const std::string a = shell.folder.file("A/x"), z = shell.folder.file("Z/x");
    ASSERT_TRUE(shell.store.setPlaces({{a, {4, 4.0}}}));
    ASSERT_TRUE(shell.store.setPlaces({{z, {5, 5.0}}}));
    TrackerProbe::arrange(shell.tracker, ResumeState::Tracking);
    TrackerProbe::setPlace(shell.tracker, 1, 754213);
    shell.player.deliver(PlayerPhase::Stopped); // .../Music/Talk goes between A and Z
    ASSERT_EQ(shell.store.records().count(), 3);
    // Records in the store's array are numbered from 1, while the list read from disk below starts
    // at 0. The same clip is therefore record 2 here and element 1 there.
    EXPECT_EQ(shell.store.records().trimmedKey(1), a);
    EXPECT_EQ(shell.store.records().trimmedKey(2), shell.clipKey());
    EXPECT_EQ(shell.store.records().trimmedKey(3), z);
    const auto onDisk = ReadStoreFile(shell.storeFile());
    ASSERT_EQ(onDisk.size(), 3u);
    EXPECT_EQ(onDisk[0], (std::pair<std::string, Position>{a, {4, 4.0}}));
    EXPECT_EQ(onDisk[1], (std::pair<std::string, Position>{shell.clipKey(), kSaved}));
    EXPECT_EQ(onDisk[2], (std::pair<std::string, Position>{z, {5, 5.0}}));
}

TEST(StoredForm, AForcedSaveWhileContactingStoresWhatStands) {
    // The newly opened clip has not started; the values are the last sampled.
    Shell shell;
    TrackerProbe::arrange(shell.tracker, ResumeState::Tracking);
    shell.takeAsOpen(shell.folder.file("Other.ogg"));
    // The place is set after the other clip has been taken as open, so the save finds a place to
    // store. It files that place under the key of the clip that is open now, Other, and Talk gets
    // no record.
    TrackerProbe::setPlace(shell.tracker, 1, 754213);
    shell.tracker.save();
    EXPECT_EQ(shell.recordOf(shell.folder.file("Other")), kSaved);
    EXPECT_FALSE(shell.clipRecord());
}

TEST(StoredForm, TheSaveListenerRecordsNothingButAtAStopOrAPause) {
    // Paused and Stopped are missing from the list because they do write for a tracked clip. The
    // phases listed must leave the state alone and cause no call to the player.
    for (PlayerPhase s : {PlayerPhase::Contacting, PlayerPhase::Buffering, PlayerPhase::Playing,
                          PlayerPhase::Seeking}) {
        Shell shell;
        TrackerProbe::arrange(shell.tracker, ResumeState::Tracking);
        shell.tracker.detach(PositionTracker::Listener::Restore); // the save listener alone
        shell.player.deliver(s);
        EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
        EXPECT_TRUE(shell.player.calls.empty());
    }
}

TEST(StoredForm, AStoreFileThatCannotBeWrittenIsReportedAndTheArrayKeepsTheSave) {
    Shell shell;
    TrackerProbe::arrange(shell.tracker, ResumeState::Tracking);
    TrackerProbe::setPlace(shell.tracker, 1, 754213);
    // Makes the disk refuse every open. The save reaches the array first and then fails to write,
    // so the place is held in memory while the user is told about the file. The state still
    // returns to Waiting, as after a save that worked.
    shell.files.failOnEvery(FaultyFiles::Op::Open);
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
    ASSERT_FALSE(shell.messages.shown.empty());
    // Looks at the last message shown and leaves open whether others came before it.
    EXPECT_EQ(shell.messages.shown.back().title, "Error Saving Positions To File");
    // Once the disk works again the next save writes everything recorded so far.
    shell.files.reset();
    shell.player.source = shell.folder.file("Second.ogg");
    // Opening another clip gives the next save a key of its own. That save has to write both
    // clips, the one whose write failed and the new one, which is why two records are expected on
    // disk.
    shell.tracker.open(shell.player.source);
    shell.track(0, 1000);
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(ReadStoreFile(shell.storeFile()).size(), 2u);
}

// Re-entrancy: events handled while a call of the restore is under way.

TEST(Reentrancy, AnEventDuringTheFileNameMessageSeesTheShellWaiting) {
    Shell shell;
    TrackerProbe::arrange(shell.tracker, ResumeState::Tracking);
    shell.takeAsOpen("http://127.0.0.1:9/live");
    std::vector<ResumeState> seen;
    // The handler runs inside the stop's message. It must find Waiting, so the state has to change
    // before the message is shown. The nested start then moves the stream to Tracking, and the
    // outer stop may not set the state again when it resumes.
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.state());
        shell.player.deliver(
            PlayerPhase::Buffering); // the stream goes on: a restore starts and finds none
    };
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(seen, std::vector<ResumeState>{ResumeState::Waiting});
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    EXPECT_EQ(shell.store.records().count(), 0);
}

TEST(Reentrancy, AnEventDuringTheResizeMessageSeesTheShellWaiting) {
    Shell shell;
    char key[32];
    // Fills the array to its limit, so saving one more clip fails and brings up the message whose
    // timing is tested here.
    for (int i = 0; i < kMaxRecords; ++i) {
        std::snprintf(key, sizeof key, "/full/%05d", i);
        ASSERT_TRUE(shell.store.setPlaces({{key, {1, 0}}}));
    }
    shell.track(0, 0);
    std::vector<ResumeState> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.state());
    };
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(seen, std::vector<ResumeState>{ResumeState::Waiting});
    EXPECT_EQ(shell.messageTexts(), std::vector<std::string>{kNoResize});
}

// The load's message is shown after the restore's step, no longer inside it: events handled
// while it is up meet a clip that is tracked.
TEST(Reentrancy, PlayingDuringTheLoadMessageOfAPendingRestoreStartsNoSecondSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.player.deliver(PlayerPhase::Buffering);
    ASSERT_EQ(shell.tracker.state(), ResumeState::GoingToEntry);
    // From here on a seek fails. If the nested Playing event made another one, its message would
    // call this handler again, and so on without end; one seek and one message show that the
    // nested events found the restore finished.
    shell.player.fail(Id::Seek);
    shell.player.entryIndex = 2;
    std::vector<ResumeState> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.state());
        shell.player.deliver(PlayerPhase::Playing);
        shell.player.deliver(PlayerPhase::Buffering);
    };
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_EQ(seen, std::vector<ResumeState>{ResumeState::Tracking});
    EXPECT_EQ(shell.player.count(Id::Seek), 1);
    EXPECT_EQ(shell.messages.shown.size(), 1u);
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
}

TEST(Reentrancy, PlayingDuringTheLoadMessageOfAnImmediateSeekStartsNoSecondSeek) {
    Shell shell;
    // Number 1 is restored from the start event itself, with no entry to wait for. The failed seek
    // and its message therefore come out of Buffering here, and not out of a later Playing event.
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.5}}}));
    shell.player.fail(Id::Seek);
    std::vector<ResumeState> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.state());
        shell.player.deliver(PlayerPhase::Playing);
    };
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(seen, std::vector<ResumeState>{ResumeState::Tracking});
    EXPECT_EQ(shell.player.count(Id::Seek), 1);
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
}

TEST(Reentrancy, PlayingReportedFromInsideTheSeekStartsNoSecondSeek) {
    // The two numbers reach the seek by different ways. For 1 it is made while Buffering is
    // handled, and for 3 it is made once Playing reports index 2. The state has to be Seeking
    // before the player is called in both, because the player reports back before that call
    // returns.
    for (std::int16_t entryNum : {1, 3}) {
        SCOPED_TRACE(entryNum);
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {entryNum, 2.5}}}));
        shell.player.onCall = [&](const FakePlayer::Call& call) {
            // The hook runs for other calls as well, such as goToEntry for number 3. Without this
            // check the nested events would be delivered there too, and a different situation
            // would be tested.
            if (call.op != Id::Seek) return;
            shell.player.deliver(PlayerPhase::Seeking);
            shell.player.deliver(PlayerPhase::Playing);
        };
        shell.player.deliver(PlayerPhase::Buffering);
        // Number 3 needs this event to reach its seek. For number 1 the clip is tracked already,
        // and the event must change nothing.
        shell.player.entryIndex = entryNum - 1;
        shell.player.deliver(PlayerPhase::Playing);
        EXPECT_EQ(shell.player.count(Id::Seek), 1);
        EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    }
}

TEST(Reentrancy, ThePlayerReachingTheEntryDuringTheStepFinishesTheRestore) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    // The player reaches the entry while goToEntry is still running. This works just because the
    // place is loaded and the state set before the call: the nested Playing event finds index 2
    // waiting, matches it and sends seek(2500).
    shell.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op != Id::GoToEntry) return;
        EXPECT_EQ(shell.tracker.state(), ResumeState::GoingToEntry);
        EXPECT_EQ(shell.tracker.entryIndex(), 2); // loaded before the step
        shell.player.entryIndex = 2;
        shell.player.deliver(PlayerPhase::Playing);
    };
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(shell.player.commands(), (std::vector<std::string>{"goToEntry(2)", "seek(2500)"}));
    // The outer restore leaves the finished state alone.
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
}

TEST(Reentrancy, AStopReportedFromInsideTheStepEndsTheRestoreWithoutASave) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    // The stop arrives before goToEntry has returned. The restore has to end there, without a save
    // that would write the loaded place and without a return to GoingToEntry once the outer call
    // goes on.
    shell.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op == Id::GoToEntry) shell.player.deliver(PlayerPhase::Stopped);
    };
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
    EXPECT_EQ(shell.clipRecord(), kEntry3);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(StoredForm, AFailedStepLeavesTheRestoreWaitingForTheStoredEntry) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    // The first step fails and is still logged. The tracker does not report it and does not give
    // up, since the player may reach the entry by some other way.
    shell.player.failNth(Id::GoToEntry, 1);
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(shell.player.commands(), kToEntry3);
    EXPECT_EQ(shell.tracker.state(), ResumeState::GoingToEntry);
    // The player stands on entry 1: the restore keeps waiting for entry 2.
    shell.player.entryIndex = 1;
    shell.player.deliver(PlayerPhase::Playing);
    // A seek here would apply the position of index 2 to another entry. The table above has the
    // same event, where Playing on index 1 with index 2 loaded leads to Tracking at index 1 and
    // position 0.
    EXPECT_EQ(shell.player.count(Id::Seek), 0);
}

// The resume handed to the player when a clip starts.

using Log = std::vector<std::string>;

TEST(ResumeAtStart, AClipWithARecordStartsAtTheStoredEntryAndPositionWithNoStepOrSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    // open() looks the place up and hands it over with the source: number 3 at 2.5 s becomes
    // @2,2500. The player begins there, so no step or seek is heard.
    shell.tracker.open(shell.clipPath());
    EXPECT_EQ(shell.player.commands(), (Log{"open(" + shell.clipPath() + "@2,2500)"}));
    shell.player.clear();
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(shell.tracker.state(), ResumeState::StartedAtPlace);
    shell.player.entryIndex = 2;
    // Playing is where the tracker checks whether the player really started at the place, so index
    // and position are set before the event. Leaving the position at 0 would bring a seek.
    shell.player.positionMs = 2500;
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    EXPECT_EQ(shell.tracker.entryIndex(), 2);
    EXPECT_EQ(shell.tracker.positionMs(), 2500);
    EXPECT_TRUE(shell.messages.shown.empty());
}

// The check allows one millisecond either way: 2499 and 2501 count as on the place, 2498 does not.
// The entry is compared as well, so a player on index 1 is left where it is even though its
// position is exactly 2500.
TEST(ResumeAtStart, TheFirstPlayingStateChecksThePlaceAndSeeksOnlyWhenItDiffers) {
    struct Case {
        const char* name;
        std::int16_t entryIndex;
        std::int32_t positionMs;
        bool noEntry = false;
        bool seekFails = false;
        Log commands;
        ResumeState after = ResumeState::Tracking;
        std::vector<std::string> messages = {};
    } cases[] = {
        {"on the place", 2, 2500, false, false, {}},
        {"a millisecond early", 2, 2499, false, false, {}},
        {"a millisecond late", 2, 2501, false, false, {}},
        {"two milliseconds early", 2, 2498, false, false, {"seek(2500)"}},
        {"at the start of the entry", 2, 0, false, false, {"seek(2500)"}},
        {"no entry reported counts as reached", 0, 2500, true, false, {}},
        {"a failed seek is reported",
         2,
         0,
         false,
         true,
         {"seek(2500)"},
         ResumeState::Tracking,
         {kNoLoad}},
        {"another entry (the stored one could not be played) ends the restore there",
         1,
         2500,
         false,
         false,
         {},
         ResumeState::Tracking},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        shell.tracker.open(shell.clipPath());
        // Drops the open command from the log, so the lists in the table hold just what the
        // Playing event causes.
        shell.player.clear();
        shell.player.entryIndex = c.entryIndex;
        shell.player.positionMs = c.positionMs;
        // Overrides the index copied above. With no entry reported there is nothing to compare,
        // and the position alone decides.
        if (c.noEntry) shell.player.entryIndex = -1;
        if (c.seekFails) shell.player.fail(Id::Seek);
        shell.player.deliver(PlayerPhase::Playing);
        EXPECT_EQ(shell.player.commands(), c.commands);
        EXPECT_EQ(shell.tracker.state(), c.after);
        std::vector<std::string> texts;
        for (const auto& m : shell.messages.shown)
            texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages);
    }
}

// The playing state may be handled a while after the player started (a busy machine): the clip
// has played on from the place meanwhile, at most at the player's top speed of 3.
TEST(ResumeAtStart, APlayingStateHandledLateIsOnThePlaceWhenTheTimeSinceTheStartExplainsIt) {
    // A position past the place is accepted if the time since the start can explain it at three
    // times normal speed. After 40 ms that is 120 ms, so 2620 is accepted and 2622, beyond even
    // the millisecond of tolerance, is not. With no time gone, 2502 is already too far. The time
    // helps in one direction only: a position before the place is sought to 2500 however long the
    // start took.
    const struct {
        const char* name;
        int sinceStartMs;
        std::int32_t positionMs;
        bool seeks;
    } cases[] = {
        {"played on for the time since the start", 40, 2540, false},
        {"at the top speed", 40, 2620, false},
        {"further than the time allows", 40, 2622, true},
        {"before the place", 40, 2498, true},
        {"at the start of the entry", 40, 40, true},
        {"late with no time gone", 0, 2502, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        std::chrono::steady_clock::time_point now{};
        // Has to come before open(), because the moment of the start is read from this clock. The
        // clock stands still until the test moves it, so the time since the start is exactly the
        // one in the table.
        shell.tracker.setClock([&] { return now; });
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        shell.tracker.open(shell.clipPath());
        shell.player.clear();
        now += std::chrono::milliseconds(c.sinceStartMs);
        shell.player.entryIndex = 2;
        shell.player.positionMs = c.positionMs;
        shell.player.deliver(PlayerPhase::Playing);
        EXPECT_EQ(shell.player.commands(), c.seeks ? Log{"seek(2500)"} : Log{});
        EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    }
}

TEST(ResumeAtStart, WithoutAPlaceToStartAtTheClipStartsFromTheBeginning) {
    struct Case {
        const char* name;
        std::string source;
        bool record;
        bool canSave;
    } cases[] = {
        {"no record", "/m/Talk.ogg", false, true},
        {"a stream", "http://127.0.0.1:9/live", true, true},
        {"saving impossible", "/m/Talk.ogg", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        shell.player.source = c.source;
        if (c.record) {
            ASSERT_TRUE(shell.store.setPlaces({{clipKeyFor(c.source), {3, 2.5}}}));
        }
        // The record was stored while the store still worked. The case therefore has a place that
        // exists and must not be used.
        if (!c.canSave) shell.makeStoreUnusable();
        shell.tracker.open(c.source);
        EXPECT_EQ(shell.player.commands(), (Log{"open(" + c.source + ")"}));
        shell.player.clear();
        // Buffering is the point where a restore by step and seek would begin. It must not begin
        // one here, and the clip is tracked from its start.
        shell.player.deliver(PlayerPhase::Buffering);
        EXPECT_TRUE(shell.player.commands().empty());
        EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    }
}

TEST(ResumeAtStart, AStartThePlayerRefusesFallsBackToTheStepAndSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    // Fails the first open, the one with the place, and lets the second through. The tracker then
    // starts the clip without a place and must not believe that the player stands at entry index
    // 2, so Buffering begins an ordinary restore.
    shell.player.failNth(Id::Open, 1);
    shell.tracker.open(shell.clipPath());
    EXPECT_EQ(shell.player.commands(),
              (Log{"open(" + shell.clipPath() + "@2,2500)", "open(" + shell.clipPath() + ")"}));
    shell.player.clear();
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(shell.player.commands(), kToEntry3);
    shell.player.entryIndex = 2;
    shell.player.deliver(PlayerPhase::Playing);
    EXPECT_EQ(shell.player.commands(), (Log{"goToEntry(2)", "seek(2500)"}));
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
}

// The whole way on the engine's events in their order: the clip opened at its place plays there
// with no step or seek, the first seek's end while it buffers holds no checkpoint back, and
// the stop records where it was left.
TEST(ResumeAtStart, TheEnginesEventsInTheirOrderResumeAndRecordTheClip) {
    Shell shell;
    std::chrono::steady_clock::time_point now{};
    shell.tracker.setClock([&] { return now; });
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.tracker.open(shell.clipPath());
    shell.player.positionMs = 2500;
    shell.player.playEntry(2);
    EXPECT_EQ(shell.player.commands(), (Log{"open(" + shell.clipPath() + "@2,2500)"}));
    ASSERT_EQ(shell.tracker.state(), ResumeState::Tracking);
    // Moves the clock 1500 ms on, which matches the sample that goes from 2500 to 4000. This is
    // well short of the five seconds between checkpoints, so the stored place must still be the
    // old one.
    now += std::chrono::milliseconds(1500);
    shell.tracker.sample(2, 4000);
    EXPECT_EQ(shell.clipRecord(), kEntry3) << "no checkpoint before its interval";
    shell.player.stopEntry();
    EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
    // The player's own position is still 2500 here, so 4.0 s shows that a stop records the last
    // sample and does not ask the player again.
    EXPECT_EQ(shell.clipRecord(), (Position{3, 4.0}));
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(ResumeAtStart, APlaylistShortenedSinceTheSaveRestoresNothing) {
    // The player has fewer entries than stored, so it refuses the start; the fallback then
    // finds the entry missing and tracks the clip from its beginning.
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    // With two entries, index 2 does not exist. The refusal itself is scripted on the next line,
    // since the scripted player is told when to fail.
    shell.player.entries = 2;
    shell.player.failNth(Id::Open, 1);
    shell.tracker.open(shell.clipPath());
    shell.player.clear();
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
    // The record stays as it was. A start that could not use the place is no reason to delete it.
    EXPECT_EQ(shell.clipRecord(), kEntry3);
}

TEST(ResumeAtStart, AStopBeforeTheClipPlaysDropsThePlaceItWasStartedAt) {
    // The clip was started at entry 3 but stopped at once; another start of the same clip (the
    // panel's play button) restores through the step path, from what is stored then.
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.tracker.open(shell.clipPath());
    // The stop meets StartedAtPlace and saves nothing. It also has to drop that state: were it
    // kept, the next Buffering would change nothing and the clip would play without goToEntry(2).
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);
    shell.player.clear();
    shell.player.deliver(PlayerPhase::Buffering);
    EXPECT_EQ(shell.player.commands(), kToEntry3);
}

TEST(ResumeAtStart, PlayAfterAStopStartsWhereTheStopRecorded) {
    Shell shell;
    shell.tracker.open(shell.clipPath());
    shell.player.deliver(PlayerPhase::Playing);
    ASSERT_EQ(shell.tracker.state(), ResumeState::Tracking);
    shell.tracker.sample(1, 754213);
    shell.player.deliver(PlayerPhase::Stopped);
    ASSERT_EQ(shell.clipRecord(), kSaved);
    shell.player.clear();
    // play() looks up the record that the stop has just written and opens the clip at it: {2,
    // 754.213} becomes @1,754213. With no place to start at, it would send a plain "play".
    shell.tracker.play();
    EXPECT_EQ(shell.player.commands(), Log{"open(" + shell.clipPath() + "@1,754213)"});
}

TEST(ResumeAtStart, OnlyAWaitingTrackerHandsAPlaceToThePlayer) {
    // These are the states other than Waiting. In them play() must not look at the record,
    // although one exists, because handing over {3, 2.5} would move a clip that is already under
    // way or belongs to a closing window.
    for (ResumeState state :
         {ResumeState::LookingUp, ResumeState::StartedAtPlace, ResumeState::GoingToEntry,
          ResumeState::Seeking, ResumeState::Tracking, ResumeState::Closing, ResumeState::Closed}) {
        SCOPED_TRACE(static_cast<int>(state));
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        TrackerProbe::arrange(shell.tracker, state);
        shell.tracker.play();
        EXPECT_EQ(shell.player.commands(), Log{"play"});
    }
}

TEST(ResumeAtStart, TheSampleIsTakenOnlyWhileTheClipIsTracked) {
    Shell shell;
    shell.arrange(ResumeState::GoingToEntry, 2, 2500);
    // During a restore the tracker's place is the one still to be reached. A sample taken now
    // would replace it with wherever the player happens to be, and the seek would then go to the
    // wrong position.
    shell.tracker.sample(0, 1);
    EXPECT_EQ(shell.tracker.entryIndex(), 2);
    EXPECT_EQ(shell.tracker.positionMs(), 2500);
    shell.track(2, 2500);
    shell.tracker.sample(std::nullopt, 7000); // an entry that could not be read stays
    EXPECT_EQ(shell.tracker.entryIndex(), 2);
    EXPECT_EQ(shell.tracker.positionMs(), 7000);
    // The two values are taken independently, so a tick that reads just one of them updates that
    // one and keeps the other.
    shell.tracker.sample(1, std::nullopt);
    EXPECT_EQ(shell.tracker.entryIndex(), 1);
    EXPECT_EQ(shell.tracker.positionMs(), 7000);
}

// The clip key, kept from the open to the save.

TEST(ClipKey, ASaveRecordsTheClipThatWasOpenedWhateverThePlayerReportsLater) {
    Shell shell;
    shell.tracker.open(shell.clipPath());
    shell.player.deliver(PlayerPhase::Playing);
    shell.tracker.sample(1, 754213);
    // The player now reports another source (a stale or changed report): the save still
    // belongs to the clip that was opened, and the player's report is never read.
    shell.player.source = shell.folder.file("Other.ogg");
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    EXPECT_FALSE(shell.recordOf(shell.folder.file("Other")));
}

TEST(ClipKey, OpeningAnotherClipTakesItsKey) {
    Shell shell;
    shell.tracker.open(shell.clipPath());
    const std::string second = shell.folder.file("Second.ogg");
    shell.player.source = second;
    shell.tracker.open(second);
    shell.player.deliver(PlayerPhase::Playing);
    shell.player.positionMs = 5000;
    shell.tracker.sample(0, 5000);
    shell.tracker.save();
    EXPECT_EQ(shell.recordOf(shell.folder.file("Second")), (Position{1, 5.0}));
    // The first clip was opened but not played or sampled before the second took over, so it must
    // have no record.
    EXPECT_FALSE(shell.clipRecord());
}

TEST(ClipKey, AStartWithoutAnOpenKeepsTheOpenClipsKey) {
    // Started without open() (the engine's own play from a stop): the key is the open clip's,
    // whatever the player reports meanwhile.
    Shell shell;
    shell.player.deliver(PlayerPhase::Playing);
    shell.player.source = shell.folder.file("Other.ogg");
    shell.tracker.sample(0, 1000);
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.clipRecord(), (Position{1, 1.0}));
}

// A place is never lost or mixed up.

// Records every write asked of the storage, so that a test sees which calls were made.
class RecordingStorage final : public PositionStorage {
public:
    // One call as the tracker made it. The list keeps the order of the calls, so a test can
    // compare the last one or the complete sequence.
    struct Write {
        std::string kind; // "record", "checkpoint" or "forget"
        std::string key;
        Position place;
        bool operator==(const Write&) const = default;
    };
    bool canSave() const override { return true; }
    // Answers from the map, which the writes below update. A tracker that stops and starts again
    // therefore finds what it recorded itself.
    std::optional<StoredPlace> find(const std::string& key) override {
        const auto it = stored.find(key);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    // record and checkpoint both replace the stored place; the kind in the log is what tells them
    // apart. In these tests stops, forced saves and recordPlace arrive as records, and the
    // five-second and pause writes arrive as checkpoints.
    void record(const std::string& key, const StoredPlace& place) override {
        writes.push_back({"record", key, {place.entryNumber, place.seconds}});
        stored[key] = place;
    }
    void checkpoint(const std::string& key, const StoredPlace& place) override {
        writes.push_back({"checkpoint", key, {place.entryNumber, place.seconds}});
        stored[key] = place;
    }
    // Logged with an empty place, entry number 0 at 0 s, since a removal has none.
    void forget(const std::string& key) override {
        writes.push_back({"forget", key, {}});
        stored.erase(key);
    }
    // Tests fill this directly to give a clip a stored place. That leaves no trace in the writes,
    // so the log still starts empty.
    std::map<std::string, StoredPlace> stored;
    std::vector<Write> writes;
};

std::ostream& operator<<(std::ostream& out, const RecordingStorage::Write& w) {
    return out << w.kind << " " << w.key << " " << w.place;
}

// A tracker over the recording storage, with a clock that the test moves on.
struct Timed {
    // The order of the members matters. The tracker is declared after the player, the messages and
    // the storage it works with, so it is destroyed before them, and the object that shows its
    // problems goes before the tracker.
    FakePlayer player;
    MessageRecorder messages;
    RecordingStorage storage;
    // The time moves only through after(), so limits such as 4999 ms against 5000 ms can be tested
    // to the millisecond without waiting.
    std::chrono::steady_clock::time_point now{};
    PositionTracker tracker{player};
    ProblemsShown problems{player, tracker, messages};
    const std::string path = "/m/Talk.ogg";
    const std::string key = "/m/Talk";

    Timed() {
        tracker.setStorage(storage);
        // The clock function holds a pointer to this object, so a Timed must stay where it was
        // made and not be copied or moved.
        tracker.setClock([this] { return now; });
        tracker.attach(PositionTracker::Listener::Restore);
        tracker.attach(PositionTracker::Listener::Save);
        player.source = path;
        TrackerProbe::takeAsOpen(tracker, path);
        player.entries = 3;
    }
    // Opens the clip with nothing stored: it is tracked from its start.
    void playFromStart() {
        // Tests that store a place first do not use this, since open() would then hand that place
        // to the player.
        tracker.open(path);
        player.deliver(PlayerPhase::Playing);
    }
    void after(int ms) { now += std::chrono::milliseconds(ms); }
    // Leaves out the records, so a test can count the writes made while a clip plays or pauses
    // without the one from its stop.
    std::vector<RecordingStorage::Write> checkpoints() const {
        std::vector<RecordingStorage::Write> out;
        for (const auto& w : storage.writes)
            if (w.kind == "checkpoint") out.push_back(w);
        return out;
    }
};

// An entry counts as finished when at most two seconds of it are left. At 28000 of 30000 ms
// exactly 2000 remain and the next entry is stored; at 27999 there are 2001 and the place stays
// {2, 27.999}. After the last entry the place wraps to {1, 0}, so the clip begins anew and does
// not open at its end.
TEST(NeverLoseAPlace, AnEntryStoppedNearItsEndIsRecordedAsTheStartOfTheNext) {
    struct Case {
        const char* name;
        std::int16_t entries;
        std::int16_t entryIndex;
        std::int32_t positionMs;
        std::optional<std::int32_t> durationMs;
        bool countUnknown;
        Position recorded;
    } cases[] = {
        {"played to the end of the first entry: the second", 3, 0, 29900, 30000, false, {2, 0}},
        {"stopped 2 s before the end: the next entry", 3, 1, 28000, 30000, false, {3, 0}},
        {"stopped just over 2 s before the end: where it was",
         3,
         1,
         27999,
         30000,
         false,
         {2, 27.999}},
        {"the last entry finished: the first", 3, 2, 29500, 30000, false, {1, 0}},
        {"a clip of one entry finished: its start", 1, 0, 29500, 30000, false, {1, 0}},
        {"an unknown length: where it was", 3, 0, 29500, std::nullopt, false, {1, 29.5}},
        {"an entry count not known: the first", 3, 0, 29500, 30000, true, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        t.player.entries = c.entries;
        t.playFromStart();
        t.tracker.sample(c.entryIndex, c.positionMs, c.durationMs);
        // Set after the sample, so the count is unknown at the moment the next entry has to be
        // chosen. Without a count no entry can be known to follow, and the first one is taken.
        if (c.countUnknown) t.player.entries = 0;
        t.player.deliver(PlayerPhase::Stopped);
        ASSERT_FALSE(t.storage.writes.empty());
        EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, c.recorded}));
    }
}

// The engine's estimate of a length can be wrong (a truncated file, a VBR mp3 without its
// header): an entry whose file ended was played to its end wherever the estimate put it, and
// only that entry.
TEST(NeverLoseAPlace, AnEntryWhoseFileEndedIsRecordedAsTheStartOfTheNext) {
    struct Case {
        const char* name;
        EndReason reason;
        int endedEntry;
        Position recorded;
    } cases[] = {
        {"its file ended early: the next entry", EndReason::EndOfFile, 1, {3, 0}},
        {"stopped by the user: where it was", EndReason::Stopped, 1, {2, 12.0}},
        {"an error: where it was", EndReason::Error, 1, {2, 12.0}},
        {"another entry's end: where it was", EndReason::EndOfFile, 0, {2, 12.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        t.player.entries = 3;
        t.playFromStart();
        // At 12000 of an estimated 60000 ms the entry is far from its end. The rule of the last
        // two seconds cannot apply, so {3, 0} can come only from the report that the file ended.
        t.tracker.sample(1, 12000, 60000); // the engine estimates a minute
        // The end is reported for the entry the player is on. The last case names index 0 while
        // index 1 was sampled, and an end that belongs to another entry must not count.
        t.player.entryIndex = c.endedEntry;
        t.player.stopEntry(c.reason);
        ASSERT_FALSE(t.storage.writes.empty());
        EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, c.recorded}));
    }
    // Ended early, then the next entry plays: its own place is recorded, not its end.
    Timed t;
    t.player.entries = 3;
    t.playFromStart();
    t.tracker.sample(0, 12000, 60000);
    t.player.entryIndex = 0;
    // Marks index 0 as played to its end. That mark must not outlive the entry: if it also applied
    // to index 1, the stop below would store {3, 0} instead of {2, 3.0}.
    t.player.stopEntry(EndReason::EndOfFile);
    t.tracker.play();
    t.player.playEntry(1);
    t.tracker.sample(1, 3000, 60000);
    t.player.stopEntry();
    EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, {2, 3.0}}));
}

// Paused at the very start of the next entry, the one before played to its end (the sleep
// timer's end of an entry): the start of that entry is recorded, not of the one after it.
TEST(NeverLoseAPlace, APauseAtTheStartOfTheNextEntryRecordsThatEntry) {
    Timed t;
    t.playFromStart();
    // 200 ms are left here, so index 0 counts as finished by its length as well as by the end
    // reported next. The pause then finds the player on index 1, and the step to the next entry
    // must not be made a second time, which would give {3, 0}.
    t.tracker.sample(0, 59800, 60000);
    t.player.entryIndex = 0;
    t.player.endEntry(EndReason::EndOfFile);
    t.player.entryIndex = 1;
    // A position before the start is stored as 0 s, as the expected checkpoint shows.
    t.player.positionMs = -361; // as the engine reads the start of an entry opened paused
    t.player.durationMs = 60000;
    t.player.deliver(PlayerPhase::Paused);
    ASSERT_FALSE(t.checkpoints().empty());
    EXPECT_EQ(t.checkpoints().back(), (RecordingStorage::Write{"checkpoint", t.key, {2, 0}}));
}

TEST(NeverLoseAPlace, TheLengthOfAnEntryOutlivesATickThatReadsNothing) {
    // The tick after the end of the clip reads nothing; the entry's length stays known.
    Timed t;
    t.playFromStart();
    t.tracker.sample(0, 29700, 30000);
    // An empty sample must not clear anything. Index 0, 29700 ms and the length of 30000 ms all
    // stay, so 300 ms remain and the stop stores the next entry.
    t.tracker.sample(std::nullopt, std::nullopt, std::nullopt);
    t.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, {2, 0}}));
    // Another entry's length is not taken for this one's.
    Timed u;
    u.playFromStart();
    u.tracker.sample(0, 1000, 30000);
    // Index 1 arrives without a length. Using the 30000 ms of index 0 would make it look finished
    // and store {3, 0}; its own place, 29.7 s, is kept instead.
    u.tracker.sample(1, 29700, std::nullopt);
    u.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(u.storage.writes.back(), (RecordingStorage::Write{"record", u.key, {2, 29.7}}));
}

TEST(NeverLoseAPlace, ARestoreThatNeverReachesItsEntryEndsAfterTenSeconds) {
    Timed t;
    t.storage.stored[t.key] = {3, 2.5};
    t.player.failNth(Id::Open, 1); // the step path; the player never gets to entry 3
    t.tracker.open(t.path);
    t.player.deliver(PlayerPhase::Buffering);
    ASSERT_EQ(t.tracker.state(), ResumeState::GoingToEntry);
    t.player.entryIndex = 0;
    t.player.positionMs = 9000;
    // Stops one millisecond short of the limit, where the restore must still be waiting. The next
    // millisecond ends it.
    t.after(9999);
    t.tracker.tick();
    EXPECT_EQ(t.tracker.state(), ResumeState::GoingToEntry);
    t.after(1);
    // tick() reads the entry and position from the player, unlike sample(), which is given them.
    // When the restore gives up, tracking goes on from what it read, index 0 at 9000 ms, and the
    // stored {3, 2.5} is replaced at the stop.
    t.tracker.tick();
    EXPECT_EQ(t.tracker.state(), ResumeState::Tracking);
    EXPECT_EQ(t.tracker.entryIndex(), 0);
    EXPECT_EQ(t.tracker.positionMs(), 9000);
    t.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, {1, 9.0}}));
}

TEST(NeverLoseAPlace, APlayingClipIsMadeDurableEveryFiveSeconds) {
    Timed t;
    t.playFromStart();
    // The interval runs from the start of playing: the clock stands at 4999 ms after the second
    // sample and at 5000 after the third, which writes. It then runs from that write, so 9999 ms
    // writes nothing and 10000 does.
    t.after(1000);
    t.tracker.sample(0, 1000);
    t.after(3999);
    t.tracker.sample(0, 4999);
    EXPECT_TRUE(t.checkpoints().empty());
    t.after(1);
    t.tracker.sample(0, 5000);
    EXPECT_EQ(t.checkpoints(),
              (std::vector<RecordingStorage::Write>{{"checkpoint", t.key, {1, 5.0}}}));
    t.after(4999);
    t.tracker.sample(0, 9999);
    EXPECT_EQ(t.checkpoints().size(), 1u);
    t.after(1);
    t.tracker.sample(0, 10000);
    EXPECT_EQ(t.checkpoints().size(), 2u);
    // A place that does not move (a long pause) is not written again.
    t.after(6000);
    t.tracker.sample(0, 10000);
    EXPECT_EQ(t.checkpoints().size(), 2u);
}

TEST(NeverLoseAPlace, APauseIsMadeDurableAtOnceWhereItPaused) {
    Timed t;
    t.playFromStart();
    t.after(700);
    t.tracker.sample(0, 700);
    // The pause asks the player for its position and does not use the last sample, so 1.234 s is
    // stored and not 0.7. It also does not wait for the five seconds.
    t.player.positionMs = 1234; // played on since the last tick
    t.player.deliver(PlayerPhase::Paused);
    EXPECT_EQ(t.checkpoints(),
              (std::vector<RecordingStorage::Write>{{"checkpoint", t.key, {1, 1.234}}}));
    t.player.deliver(PlayerPhase::Playing);
    t.player.deliver(PlayerPhase::Paused); // paused again at the same place: nothing new
    EXPECT_EQ(t.checkpoints().size(), 1u);
}

TEST(NeverLoseAPlace, ABurstOfSeeksIsWrittenOnceWhenItSettles) {
    Timed t;
    t.playFromStart();
    t.after(6000); // a checkpoint would be due
    // The seeks fall at 6000, 6300 and 6600 ms on the test's clock. Each one starts the waiting
    // time again, so although the five seconds are over, no sample inside the loop may write.
    for (int ms : {20000, 40000, 60000}) {
        t.player.deliver(PlayerPhase::Seeking);
        t.player.deliver(PlayerPhase::Playing);
        t.after(300);
        t.tracker.sample(0, ms);
    }
    EXPECT_TRUE(t.checkpoints().empty());
    t.after(600); // 900 ms since the last seek
    t.tracker.sample(0, 60400);
    EXPECT_TRUE(t.checkpoints().empty());
    // Exactly 1000 ms after the last seek the place counts as settled. The sample taken then, 60.5
    // s, is the one that is written, and not any of the places passed on the way.
    t.after(100);
    t.tracker.sample(0, 60500);
    EXPECT_EQ(t.checkpoints(),
              (std::vector<RecordingStorage::Write>{{"checkpoint", t.key, {1, 60.5}}}));
    // The overdue checkpoint has been made, so the interval starts anew and a sample 333 ms later
    // writes nothing more.
    t.after(333);
    t.tracker.sample(0, 60833);
    EXPECT_EQ(t.checkpoints().size(), 1u);
}

// A seek that the engine finished before it reported any phase of it still counts: its end
// holds the checkpoint back until the burst settles. The end of an entry's first seek, while it
// buffers, is no seek.
TEST(NeverLoseAPlace, ASeekSeenOnlyByItsEndSettlesLikeAnyOther) {
    for (const PlayerPhase phaseAtTheEnd : {PlayerPhase::Playing, PlayerPhase::Buffering}) {
        SCOPED_TRACE(phaseLook(phaseAtTheEnd).word);
        Timed t;
        t.playFromStart();
        // The phase at the moment the seek ends decides how it is taken, so it is set before
        // finishSeek() and put to Playing afterwards.
        t.player.phase = phaseAtTheEnd;
        t.after(4500);
        t.player.finishSeek();
        t.player.phase = PlayerPhase::Playing;
        // The clock is now at 5100 ms, past the interval, but just 600 ms after the end of the
        // seek. In the Buffering case that end does not count and the checkpoint is made at once.
        // In the Playing case it has to wait until 1000 ms have gone by.
        t.after(600); // a checkpoint is due by the interval
        t.tracker.sample(0, 30000);
        if (phaseAtTheEnd == PlayerPhase::Buffering) {
            EXPECT_EQ(t.checkpoints().size(), 1u);
            continue;
        }
        EXPECT_TRUE(t.checkpoints().empty());
        t.after(400); // settled
        t.tracker.sample(0, 30400);
        EXPECT_EQ(t.checkpoints(),
                  (std::vector<RecordingStorage::Write>{{"checkpoint", t.key, {1, 30.4}}}));
    }
}

TEST(NeverLoseAPlace, NothingIsCheckpointedForAStreamOrAClipNotYetPlaying) {
    Timed t;
    t.player.source = "http://127.0.0.1:9/live";
    t.tracker.open(t.player.source);
    t.player.deliver(PlayerPhase::Playing);
    // Long enough for a checkpoint to be due, and the pause would write one as well. With a stream
    // there is no key to store a place under, so neither may reach the storage.
    t.after(6000);
    t.tracker.sample(0, 6000);
    t.player.deliver(PlayerPhase::Paused);
    EXPECT_TRUE(t.storage.writes.empty());
}

// The seek's failure is shown once the restore's step is over: a stop while it is up meets a
// tracked clip, which keeps the stored place it was to reach.
TEST(NeverLoseAPlace, AStopDuringTheSeekFailureMessageKeepsTheStoredPlace) {
    Timed t;
    t.storage.stored[t.key] = {1, 2.0};
    // Refusing the start with a place forces the restore by step and seek, where number 1 leads to
    // an immediate seek that then fails.
    t.player.failNth(Id::Open, 1);
    t.player.fail(Id::Seek);
    std::vector<ResumeState> seen;
    t.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(t.tracker.state());
        t.player.deliver(PlayerPhase::Stopped);
    };
    t.tracker.open(t.path);
    t.player.deliver(PlayerPhase::Buffering);
    ASSERT_EQ(t.messages.shown.size(), 1u);
    EXPECT_EQ(seen, std::vector<ResumeState>{ResumeState::Tracking});
    EXPECT_EQ(t.tracker.state(), ResumeState::Waiting);
    // The failed seek leaves the loaded place in the tracker, index 0 at 2000 ms, so the nested
    // stop writes the same {1, 2.0} again. A tracker that had gone back to 0 would overwrite the
    // stored place with the start of the clip.
    EXPECT_EQ(t.storage.writes,
              (std::vector<RecordingStorage::Write>{{"record", t.key, {1, 2.0}}}));
}

TEST(NeverLoseAPlace, ASaveWhileTheNextClipIsStillContactingRecordsNothingForIt) {
    Timed t;
    t.playFromStart();
    t.tracker.sample(1, 754213);
    t.player.deliver(PlayerPhase::Stopped); // the first clip's place
    ASSERT_EQ(t.storage.writes.size(), 1u);
    const std::string next = "/m/Next.ogg";
    t.player.source = next;
    // Opening takes the new clip's key and lets go of the old clip's place. If index 1 at 754213
    // ms stayed, the save below would file it under Next, a clip that has not been played.
    t.tracker.open(next);
    // Another clip is chosen before this one has started: its save has no place of its own.
    t.tracker.save();
    EXPECT_EQ(t.storage.writes.size(), 1u);
    EXPECT_FALSE(t.storage.find("/m/Next"));
    EXPECT_EQ(t.tracker.state(), ResumeState::Waiting);
}

TEST(NeverLoseAPlace, RecordingThePlaceWhilePlayingGoesOnTracking) {
    Timed t;
    // In Waiting there is no tracked place, so the call must write nothing.
    t.tracker.recordPlace(); // nothing tracked yet
    EXPECT_TRUE(t.storage.writes.empty());
    t.playFromStart();
    t.tracker.sample(0, 3000);
    // Recorded where the player is now, past the last sample.
    t.player.positionMs = 4000;
    // Unlike save(), which goes back to Waiting, this leaves the clip tracked, so later samples
    // are still taken and the stop can record 5.0 s. It reads the player first: 4000 ms is stored
    // and not the sampled 3000.
    t.tracker.recordPlace();
    EXPECT_EQ(t.storage.writes,
              (std::vector<RecordingStorage::Write>{{"record", t.key, {1, 4.0}}}));
    EXPECT_EQ(t.tracker.state(), ResumeState::Tracking);
    t.tracker.sample(0, 5000);
    t.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, {1, 5.0}}));
}

// Play > Restart From the Beginning: entry 1 at 0 s, whatever is stored, from every state.
TEST(RestartFromBeginning, GoesToTheFirstEntrysStartFromEveryState) {
    // What is sent depends on where the player is. A waiting clip is opened at 0,0. One under way
    // on a later entry gets goToEntry(0), and one already on the first entry gets seek(0). If the
    // start at a place is refused, a plain start is made and the seek to 0 follows when Playing
    // arrives.
    const struct {
        const char* name;
        ResumeState state;
        std::int16_t entryIndex; // where the player is
        bool startAtFails;
        std::vector<std::string> commands;
    } rows[] = {
        {"a stopped clip starts there, not at its place",
         ResumeState::Waiting,
         0,
         false,
         {"open(P@0,0)"}},
        {"a player that cannot start at a place starts and is sought to 0",
         ResumeState::Waiting,
         0,
         true,
         {"open(P@0,0)", "play", "seek(0)"}},
        {"a clip on a later entry goes to the first",
         ResumeState::Tracking,
         2,
         false,
         {"goToEntry(0)"}},
        {"a clip on the first entry goes to its start",
         ResumeState::Tracking,
         0,
         false,
         {"seek(0)"}},
        {"a restore under way ends there", ResumeState::GoingToEntry, 1, false, {"goToEntry(0)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 7.25}}}));
        // The tracker begins at the stored place, index 2 at 7250 ms, so the zeros expected later
        // show that this place was given up.
        shell.arrange(row.state, 2, 7250);
        shell.player.entryIndex = row.entryIndex;
        shell.player.positionMs = 4000;
        if (row.startAtFails) shell.player.failNth(Id::Open, 1);
        shell.tracker.restartFromBeginning();
        // The player then plays the first entry from its start.
        shell.player.entryIndex = 0;
        shell.player.positionMs = 0;
        shell.player.deliver(PlayerPhase::Playing);
        EXPECT_EQ(shell.player.commands(), WithClip(row.commands, shell.clipPath()));
        EXPECT_EQ(shell.tracker.state(), ResumeState::Tracking);
        EXPECT_EQ(shell.tracker.entryIndex(), 0);
        EXPECT_EQ(shell.tracker.positionMs(), 0);
        EXPECT_TRUE(shell.messages.shown.empty());
        // The stop records the new place: the stored one is gone.
        shell.tracker.sample(0, 1500);
        shell.player.deliver(PlayerPhase::Stopped);
        EXPECT_EQ(shell.clipRecord(), (Position{1, 1.5}));
    }
}

// Play > Forget This Place, on the real store file.
TEST(ForgetThisPlace, TheRecordGoesAndThisRunOfTheClipIsNotRecorded) {
    Shell shell;
    // A second clip whose record must still be there after the other one is removed.
    ASSERT_TRUE(shell.store.setPlaces({{shell.folder.file("Other"), {1, 3.0}}}));
    shell.tracker.open(shell.clipPath());
    shell.player.deliver(PlayerPhase::Playing);
    shell.tracker.sample(1, 42000);
    // The pause writes to disk, so forgetting has something to remove from the journal as well as
    // from the array. The check below makes sure of that, since otherwise the later search would
    // find nothing for the wrong reason.
    shell.player.deliver(PlayerPhase::Paused); // a checkpoint
    ASSERT_TRUE(shell.clipRecord());
    const auto before = ReadStoreFile(shell.storeFile()); // the checkpoint, in the journal
    ASSERT_TRUE(std::any_of(before.begin(), before.end(),
                            [&](const auto& r) { return r.first == shell.clipKey(); }));

    shell.tracker.forget();
    EXPECT_FALSE(shell.clipRecord());
    // Gone from the disk at once, the other clip kept.
    const auto onDisk = ReadStoreFile(shell.storeFile());
    EXPECT_TRUE(std::none_of(onDisk.begin(), onDisk.end(),
                             [&](const auto& r) { return r.first == shell.clipKey(); }));
    EXPECT_EQ(shell.recordOf(shell.folder.file("Other")), (Position{1, 3.0}));

    // It plays on: neither a pause, a seek's settling nor the stop records it.
    shell.player.deliver(PlayerPhase::Playing);
    shell.tracker.sample(1, 50000);
    shell.player.deliver(PlayerPhase::Paused);
    shell.tracker.recordPlace();
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_FALSE(shell.clipRecord());
    EXPECT_EQ(shell.tracker.state(), ResumeState::Waiting);

    // The next run starts at the beginning and is recorded as usual.
    shell.player.clear();
    // With no record left, play() sends a plain "play" and no place. A new start also lifts the
    // mark, and the stop that follows stores {1, 2.0}.
    shell.tracker.play();
    EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"play"});
    shell.player.entryIndex = 0;
    shell.player.deliver(PlayerPhase::Playing);
    shell.tracker.sample(0, 2000);
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.clipRecord(), (Position{1, 2.0}));
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(Close, RecordsTheTrackedPlaceOnlyOfAClipPlayingPausedOrSeeking) {
    // The clip has an older record, {1, 2.0}, while the tracker is at index 1 and 9000 ms. The
    // phase given to close() decides between them: Playing, Paused and Seeking store {2, 9.0}, and
    // the others keep the old record.
    const struct {
        PlayerPhase phase;
        bool recorded;
    } rows[] = {
        {PlayerPhase::Playing, true},     {PlayerPhase::Paused, true},
        {PlayerPhase::Seeking, true},     {PlayerPhase::Buffering, false},
        {PlayerPhase::Contacting, false}, {PlayerPhase::Stopped, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(phaseLook(row.phase).word);
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
        shell.arrange(ResumeState::Tracking, 1, 9000);
        shell.tracker.close(row.phase);
        EXPECT_EQ(shell.clipRecord(), (row.recorded ? Position{2, 9.0} : Position{1, 2.0}));
        // Closing ends the same way for each phase, whether a place was stored or not: the state
        // is Closed and both listeners are detached, so a late event from the player finds no one.
        EXPECT_EQ(shell.tracker.state(), ResumeState::Closed);
        EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Save));
        EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Restore));
    }
}

TEST(ForgetThisPlace, OpeningAnotherClipOrClosingRecordsNothingOfTheForgottenRun) {
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "opening another clip");
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {2, 9.0}}}));
        shell.arrange(ResumeState::Tracking, 1, 9000);
        // The tracker still holds index 1 at 9000 ms after this, so both branches would write the
        // record back if they did not heed that the run was forgotten.
        shell.tracker.forget();
        if (closing) {
            shell.tracker.close(PlayerPhase::Playing);
        } else {
            shell.tracker.save(); // as File > Open does before the next clip
            shell.player.source = shell.folder.file("Next.ogg");
            // The mark belongs to the forgotten run and not to the tracker. Opening the next clip
            // lifts it, and that clip is stored at its stop as usual.
            shell.tracker.open(shell.folder.file("Next.ogg"));
            shell.player.deliver(PlayerPhase::Playing);
            shell.tracker.sample(0, 3000);
            shell.player.deliver(PlayerPhase::Stopped);
            EXPECT_EQ(shell.recordOf(shell.folder.file("Next")), (Position{1, 3.0}));
        }
        EXPECT_FALSE(shell.clipRecord());
    }
}

TEST(ForgetThisPlace, AStoppedClipIsForgottenAndItsNextRunRecorded) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {2, 9.0}}}));
    // No run is under way here, so the call has just the stored record to remove. It must not keep
    // the next run from being stored.
    shell.tracker.forget(); // Waiting: the clip is open, stopped
    EXPECT_FALSE(shell.clipRecord());
    shell.tracker.play();
    shell.player.deliver(PlayerPhase::Playing);
    shell.tracker.sample(0, 1000);
    shell.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(shell.clipRecord(), (Position{1, 1.0}));
}

TEST(ForgetThisPlace, AnotherCopysJournalOrLaterSaveDoesNotBringItBack) {
    Shell shell;
    MessageRecorder otherMessages;
    // Works on the same folder through the same file layer, but has an array of its own. What one
    // copy records reaches the other only by way of the files.
    PositionStore other(shell.files, otherMessages); // another copy on the same store
    other.openFolder(shell.folder.path());
    other.load();
    other.record(shell.clipKey(), {2, 9.0}); // in the journal, not in this copy's array
    shell.tracker.open(shell.clipPath());

    // The record is on disk but was not seeded in this copy's array. Removing it from memory alone
    // would leave it in the journal, so the files are read back straight away.
    shell.tracker.forget();
    auto onDisk = ReadStoreFile(shell.storeFile());
    EXPECT_TRUE(std::none_of(onDisk.begin(), onDisk.end(),
                             [&](const auto& r) { return r.first == shell.clipKey(); }));
    // The other copy still has it in its array; its next record of another clip and its save
    // merge with the file as it now stands.
    other.record(shell.folder.file("Else"), {1, 1.0});
    other.save();
    onDisk = ReadStoreFile(shell.storeFile());
    EXPECT_TRUE(std::none_of(onDisk.begin(), onDisk.end(),
                             [&](const auto& r) { return r.first == shell.clipKey(); }));
    EXPECT_FALSE(other.find(shell.clipKey()));
    EXPECT_TRUE(otherMessages.shown.empty());
}

TEST(ForgetThisPlace, ASideFileIsRemoved) {
    Shell shell;
    // Built without an application-data folder, so this tracker keeps places in side files.
    // Forgetting then means deleting the file and not removing a record from the store.
    TrackerRig<> sides(false);
    sides.player.source = sides.folder.file("Talk.ogg");
    const std::string sideFile = sides.folder.file("Talk.tundrexPosition");
    WriteWholeFile(sideFile, "2,9.5");
    sides.tracker.open(sides.folder.file("Talk.ogg"));
    sides.tracker.forget();
    // Reading gives an empty string for a missing file, but an emptied file would read the same.
    // The next line tells the two apart.
    EXPECT_EQ(ReadWholeFile(sideFile), "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(sideFile)));
    sides.tracker.forget(); // nothing left to remove
    EXPECT_TRUE(sides.messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
