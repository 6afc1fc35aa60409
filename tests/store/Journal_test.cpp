// The journal beside the store file: what a record writes, what a load applies, what a whole
// write empties, and what a torn or corrupt journal, a crash between the steps and a failing
// step leave.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/Journal.h"
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

using Op = FaultyFiles::Op;

TEST(JournalRecord, DecodesOnlyAWholeRecordAtItsOwnPlace) {
    JournalRecord place = JournalRecord::ofPlace(makeFilePos("/music/a", -3, 754.213));
    JournalRecord folded = JournalRecord::ofFold({7, 123456789, 8847220, 42});
    unsigned char bytes[kJournalRecordBytes];
    JournalRecord decoded;

    encodeJournalRecord(place, 5, bytes);
    ASSERT_TRUE(decodeJournalRecord(bytes, 5, decoded));
    EXPECT_EQ(decoded.kind, JournalRecord::Kind::Place);
    EXPECT_EQ(std::string(decoded.place.pathName, kPathNameBytes),
              std::string(place.place.pathName, kPathNameBytes));
    EXPECT_EQ(decoded.place.entryNum, -3);
    EXPECT_EQ(decoded.place.posSec, 754.213);
    // The same bytes read at another index are a record left from another journal.
    EXPECT_FALSE(decodeJournalRecord(bytes, 4, decoded));

    encodeJournalRecord(folded, 0, bytes);
    ASSERT_TRUE(decodeJournalRecord(bytes, 0, decoded));
    EXPECT_EQ(decoded.kind, JournalRecord::Kind::Folded);
    EXPECT_EQ(decoded.folded, folded.folded);

    // Any single byte changed anywhere makes the record invalid.
    for (std::size_t at = 0; at < kJournalRecordBytes; ++at) {
        encodeJournalRecord(place, 0, bytes);
        bytes[at] ^= 0x20;
        EXPECT_FALSE(decodeJournalRecord(bytes, 0, decoded)) << "byte " << at;
    }
}

class JournalFile : public ::testing::Test {
protected:
    void SetUp() override {
        store.openFolder(findAppDataFolder());
        ASSERT_TRUE(store.canSave());
        store.load();
    }
    std::string storeFile() const { return temp.file("share/Mirabont/Tundrex.dat"); }
    std::string journalFile() const { return temp.file("share/Mirabont/Tundrex.journal"); }
    // The store of a new start, on files and messages of its own.
    static std::unique_ptr<PositionStore> started(Files& on, MessageRecorder& shown) {
        auto next = std::make_unique<PositionStore>(on, shown);
        next->openFolder(findAppDataFolder());
        next->load();
        next->sort();
        return next;
    }
    // What a new start finds for the key.
    std::optional<StoredPlace> foundAfterRestart(const std::string& key) {
        PosixFiles realFiles;
        MessageRecorder restartMessages;
        const std::optional<StoredPlace> found = started(realFiles, restartMessages)->find(key);
        EXPECT_TRUE(restartMessages.shown.empty());
        return found;
    }

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", temp.file("share").c_str()};
    FaultyFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
};

TEST_F(JournalFile, ARecordAppendsOneRecordAndLeavesTheStoreFileAlone) {
    WriteWholeFile(storeFile(), StoreFileBytes({{"/old", 1, 1.0}}));
    store.load();
    const int syncs = files.calls(Op::Sync);
    store.record("/music/talk", {3, 754.213});
    store.record("/old", {2, 2.5});

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes({{"/old", 1, 1.0}}));
    EXPECT_EQ(ReadWholeFile(journalFile()).size(), 2 * kJournalRecordBytes);
    EXPECT_EQ(files.calls(Op::Sync), syncs + 2); // each record flushed before it returns
    EXPECT_EQ(ParseJournal(ReadWholeFile(journalFile())),
              (std::vector<StoreRecord>{{"/music/talk", 3, 754.213}, {"/old", 2, 2.5}}));
    EXPECT_EQ(foundAfterRestart("/music/talk"), (StoredPlace{3, 754.213}));
    EXPECT_EQ(foundAfterRestart("/old"), (StoredPlace{2, 2.5}));
}

TEST_F(JournalFile, LaterRecordsOfAKeyWin) {
    for (int i = 1; i <= 5; ++i)
        store.record("/music/talk", {static_cast<std::int16_t>(i), 10.0 * i});
    EXPECT_EQ(foundAfterRestart("/music/talk"), (StoredPlace{5, 50.0}));
}

TEST_F(JournalFile, ASaveWritesTheStoreFileAndEmptiesTheJournal) {
    store.record("/b", {2, 2.0});
    store.record("/a", {1, 1.0});
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes({{"/a", 1, 1.0}, {"/b", 2, 2.0}}));
    EXPECT_EQ(ReadWholeFile(journalFile()), "");
    EXPECT_EQ(foundAfterRestart("/b"), (StoredPlace{2, 2.0}));
}

// A torn or corrupt record costs that record only: the ones before and after it are applied,
// and a later record neither cuts off nor hides any of them.
TEST_F(JournalFile, ATornOrCorruptRecordCostsThatRecordOnly) {
    struct Case {
        const char* name;
        std::size_t keepBytes; // the journal cut to this many bytes (npos: whole)
        std::size_t flipAt;    // a byte changed there (npos: none)
        const char* found;     // which of the three records a restart finds
        std::size_t slotsAfterAppend;
    };
    constexpr std::size_t whole = std::string::npos;
    const Case cases[] = {
        {"whole", whole, whole, "yyy", 4},
        {"last record torn", 3 * kJournalRecordBytes - 100, whole, "yyn", 3},
        {"one byte of the last record", 2 * kJournalRecordBytes + 1, whole, "yyn", 3},
        {"last checksum flipped", whole, 3 * kJournalRecordBytes - 1, "yyn", 4},
        {"second record's key flipped", whole, kJournalRecordBytes + 20, "yny", 4},
        {"first record's magic flipped", whole, 0, "nyy", 4},
        {"first record's number flipped", whole, 8, "nyy", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ScopedEnv here("XDG_DATA_HOME", folder.file("share").c_str());
        PositionStore writer(files, messages);
        writer.openFolder(findAppDataFolder());
        writer.load();
        for (int i = 0; i < 3; ++i)
            writer.record("/clip/" + std::to_string(i), {static_cast<std::int16_t>(i + 1), 1.5});
        const std::string journal = folder.file("share/Mirabont/Tundrex.journal");
        std::string bytes = ReadWholeFile(journal);
        ASSERT_EQ(bytes.size(), 3 * kJournalRecordBytes);
        if (c.keepBytes != whole) bytes.resize(c.keepBytes);
        if (c.flipAt != whole) bytes[c.flipAt] ^= 0x01;
        WriteWholeFile(journal, bytes);

        auto expectFound = [&] {
            for (int i = 0; i < 3; ++i) {
                const auto found = foundAfterRestart("/clip/" + std::to_string(i));
                if (c.found[i] == 'y')
                    EXPECT_EQ(found, (StoredPlace{static_cast<std::int16_t>(i + 1), 1.5})) << i;
                else
                    EXPECT_EQ(found, std::nullopt) << i;
            }
        };
        expectFound();
        writer.record("/clip/after", {9, 9.0});
        EXPECT_EQ(foundAfterRestart("/clip/after"), (StoredPlace{9, 9.0}));
        expectFound();
        EXPECT_EQ(ReadWholeFile(journal).size(), c.slotsAfterAppend * kJournalRecordBytes);
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(JournalFile, OneFlippedBitInALongJournalCostsOnePlaceAlsoAfterLaterRecords) {
    constexpr int kRecords = 500;
    for (int i = 0; i < kRecords; ++i)
        store.record(MusicKey(i), {1, 1.0 + i});
    std::string bytes = ReadWholeFile(journalFile());
    ASSERT_EQ(bytes.size(), kRecords * kJournalRecordBytes);
    bytes[kJournalRecordBytes + 100] ^= 0x04; // in the second record's key
    WriteWholeFile(journalFile(), bytes);

    auto placesFound = [&] {
        PosixFiles realFiles;
        MessageRecorder restartMessages;
        const std::unique_ptr<PositionStore> next = started(realFiles, restartMessages);
        int found = 0;
        for (int i = 0; i < kRecords; ++i)
            if (next->find(MusicKey(i)) == (StoredPlace{1, 1.0 + i})) ++found;
        EXPECT_EQ(next->find(MusicKey(1)), std::nullopt);
        return found;
    };
    EXPECT_EQ(placesFound(), kRecords - 1);

    // Another copy appends, then another start reads the journal again.
    PosixFiles otherFiles;
    MessageRecorder otherMessages;
    PositionStore other(otherFiles, otherMessages);
    other.openFolder(findAppDataFolder());
    other.load();
    other.record("/music/later", {2, 2.0});
    EXPECT_EQ(placesFound(), kRecords - 1);
    EXPECT_EQ(foundAfterRestart("/music/later"), (StoredPlace{2, 2.0}));
    EXPECT_EQ(ReadWholeFile(journalFile()).size(), (kRecords + 1) * kJournalRecordBytes);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(otherMessages.shown.empty());
}

// A journal that cannot be read at all would stop every whole write: the next start moves it
// aside, never over an earlier one, and goes on with the store file.
TEST_F(JournalFile, AJournalThatCannotBeReadAtAStartIsMovedAsideWhole) {
    WriteWholeFile(storeFile(), StoreFileBytes({{"/in/file", 1, 1.0}}));
    WriteWholeFile(journalFile() + ".bad", "an earlier one");
    auto readsOfTheStoreFile = [&] {
        FaultyFiles counted;
        MessageRecorder quiet;
        started(counted, quiet);
        return counted.calls(Op::Read);
    };
    const int storeReads = readsOfTheStoreFile(); // the journal is still missing here
    store.record("/in/journal", {2, 2.0});
    const std::string journal = ReadWholeFile(journalFile());

    FaultyFiles failing;
    MessageRecorder startMessages;
    PositionStore next(failing, startMessages);
    next.openFolder(findAppDataFolder());
    failing.failOn(Op::Read, storeReads + 1);
    ::testing::internal::CaptureStderr();
    next.load();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read the journal; it is moved to: " + journalFile() + ".bad.1"),
              std::string::npos)
        << err;
    EXPECT_TRUE(startMessages.shown.empty());
    EXPECT_EQ(ReadWholeFile(journalFile() + ".bad.1"), journal);
    EXPECT_EQ(ReadWholeFile(journalFile() + ".bad"), "an earlier one");
    next.sort();
    EXPECT_EQ(next.find("/in/file"), (StoredPlace{1, 1.0}));

    // Saves work again.
    next.record("/new", {3, 3.0});
    next.save();
    EXPECT_TRUE(startMessages.shown.empty());
    EXPECT_EQ(foundAfterRestart("/new"), (StoredPlace{3, 3.0}));
}

// The store file is written whole once the journal holds more than 1,000 records.
TEST_F(JournalFile, AJournalPastItsLimitIsFoldedIntoTheStoreFile) {
    for (std::size_t i = 0; i < kJournalLimit; ++i)
        store.record(MusicKey(static_cast<int>(i)), {1, 1.0 * static_cast<double>(i)});
    EXPECT_EQ(ReadWholeFile(journalFile()).size(), kJournalLimit * kJournalRecordBytes);
    EXPECT_EQ(ReadWholeFile(storeFile()), "");

    store.record("/music/one more", {2, 2.0});
    EXPECT_EQ(ReadWholeFile(journalFile()), "");
    const auto onDisk = ParseStoreFile(ReadWholeFile(storeFile()));
    EXPECT_EQ(onDisk.size(), kJournalLimit + 1);
    EXPECT_EQ(onDisk, ArrayRecords(store));
    EXPECT_TRUE(messages.shown.empty());
}

// The bytes of place records at these slots, each numbered for its own.
std::string PlaceRecordBytes(int first, int count) {
    std::string bytes(static_cast<std::size_t>(count) * kJournalRecordBytes, '\0');
    for (int k = 0; k < count; ++k)
        encodeJournalRecord(JournalRecord::ofPlace(makeFilePos(MusicKey(first + k), 1, 1.0)),
                            static_cast<std::uint64_t>(first + k),
                            reinterpret_cast<unsigned char*>(bytes.data()) +
                                k * kJournalRecordBytes);
    return bytes;
}

// A 64 GiB journal of holes around its records is read by its records only: the start finds
// them, nothing is said, and the next record leads to a whole write that empties it.
TEST_F(JournalFile, AHugeSparseJournalIsReadByItsRecordsOnly) {
    store.record("/music/before", {2, 2.0});
    constexpr std::uint64_t kFarSlot = 100'000'000; // 29.6 GB in
    std::filesystem::resize_file(journalFile(), std::uintmax_t{64} << 30);
    {
        std::fstream out(journalFile(), std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(kFarSlot * kJournalRecordBytes));
        out << PlaceRecordBytes(static_cast<int>(kFarSlot), 1);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(foundAfterRestart("/music/before"), (StoredPlace{2, 2.0}));
    EXPECT_EQ(foundAfterRestart(MusicKey(static_cast<int>(kFarSlot))), (StoredPlace{1, 1.0}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    store.record("/music/after", {3, 3.0});
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(std::filesystem::file_size(journalFile()), 0u);
    EXPECT_EQ(foundAfterRestart("/music/before"), (StoredPlace{2, 2.0}));
    EXPECT_EQ(foundAfterRestart("/music/after"), (StoredPlace{3, 3.0}));
    EXPECT_EQ(foundAfterRestart(MusicKey(static_cast<int>(kFarSlot))), (StoredPlace{1, 1.0}));
}

// A journal of more records than any copy appends (written by something else) is read up to
// that bound, said once; a record made then is written whole with the store, never past it.
TEST_F(JournalFile, ARecordsBeyondTheReadingsBoundAreSaidOnceAndNeverAcknowledged) {
    const int bound = static_cast<int>(kJournalReadSlots);
    WriteWholeFile(journalFile(), PlaceRecordBytes(0, bound + 500));
    PositionStore next(files, messages);
    next.openFolder(findAppDataFolder());
    ::testing::internal::CaptureStderr();
    next.load();
    next.sort();
    EXPECT_EQ(next.find(MusicKey(bound - 1)), (StoredPlace{1, 1.0}));
    EXPECT_EQ(next.find(MusicKey(bound)), std::nullopt);
    next.record("/music/new", {4, 4.0}); // reads the journal again, to fold it
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Tundrex: the journal " + journalFile() + " holds more than " +
                       std::to_string(bound) + " records; its last " +
                       std::to_string(500 * kJournalRecordBytes) + " bytes are ignored\n");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(std::filesystem::file_size(journalFile()), 0u);
    EXPECT_EQ(foundAfterRestart("/music/new"), (StoredPlace{4, 4.0}));
    EXPECT_EQ(foundAfterRestart(MusicKey(bound - 1)), (StoredPlace{1, 1.0}));
}

// A journal at the bound (whole writes kept failing) takes no more records: the place goes
// with the whole write instead, and one that fails too is reported, never acknowledged.
TEST_F(JournalFile, AJournalAtItsBoundTakesNoMoreRecords) {
    const int bound = static_cast<int>(kJournalReadSlots);
    WriteWholeFile(journalFile(), PlaceRecordBytes(0, bound));
    store.load();
    files.failOnEvery(Op::Rename);
    store.record("/music/refused", {5, 5.0});
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text, "Error writing to file!");
    // The fold marks of the failed whole writes are taken back: nothing follows the bound.
    EXPECT_EQ(std::filesystem::file_size(journalFile()),
              static_cast<std::uintmax_t>(bound) * kJournalRecordBytes);
    EXPECT_EQ(ParseJournal(ReadWholeFile(journalFile())).size(), static_cast<std::size_t>(bound));
    files.reset();
    const std::size_t shown = messages.shown.size();

    store.record("/music/taken", {6, 6.0});
    EXPECT_EQ(messages.shown.size(), shown);
    EXPECT_EQ(std::filesystem::file_size(journalFile()), 0u);
    EXPECT_EQ(foundAfterRestart("/music/refused"), (StoredPlace{5, 5.0}));
    EXPECT_EQ(foundAfterRestart("/music/taken"), (StoredPlace{6, 6.0}));
    EXPECT_EQ(foundAfterRestart(MusicKey(bound - 1)), (StoredPlace{1, 1.0}));
}

// A crash after the new store file took its place but before the journal was emptied: the
// journal's records are already in that file and are not applied again, so a record this copy
// removed stays removed.
TEST_F(JournalFile, ACrashBeforeTheJournalIsEmptiedAppliesNothingTwice) {
    store.record("/gone", {1, 1.0});
    store.record("/kept", {2, 2.0});
    store.removeRecords({"/gone"});
    files.failOn(Op::Truncate, 1); // the journal is not emptied, as after a crash
    ::testing::internal::CaptureStderr();
    store.save();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("journal"), std::string::npos);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ParseJournal(ReadWholeFile(journalFile())).size(), 2u); // still there
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes({{"/kept", 2, 2.0}}));

    EXPECT_EQ(foundAfterRestart("/gone"), std::nullopt);
    EXPECT_EQ(foundAfterRestart("/kept"), (StoredPlace{2, 2.0}));
}

// A store file replaced some other way (a cleaning, a backup put back) gets the journal's
// records: they are never lost.
TEST_F(JournalFile, AStoreFileReplacedOtherwiseGetsTheJournalsRecords) {
    store.record("/recent", {4, 4.0});
    WriteWholeFile(storeFile() + ".other", StoreFileBytes({{"/restored", 1, 1.0}}));
    ASSERT_EQ(::rename((storeFile() + ".other").c_str(), storeFile().c_str()), 0);
    EXPECT_EQ(foundAfterRestart("/recent"), (StoredPlace{4, 4.0}));
    EXPECT_EQ(foundAfterRestart("/restored"), (StoredPlace{1, 1.0}));
}

// ---- Failures ----

struct AppendCase {
    const char* name;
    Op failing;
    const char* message;
};

class FailedAppend : public JournalFile, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(FailedAppend, IsReportedOnceAndTheNextRecordMakesItDurable) {
    const AppendCase& c = GetParam();
    files.failOn(c.failing, 1);
    store.record("/first", {1, 1.0});
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, c.message);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages.shown[0].title, "Error Saving Positions To File");
    EXPECT_EQ(store.find("/first"), (StoredPlace{1, 1.0})); // the array keeps it

    store.record("/second", {2, 2.0});
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(foundAfterRestart("/first"), (StoredPlace{1, 1.0}));
    EXPECT_EQ(foundAfterRestart("/second"), (StoredPlace{2, 2.0}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedAppend,
    ::testing::Values(AppendCase{"LockFileOpen", Op::Open, "Error opening file!"},
                      AppendCase{"Lock", Op::Lock, "Error opening file!"},
                      AppendCase{"JournalOpen", Op::Open, "Error opening file!"},
                      AppendCase{"Size", Op::Size, "Error writing to file!"},
                      AppendCase{"Write", Op::Write, "Error writing to file!"},
                      AppendCase{"Flush", Op::Sync, "Error writing to file!"},
                      AppendCase{"Close", Op::Close, "Error writing to file!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournalFile, AFailedCheckpointIsSilentAndGoesToStandardError) {
    files.failOn(Op::Write, 1);
    ::testing::internal::CaptureStderr();
    store.checkpoint("/playing", {1, 5.0});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_NE(err.find("Error writing to file!"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(store.find("/playing"), (StoredPlace{1, 5.0}));

    store.checkpoint("/playing", {1, 10.0});
    EXPECT_EQ(foundAfterRestart("/playing"), (StoredPlace{1, 10.0}));
}

TEST_F(JournalFile, AJournalThatCannotBeReadStopsTheSaveAndIsKept) {
    store.record("/a", {1, 1.0});
    const std::string before = ReadWholeFile(journalFile());
    files.failOn(Op::Read, 1);
    store.save();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Error writing to file!");
    EXPECT_EQ(ReadWholeFile(journalFile()), before);
    EXPECT_EQ(foundAfterRestart("/a"), (StoredPlace{1, 1.0}));
}

} // namespace
} // namespace tundrex::testing
