// The two places where positions live, through the interface the tracker uses: the store file
// and the side files. A place recorded is found again, a second record replaces the first, and
// each failure is shown once with the texts of its own kind.
#include "store/PositionStore.h"
#include "store/SideFiles.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

using Op = FaultyFiles::Op;

// One kind of storage over a temporary folder that holds the clips and the store folder.
struct Rig {
    explicit Rig(bool storeFile) {
        ::mkdir(folder.file("data").c_str(), 0700);
        if (storeFile) {
            store.openFolder(folder.file("data"));
            storage = &store;
        } else {
            store.openFolder(std::nullopt);
            storage = &sideFiles;
        }
    }
    std::string clip(const std::string& name) const { return folder.file(name); }
    std::string storeFileBytes() const { return ReadWholeFile(store.storeFilePath()); }

    TempFolder folder;
    FaultyFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    SideFiles sideFiles{files, messages};
    PositionStorage* storage = nullptr;
};

class BothStorages : public ::testing::TestWithParam<bool> {
protected:
    Rig rig{GetParam()};
};

TEST_P(BothStorages, APlaceRecordedIsFoundAgainAndASecondOneReplacesIt) {
    PositionStorage& storage = *rig.storage;
    ASSERT_TRUE(storage.canSave());
    const std::string talk = rig.clip("Talk");
    EXPECT_EQ(storage.find(talk), std::nullopt);

    storage.record(talk, {3, 754.213});
    EXPECT_EQ(storage.find(talk), (StoredPlace{3, 754.213}));
    storage.record(talk, {1, 0.5});
    EXPECT_EQ(storage.find(talk), (StoredPlace{1, 0.5}));
    EXPECT_EQ(storage.find(rig.clip("Other")), std::nullopt);
    EXPECT_TRUE(rig.messages.shown.empty());
}

// A record reaches the disk at once: the next run finds it without any further save.
TEST_P(BothStorages, ARecordIsOnDiskAtOnce) {
    const std::string talk = rig.clip("Talk");
    rig.storage->record(talk, {2, 12.5});

    FaultyFiles files;
    MessageRecorder messages;
    PositionStore nextStore(files, messages);
    SideFiles nextSideFiles(files, messages);
    PositionStorage* next = &nextSideFiles;
    if (GetParam()) {
        nextStore.openFolder(rig.folder.file("data"));
        nextStore.load();
        next = &nextStore;
    }
    EXPECT_EQ(next->find(talk), (StoredPlace{2, 12.5}));
    EXPECT_TRUE(messages.shown.empty());
}

// What a failed write shows: the store file's save message, or the side file's.
TEST_P(BothStorages, AFailedWriteIsShownOnce) {
    rig.files.failOnEvery(Op::Open);
    rig.storage->record(rig.clip("Talk"), {1, 1.0});
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::Error);
    if (GetParam()) {
        EXPECT_EQ(rig.messages.shown[0].text, "Error opening file!");
        EXPECT_EQ(rig.messages.shown[0].title, "Error Saving Positions To File");
    } else {
        EXPECT_EQ(rig.messages.shown[0].text, "Error opening the *.tundrexPosition file!");
        EXPECT_EQ(rig.messages.shown[0].title, "Error Saving Position");
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, BothStorages, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "StoreFile" : "SideFiles");
                         });

TEST(SideFilesStorage, AnUnreadableSideFileIsShownAndFindsNothing) {
    Rig rig(false);
    WriteWholeFile(rig.clip("Talk") + ".tundrexPosition", "not a position\r\n");
    EXPECT_EQ(rig.sideFiles.find(rig.clip("Talk")), std::nullopt);
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text, "Error reading the *.tundrexPosition file!");
    EXPECT_EQ(rig.messages.shown[0].title, "Error Loading Position");
}

TEST(SideFilesStorage, TheLineIsTheSideFileFormat) {
    Rig rig(false);
    rig.sideFiles.record(rig.clip("Talk"), {2, 754.213});
    EXPECT_EQ(ReadWholeFile(rig.clip("Talk") + ".tundrexPosition"), "2,754.213\r\n");
}

TEST(StoreFileStorage, RecordsStandInKeyOrderInTheFile) {
    Rig rig(true);
    for (const char* name : {"m", "c", "x", "a"})
        rig.store.record(rig.clip(name), {1, 1.0});
    rig.store.save();
    std::vector<std::string> keys;
    for (const StoreRecord& record : ParseStoreFile(rig.storeFileBytes()))
        keys.push_back(record.key);
    EXPECT_EQ(keys, (std::vector<std::string>{rig.clip("a"), rig.clip("c"), rig.clip("m"),
                                              rig.clip("x")}));
}

// The key is looked up as a record holds it: without its blanks, and a long key in its stored
// form, which another key sharing its first 260 bytes does not share.
TEST(StoreFileStorage, KeysAreTrimmedAndCutAsStored) {
    Rig rig(true);
    const std::string longKey = rig.clip(std::string(300, 'k'));
    rig.store.record(longKey, {4, 4.0});
    rig.store.record(rig.clip("Song "), {5, 5.0});
    EXPECT_EQ(rig.store.find(longKey), (StoredPlace{4, 4.0}));
    EXPECT_EQ(rig.store.find(longKey.substr(0, 260) + "-another-tail"), std::nullopt);
    EXPECT_EQ(rig.store.find(rig.clip("Song")), (StoredPlace{5, 5.0}));
    rig.store.record(rig.clip("Song"), {6, 6.0}); // the same record, not a new one
    EXPECT_EQ(rig.store.records().count(), 2);
    EXPECT_EQ(rig.store.find(rig.clip("Song ")), (StoredPlace{6, 6.0}));
}

TEST(StoreFileStorage, AFullArrayTakesNoNewKeyButStillUpdatesItsOwn) {
    Rig rig(true);
    for (int i = 0; i < kMaxRecords; ++i)
        ASSERT_TRUE(rig.store.setPlaces({{MusicKey(i), {1, 0}}}));
    rig.store.sort();
    rig.store.save();
    const std::string before = rig.storeFileBytes();

    rig.store.record(rig.clip("New"), {2, 2.0});
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text, "Failed to resize the file position array!");
    EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(rig.messages.shown[0].title, "Error Saving Position");
    EXPECT_EQ(rig.store.records().count(), kMaxRecords);
    EXPECT_EQ(rig.storeFileBytes(), before); // nothing written
    EXPECT_EQ(rig.store.find(rig.clip("New")), std::nullopt);

    rig.messages.shown.clear();
    rig.store.record(MusicKey(7), {3, 3.5});
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.store.find(MusicKey(7)), (StoredPlace{3, 3.5}));
    PositionStore next(rig.files, rig.messages);
    next.openFolder(rig.folder.file("data"));
    next.load();
    EXPECT_EQ(next.find(MusicKey(7)), (StoredPlace{3, 3.5}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

// A store that cannot save looks nothing up and records nothing, silently.
TEST(StoreFileStorage, WhenItCannotSaveNothingIsFoundOrRecorded) {
    Rig rig(true);
    rig.store.record(rig.clip("Talk"), {2, 2.0});
    const std::string before = rig.storeFileBytes();
    rig.files.failOn(Op::Lookup, 1);
    rig.store.openFolder(rig.folder.file("data")); // the folder steps fail this time
    ASSERT_FALSE(rig.store.canSave());
    const int opens = rig.files.calls(Op::Open);

    EXPECT_EQ(rig.store.find(rig.clip("Talk")), std::nullopt);
    rig.store.record(rig.clip("Talk"), {9, 9.0});
    rig.store.record(rig.clip("Other"), {9, 9.0});
    EXPECT_EQ(rig.store.records().count(), 1);
    EXPECT_EQ(rig.files.calls(Op::Open), opens);
    EXPECT_EQ(rig.storeFileBytes(), before);
    EXPECT_TRUE(rig.messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
