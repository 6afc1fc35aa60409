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

constexpr auto kForcedSave =
    static_cast<PlayState>(-1); // the action of a row: a forced save, not an event

enum class Source { Clip, Stream, Keyless };

struct Position {
    std::int16_t entryNum;
    double posSec;
    bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "{" << p.entryNum << ", " << p.posSec << "}";
}

// The store file and its journal as they lie on disk, decoded independently of the store's own
// reader.
std::vector<std::pair<std::string, Position>> ReadStoreFile(const std::string& path) {
    std::vector<std::pair<std::string, Position>> records;
    for (const StoreRecord& record : ParseStoreAndJournal(path))
        records.push_back({record.key, {record.entryNum, record.posSec}});
    return records;
}

struct Shell : TrackerRig<> {
    std::string clipPath() const { return folder.file("Music/Talk.mp3"); }
    std::string clipKey() const { return folder.file("Music/Talk"); }
    std::string storeFile() const { return store.storeFilePath(); }

    Shell() {
        takeAsOpen(clipPath());
        player.entries = 3;
    }

    std::optional<Position> recordOf(const std::string& key) const {
        const std::optional<int> at = findClip(store.records(), key);
        if (!at) return std::nullopt;
        return Position{store.records().at(*at).entryNum, store.records().at(*at).posSec};
    }
    std::optional<Position> clipRecord() const { return recordOf(clipKey()); }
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

std::string TitleOf(const std::string& text) {
    return text == kNoLoad ? "Error Loading Position" : "Error Saving Position";
}

// One step of the state machine: a state before, an event (or a forced save) under a
// condition, and what follows.
struct Row {
    const char* name;
    // Before.
    ShellState ssBefore;
    RestoreStep plBefore;
    std::vector<PlayState> actions; // each one is a case of its own
    // Condition.
    bool canSave = true;
    Source source = Source::Clip;
    std::optional<Position> record = std::nullopt; // the clip's record before
    bool fullArray = false;                        // 32,766 records of other clips
    std::int16_t entryNumBefore = 1;               // as the timer sampled (or a restore loaded)
    std::int32_t positionBefore = 754213;
    std::int16_t entryIndex = 0;
    bool entryIndexFails = false;
    std::int16_t entryCount = 3;
    bool entryCountFails = false;
    bool seekFails = false;
    bool stepFails = false;
    // After.
    std::vector<std::string> commands = {};
    ShellState ssAfter = ShellState::Waiting;
    RestoreStep plAfter = RestoreStep::None;
    std::optional<std::int16_t> entryNumAfter = std::nullopt; // unchanged when not given
    std::optional<std::int32_t> positionAfter = std::nullopt;
    std::optional<Position> recordAfter = std::nullopt; // the clip's record after
    bool storeWritten = false;
    std::vector<std::string> messages = {};
};

const Position kEntry3{3, 2.5};
const Position kEntry1{1, 754.2};
const Position kSaved{2, 754.213}; // entry index 1 at 754.213 s, as sampled
const std::vector<std::string> kToEntry3 = {"GoToEntry(2)"};
const std::vector<PlayState> kStarts = {PlayState::Buffering, PlayState::Playing};
const std::vector<PlayState> kNeutral = {PlayState::Contacting, PlayState::Paused,
                                         PlayState::Seeking};

const Row kRows[] = {
    // A clip starts while the shell waits.
    {.name = "a clip without a record is tracked with no step and no seek",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0},
    {.name = "a stream is tracked and nothing is loaded",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .source = Source::Stream,
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0},
    {.name = "a source no key can be made of: tracked, nothing loaded",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .source = Source::Keyless,
     .record = kEntry1,
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0,
     .recordAfter = kEntry1},
    {.name = "with saving impossible nothing is loaded and the clip is tracked",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .canSave = false,
     .record = kEntry1,
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0,
     .recordAfter = kEntry1},
    {.name = "a record of entry 1 seeks at once",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry1,
     .commands = {"SeekToMs(754200)"},
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 754200,
     .recordAfter = kEntry1},
    {.name = "a record of entry 3 goes to that entry and waits for it",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry3,
     .commands = kToEntry3,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Pending,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "a failing step is ignored: the restore waits",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry3,
     .stepFails = true,
     .commands = kToEntry3,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Pending,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "a failed immediate seek is reported and the clip is tracked",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry1,
     .seekFails = true,
     .commands = {"SeekToMs(754200)"},
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 754200,
     .recordAfter = kEntry1,
     .messages = {kNoLoad}},
    {.name = "entry number 0 stands for the first entry: seek at once",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = Position{0, 1.5},
     .commands = {"SeekToMs(1500)"},
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 1500,
     .recordAfter = Position{0, 1.5}},
    {.name = "the most negative entry number stands for the first entry",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = Position{-32768, 1.5},
     .commands = {"SeekToMs(1500)"},
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 1500,
     .recordAfter = Position{-32768, 1.5}},
    {.name = "a stored entry beyond a shortened playlist restores nothing",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry3,
     .entryCount = 2,
     .ssAfter = ShellState::Tracking,
     .entryNumAfter = 0,
     .positionAfter = 0,
     .recordAfter = kEntry3},
    {.name = "an entry count that cannot be read: the step is made as stored",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry3,
     .entryCountFails = true,
     .commands = kToEntry3,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Pending,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "the last entry of the playlist is restored",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = Position{3, 0},
     .entryCount = 3,
     .commands = kToEntry3,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Pending,
     .entryNumAfter = 2,
     .positionAfter = 0,
     .recordAfter = Position{3, 0}},

    // A restore waits for the stored entry (entry index 2 at 2.5 s loaded).
    {.name = "playing on the stored entry seeks and the clip is tracked",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .commands = {"SeekToMs(2500)"},
     .ssAfter = ShellState::Tracking,
     .recordAfter = kEntry3},
    {.name = "playing on another entry ends the restore: tracked from there",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 1,
     .ssAfter = ShellState::Tracking,
     .plAfter = RestoreStep::None,
     .entryNumAfter = 1,
     .positionAfter = 0,
     .recordAfter = kEntry3},
    {.name = "an entry index that cannot be read seeks at once",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndexFails = true,
     .commands = {"SeekToMs(2500)"},
     .ssAfter = ShellState::Tracking,
     .recordAfter = kEntry3},
    {.name = "a failed seek on the stored entry is reported and the clip is tracked",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .seekFails = true,
     .commands = {"SeekToMs(2500)"},
     .ssAfter = ShellState::Tracking,
     .recordAfter = kEntry3,
     .messages = {kNoLoad}},
    {.name = "playing while the seek is being made starts no second seek",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Applying,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Applying,
     .recordAfter = kEntry3},
    {.name = "buffering during a pending restore changes nothing",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {PlayState::Buffering},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Pending,
     .recordAfter = kEntry3},
    {.name = "buffering while the seek is being made changes nothing",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Applying,
     .actions = {PlayState::Buffering},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Applying,
     .recordAfter = kEntry3},
    {.name = "a stop while the restore waits saves nothing and waits again",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kEntry3},
    {.name = "a stop while the seek is being made saves nothing and waits again",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Applying,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kEntry3},

    // A tracked clip stops.
    {.name = "a stop while tracking records a new clip and writes the store file",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .ssAfter = ShellState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a stop while tracking overwrites the clip's record and writes the store file",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a stop while tracking with saving impossible changes nothing",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .canSave = false,
     .record = kEntry3,
     .ssAfter = ShellState::Tracking,
     .recordAfter = kEntry3},
    {.name = "a stop of a stream is reported and nothing is stored",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .source = Source::Stream,
     .ssAfter = ShellState::Waiting,
     .messages = {kNoName}},
    {.name = "a stop of a source no key can be made of is reported and nothing is stored",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .source = Source::Keyless,
     .record = kEntry3,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kEntry3,
     .messages = {kNoName}},
    {.name = "a new clip when the array is full is reported; the array stays as it was",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .fullArray = true,
     .ssAfter = ShellState::Waiting,
     .messages = {kNoResize}},
    {.name = "entry index 32767 has no stored form: the clip keeps its record",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .entryNumBefore = 32767,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kEntry3},
    {.name = "entry index 32766 is the last that is stored",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .entryNumBefore = 32766,
     .positionBefore = 1000,
     .ssAfter = ShellState::Waiting,
     .recordAfter = Position{32767, 1.0},
     .storeWritten = true},

    // Events that change nothing.
    {.name = "a stop while waiting changes nothing",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kEntry3},
    {.name = "a stop while closing changes nothing",
     .ssBefore = ShellState::Closing,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ShellState::Closing,
     .recordAfter = kEntry3},
    {.name = "a stop when closed changes nothing",
     .ssBefore = ShellState::Closed,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ShellState::Closed,
     .recordAfter = kEntry3},
    {.name = "a start while tracking restores nothing",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry1,
     .ssAfter = ShellState::Tracking,
     .recordAfter = kEntry1},
    {.name = "a start while closing restores nothing",
     .ssBefore = ShellState::Closing,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry1,
     .ssAfter = ShellState::Closing,
     .recordAfter = kEntry1},
    {.name = "a start when closed restores nothing",
     .ssBefore = ShellState::Closed,
     .plBefore = RestoreStep::None,
     .actions = kStarts,
     .record = kEntry1,
     .ssAfter = ShellState::Closed,
     .recordAfter = kEntry1},
    {.name = "contacting, paused and seeking leave a waiting shell alone",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = kNeutral,
     .record = kEntry1,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kEntry1},
    {.name = "contacting, paused and seeking leave a pending restore alone",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = kNeutral,
     .record = kEntry3,
     .entryNumBefore = 2,
     .entryIndex = 2,
     .ssAfter = ShellState::Restoring,
     .plAfter = RestoreStep::Pending,
     .recordAfter = kEntry3},
    {.name = "contacting and seeking leave a tracked clip alone",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {PlayState::Contacting, PlayState::Seeking},
     .record = kEntry3,
     .ssAfter = ShellState::Tracking,
     .recordAfter = kEntry3},
    {.name = "contacting, paused and seeking leave a closing shell alone",
     .ssBefore = ShellState::Closing,
     .plBefore = RestoreStep::None,
     .actions = kNeutral,
     .ssAfter = ShellState::Closing},
    {.name = "contacting, paused and seeking leave a closed shell alone",
     .ssBefore = ShellState::Closed,
     .plBefore = RestoreStep::None,
     .actions = kNeutral,
     .ssAfter = ShellState::Closed},

    // Forced saves, from any state.
    {.name = "a forced save while waiting records the clip",
     .ssBefore = ShellState::Waiting,
     .plBefore = RestoreStep::None,
     .actions = {kForcedSave},
     .record = kEntry3,
     .ssAfter = ShellState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save during a pending restore records and keeps the load state",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {kForcedSave},
     .ssAfter = ShellState::Waiting,
     .plAfter = RestoreStep::Pending,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save during the seek records and keeps the load state",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Applying,
     .actions = {kForcedSave},
     .ssAfter = ShellState::Waiting,
     .plAfter = RestoreStep::Applying,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save while tracking records the clip",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {kForcedSave},
     .ssAfter = ShellState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save while closing records the clip",
     .ssBefore = ShellState::Closing,
     .plBefore = RestoreStep::None,
     .actions = {kForcedSave},
     .ssAfter = ShellState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save when closed records the clip",
     .ssBefore = ShellState::Closed,
     .plBefore = RestoreStep::None,
     .actions = {kForcedSave},
     .ssAfter = ShellState::Waiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save with saving impossible changes nothing",
     .ssBefore = ShellState::Tracking,
     .plBefore = RestoreStep::None,
     .actions = {kForcedSave},
     .canSave = false,
     .record = kEntry3,
     .ssAfter = ShellState::Tracking,
     .recordAfter = kEntry3},
    {.name = "a forced save of a stream is reported and nothing is stored",
     .ssBefore = ShellState::Restoring,
     .plBefore = RestoreStep::Pending,
     .actions = {kForcedSave},
     .source = Source::Stream,
     .ssAfter = ShellState::Waiting,
     .plAfter = RestoreStep::Pending,
     .messages = {kNoName}},
};

std::string ActionName(PlayState action) {
    return action == kForcedSave ? "forced save"
                                 : "event " + std::to_string(static_cast<int>(action));
}

TEST(RestoreStateMachine, EveryTransitionAndFailure) {
    for (const Row& row : kRows) {
        for (PlayState action : row.actions) {
            SCOPED_TRACE(std::string(row.name) + " (" + ActionName(action) + ")");
            Shell shell;
            if (row.fullArray) {
                char key[32];
                for (int i = 0; i < kMaxRecords; ++i) {
                    std::snprintf(key, sizeof key, "/full/%05d", i);
                    ASSERT_TRUE(shell.store.setPlaces({{key, {1, 0}}}));
                }
            }
            if (row.record) {
                ASSERT_TRUE(shell.store.setPlaces(
                    {{shell.clipKey(), {row.record->entryNum, row.record->posSec}}}));
            }
            const int recordsBefore = shell.store.records().count();
            if (!row.canSave) shell.makeStoreUnusable();
            if (row.source == Source::Stream) shell.takeAsOpen("http://127.0.0.1:9/live");
            // A file URL whose escape is broken names no file.
            if (row.source == Source::Keyless) shell.takeAsOpen("file:///m/Talk%G0.ogg");
            shell.player.entryIndex = row.entryIndex;
            if (row.entryIndexFails) shell.player.fail(Id::CurrentEntryIndex);
            shell.player.entries = row.entryCount;
            if (row.entryCountFails) shell.player.fail(Id::EntryCount);
            if (row.seekFails) shell.player.fail(Id::SeekToMs);
            if (row.stepFails) shell.player.fail(Id::GoToEntry);
            PositionTracker& t = shell.tracker;
            TrackerProbe::arrange(t, row.ssBefore, row.plBefore);
            TrackerProbe::setPlace(t, row.entryNumBefore, row.positionBefore);

            if (action == kForcedSave)
                t.save();
            else
                shell.player.deliver(action);

            EXPECT_EQ(shell.player.commands(), row.commands);
            EXPECT_EQ(t.state(), row.ssAfter);
            EXPECT_EQ(t.restoreStep(), row.plAfter);
            EXPECT_EQ(t.entryIndex(), row.entryNumAfter.value_or(row.entryNumBefore));
            EXPECT_EQ(t.positionMs(), row.positionAfter.value_or(row.positionBefore));
            EXPECT_EQ(shell.clipRecord(), row.recordAfter);
            const int grew = row.recordAfter && !row.record ? 1 : 0;
            EXPECT_EQ(shell.store.records().count(), recordsBefore + grew);
            EXPECT_EQ(shell.messageTexts(), row.messages);
            for (const auto& m : shell.messages.shown) {
                EXPECT_EQ(m.icon, MessageIcon::Error);
                EXPECT_EQ(m.title, TitleOf(m.text));
            }
            EXPECT_EQ(FileExists(shell.storeFile()) ||
                          FileExists(JournalPathBeside(shell.storeFile())),
                      row.storeWritten);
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
    Shell shell;
    EXPECT_TRUE(shell.tracker.isAttached(PositionTracker::Listener::Restore));
    EXPECT_TRUE(shell.tracker.isAttached(PositionTracker::Listener::Save));
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
}

TEST(Listeners, AttachedOrderDecidesWhetherAStopSavesBeforeTheRestoreSeesIt) {
    // Restore first (as at startup): a stop during the restore ends it and saves nothing. Save
    // first: the save listener sees the restore still under way and saves nothing either, and
    // the restore then ends; a stop while tracking saves in either order.
    for (bool saveFirst : {false, true}) {
        SCOPED_TRACE(saveFirst ? "save first" : "restore first");
        Shell shell;
        if (saveFirst) {
            shell.tracker.detach(PositionTracker::Listener::Restore);
            shell.tracker.attach(PositionTracker::Listener::Restore);
        }
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        shell.player.deliver(PlayState::Buffering);
        ASSERT_EQ(shell.tracker.state(), ShellState::Restoring);
        shell.player.deliver(PlayState::Stopped);
        EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
        EXPECT_FALSE(FileExists(shell.storeFile()));
    }
}

TEST(Listeners, AttachingTwiceCallsTheListenerOncePerEvent) {
    Shell shell;
    shell.tracker.attach(PositionTracker::Listener::Restore);
    shell.tracker.attach(PositionTracker::Listener::Save);
    TrackerProbe::arrange(shell.tracker, ShellState::Restoring, RestoreStep::Pending);
    TrackerProbe::setPlace(shell.tracker, 2, 0);
    shell.player.entryIndex = 2;
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.count(Id::CurrentEntryIndex), 1);
    EXPECT_EQ(shell.player.count(Id::SeekToMs), 1);
}

TEST(Listeners, DetachingOneThatIsNotAttachedChangesNothing) {
    Shell shell;
    shell.tracker.detach(PositionTracker::Listener::Save);
    shell.tracker.detach(PositionTracker::Listener::Save);
    EXPECT_TRUE(shell.tracker.isAttached(PositionTracker::Listener::Restore));
    EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Save));
    // The restore still reacts; nothing records the stop.
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"SeekToMs(2000)"});
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(Listeners, EachListenerDoesItsOwnPart) {
    // Only the restore listener: a start restores, a stop saves nothing.
    {
        Shell shell;
        shell.tracker.detach(PositionTracker::Listener::Save);
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
        shell.player.deliver(PlayState::Playing);
        EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"SeekToMs(2000)"});
    }
    // Only the save listener: a start restores nothing, a stop while tracking saves.
    {
        Shell shell;
        shell.tracker.detach(PositionTracker::Listener::Restore);
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
        shell.player.deliver(PlayState::Playing);
        EXPECT_TRUE(shell.player.commands().empty());
        EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
        shell.track(0, 3000);
        shell.player.deliver(PlayState::Stopped);
        EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
        EXPECT_EQ(shell.clipRecord(), (Position{1, 3.0}));
    }
}

TEST(Listeners, AfterBothAreDetachedAnEventReachesNone) {
    Shell shell;
    shell.track(0, 0);
    shell.tracker.detach(PositionTracker::Listener::Save);
    shell.tracker.detach(PositionTracker::Listener::Restore);
    shell.player.deliver(PlayState::Stopped);
    TrackerProbe::arrange(shell.tracker, ShellState::Waiting);
    shell.player.deliver(PlayState::Playing);
    EXPECT_TRUE(shell.player.calls.empty());
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(Listeners, OneDetachedByANestedEventIsNotCalledForTheOuterOne) {
    // The restore listener's seek fails; while its message is up the window closes, which
    // detaches both. The outer event must not reach the save listener afterwards.
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.0}}}));
    shell.player.fail(Id::SeekToMs);
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        shell.tracker.close(PlayerPhase::Stopped);
    };
    shell.player.deliver(PlayState::Playing);
    EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Save));
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(Listeners, TheTrackerReleasesThePlayerEventWhenItGoes) {
    FakePlayer player;
    MessageRecorder messages;
    {
        PositionTracker tracker(player, messages);
        EXPECT_TRUE(static_cast<bool>(player.onPlayStateChange));
    }
    EXPECT_FALSE(static_cast<bool>(player.onPlayStateChange));
    player.deliver(PlayState::Playing); // reaches nothing, and nothing dangles
}

TEST(Listeners, WithoutStorageNothingIsRestoredOrRecorded) {
    FakePlayer player;
    MessageRecorder messages;
    PositionTracker tracker(player, messages);
    tracker.attach(PositionTracker::Listener::Restore);
    tracker.attach(PositionTracker::Listener::Save);
    player.sourceUrl = "/m/Talk.ogg";
    TrackerProbe::takeAsOpen(tracker, "/m/Talk.ogg");
    player.deliver(PlayState::Playing);
    EXPECT_EQ(tracker.state(), ShellState::Tracking);
    player.deliver(PlayState::Stopped);
    tracker.save();
    EXPECT_TRUE(player.commands().empty());
    EXPECT_TRUE(messages.shown.empty());
}

// The circle: stored form and the way back.

TEST(StoredForm, StopThenStartResumesWhereTheTimerLastSampled) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    shell.player.deliver(PlayState::Buffering); // no record yet
    ASSERT_EQ(t.state(), ShellState::Tracking);
    TrackerProbe::setPlace(t, 1, 754213); // the tick's sample
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    ASSERT_EQ(t.state(), ShellState::Waiting);

    // The next run: a new store reads the file the save wrote.
    Shell next;
    next.store.openFolder(shell.folder.path());
    next.store.load();
    next.takeAsOpen(shell.clipPath());
    next.player.entries = 2;
    TrackerProbe::setPlace(next.tracker, 0, 0);
    next.player.deliver(PlayState::Buffering);
    EXPECT_EQ(next.player.commands(), std::vector<std::string>{"GoToEntry(1)"});
    next.player.entryIndex = 1;
    next.player.deliver(PlayState::Playing);
    EXPECT_EQ(next.player.commands(),
              (std::vector<std::string>{"GoToEntry(1)", "SeekToMs(754213)"}));
    EXPECT_EQ(next.tracker.state(), ShellState::Tracking);
}

TEST(StoredForm, AFileUrlSourceIsTheSameClipAsItsPath) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 12.0}}}));
    shell.takeAsOpen("file://" + shell.clipPath());
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"SeekToMs(12000)"});
}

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
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, c.posSec}}}));
        shell.player.deliver(PlayState::Buffering);
        EXPECT_EQ(shell.player.commands(),
                  std::vector<std::string>{"SeekToMs(" + std::to_string(c.ms) + ")"});
        EXPECT_EQ(shell.tracker.positionMs(), c.ms);
        EXPECT_EQ(storedSecondsToMs(c.posSec), c.ms);
    }
}

TEST(StoredForm, SavedSecondsAreMillisecondsOverAThousand) {
    const std::int32_t positions[] = {0, 1, 999, 754213, -5, 2147483647, -2147483647 - 1};
    for (std::int32_t ms : positions) {
        SCOPED_TRACE(ms);
        Shell shell;
        TrackerProbe::arrange(shell.tracker, ShellState::Tracking);
        TrackerProbe::setPlace(shell.tracker, 0, ms);
        shell.player.deliver(PlayState::Stopped);
        ASSERT_TRUE(shell.clipRecord());
        EXPECT_EQ(shell.clipRecord()->posSec, ms / 1000.0);
        EXPECT_EQ(shell.clipRecord()->entryNum, 1);
        // The way back is exact; a position before the start comes back as the start.
        EXPECT_EQ(storedSecondsToMs(shell.clipRecord()->posSec), std::max(ms, 0));
    }
}

TEST(StoredForm, ANewClipTakesItsSortedPlaceAndOthersStay) {
    Shell shell;
    const std::string a = shell.folder.file("A/x"), z = shell.folder.file("Z/x");
    ASSERT_TRUE(shell.store.setPlaces({{a, {4, 4.0}}}));
    ASSERT_TRUE(shell.store.setPlaces({{z, {5, 5.0}}}));
    TrackerProbe::arrange(shell.tracker, ShellState::Tracking);
    TrackerProbe::setPlace(shell.tracker, 1, 754213);
    shell.player.deliver(PlayState::Stopped); // .../Music/Talk goes between A and Z
    ASSERT_EQ(shell.store.records().count(), 3);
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
    TrackerProbe::arrange(shell.tracker, ShellState::Tracking);
    shell.takeAsOpen(shell.folder.file("Other.ogg"));
    TrackerProbe::setPlace(shell.tracker, 1, 754213);
    shell.tracker.save();
    EXPECT_EQ(shell.recordOf(shell.folder.file("Other")), kSaved);
    EXPECT_FALSE(shell.clipRecord());
}

TEST(StoredForm, TheSaveListenerRecordsNothingButAtAStopOrAPause) {
    for (PlayState s :
         {PlayState::Contacting, PlayState::Buffering, PlayState::Playing, PlayState::Seeking}) {
        Shell shell;
        TrackerProbe::arrange(shell.tracker, ShellState::Tracking);
        shell.tracker.detach(PositionTracker::Listener::Restore); // the save listener alone
        shell.player.deliver(s);
        EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
        EXPECT_TRUE(shell.player.calls.empty());
    }
}

TEST(StoredForm, AStoreFileThatCannotBeWrittenIsReportedAndTheArrayKeepsTheSave) {
    Shell shell;
    TrackerProbe::arrange(shell.tracker, ShellState::Tracking);
    TrackerProbe::setPlace(shell.tracker, 1, 754213);
    shell.files.failOnEvery(FaultyFiles::Op::Open);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    ASSERT_FALSE(shell.messages.shown.empty());
    EXPECT_EQ(shell.messages.shown.back().title, "Error Saving Positions To File");
    // Once the disk works again the next save writes everything recorded so far.
    shell.files.reset();
    shell.player.sourceUrl = shell.folder.file("Second.ogg");
    shell.tracker.open(shell.player.sourceUrl);
    shell.track(0, 1000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(ReadStoreFile(shell.storeFile()).size(), 2u);
}

// Re-entrancy: events handled while a call of the restore is under way.

TEST(Reentrancy, AnEventDuringTheFileNameMessageSeesTheShellWaiting) {
    Shell shell;
    TrackerProbe::arrange(shell.tracker, ShellState::Tracking);
    shell.takeAsOpen("http://127.0.0.1:9/live");
    std::vector<ShellState> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.state());
        shell.player.deliver(
            PlayState::Buffering); // the stream goes on: a restore starts and finds none
    };
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(seen, std::vector<ShellState>{ShellState::Waiting});
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
    EXPECT_EQ(shell.store.records().count(), 0);
}

TEST(Reentrancy, AnEventDuringTheResizeMessageSeesTheShellWaiting) {
    Shell shell;
    char key[32];
    for (int i = 0; i < kMaxRecords; ++i) {
        std::snprintf(key, sizeof key, "/full/%05d", i);
        ASSERT_TRUE(shell.store.setPlaces({{key, {1, 0}}}));
    }
    shell.track(0, 0);
    std::vector<ShellState> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.state());
    };
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(seen, std::vector<ShellState>{ShellState::Waiting});
    EXPECT_EQ(shell.messageTexts(), std::vector<std::string>{kNoResize});
}

TEST(Reentrancy, PlayingDuringTheLoadMessageOfAPendingRestoreStartsNoSecondSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.player.deliver(PlayState::Buffering);
    ASSERT_EQ(shell.tracker.restoreStep(), RestoreStep::Pending);
    shell.player.fail(Id::SeekToMs);
    shell.player.entryIndex = 2;
    std::vector<std::pair<ShellState, RestoreStep>> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.emplace_back(shell.tracker.state(), shell.tracker.restoreStep());
        shell.player.deliver(PlayState::Playing);
        shell.player.deliver(PlayState::Buffering);
    };
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(seen, (std::vector<std::pair<ShellState, RestoreStep>>{
                        {ShellState::Restoring, RestoreStep::Applying}}));
    EXPECT_EQ(shell.player.count(Id::SeekToMs), 1);
    EXPECT_EQ(shell.messages.shown.size(), 1u);
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
}

TEST(Reentrancy, PlayingDuringTheLoadMessageOfAnImmediateSeekStartsNoSecondSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {1, 2.5}}}));
    shell.player.fail(Id::SeekToMs);
    std::vector<std::pair<ShellState, RestoreStep>> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.emplace_back(shell.tracker.state(), shell.tracker.restoreStep());
        shell.player.deliver(PlayState::Playing);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(seen, (std::vector<std::pair<ShellState, RestoreStep>>{
                        {ShellState::Restoring, RestoreStep::Applying}}));
    EXPECT_EQ(shell.player.count(Id::SeekToMs), 1);
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
}

TEST(Reentrancy, PlayingReportedFromInsideTheSeekStartsNoSecondSeek) {
    for (std::int16_t entryNum : {1, 3}) {
        SCOPED_TRACE(entryNum);
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {entryNum, 2.5}}}));
        shell.player.onCall = [&](const FakePlayer::Call& call) {
            if (call.op != Id::SeekToMs) return;
            EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::Applying);
            shell.player.deliver(PlayState::Seeking);
            shell.player.deliver(PlayState::Playing);
        };
        shell.player.deliver(PlayState::Buffering);
        shell.player.entryIndex = entryNum - 1;
        shell.player.deliver(PlayState::Playing);
        EXPECT_EQ(shell.player.count(Id::SeekToMs), 1);
        EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
        EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
    }
}

TEST(Reentrancy, ThePlayerReachingTheEntryDuringTheStepFinishesTheRestore) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op != Id::GoToEntry) return;
        EXPECT_EQ(shell.tracker.state(), ShellState::Restoring);
        EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::Pending);
        EXPECT_EQ(shell.tracker.entryIndex(), 2); // loaded before the step
        shell.player.entryIndex = 2;
        shell.player.deliver(PlayState::Playing);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(),
              (std::vector<std::string>{"GoToEntry(2)", "SeekToMs(2500)"}));
    // The outer restore leaves the finished state alone.
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
}

TEST(Reentrancy, AStopReportedFromInsideTheStepEndsTheRestoreWithoutASave) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op == Id::GoToEntry) shell.player.deliver(PlayState::Stopped);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
    EXPECT_EQ(shell.clipRecord(), kEntry3);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(StoredForm, AFailedStepLeavesTheRestoreWaitingForTheStoredEntry) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.player.failNth(Id::GoToEntry, 1);
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(), kToEntry3);
    EXPECT_EQ(shell.tracker.state(), ShellState::Restoring);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::Pending);
    // The player stands on entry 1: the restore keeps waiting for entry 2.
    shell.player.entryIndex = 1;
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.count(Id::SeekToMs), 0);
}

// The resume handed to the player when a clip starts.

using Log = std::vector<std::string>;

TEST(ResumeAtStart, AClipWithARecordStartsAtTheStoredEntryAndPositionWithNoStepOrSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.tracker.open(shell.clipPath());
    EXPECT_EQ(shell.player.commands(),
              (Log{"OpenSourceUrl(" + shell.clipPath() + ")", "StartPlaybackAt(2,2500)"}));
    shell.player.clear();
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.tracker.state(), ShellState::Restoring);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::Pending);
    shell.player.entryIndex = 2;
    shell.player.positionMs = 2500;
    shell.player.deliver(PlayState::Playing);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
    EXPECT_EQ(shell.tracker.entryIndex(), 2);
    EXPECT_EQ(shell.tracker.positionMs(), 2500);
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(ResumeAtStart, TheFirstPlayingStateChecksThePlaceAndSeeksOnlyWhenItDiffers) {
    struct Case {
        const char* name;
        std::int16_t entryIndex;
        std::int32_t positionMs;
        bool entryFails = false;
        bool positionFails = false;
        bool seekFails = false;
        Log commands;
        ShellState after = ShellState::Tracking;
        std::vector<std::string> messages = {};
    } cases[] = {
        {"on the place", 2, 2500, false, false, false, {}},
        {"a millisecond early", 2, 2499, false, false, false, {}},
        {"a millisecond late", 2, 2501, false, false, false, {}},
        {"two milliseconds early", 2, 2498, false, false, false, {"SeekToMs(2500)"}},
        {"at the start of the entry", 2, 0, false, false, false, {"SeekToMs(2500)"}},
        {"a position that cannot be read", 2, 2500, false, true, false, {"SeekToMs(2500)"}},
        {"an entry that cannot be read counts as reached", 0, 2500, true, false, false, {}},
        {"a failed seek is reported",
         2,
         0,
         false,
         false,
         true,
         {"SeekToMs(2500)"},
         ShellState::Tracking,
         {kNoLoad}},
        {"another entry (the stored one could not be played) ends the restore there",
         1,
         2500,
         false,
         false,
         false,
         {},
         ShellState::Tracking},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        shell.tracker.open(shell.clipPath());
        shell.player.clear();
        shell.player.entryIndex = c.entryIndex;
        shell.player.positionMs = c.positionMs;
        if (c.entryFails) shell.player.fail(Id::CurrentEntryIndex);
        if (c.positionFails) shell.player.fail(Id::CurrentPositionMs);
        if (c.seekFails) shell.player.fail(Id::SeekToMs);
        shell.player.deliver(PlayState::Playing);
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
        shell.tracker.setClock([&] { return now; });
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        shell.tracker.open(shell.clipPath());
        shell.player.clear();
        now += std::chrono::milliseconds(c.sinceStartMs);
        shell.player.entryIndex = 2;
        shell.player.positionMs = c.positionMs;
        shell.player.deliver(PlayState::Playing);
        EXPECT_EQ(shell.player.commands(), c.seeks ? Log{"SeekToMs(2500)"} : Log{});
        EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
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
        shell.player.sourceUrl = c.source;
        if (c.record) {
            ASSERT_TRUE(shell.store.setPlaces({{clipKeyFor(c.source), {3, 2.5}}}));
        }
        if (!c.canSave) shell.makeStoreUnusable();
        shell.tracker.open(c.source);
        EXPECT_EQ(shell.player.commands(),
                  (Log{"OpenSourceUrl(" + c.source + ")", "StartPlayback"}));
        shell.player.clear();
        shell.player.deliver(PlayState::Buffering);
        EXPECT_TRUE(shell.player.commands().empty());
        EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    }
}

TEST(ResumeAtStart, AStartThePlayerRefusesFallsBackToTheStepAndSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.player.fail(Id::StartPlaybackAt);
    shell.tracker.open(shell.clipPath());
    EXPECT_EQ(shell.player.commands(), (Log{"OpenSourceUrl(" + shell.clipPath() + ")",
                                            "StartPlaybackAt(2,2500)", "StartPlayback"}));
    shell.player.clear();
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(), kToEntry3);
    shell.player.entryIndex = 2;
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), (Log{"GoToEntry(2)", "SeekToMs(2500)"}));
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
}

TEST(ResumeAtStart, APlaylistShortenedSinceTheSaveRestoresNothing) {
    // The player has fewer entries than stored, so it refuses the start; the fallback then
    // finds the entry missing and tracks the clip from its beginning.
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.player.entries = 2;
    shell.player.fail(Id::StartPlaybackAt);
    shell.tracker.open(shell.clipPath());
    shell.player.clear();
    shell.player.deliver(PlayState::Buffering);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(shell.clipRecord(), kEntry3);
}

TEST(ResumeAtStart, AStopBeforeTheClipPlaysDropsThePlaceItWasStartedAt) {
    // The clip was started at entry 3 but stopped at once; another start of the same clip (the
    // panel's play button) restores through the step path, from what is stored then.
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
    shell.tracker.open(shell.clipPath());
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    shell.player.clear();
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(), kToEntry3);
}

TEST(ResumeAtStart, PlayAfterAStopStartsWhereTheStopRecorded) {
    Shell shell;
    shell.tracker.open(shell.clipPath());
    shell.player.deliver(PlayState::Playing);
    ASSERT_EQ(shell.tracker.state(), ShellState::Tracking);
    shell.tracker.sample(1, 754213);
    shell.player.deliver(PlayState::Stopped);
    ASSERT_EQ(shell.clipRecord(), kSaved);
    shell.player.clear();
    shell.tracker.play();
    EXPECT_EQ(shell.player.commands(), Log{"StartPlaybackAt(1,754213)"});
}

TEST(ResumeAtStart, OnlyAWaitingTrackerHandsAPlaceToThePlayer) {
    for (ShellState state :
         {ShellState::Restoring, ShellState::Tracking, ShellState::Closing, ShellState::Closed}) {
        SCOPED_TRACE(static_cast<int>(state));
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 2.5}}}));
        TrackerProbe::arrange(shell.tracker, state);
        shell.tracker.play();
        EXPECT_EQ(shell.player.commands(), Log{"StartPlayback"});
    }
}

TEST(ResumeAtStart, TheSampleIsTakenOnlyWhileTheClipIsTracked) {
    Shell shell;
    shell.arrange(ShellState::Restoring, RestoreStep::Pending, 2, 2500);
    shell.tracker.sample(0, 1);
    EXPECT_EQ(shell.tracker.entryIndex(), 2);
    EXPECT_EQ(shell.tracker.positionMs(), 2500);
    shell.track(2, 2500);
    shell.tracker.sample(std::nullopt, 7000); // an entry that could not be read stays
    EXPECT_EQ(shell.tracker.entryIndex(), 2);
    EXPECT_EQ(shell.tracker.positionMs(), 7000);
    shell.tracker.sample(1, std::nullopt);
    EXPECT_EQ(shell.tracker.entryIndex(), 1);
    EXPECT_EQ(shell.tracker.positionMs(), 7000);
}

// The clip key, kept from the open to the save.

TEST(ClipKey, ASaveRecordsTheClipThatWasOpenedWhateverThePlayerReportsLater) {
    Shell shell;
    shell.tracker.open(shell.clipPath());
    shell.player.deliver(PlayState::Playing);
    shell.tracker.sample(1, 754213);
    // The player now reports another source (a stale or changed report): the save still
    // belongs to the clip that was opened, and the player's report is never read.
    shell.player.sourceUrl = shell.folder.file("Other.ogg");
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    EXPECT_FALSE(shell.recordOf(shell.folder.file("Other")));
    EXPECT_EQ(shell.player.count(Id::CurrentSourceUrl), 0);
}

TEST(ClipKey, OpeningAnotherClipTakesItsKey) {
    Shell shell;
    shell.tracker.open(shell.clipPath());
    const std::string second = shell.folder.file("Second.ogg");
    shell.player.sourceUrl = second;
    shell.tracker.open(second);
    shell.player.deliver(PlayState::Playing);
    shell.tracker.sample(0, 5000);
    shell.tracker.save();
    EXPECT_EQ(shell.recordOf(shell.folder.file("Second")), (Position{1, 5.0}));
    EXPECT_FALSE(shell.clipRecord());
}

TEST(ClipKey, AStartWithoutAnOpenKeepsTheOpenClipsKey) {
    // Started without open() (the engine's own play from a stop): the key is the open clip's,
    // whatever the player reports meanwhile.
    Shell shell;
    shell.player.deliver(PlayState::Playing);
    shell.player.sourceUrl = shell.folder.file("Other.ogg");
    shell.tracker.sample(0, 1000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), (Position{1, 1.0}));
}

// A place is never lost or mixed up.

// Records every write asked of the storage, so that a test sees which calls were made.
class RecordingStorage final : public PositionStorage {
public:
    struct Write {
        std::string kind; // "record", "checkpoint" or "forget"
        std::string key;
        Position place;
        bool operator==(const Write&) const = default;
    };
    bool canSave() const override { return true; }
    std::optional<StoredPlace> find(const std::string& key) override {
        const auto it = stored.find(key);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    void record(const std::string& key, const StoredPlace& place) override {
        writes.push_back({"record", key, {place.entryNumber, place.seconds}});
        stored[key] = place;
    }
    void checkpoint(const std::string& key, const StoredPlace& place) override {
        writes.push_back({"checkpoint", key, {place.entryNumber, place.seconds}});
        stored[key] = place;
    }
    void forget(const std::string& key) override {
        writes.push_back({"forget", key, {}});
        stored.erase(key);
    }
    std::map<std::string, StoredPlace> stored;
    std::vector<Write> writes;
};

std::ostream& operator<<(std::ostream& out, const RecordingStorage::Write& w) {
    return out << w.kind << " " << w.key << " " << w.place;
}

// A tracker over the recording storage, with a clock that the test moves on.
struct Timed {
    FakePlayer player;
    MessageRecorder messages;
    RecordingStorage storage;
    std::chrono::steady_clock::time_point now{};
    PositionTracker tracker{player, messages};
    const std::string path = "/m/Talk.ogg";
    const std::string key = "/m/Talk";

    Timed() {
        tracker.setStorage(storage);
        tracker.setClock([this] { return now; });
        tracker.attach(PositionTracker::Listener::Restore);
        tracker.attach(PositionTracker::Listener::Save);
        player.sourceUrl = path;
        TrackerProbe::takeAsOpen(tracker, path);
        player.entries = 3;
    }
    // Opens the clip with nothing stored: it is tracked from its start.
    void playFromStart() {
        tracker.open(path);
        player.deliver(PlayState::Playing);
    }
    void after(int ms) { now += std::chrono::milliseconds(ms); }
    std::vector<RecordingStorage::Write> checkpoints() const {
        std::vector<RecordingStorage::Write> out;
        for (const auto& w : storage.writes)
            if (w.kind == "checkpoint") out.push_back(w);
        return out;
    }
};

TEST(NeverLoseAPlace, AnEntryStoppedNearItsEndIsRecordedAsTheStartOfTheNext) {
    struct Case {
        const char* name;
        std::int16_t entries;
        std::int16_t entryIndex;
        std::int32_t positionMs;
        std::optional<std::int32_t> durationMs;
        bool countFails;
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
        {"an entry count that cannot be read: the first", 3, 0, 29500, 30000, true, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        t.player.entries = c.entries;
        t.playFromStart();
        t.tracker.sample(c.entryIndex, c.positionMs, c.durationMs);
        if (c.countFails) t.player.fail(Id::EntryCount);
        t.player.deliver(PlayState::Stopped);
        ASSERT_FALSE(t.storage.writes.empty());
        EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, c.recorded}));
    }
}

TEST(NeverLoseAPlace, TheLengthOfAnEntryOutlivesATickThatReadsNothing) {
    // The tick after the end of the clip reads nothing; the entry's length stays known.
    Timed t;
    t.playFromStart();
    t.tracker.sample(0, 29700, 30000);
    t.tracker.sample(std::nullopt, std::nullopt, std::nullopt);
    t.player.deliver(PlayState::Stopped);
    EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, {2, 0}}));
    // Another entry's length is not taken for this one's.
    Timed u;
    u.playFromStart();
    u.tracker.sample(0, 1000, 30000);
    u.tracker.sample(1, 29700, std::nullopt);
    u.player.deliver(PlayState::Stopped);
    EXPECT_EQ(u.storage.writes.back(), (RecordingStorage::Write{"record", u.key, {2, 29.7}}));
}

TEST(NeverLoseAPlace, ARestoreThatNeverReachesItsEntryEndsAfterTenSeconds) {
    Timed t;
    t.storage.stored[t.key] = {3, 2.5};
    t.player.fail(Id::StartPlaybackAt); // the step path; the player never gets to entry 3
    t.tracker.open(t.path);
    t.player.deliver(PlayState::Buffering);
    ASSERT_EQ(t.tracker.state(), ShellState::Restoring);
    t.player.entryIndex = 0;
    t.player.positionMs = 9000;
    t.after(9999);
    t.tracker.tick();
    EXPECT_EQ(t.tracker.state(), ShellState::Restoring);
    t.after(1);
    t.tracker.tick();
    EXPECT_EQ(t.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(t.tracker.entryIndex(), 0);
    EXPECT_EQ(t.tracker.positionMs(), 9000);
    t.player.deliver(PlayState::Stopped);
    EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, {1, 9.0}}));
}

TEST(NeverLoseAPlace, APlayingClipIsMadeDurableEveryFiveSeconds) {
    Timed t;
    t.playFromStart();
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
    t.player.positionMs = 1234; // played on since the last tick
    t.player.deliver(PlayState::Paused);
    EXPECT_EQ(t.checkpoints(),
              (std::vector<RecordingStorage::Write>{{"checkpoint", t.key, {1, 1.234}}}));
    t.player.deliver(PlayState::Playing);
    t.player.deliver(PlayState::Paused); // paused again at the same place: nothing new
    EXPECT_EQ(t.checkpoints().size(), 1u);
}

TEST(NeverLoseAPlace, ABurstOfSeeksIsWrittenOnceWhenItSettles) {
    Timed t;
    t.playFromStart();
    t.after(6000); // a checkpoint would be due
    for (int ms : {20000, 40000, 60000}) {
        t.player.deliver(PlayState::Seeking);
        t.player.deliver(PlayState::Playing);
        t.after(300);
        t.tracker.sample(0, ms);
    }
    EXPECT_TRUE(t.checkpoints().empty());
    t.after(600); // 900 ms since the last seek
    t.tracker.sample(0, 60400);
    EXPECT_TRUE(t.checkpoints().empty());
    t.after(100);
    t.tracker.sample(0, 60500);
    EXPECT_EQ(t.checkpoints(),
              (std::vector<RecordingStorage::Write>{{"checkpoint", t.key, {1, 60.5}}}));
    t.after(333);
    t.tracker.sample(0, 60833);
    EXPECT_EQ(t.checkpoints().size(), 1u);
}

TEST(NeverLoseAPlace, NothingIsCheckpointedForAStreamOrAClipNotYetPlaying) {
    Timed t;
    t.player.sourceUrl = "http://127.0.0.1:9/live";
    t.tracker.open(t.player.sourceUrl);
    t.player.deliver(PlayState::Playing);
    t.after(6000);
    t.tracker.sample(0, 6000);
    t.player.deliver(PlayState::Paused);
    EXPECT_TRUE(t.storage.writes.empty());
}

TEST(NeverLoseAPlace, AStopDuringTheSeekFailureMessageIsNotUndone) {
    Timed t;
    t.storage.stored[t.key] = {1, 2.0};
    t.player.fail(Id::StartPlaybackAt);
    t.player.fail(Id::SeekToMs);
    t.messages.onShow = [&](const MessageRecorder::Shown&) {
        t.player.deliver(PlayState::Stopped);
    };
    t.tracker.open(t.path);
    t.player.deliver(PlayState::Buffering);
    ASSERT_EQ(t.messages.shown.size(), 1u);
    EXPECT_EQ(t.tracker.state(), ShellState::Waiting);
    EXPECT_EQ(t.tracker.restoreStep(), RestoreStep::None);
    EXPECT_TRUE(t.storage.writes.empty());
}

TEST(NeverLoseAPlace, ASaveWhileTheNextClipIsStillContactingRecordsNothingForIt) {
    Timed t;
    t.playFromStart();
    t.tracker.sample(1, 754213);
    t.player.deliver(PlayState::Stopped); // the first clip's place
    ASSERT_EQ(t.storage.writes.size(), 1u);
    const std::string next = "/m/Next.ogg";
    t.player.sourceUrl = next;
    t.tracker.open(next);
    // Another clip is chosen before this one has started: its save has no place of its own.
    t.tracker.save();
    EXPECT_EQ(t.storage.writes.size(), 1u);
    EXPECT_FALSE(t.storage.find("/m/Next"));
    EXPECT_EQ(t.tracker.state(), ShellState::Waiting);
}

TEST(NeverLoseAPlace, RecordingThePlaceWhilePlayingGoesOnTracking) {
    Timed t;
    t.tracker.recordPlace(); // nothing tracked yet
    EXPECT_TRUE(t.storage.writes.empty());
    t.playFromStart();
    t.tracker.sample(0, 4000);
    t.tracker.recordPlace();
    EXPECT_EQ(t.storage.writes,
              (std::vector<RecordingStorage::Write>{{"record", t.key, {1, 4.0}}}));
    EXPECT_EQ(t.tracker.state(), ShellState::Tracking);
    t.tracker.sample(0, 5000);
    t.player.deliver(PlayState::Stopped);
    EXPECT_EQ(t.storage.writes.back(), (RecordingStorage::Write{"record", t.key, {1, 5.0}}));
}

// Play > Restart From the Beginning: entry 1 at 0 s, whatever is stored, from every state.
TEST(RestartFromBeginning, GoesToTheFirstEntrysStartFromEveryState) {
    const struct {
        const char* name;
        ShellState state;
        RestoreStep step;
        std::int16_t entryIndex; // where the player is
        bool startAtFails;
        std::vector<std::string> commands;
    } rows[] = {
        {"a stopped clip starts there, not at its place",
         ShellState::Waiting,
         RestoreStep::None,
         0,
         false,
         {"StartPlaybackAt(0,0)"}},
        {"a player that cannot start at a place starts and is sought to 0",
         ShellState::Waiting,
         RestoreStep::None,
         0,
         true,
         {"StartPlaybackAt(0,0)", "StartPlayback", "SeekToMs(0)"}},
        {"a clip on a later entry goes to the first",
         ShellState::Tracking,
         RestoreStep::None,
         2,
         false,
         {"GoToEntry(0)"}},
        {"a clip on the first entry goes to its start",
         ShellState::Tracking,
         RestoreStep::None,
         0,
         false,
         {"SeekToMs(0)"}},
        {"a restore under way ends there",
         ShellState::Restoring,
         RestoreStep::Pending,
         1,
         false,
         {"GoToEntry(0)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {3, 7.25}}}));
        shell.arrange(row.state, row.step, 2, 7250);
        shell.player.entryIndex = row.entryIndex;
        shell.player.positionMs = 4000;
        if (row.startAtFails) shell.player.fail(Id::StartPlaybackAt);
        shell.tracker.restartFromBeginning();
        // The player then plays the first entry from its start.
        shell.player.entryIndex = 0;
        shell.player.positionMs = 0;
        shell.player.deliver(PlayState::Playing);
        EXPECT_EQ(shell.player.commands(), row.commands);
        EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
        EXPECT_EQ(shell.tracker.entryIndex(), 0);
        EXPECT_EQ(shell.tracker.positionMs(), 0);
        EXPECT_TRUE(shell.messages.shown.empty());
        // The stop records the new place: the stored one is gone.
        shell.tracker.sample(0, 1500);
        shell.player.deliver(PlayState::Stopped);
        EXPECT_EQ(shell.clipRecord(), (Position{1, 1.5}));
    }
}

// Play > Forget This Place, on the real store file.
TEST(ForgetThisPlace, TheRecordGoesAndThisRunOfTheClipIsNotRecorded) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.folder.file("Other"), {1, 3.0}}}));
    shell.tracker.open(shell.clipPath());
    shell.player.deliver(PlayState::Playing);
    shell.tracker.sample(1, 42000);
    shell.player.deliver(PlayState::Paused); // a checkpoint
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
    shell.player.deliver(PlayState::Playing);
    shell.tracker.sample(1, 50000);
    shell.player.deliver(PlayState::Paused);
    shell.tracker.recordPlace();
    shell.player.deliver(PlayState::Stopped);
    EXPECT_FALSE(shell.clipRecord());
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);

    // The next run starts at the beginning and is recorded as usual.
    shell.player.clear();
    shell.tracker.play();
    EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"StartPlayback"});
    shell.player.entryIndex = 0;
    shell.player.deliver(PlayState::Playing);
    shell.tracker.sample(0, 2000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), (Position{1, 2.0}));
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(Close, RecordsTheTrackedPlaceOnlyOfAClipPlayingPausedOrSeeking) {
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
        shell.arrange(ShellState::Tracking, RestoreStep::None, 1, 9000);
        shell.tracker.close(row.phase);
        EXPECT_EQ(shell.clipRecord(), (row.recorded ? Position{2, 9.0} : Position{1, 2.0}));
        EXPECT_EQ(shell.tracker.state(), ShellState::Closed);
        EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Save));
        EXPECT_FALSE(shell.tracker.isAttached(PositionTracker::Listener::Restore));
    }
}

TEST(ForgetThisPlace, OpeningAnotherClipOrClosingRecordsNothingOfTheForgottenRun) {
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "opening another clip");
        Shell shell;
        ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {2, 9.0}}}));
        shell.arrange(ShellState::Tracking, RestoreStep::None, 1, 9000);
        shell.tracker.forget();
        if (closing) {
            shell.tracker.close(PlayerPhase::Playing);
        } else {
            shell.tracker.save(); // as File > Open does before the next clip
            shell.player.sourceUrl = shell.folder.file("Next.ogg");
            shell.tracker.open(shell.folder.file("Next.ogg"));
            shell.player.deliver(PlayState::Playing);
            shell.tracker.sample(0, 3000);
            shell.player.deliver(PlayState::Stopped);
            EXPECT_EQ(shell.recordOf(shell.folder.file("Next")), (Position{1, 3.0}));
        }
        EXPECT_FALSE(shell.clipRecord());
    }
}

TEST(ForgetThisPlace, AStoppedClipIsForgottenAndItsNextRunRecorded) {
    Shell shell;
    ASSERT_TRUE(shell.store.setPlaces({{shell.clipKey(), {2, 9.0}}}));
    shell.tracker.forget(); // Waiting: the clip is open, stopped
    EXPECT_FALSE(shell.clipRecord());
    shell.tracker.play();
    shell.player.deliver(PlayState::Playing);
    shell.tracker.sample(0, 1000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), (Position{1, 1.0}));
}

TEST(ForgetThisPlace, AnotherCopysJournalOrLaterSaveDoesNotBringItBack) {
    Shell shell;
    MessageRecorder otherMessages;
    PositionStore other(shell.files, otherMessages); // another copy on the same store
    other.openFolder(shell.folder.path());
    other.load();
    other.record(shell.clipKey(), {2, 9.0}); // in the journal, not in this copy's array
    shell.tracker.open(shell.clipPath());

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
    TrackerRig<> sides(false);
    sides.player.sourceUrl = sides.folder.file("Talk.ogg");
    const std::string sideFile = sides.folder.file("Talk.tundrexPosition");
    WriteWholeFile(sideFile, "2,9.5");
    sides.tracker.open(sides.folder.file("Talk.ogg"));
    sides.tracker.forget();
    EXPECT_EQ(ReadWholeFile(sideFile), "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(sideFile)));
    sides.tracker.forget(); // nothing left to remove
    EXPECT_TRUE(sides.messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
