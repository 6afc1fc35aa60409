// The restore and save state machine against a scripted player, with the real position store
// writing real store files in a temporary folder.
#include "store/FilePos.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TrackerRig.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace tundrex::testing {
namespace {

using Id = PlayerDispatchId;

constexpr auto kForcedSave =
    static_cast<PlayState>(-1); // the action of a row: a forced save, not an event

enum class Source { Clip, Stream, Unreadable };

struct Position {
    std::int16_t entryNum;
    double posSec;
    bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "{" << p.entryNum << ", " << p.posSec << "}";
}

// The store file as it lies on disk, decoded independently of the store's own reader.
std::vector<std::pair<std::string, Position>> ReadStoreFile(const std::string& path) {
    std::vector<std::pair<std::string, Position>> records;
    for (const StoreRecord& record : ParseStoreFile(ReadWholeFile(path)))
        records.push_back({record.key, {record.entryNum, record.posSec}});
    return records;
}

struct Shell : TrackerRig<> {
    std::string clipPath() const { return folder.file("Music/Talk.mp3"); }
    std::string clipKey() const { return folder.file("Music/Talk"); }
    std::string storeFile() const { return store.storeFilePath(); }

    Shell() {
        player.sourceUrl = clipPath();
        player.entries = 3;
    }

    std::optional<Position> recordOf(const std::string& key) const {
        const std::optional<int> at = store.positionOf(key);
        if (!at) return std::nullopt;
        return Position{store.recordAt(*at).entryNum, store.recordAt(*at).posSec};
    }
    std::optional<Position> clipRecord() const { return recordOf(clipKey()); }
    std::vector<QString> messageTexts() const {
        std::vector<QString> out;
        for (const auto& m : messages.shown)
            out.push_back(QString::fromStdString(m.text));
        return out;
    }
};

const char* const kNoName = "Failed to retrieve the file name!";
const char* const kNoResize = "Failed to resize the file position array!";
const char* const kNoLoad = "Failed to load the position.";

QString TitleOf(const QString& text) {
    return text == kNoLoad ? "Error Loading Position" : "Error Saving Position";
}

// One step of the state machine: a state before, an event (or a forced save) under a
// condition, and what follows.
struct Row {
    const char* name;
    // Before.
    ShellState ssBefore;
    PosLoadState plBefore;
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
    ShellState ssAfter = ssWaiting;
    PosLoadState plAfter = plNone;
    std::optional<std::int16_t> entryNumAfter = std::nullopt; // unchanged when not given
    std::optional<std::int32_t> positionAfter = std::nullopt;
    std::optional<Position> recordAfter = std::nullopt; // the clip's record after
    bool storeWritten = false;
    std::vector<QString> messages = {};
};

const Position kEntry3{3, 2.5};
const Position kEntry1{1, 754.2};
const Position kSaved{2, 754.213}; // entry index 1 at 754.213 s, as sampled
const std::vector<std::string> kTwoSteps = {"GoNextEntry", "GoNextEntry"};
const std::vector<PlayState> kStarts = {PlayState::Buffering, PlayState::Playing};
const std::vector<PlayState> kNeutral = {PlayState::Contacting, PlayState::Paused,
                                         PlayState::Seeking};

const Row kRows[] = {
    // A clip starts while the shell waits.
    {.name = "a clip without a record is tracked with no step and no seek",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .ssAfter = ssTracking},
    {.name = "a stream is tracked and nothing is loaded",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .source = Source::Stream,
     .ssAfter = ssTracking},
    {.name = "an unreadable source counts as no key: tracked, nothing loaded",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .source = Source::Unreadable,
     .record = kEntry1,
     .ssAfter = ssTracking,
     .recordAfter = kEntry1},
    {.name = "with saving impossible nothing is loaded and the clip is tracked",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .canSave = false,
     .record = kEntry1,
     .ssAfter = ssTracking,
     .recordAfter = kEntry1},
    {.name = "a record of entry 1 seeks at once",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry1,
     .commands = {"SeekToMs(754200)"},
     .ssAfter = ssTracking,
     .entryNumAfter = 0,
     .positionAfter = 754200,
     .recordAfter = kEntry1},
    {.name = "a record of entry 3 steps twice and waits for that entry",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry3,
     .commands = kTwoSteps,
     .ssAfter = ssRestoring,
     .plAfter = plPending,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "failing steps are ignored: every step is made and the restore waits",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry3,
     .stepFails = true,
     .commands = kTwoSteps,
     .ssAfter = ssRestoring,
     .plAfter = plPending,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "a failed immediate seek is reported and the clip is tracked",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry1,
     .seekFails = true,
     .commands = {"SeekToMs(754200)"},
     .ssAfter = ssTracking,
     .entryNumAfter = 0,
     .positionAfter = 754200,
     .recordAfter = kEntry1,
     .messages = {kNoLoad}},
    {.name = "entry number 0 stands for the first entry: seek at once",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = Position{0, 1.5},
     .commands = {"SeekToMs(1500)"},
     .ssAfter = ssTracking,
     .entryNumAfter = 0,
     .positionAfter = 1500,
     .recordAfter = Position{0, 1.5}},
    {.name = "the most negative entry number stands for the first entry",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = Position{-32768, 1.5},
     .commands = {"SeekToMs(1500)"},
     .ssAfter = ssTracking,
     .entryNumAfter = 0,
     .positionAfter = 1500,
     .recordAfter = Position{-32768, 1.5}},
    {.name = "a stored entry beyond a shortened playlist restores nothing",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry3,
     .entryCount = 2,
     .ssAfter = ssTracking,
     .entryNumAfter = 1,
     .positionAfter = 754213,
     .recordAfter = kEntry3},
    {.name = "an entry count that cannot be read: the steps are made as stored",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry3,
     .entryCountFails = true,
     .commands = kTwoSteps,
     .ssAfter = ssRestoring,
     .plAfter = plPending,
     .entryNumAfter = 2,
     .positionAfter = 2500,
     .recordAfter = kEntry3},
    {.name = "the last entry of the playlist is restored",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kStarts,
     .record = Position{3, 0},
     .entryCount = 3,
     .commands = kTwoSteps,
     .ssAfter = ssRestoring,
     .plAfter = plPending,
     .entryNumAfter = 2,
     .positionAfter = 0,
     .recordAfter = Position{3, 0}},

    // A restore waits for the stored entry (entry index 2 at 2.5 s loaded).
    {.name = "playing on the stored entry seeks and the clip is tracked",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .commands = {"SeekToMs(2500)"},
     .ssAfter = ssTracking,
     .recordAfter = kEntry3},
    {.name = "playing on another entry changes nothing",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 1,
     .ssAfter = ssRestoring,
     .plAfter = plPending,
     .recordAfter = kEntry3},
    {.name = "an entry index that cannot be read seeks at once",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndexFails = true,
     .commands = {"SeekToMs(2500)"},
     .ssAfter = ssTracking,
     .recordAfter = kEntry3},
    {.name = "a failed seek on the stored entry is reported and the clip is tracked",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .seekFails = true,
     .commands = {"SeekToMs(2500)"},
     .ssAfter = ssTracking,
     .recordAfter = kEntry3,
     .messages = {kNoLoad}},
    {.name = "playing while the seek is being made starts no second seek",
     .ssBefore = ssRestoring,
     .plBefore = plApplying,
     .actions = {PlayState::Playing},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .ssAfter = ssRestoring,
     .plAfter = plApplying,
     .recordAfter = kEntry3},
    {.name = "buffering during a pending restore changes nothing",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {PlayState::Buffering},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .ssAfter = ssRestoring,
     .plAfter = plPending,
     .recordAfter = kEntry3},
    {.name = "buffering while the seek is being made changes nothing",
     .ssBefore = ssRestoring,
     .plBefore = plApplying,
     .actions = {PlayState::Buffering},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .entryIndex = 2,
     .ssAfter = ssRestoring,
     .plAfter = plApplying,
     .recordAfter = kEntry3},
    {.name = "a stop while the restore waits saves nothing and waits again",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .ssAfter = ssWaiting,
     .recordAfter = kEntry3},
    {.name = "a stop while the seek is being made saves nothing and waits again",
     .ssBefore = ssRestoring,
     .plBefore = plApplying,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .entryNumBefore = 2,
     .positionBefore = 2500,
     .ssAfter = ssWaiting,
     .recordAfter = kEntry3},

    // A tracked clip stops.
    {.name = "a stop while tracking records a new clip and writes the store file",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .ssAfter = ssWaiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a stop while tracking overwrites the clip's record and writes the store file",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ssWaiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a stop while tracking with saving impossible changes nothing",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .canSave = false,
     .record = kEntry3,
     .ssAfter = ssTracking,
     .recordAfter = kEntry3},
    {.name = "a stop of a stream is reported and nothing is stored",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .source = Source::Stream,
     .ssAfter = ssWaiting,
     .messages = {kNoName}},
    {.name = "a stop when the source cannot be read is reported and nothing is stored",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .source = Source::Unreadable,
     .record = kEntry3,
     .ssAfter = ssWaiting,
     .recordAfter = kEntry3,
     .messages = {kNoName}},
    {.name = "a new clip when the array is full is reported; the array stays as it was",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .fullArray = true,
     .ssAfter = ssWaiting,
     .messages = {kNoResize}},
    {.name = "entry index 32767 has no stored form: the clip keeps its record",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .entryNumBefore = 32767,
     .ssAfter = ssWaiting,
     .recordAfter = kEntry3},
    {.name = "entry index 32766 is the last that is stored",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .entryNumBefore = 32766,
     .positionBefore = 1000,
     .ssAfter = ssWaiting,
     .recordAfter = Position{32767, 1.0},
     .storeWritten = true},

    // Events that change nothing.
    {.name = "a stop while waiting changes nothing",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ssWaiting,
     .recordAfter = kEntry3},
    {.name = "a stop while closing changes nothing",
     .ssBefore = ssClosing,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ssClosing,
     .recordAfter = kEntry3},
    {.name = "a stop when closed changes nothing",
     .ssBefore = ssClosed,
     .plBefore = plNone,
     .actions = {PlayState::Stopped},
     .record = kEntry3,
     .ssAfter = ssClosed,
     .recordAfter = kEntry3},
    {.name = "a start while tracking restores nothing",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry1,
     .ssAfter = ssTracking,
     .recordAfter = kEntry1},
    {.name = "a start while closing restores nothing",
     .ssBefore = ssClosing,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry1,
     .ssAfter = ssClosing,
     .recordAfter = kEntry1},
    {.name = "a start when closed restores nothing",
     .ssBefore = ssClosed,
     .plBefore = plNone,
     .actions = kStarts,
     .record = kEntry1,
     .ssAfter = ssClosed,
     .recordAfter = kEntry1},
    {.name = "contacting, paused and seeking leave a waiting shell alone",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = kNeutral,
     .record = kEntry1,
     .ssAfter = ssWaiting,
     .recordAfter = kEntry1},
    {.name = "contacting, paused and seeking leave a pending restore alone",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = kNeutral,
     .record = kEntry3,
     .entryNumBefore = 2,
     .entryIndex = 2,
     .ssAfter = ssRestoring,
     .plAfter = plPending,
     .recordAfter = kEntry3},
    {.name = "contacting, paused and seeking leave a tracked clip alone",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = kNeutral,
     .record = kEntry3,
     .ssAfter = ssTracking,
     .recordAfter = kEntry3},
    {.name = "contacting, paused and seeking leave a closing shell alone",
     .ssBefore = ssClosing,
     .plBefore = plNone,
     .actions = kNeutral,
     .ssAfter = ssClosing},
    {.name = "contacting, paused and seeking leave a closed shell alone",
     .ssBefore = ssClosed,
     .plBefore = plNone,
     .actions = kNeutral,
     .ssAfter = ssClosed},

    // Forced saves, from any state.
    {.name = "a forced save while waiting records the clip",
     .ssBefore = ssWaiting,
     .plBefore = plNone,
     .actions = {kForcedSave},
     .record = kEntry3,
     .ssAfter = ssWaiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save during a pending restore records and keeps the load state",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {kForcedSave},
     .ssAfter = ssWaiting,
     .plAfter = plPending,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save during the seek records and keeps the load state",
     .ssBefore = ssRestoring,
     .plBefore = plApplying,
     .actions = {kForcedSave},
     .ssAfter = ssWaiting,
     .plAfter = plApplying,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save while tracking records the clip",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {kForcedSave},
     .ssAfter = ssWaiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save while closing records the clip",
     .ssBefore = ssClosing,
     .plBefore = plNone,
     .actions = {kForcedSave},
     .ssAfter = ssWaiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save when closed records the clip",
     .ssBefore = ssClosed,
     .plBefore = plNone,
     .actions = {kForcedSave},
     .ssAfter = ssWaiting,
     .recordAfter = kSaved,
     .storeWritten = true},
    {.name = "a forced save with saving impossible changes nothing",
     .ssBefore = ssTracking,
     .plBefore = plNone,
     .actions = {kForcedSave},
     .canSave = false,
     .record = kEntry3,
     .ssAfter = ssTracking,
     .recordAfter = kEntry3},
    {.name = "a forced save of a stream is reported and nothing is stored",
     .ssBefore = ssRestoring,
     .plBefore = plPending,
     .actions = {kForcedSave},
     .source = Source::Stream,
     .ssAfter = ssWaiting,
     .plAfter = plPending,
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
                    ASSERT_TRUE(shell.store.append(key, 1, 0));
                }
            }
            if (row.record) {
                ASSERT_TRUE(
                    shell.store.append(shell.clipKey(), row.record->entryNum, row.record->posSec));
                shell.store.placeLastRecord();
            }
            const int recordsBefore = shell.store.count();
            if (!row.canSave) shell.makeStoreUnusable();
            if (row.source == Source::Stream) shell.player.sourceUrl = "http://127.0.0.1:9/live";
            if (row.source == Source::Unreadable) shell.player.fail(Id::CurrentSourceUrl);
            shell.player.entryIndex = row.entryIndex;
            if (row.entryIndexFails) shell.player.fail(Id::CurrentEntryIndex);
            shell.player.entries = row.entryCount;
            if (row.entryCountFails) shell.player.fail(Id::EntryCount);
            if (row.seekFails) shell.player.fail(Id::SeekToMs);
            if (row.stepFails) shell.player.fail(Id::GoNextEntry);
            PositionTracker& t = shell.tracker;
            t.m_ssShlState = row.ssBefore;
            t.m_plPLState = row.plBefore;
            t.m_iEntryNum = row.entryNumBefore;
            t.m_lPosition = row.positionBefore;

            if (action == kForcedSave)
                t.SavePosition(true, PlayState::Stopped);
            else
                shell.player.deliver(action);

            EXPECT_EQ(shell.player.commands(), row.commands);
            EXPECT_EQ(t.m_ssShlState, row.ssAfter);
            EXPECT_EQ(t.m_plPLState, row.plAfter);
            EXPECT_EQ(t.m_iEntryNum, row.entryNumAfter.value_or(row.entryNumBefore));
            EXPECT_EQ(t.m_lPosition, row.positionAfter.value_or(row.positionBefore));
            EXPECT_EQ(shell.clipRecord(), row.recordAfter);
            const int grew = row.recordAfter && !row.record ? 1 : 0;
            EXPECT_EQ(shell.store.count(), recordsBefore + grew);
            EXPECT_EQ(shell.messageTexts(), row.messages);
            for (const auto& m : shell.messages.shown) {
                EXPECT_EQ(m.icon, MessageIcon::Error);
                EXPECT_EQ(QString::fromStdString(m.title), TitleOf(QString::fromStdString(m.text)));
            }
            EXPECT_EQ(FileExists(shell.storeFile()), row.storeWritten);
            if (row.storeWritten) {
                const auto onDisk = ReadStoreFile(shell.storeFile());
                ASSERT_EQ(static_cast<int>(onDisk.size()), shell.store.count());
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

// Listener table.

TEST(ListenerTable, StartupRegistersRestoreThenSave) {
    Shell shell;
    EXPECT_EQ(shell.tracker.m_iPssfArrTop, 2);
    EXPECT_EQ(shell.tracker.m_listeners[0], PositionTracker::kRestoreListener);
    EXPECT_EQ(shell.tracker.m_listeners[1], PositionTracker::kSaveListener);
    EXPECT_EQ(shell.tracker.m_ssShlState, ssWaiting);
    EXPECT_EQ(shell.tracker.m_plPLState, plNone);
}

TEST(ListenerTable, RemovingTakesTheFirstRegistrationAndShiftsTheRestDown) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    t.AddStateListener(0);
    t.AddStateListener(7);
    t.RemoveStateListener(0); // 0 1 0 7 -> 1 0 7
    ASSERT_EQ(t.m_iPssfArrTop, 3);
    EXPECT_EQ(t.m_listeners[0], 1);
    EXPECT_EQ(t.m_listeners[1], 0);
    EXPECT_EQ(t.m_listeners[2], 7);
    t.RemoveStateListener(42); // not registered
    EXPECT_EQ(t.m_iPssfArrTop, 3);
    t.RemoveStateListener(7);
    EXPECT_EQ(t.m_iPssfArrTop, 2);
    EXPECT_EQ(t.m_listeners[0], 1);
    EXPECT_EQ(t.m_listeners[1], 0);
}

TEST(ListenerTable, HoldsAHundredAndOneListenersAndNoMore) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    for (int i = 2; i < PositionTracker::kListenerSlots; ++i)
        t.AddStateListener(100 + i);
    EXPECT_EQ(t.m_iPssfArrTop, 101);
    t.AddStateListener(5);
    EXPECT_EQ(t.m_iPssfArrTop, 101);
    EXPECT_EQ(t.m_listeners[100], 200);
    // The event still reaches the two real listeners once each among the others.
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 3, 2.5));
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(), kTwoSteps);
}

TEST(ListenerTable, EachRegistrationIsCalledOncePerEvent) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    t.m_ssShlState = ssRestoring;
    t.m_plPLState = plPending;
    t.m_iEntryNum = 2;
    shell.player.entryIndex = 1;
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.count(Id::CurrentEntryIndex), 1);

    t.AddStateListener(PositionTracker::kRestoreListener); // 0 1 0
    shell.player.clear();
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.count(Id::CurrentEntryIndex), 2);
}

TEST(ListenerTable, OtherIdsDoNothing) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    t.RemoveStateListener(PositionTracker::kSaveListener);
    t.RemoveStateListener(PositionTracker::kRestoreListener);
    t.AddStateListener(2);
    t.AddStateListener(-1);
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 1, 1.0));
    for (PlayState s : {PlayState::Stopped, PlayState::Buffering, PlayState::Playing})
        shell.player.deliver(s);
    t.CallStateListener(100, PlayState::Playing);
    EXPECT_TRUE(shell.player.calls.empty());
    EXPECT_EQ(t.m_ssShlState, ssWaiting);
}

TEST(ListenerTable, AfterBothListenersAreRemovedAnEventReachesNone) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    t.m_ssShlState = ssTracking;
    t.RemoveStateListener(PositionTracker::kSaveListener);
    t.RemoveStateListener(PositionTracker::kRestoreListener);
    EXPECT_EQ(t.m_iPssfArrTop, 0);
    shell.player.deliver(PlayState::Stopped);
    t.m_ssShlState = ssWaiting;
    shell.player.deliver(PlayState::Playing);
    EXPECT_TRUE(shell.player.calls.empty());
    EXPECT_EQ(t.m_ssShlState, ssWaiting);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(ListenerTable, CallStateListenerDispatchesById) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 1, 2.0));
    t.CallStateListener(PositionTracker::kRestoreListener, PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), std::vector<std::string>{"SeekToMs(2000)"});
    EXPECT_EQ(t.m_ssShlState, ssTracking);
    t.m_lPosition = 3000;
    t.CallStateListener(PositionTracker::kSaveListener, PlayState::Stopped);
    EXPECT_EQ(t.m_ssShlState, ssWaiting);
    EXPECT_EQ(shell.clipRecord(), (Position{1, 3.0}));
}

TEST(ListenerTable, TheTrackerReleasesThePlayerEventWhenItGoes) {
    FakePlayer player;
    FaultyFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    {
        PositionTracker tracker(player, store, files, messages);
        EXPECT_TRUE(static_cast<bool>(player.onPlayStateChange));
    }
    EXPECT_FALSE(static_cast<bool>(player.onPlayStateChange));
    player.deliver(PlayState::Playing); // reaches nothing, and nothing dangles
}

// The circle: stored form and the way back.

TEST(StoredForm, StopThenStartResumesWhereTheTimerLastSampled) {
    Shell shell;
    PositionTracker& t = shell.tracker;
    shell.player.deliver(PlayState::Buffering); // no record yet
    ASSERT_EQ(t.m_ssShlState, ssTracking);
    t.m_iEntryNum = 1; // the tick's sample
    t.m_lPosition = 754213;
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    ASSERT_EQ(t.m_ssShlState, ssWaiting);

    // The next run: a new store reads the file the save wrote.
    Shell next;
    next.store.openFolder(shell.folder.path());
    next.store.load();
    next.player.sourceUrl = shell.clipPath();
    next.player.entries = 2;
    next.tracker.m_iEntryNum = 0;
    next.tracker.m_lPosition = 0;
    next.player.deliver(PlayState::Buffering);
    EXPECT_EQ(next.player.commands(), std::vector<std::string>{"GoNextEntry"});
    next.player.entryIndex = 1;
    next.player.deliver(PlayState::Playing);
    EXPECT_EQ(next.player.commands(),
              (std::vector<std::string>{"GoNextEntry", "SeekToMs(754213)"}));
    EXPECT_EQ(next.tracker.m_ssShlState, ssTracking);
}

TEST(StoredForm, AFileUrlSourceIsTheSameClipAsItsPath) {
    Shell shell;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 1, 12.0));
    shell.player.sourceUrl = "file://" + shell.clipPath();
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
        ASSERT_TRUE(shell.store.append(shell.clipKey(), 1, c.posSec));
        shell.player.deliver(PlayState::Buffering);
        EXPECT_EQ(shell.player.commands(),
                  std::vector<std::string>{"SeekToMs(" + std::to_string(c.ms) + ")"});
        EXPECT_EQ(shell.tracker.m_lPosition, c.ms);
        EXPECT_EQ(StoredSecondsToMs(c.posSec), c.ms);
    }
}

TEST(StoredForm, SavedSecondsAreMillisecondsOverAThousand) {
    const std::int32_t positions[] = {0, 1, 999, 754213, -5, 2147483647, -2147483647 - 1};
    for (std::int32_t ms : positions) {
        SCOPED_TRACE(ms);
        Shell shell;
        shell.tracker.m_ssShlState = ssTracking;
        shell.tracker.m_iEntryNum = 0;
        shell.tracker.m_lPosition = ms;
        shell.player.deliver(PlayState::Stopped);
        ASSERT_TRUE(shell.clipRecord());
        EXPECT_EQ(shell.clipRecord()->posSec, ms / 1000.0);
        EXPECT_EQ(shell.clipRecord()->entryNum, 1);
        // The way back is exact; a position before the start comes back as the start.
        EXPECT_EQ(StoredSecondsToMs(shell.clipRecord()->posSec), std::max(ms, 0));
    }
}

TEST(StoredForm, ANewClipTakesItsSortedPlaceAndOthersStay) {
    Shell shell;
    const std::string a = shell.folder.file("A/x"), z = shell.folder.file("Z/x");
    ASSERT_TRUE(shell.store.append(a, 4, 4.0));
    ASSERT_TRUE(shell.store.append(z, 5, 5.0));
    shell.tracker.m_ssShlState = ssTracking;
    shell.tracker.m_iEntryNum = 1;
    shell.tracker.m_lPosition = 754213;
    shell.player.deliver(PlayState::Stopped); // .../Music/Talk goes between A and Z
    ASSERT_EQ(shell.store.count(), 3);
    EXPECT_EQ(shell.store.trimmedKey(1), a);
    EXPECT_EQ(shell.store.trimmedKey(2), shell.clipKey());
    EXPECT_EQ(shell.store.trimmedKey(3), z);
    const auto onDisk = ReadStoreFile(shell.storeFile());
    ASSERT_EQ(onDisk.size(), 3u);
    EXPECT_EQ(onDisk[0], (std::pair<std::string, Position>{a, {4, 4.0}}));
    EXPECT_EQ(onDisk[1], (std::pair<std::string, Position>{shell.clipKey(), kSaved}));
    EXPECT_EQ(onDisk[2], (std::pair<std::string, Position>{z, {5, 5.0}}));
}

TEST(StoredForm, AForcedSaveWhileContactingStoresWhatStands) {
    // The player already reports the newly opened clip; the values are the last sampled.
    Shell shell;
    shell.tracker.m_ssShlState = ssTracking;
    shell.player.sourceUrl = shell.folder.file("Other.ogg");
    shell.tracker.m_iEntryNum = 1;
    shell.tracker.m_lPosition = 754213;
    shell.tracker.SavePosition(true, PlayState::Stopped);
    EXPECT_EQ(shell.recordOf(shell.folder.file("Other")), kSaved);
    EXPECT_FALSE(shell.clipRecord());
}

TEST(StoredForm, ANonForcedSaveOnAnyOtherStateDoesNothing) {
    for (PlayState s : {PlayState::Contacting, PlayState::Buffering, PlayState::Playing,
                        PlayState::Paused, PlayState::Seeking}) {
        Shell shell;
        shell.tracker.m_ssShlState = ssTracking;
        shell.tracker.SavePosition(false, s);
        EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
        EXPECT_TRUE(shell.player.calls.empty());
    }
}

TEST(StoredForm, AStoreFileThatCannotBeWrittenIsReportedAndTheArrayKeepsTheSave) {
    Shell shell;
    shell.tracker.m_ssShlState = ssTracking;
    shell.tracker.m_iEntryNum = 1;
    shell.tracker.m_lPosition = 754213;
    shell.files.failOnEvery(FaultyFiles::Op::Open);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.clipRecord(), kSaved);
    EXPECT_EQ(shell.tracker.m_ssShlState, ssWaiting);
    ASSERT_FALSE(shell.messages.shown.empty());
    EXPECT_EQ(shell.messages.shown.back().title, "Error Saving Positions To File");
    // Once the disk works again the next save writes everything recorded so far.
    shell.files.reset();
    shell.player.sourceUrl = shell.folder.file("Second.ogg");
    shell.tracker.m_ssShlState = ssTracking;
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(ReadStoreFile(shell.storeFile()).size(), 2u);
}

// Re-entrancy: events handled while a call of the restore is under way.

TEST(Reentrancy, AnEventDuringTheFileNameMessageSeesTheShellWaiting) {
    Shell shell;
    shell.tracker.m_ssShlState = ssTracking;
    shell.player.sourceUrl = "http://127.0.0.1:9/live";
    std::vector<ShellState> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.m_ssShlState);
        shell.player.deliver(
            PlayState::Buffering); // the stream goes on: a restore starts and finds none
    };
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(seen, std::vector<ShellState>{ssWaiting});
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    EXPECT_EQ(shell.tracker.m_plPLState, plNone);
    EXPECT_EQ(shell.store.count(), 0);
}

TEST(Reentrancy, AnEventDuringTheResizeMessageSeesTheShellWaiting) {
    Shell shell;
    char key[32];
    for (int i = 0; i < kMaxRecords; ++i) {
        std::snprintf(key, sizeof key, "/full/%05d", i);
        ASSERT_TRUE(shell.store.append(key, 1, 0));
    }
    shell.tracker.m_ssShlState = ssTracking;
    std::vector<ShellState> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.push_back(shell.tracker.m_ssShlState);
    };
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(seen, std::vector<ShellState>{ssWaiting});
    EXPECT_EQ(shell.messageTexts(), std::vector<QString>{kNoResize});
}

TEST(Reentrancy, PlayingDuringTheLoadMessageOfAPendingRestoreStartsNoSecondSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 3, 2.5));
    shell.player.deliver(PlayState::Buffering);
    ASSERT_EQ(shell.tracker.m_plPLState, plPending);
    shell.player.fail(Id::SeekToMs);
    shell.player.entryIndex = 2;
    std::vector<std::pair<ShellState, PosLoadState>> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.emplace_back(shell.tracker.m_ssShlState, shell.tracker.m_plPLState);
        shell.player.deliver(PlayState::Playing);
        shell.player.deliver(PlayState::Buffering);
    };
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(seen, (std::vector<std::pair<ShellState, PosLoadState>>{{ssRestoring, plApplying}}));
    EXPECT_EQ(shell.player.count(Id::SeekToMs), 1);
    EXPECT_EQ(shell.messages.shown.size(), 1u);
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    EXPECT_EQ(shell.tracker.m_plPLState, plNone);
}

TEST(Reentrancy, PlayingDuringTheLoadMessageOfAnImmediateSeekStartsNoSecondSeek) {
    Shell shell;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 1, 2.5));
    shell.player.fail(Id::SeekToMs);
    std::vector<std::pair<ShellState, PosLoadState>> seen;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        seen.emplace_back(shell.tracker.m_ssShlState, shell.tracker.m_plPLState);
        shell.player.deliver(PlayState::Playing);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(seen, (std::vector<std::pair<ShellState, PosLoadState>>{{ssRestoring, plApplying}}));
    EXPECT_EQ(shell.player.count(Id::SeekToMs), 1);
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    EXPECT_EQ(shell.tracker.m_plPLState, plNone);
}

TEST(Reentrancy, PlayingReportedFromInsideTheSeekStartsNoSecondSeek) {
    for (std::int16_t entryNum : {1, 3}) {
        SCOPED_TRACE(entryNum);
        Shell shell;
        ASSERT_TRUE(shell.store.append(shell.clipKey(), entryNum, 2.5));
        shell.player.onCall = [&](const FakePlayer::Call& call) {
            if (call.op != Id::SeekToMs) return;
            EXPECT_EQ(shell.tracker.m_plPLState, plApplying);
            shell.player.deliver(PlayState::Seeking);
            shell.player.deliver(PlayState::Playing);
        };
        shell.player.deliver(PlayState::Buffering);
        shell.player.entryIndex = entryNum - 1;
        shell.player.deliver(PlayState::Playing);
        EXPECT_EQ(shell.player.count(Id::SeekToMs), 1);
        EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
        EXPECT_EQ(shell.tracker.m_plPLState, plNone);
    }
}

TEST(Reentrancy, ThePlayerReachingTheEntryDuringTheStepsFinishesTheRestore) {
    Shell shell;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 3, 2.5));
    shell.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op != Id::GoNextEntry) return;
        EXPECT_EQ(shell.tracker.m_ssShlState, ssRestoring);
        EXPECT_EQ(shell.tracker.m_plPLState, plPending);
        EXPECT_EQ(shell.tracker.m_iEntryNum, 2); // loaded before the first step
        ++shell.player.entryIndex;
        shell.player.deliver(PlayState::Playing);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(),
              (std::vector<std::string>{"GoNextEntry", "GoNextEntry", "SeekToMs(2500)"}));
    // The outer restore leaves the finished state alone.
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    EXPECT_EQ(shell.tracker.m_plPLState, plNone);
}

TEST(Reentrancy, AStopReportedFromInsideTheStepsEndsTheRestoreWithoutASave) {
    Shell shell;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 3, 2.5));
    shell.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op == Id::GoNextEntry) shell.player.deliver(PlayState::Stopped);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.tracker.m_ssShlState, ssWaiting);
    EXPECT_EQ(shell.tracker.m_plPLState, plNone);
    EXPECT_EQ(shell.clipRecord(), kEntry3);
    EXPECT_FALSE(FileExists(shell.storeFile()));
}

TEST(StoredForm, AFailedFirstStepStillMakesTheSecond) {
    Shell shell;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 3, 2.5));
    shell.player.failNth(Id::GoNextEntry, 1);
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(), kTwoSteps);
    EXPECT_EQ(shell.tracker.m_ssShlState, ssRestoring);
    EXPECT_EQ(shell.tracker.m_plPLState, plPending);
    // The player stands on entry 1: the restore keeps waiting for entry 2.
    shell.player.entryIndex = 1;
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.count(Id::SeekToMs), 0);
}

TEST(Reentrancy, AnEventDuringTheSourceReadOfASaveSeesTheShellWaiting) {
    Shell shell;
    ASSERT_TRUE(shell.store.append(shell.clipKey(), 3, 2.5));
    shell.tracker.m_ssShlState = ssTracking;
    std::vector<ShellState> seen;
    shell.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op == Id::CurrentSourceUrl) seen.push_back(shell.tracker.m_ssShlState);
    };
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(seen, std::vector<ShellState>{ssWaiting});
}

} // namespace
} // namespace tundrex::testing
