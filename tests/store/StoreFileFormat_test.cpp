// The store file on a real disk: its byte layout, what a load reads and what a save writes.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/PositionStore.h"
#include "store/ReplaceFile.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <unistd.h>

namespace tundrex::testing {
namespace {

class StoreFile : public ::testing::Test {
protected:
    void SetUp() override {
        store.openFolder(findAppDataFolder());
        ASSERT_TRUE(store.usesStoreFile());
        ASSERT_TRUE(store.canSave());
    }
    std::string storeFile() const { return temp.file("share/Mirabont/Tundrex.dat"); }
    std::vector<StoreRecord> arrayRecords() const { return ArrayRecords(store); }

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", temp.file("share").c_str()};
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
};

// One record written out by hand: key "/a", entry 258, position 1.5 s.
std::string handMadeRecord() {
    std::string bytes = "/a" + std::string(258, ' ');
    bytes += std::string("\x02\x01", 2);                         // int16 LE 258
    bytes += std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8); // binary64 LE 1.5
    return bytes;
}

TEST_F(StoreFile, AMissingStoreFileIsCreatedEmpty) {
    store.load();
    EXPECT_EQ(store.records().count(), 0);
    EXPECT_TRUE(FileExists(storeFile()));
    EXPECT_EQ(ReadWholeFile(storeFile()), "");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoreFile, AnEmptyStoreFileLoadsNoRecordsAndReplacesTheArray) {
    ASSERT_TRUE(store.setPlaces({{"/music/old", {1, 1.0}}}));
    WriteWholeFile(storeFile(), "");
    store.load();
    EXPECT_EQ(store.records().count(), 0);
    EXPECT_TRUE(store.canSave());
}

TEST_F(StoreFile, AHandMadeRecordIsReadFieldByField) {
    std::string second = handMadeRecord();
    second.replace(0, 2, "\xC3\xA9t\xC3\xA9"); // "été", UTF-8
    second[260] = '\xFE';                      // entry -2
    second[261] = '\xFF';
    WriteWholeFile(storeFile(), handMadeRecord() + second);
    store.load();
    ASSERT_EQ(store.records().count(), 2);
    EXPECT_EQ(store.records().trimmedKey(1), "/a");
    EXPECT_EQ(std::string(store.records().at(1).pathName, 260), "/a" + std::string(258, ' '));
    EXPECT_EQ(store.records().at(1).entryNum, 258);
    EXPECT_EQ(store.records().at(1).posSec, 1.5);
    EXPECT_EQ(store.records().trimmedKey(2), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(store.records().at(2).entryNum, -2);
}

TEST_F(StoreFile, ASaveWritesTheRecordsByteByByte) {
    ASSERT_TRUE(store.setPlaces({{"/a", {258, 1.5}}}));
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()), handMadeRecord());
    EXPECT_TRUE(TemporarySiblings(storeFile()).empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoreFile, RecordsReadBackExactlyAsTheyWereWritten) {
    std::mt19937 random(7);
    std::vector<StoreRecord> records;
    const double positions[] = {0.0,
                                -0.0,
                                754.213,
                                1e-300,
                                86400.123456789,
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 200; ++i) {
        std::string key = MusicKey(i);
        if (i % 7 == 0) key += " \xE2\x82\xAC\tx"; // blanks, a euro sign and a tab inside
        records.push_back(
            {key, static_cast<std::int16_t>(random() % 65536 - 32768), positions[i % 7] + i});
    }
    for (const StoreRecord& r : records)
        ASSERT_TRUE(store.setPlaces({{r.key, {r.entryNum, r.posSec}}}));
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(records));

    store.load();
    EXPECT_EQ(arrayRecords(), records);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoreFile, AKeyOfAll260BytesIsStoredWithoutABlank) {
    std::string key = "/" + std::string(259, 'k');
    ASSERT_TRUE(store.setPlaces({{key, {1, 2.0}}}));
    store.save();
    std::string bytes = ReadWholeFile(storeFile());
    ASSERT_EQ(bytes.size(), 270u);
    EXPECT_EQ(bytes.substr(0, 260), key);
    store.load();
    ASSERT_EQ(store.records().count(), 1);
    EXPECT_EQ(store.records().trimmedKey(1), key);
}

TEST_F(StoreFile, ATrailingPieceIsNotARecordAndOutlivesEverySave) {
    std::string piece(100, 'x');
    WriteWholeFile(storeFile(), StoreFileBytes({{"/a", 1, 1.0}, {"/b", 2, 2.0}}) + piece);
    store.load();
    ASSERT_EQ(store.records().count(), 2);
    store.setPlaces({{std::string(store.records().trimmedKey(2)), {5, 50.0}}});
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()),
              StoreFileBytes({{"/a", 1, 1.0}, {"/b", 5, 50.0}}) + piece);

    // What lies beyond the records read goes after the records written, however many.
    ASSERT_TRUE(store.setPlaces({{"/c", {3, 3.0}}}));
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()),
              StoreFileBytes({{"/a", 1, 1.0}, {"/b", 5, 50.0}, {"/c", 3, 3.0}}) + piece);
}

// A store that never read the file (the file was written since by another copy) adds its own
// records to the file's; it never writes over the file's records.
TEST_F(StoreFile, ASaveMergesTheArraysRecordsIntoTheFileAsItStands) {
    std::vector<StoreRecord> onDisk;
    for (int i = 0; i < 5; ++i)
        onDisk.push_back({MusicKey(i), 1, 1.0 * i});
    WriteWholeFile(storeFile(), StoreFileBytes(onDisk));
    ASSERT_TRUE(store.setPlaces({{"/new/1", {7, 7.0}}}));
    ASSERT_TRUE(store.setPlaces({{MusicKey(3), {8, 8.0}}})); // a record of the file changed
    store.save();
    std::vector<StoreRecord> expected = onDisk;
    expected[3] = {MusicKey(3), 8, 8.0};
    expected.push_back({"/new/1", 7, 7.0}); // in key order: "/home/..." < "/new/..."
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(expected));
    EXPECT_EQ(arrayRecords(), expected);
}

TEST_F(StoreFile, ALongSurplusIsKeptWhole) {
    std::vector<StoreRecord> onDisk;
    for (int i = 0; i < 1000; ++i)
        onDisk.push_back({MusicKey(i), 1, 1.0 * i});
    WriteWholeFile(storeFile(), StoreFileBytes(onDisk) + "tail");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store.setPlaces({{"/new/" + std::to_string(i), {2, 0}}}));
    store.save();
    for (int i = 0; i < 3; ++i)
        onDisk.push_back({"/new/" + std::to_string(i), 2, 0});
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(onDisk) + "tail");
}

TEST_F(StoreFile, ASaveWithNoRecordsLeavesTheFileAsItWas) {
    std::string bytes = StoreFileBytes({{"/a", 1, 1.0}}) + "tail";
    WriteWholeFile(storeFile(), bytes);
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()), bytes);

    // The array now holds the file's records: a store file deleted meanwhile is written anew.
    std::remove(storeFile().c_str());
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes({{"/a", 1, 1.0}}));

    PositionStore empty(files, messages);
    empty.openFolder(findAppDataFolder());
    std::remove(storeFile().c_str());
    empty.save();
    EXPECT_TRUE(FileExists(storeFile()));
    EXPECT_EQ(ReadWholeFile(storeFile()), "");
}

TEST_F(StoreFile, AFileBeyondTheLimitLoadsItsFirstRecordsAndKeepsTheRest) {
    std::vector<StoreRecord> onDisk;
    for (int i = 0; i < kMaxRecords + 2; ++i)
        onDisk.push_back({MusicKey(i), static_cast<std::int16_t>(i % 100), 0.5 * i});
    const std::string bytes = StoreFileBytes(onDisk) + "rest";
    WriteWholeFile(storeFile(), bytes);
    store.load();
    ASSERT_EQ(store.records().count(), kMaxRecords);
    EXPECT_EQ(store.records().trimmedKey(kMaxRecords), MusicKey(kMaxRecords - 1));

    // A new clip would be the 32,767th record: refused, and the array is unchanged.
    EXPECT_FALSE(store.setPlaces({{"/music/one more", {1, 1.0}}}));
    EXPECT_EQ(store.records().count(), kMaxRecords);

    store.setPlaces({{std::string(store.records().trimmedKey(1)), {9, 9.0}}});
    store.save();
    onDisk[0] = {MusicKey(0), 9, 9.0};
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(onDisk) + "rest");
    EXPECT_TRUE(messages.shown.empty());
}

// A file of exactly 32,766 records, in order: every one is loaded, by a single read, and a
// save writes the same bytes back.
TEST_F(StoreFile, AFileAtTheLimitLoadsEveryRecordInOneRead) {
    std::vector<StoreRecord> onDisk;
    for (int i = 0; i < kMaxRecords; ++i)
        onDisk.push_back({MusicKey(i), static_cast<std::int16_t>(i % 300), 0.25 * i});
    std::sort(onDisk.begin(), onDisk.end(),
              [](const StoreRecord& a, const StoreRecord& b) { return a.key < b.key; });
    const std::string bytes = StoreFileBytes(onDisk);
    WriteWholeFile(storeFile(), bytes);
    FaultyFiles counted;
    PositionStore loaded(counted, messages);
    loaded.openFolder(findAppDataFolder());
    loaded.load();
    loaded.sort();
    EXPECT_EQ(counted.calls(FaultyFiles::Op::Read), 1);
    EXPECT_EQ(ArrayRecords(loaded), onDisk);
    loaded.setPlaces({{onDisk[5].key, {onDisk[5].entryNum, onDisk[5].posSec}}});
    loaded.save();
    EXPECT_EQ(ReadWholeFile(storeFile()), bytes);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoreFile, TheArrayGrowsToTheLimitAndNoFurther) {
    for (int i = 0; i < kMaxRecords; ++i)
        ASSERT_TRUE(store.setPlaces({{MusicKey(i), {1, 0.0}}}));
    EXPECT_FALSE(store.setPlaces({{"/x", {1, 0.0}}}));
    store.save();
    store.load();
    EXPECT_EQ(store.records().count(), kMaxRecords);
}

// A store file that is a symbolic link (kept in a synced folder): a save replaces the file the
// link names, beside it, and the link stays as it was.
TEST_F(StoreFile, ALinkedStoreFileKeepsItsLinkAndItsTargetIsReplaced) {
    struct Case {
        const char* name;
        std::string linkText; // what the link at Tundrex.dat holds
        std::string hop;      // a second link on the way, when not empty
    };
    const std::string synced = temp.file("synced");
    const Case cases[] = {
        {"absolute", synced + "/Tundrex.dat", ""},
        {"relative", "../../synced/Tundrex.dat", ""},
        {"through two links", synced + "/hop", "Tundrex.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(synced);
        std::filesystem::create_directories(synced);
        std::filesystem::remove(storeFile());
        WriteWholeFile(synced + "/Tundrex.dat", StoreFileBytes({{"/a", 1, 1.0}}));
        if (!c.hop.empty()) {
            ASSERT_EQ(::symlink(c.hop.c_str(), (synced + "/hop").c_str()), 0);
        }
        ASSERT_EQ(::symlink(c.linkText.c_str(), storeFile().c_str()), 0);

        PositionStore linked(files, messages);
        linked.openFolder(findAppDataFolder());
        linked.load();
        ASSERT_EQ(linked.records().count(), 1);
        linked.record("/b", {2, 2.0});
        linked.save();

        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(
            std::filesystem::path(followLinks(files, linked.storeFilePath())).lexically_normal(),
            synced + "/Tundrex.dat");
        EXPECT_TRUE(std::filesystem::is_symlink(storeFile()));
        EXPECT_EQ(std::filesystem::read_symlink(storeFile()).string(), c.linkText);
        EXPECT_FALSE(std::filesystem::is_symlink(synced + "/Tundrex.dat"));
        EXPECT_EQ(ReadWholeFile(synced + "/Tundrex.dat"),
                  StoreFileBytes({{"/a", 1, 1.0}, {"/b", 2, 2.0}}));
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(synced)) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, c.hop.empty() ? 1u : 2u); // no sibling left behind
    }
}

// The program begins the reading while its window is built: what load() then gives is what a
// load on the spot gives, messages included, and they are shown by load(), not by the worker.
TEST_F(StoreFile, AReadingBegunEarlyLoadsAsALoadDoes) {
    WriteWholeFile(storeFile(), StoreFileBytes({{"/talks/b", 2, 30.0}, {"/talks/a", 1, 5.0}}));
    {
        // A place of a copy that ended without a save: in the journal only.
        PositionStore other{files, messages};
        other.openFolder(findAppDataFolder());
        other.load();
        other.record("/talks/c", StoredPlace{3, 7.5});
    }
    PositionStore onTheSpot{files, messages};
    onTheSpot.openFolder(findAppDataFolder());
    onTheSpot.load();
    onTheSpot.sort();

    store.beginLoad();
    store.load();
    store.sort();
    EXPECT_EQ(arrayRecords(), ArrayRecords(onTheSpot));
    EXPECT_EQ(arrayRecords().size(), 3u);
    EXPECT_EQ(store.find("/talks/c"), (StoredPlace{3, 7.5}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoreFile, AnUnreadableStoreFileIsReportedByTheLoadThatTakesAnEarlyReading) {
    std::filesystem::create_directories(storeFile()); // a folder where the file belongs
    store.beginLoad();
    EXPECT_TRUE(messages.shown.empty());
    store.load();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Error opening or reading file!");
    EXPECT_FALSE(store.canSave());
}

TEST_F(StoreFile, AStoreGoneBeforeItsEarlyReadingWasTakenWaitsForIt) {
    WriteWholeFile(storeFile(), StoreFileBytes({{"/talks/a", 1, 5.0}}));
    auto early = std::make_unique<PositionStore>(files, messages);
    early->openFolder(findAppDataFolder());
    early->beginLoad();
    early.reset(); // must not leave the worker reading a store that is gone
    store.load();
    EXPECT_EQ(store.records().count(), 1);
}

} // namespace
} // namespace tundrex::testing
