// Every failure of the load and the save: the message, the flags, the array and the disk.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

using Op = FaultyFiles::Op;

const std::string kLoadTitle = "Error Loading Positions From File";
const std::string kSaveTitle = "Error Saving Positions To File";

int openDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

class StoreFileFault : public ::testing::Test {
protected:
    void SetUp() override {
        store.openFolder(findAppDataFolder());
        ASSERT_TRUE(store.canSave());
        WriteWholeFile(storeFile(), oldBytes);
        ASSERT_TRUE(store.setPlaces({{"/new/a", {1, 10.0}}}));
        ASSERT_TRUE(store.setPlaces({{"/new/b", {2, 20.0}}}));
        descriptors = openDescriptors();
    }
    std::string storeFile() const { return temp.file("share/Mirabont/Tundrex.dat"); }
    std::string movedFile() const { return storeFile() + ".bad"; }
    std::vector<std::string> siblings() const { return TemporarySiblings(storeFile()); }
    std::vector<StoreRecord> arrayRecords() const { return ArrayRecords(store); }
    // A 64 KiB file system at the folder, unmounted when the test ends.
    bool mountSmallFileSystem(const std::string& folder) {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
        m_mounted = folder;
        return true;
    }
    void TearDown() override {
        if (!m_mounted.empty()) ::umount(m_mounted.c_str());
    }
    std::string m_mounted;
    void expectOneMessage(const std::string& text, MessageIcon icon, const std::string& title) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, text);
        EXPECT_EQ(messages.shown[0].icon, icon);
        EXPECT_EQ(messages.shown[0].title, title);
    }

    const std::vector<StoreRecord> oldRecords = {
        {"/old/1", 1, 1.0}, {"/old/2", 2, 2.0}, {"/old/3", 3, 3.0}};
    const std::string oldBytes = StoreFileBytes(oldRecords);
    const std::vector<StoreRecord> arrayAtStart = {{"/new/a", 1, 10.0}, {"/new/b", 2, 20.0}};
    // The array's two records merged into the file's three, in key order.
    const std::vector<StoreRecord> merged = {arrayAtStart[0], arrayAtStart[1], oldRecords[0],
                                             oldRecords[1], oldRecords[2]};
    const std::string newBytes = StoreFileBytes(merged);

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", temp.file("share").c_str()};
    FaultyFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    int descriptors = 0;
};

// ---- The load ----

// The load opens the lock file (open 1), then the store file for writing (open 2) and, when
// that fails, for reading (open 3).
struct LoadCase {
    const char* name;
    std::vector<std::pair<Op, int>> failing; // the opens, the size (counting) or the read
    std::optional<Op> moveFailing;           // the look-up or the rename of the move aside
};

class LoadFault : public StoreFileFault, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFault, MovesTheFileAsideOrReportsThatItCannot) {
    const LoadCase& c = GetParam();
    WriteWholeFile(movedFile(), "an older unreadable store");
    for (auto [op, n] : c.failing)
        files.failOn(op, n);
    if (c.moveFailing) files.failOn(*c.moveFailing, 1);
    const bool openFails = c.failing.front().first == Op::Open;
    store.load();

    EXPECT_EQ(openDescriptors(), descriptors);
    if (c.moveFailing) {
        expectOneMessage("Error opening or reading file!", MessageIcon::Error, kLoadTitle);
        EXPECT_FALSE(store.canSave());
        EXPECT_EQ(arrayRecords(), arrayAtStart); // kept, and not used again
        EXPECT_EQ(ReadWholeFile(storeFile()), oldBytes);
        EXPECT_EQ(ReadWholeFile(movedFile()), "an older unreadable store");
    } else {
        // The one moved aside before stays; this one takes the next name.
        expectOneMessage("Error opening or reading file. The file is moved to:\r\n" + movedFile() +
                             ".1",
                         MessageIcon::Information, kLoadTitle);
        // A failed open turns saving off; a failed read leaves it on.
        EXPECT_EQ(store.canSave(), !openFails);
        EXPECT_EQ(store.records().count(), 0);
        EXPECT_FALSE(FileExists(storeFile()));
        EXPECT_EQ(ReadWholeFile(movedFile() + ".1"), oldBytes);
        EXPECT_EQ(ReadWholeFile(movedFile()), "an older unreadable store");
    }
    EXPECT_TRUE(store.usesStoreFile());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LoadFault,
    ::testing::Values(LoadCase{"OpenFailsMoved", {{Op::Open, 2}, {Op::Open, 3}}, {}},
                      LoadCase{"OpenFailsRenameFails", {{Op::Open, 2}, {Op::Open, 3}}, Op::Rename},
                      LoadCase{"OpenFailsLookUpFails", {{Op::Open, 2}, {Op::Open, 3}}, Op::Lookup},
                      LoadCase{"SizeFailsMoved", {{Op::Size, 1}}, std::nullopt},
                      LoadCase{"SizeFailsRenameFails", {{Op::Size, 1}}, Op::Rename},
                      LoadCase{"ReadFailsMoved", {{Op::Read, 1}}, std::nullopt},
                      LoadCase{"ReadFailsRenameFails", {{Op::Read, 1}}, Op::Rename}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFileFault, AfterAnUnreadableStoreIsMovedTheExitWritesANewOne) {
    files.failOn(Op::Read, 1);
    store.load();
    ASSERT_TRUE(store.canSave());
    ASSERT_TRUE(store.setPlaces({{"/later", {4, 4.0}}}));
    store.save();
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes({{"/later", 4, 4.0}}));
    EXPECT_EQ(ReadWholeFile(movedFile()), oldBytes);
}

TEST_F(StoreFileFault, AfterAFailedOpenNothingIsSavedAtExit) {
    files.failOn(Op::Open, 2);
    files.failOn(Op::Open, 3);
    store.load();
    ASSERT_TRUE(store.setPlaces({{"/later", {4, 4.0}}}));
    store.save();
    EXPECT_FALSE(FileExists(storeFile()));
}

// A file of many records is read in one call: that read failing keeps the array when the file
// cannot be moved aside, and moves it aside when it can.
TEST_F(StoreFileFault, AFailedReadOfAFileOfManyRecordsKeepsTheArrayOrMovesTheFile) {
    std::vector<StoreRecord> big;
    for (int i = 0; i < 700; ++i)
        big.push_back({MusicKey(i), 1, 1.0 * i});
    WriteWholeFile(storeFile(), StoreFileBytes(big));
    files.failOn(Op::Read, 1);
    files.failOn(Op::Rename, 1);
    store.load();
    expectOneMessage("Error opening or reading file!", MessageIcon::Error, kLoadTitle);
    EXPECT_EQ(arrayRecords(), arrayAtStart);
    EXPECT_EQ(openDescriptors(), descriptors);

    PositionStore again(files, messages);
    again.openFolder(findAppDataFolder());
    files.failOn(Op::Read, 1);
    messages.shown.clear();
    again.load();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(again.records().count(), 0);
    EXPECT_TRUE(again.canSave());
    EXPECT_EQ(ReadWholeFile(movedFile()), StoreFileBytes(big));
}

// The room for the records is made from the size the open file has; another writer cutting the
// file short before the read leaves the records it still holds whole, and only those.
TEST_F(StoreFileFault, AFileCutShortBetweenItsSizeAndItsReadLoadsTheRecordsLeft) {
    std::vector<StoreRecord> big;
    for (int i = 0; i < 700; ++i)
        big.push_back({MusicKey(i), 1, 1.0 * i});
    const std::string bytes = StoreFileBytes(big);
    WriteWholeFile(storeFile(), bytes);
    files.atCall(Op::Read, 1, [&] { std::filesystem::resize_file(storeFile(), 2 * 270 + 100); });
    store.load();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(store.canSave());
    EXPECT_EQ(arrayRecords(), (std::vector<StoreRecord>{big[0], big[1]}));
}

// On a share each call waits for its answer: the load takes the store file's size and the
// identity that a later write checks in one call on the open file, and looks up no path for it.
TEST_F(StoreFileFault, ALoadTakesTheStoreFilesSizeAndIdentityInOneCall) {
    const int sizesBefore = files.calls(Op::Size);
    const int identifiesBefore = files.calls(Op::Identify);
    store.load();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(arrayRecords(), oldRecords);
    EXPECT_EQ(files.calls(Op::Identify) - identifiesBefore, 0);
    EXPECT_EQ(files.calls(Op::Size) - sizesBefore, 1); // no journal here: the store file only
}

// What lies beyond the 32,766 records read is copied in pieces: a read failing part-way
// through it (after the records' read and the first piece's) leaves the old file.
TEST_F(StoreFileFault, ASurplusReadFailingPartWayLeavesTheOldFile) {
    std::vector<StoreRecord> full;
    for (int i = 0; i < kMaxRecords; ++i)
        full.push_back({MusicKey(i), 1, 1.0 * i});
    const std::string bytes = StoreFileBytes(full) + std::string(200000, 's');
    WriteWholeFile(storeFile(), bytes);
    files.failOn(Op::Read, 3);
    store.save();
    expectOneMessage("Error writing to file!", MessageIcon::Error, kSaveTitle);
    EXPECT_EQ(ReadWholeFile(storeFile()), bytes);
    EXPECT_TRUE(siblings().empty());
}

// Real faults, no injection.
TEST_F(StoreFileFault, AFolderWhereTheStoreFileShouldBeIsLeftAlone) {
    std::remove(storeFile().c_str());
    ASSERT_EQ(::mkdir(storeFile().c_str(), 0700), 0);
    store.load();
    expectOneMessage("Error opening or reading file!", MessageIcon::Error, kLoadTitle);
    EXPECT_FALSE(store.canSave());
    EXPECT_EQ(arrayRecords(), arrayAtStart);
    struct stat st {};
    EXPECT_TRUE(::stat(storeFile().c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_FALSE(FileExists(movedFile()));
}

// Whatever stands at the names of earlier moves (an older unreadable store, a folder) stays;
// the file takes the first free name.
TEST_F(StoreFileFault, EveryUnreadableStoreIsKeptUnderANameOfItsOwn) {
    ASSERT_EQ(::mkdir(movedFile().c_str(), 0700), 0);
    WriteWholeFile(movedFile() + "/inside", "x");
    WriteWholeFile(movedFile() + ".1", "the first unreadable store");
    files.failOn(Op::Read, 1);
    store.load();
    expectOneMessage("Error opening or reading file. The file is moved to:\r\n" + movedFile() +
                         ".2",
                     MessageIcon::Information, kLoadTitle);
    EXPECT_TRUE(store.canSave());
    EXPECT_EQ(ReadWholeFile(movedFile() + "/inside"), "x");
    EXPECT_EQ(ReadWholeFile(movedFile() + ".1"), "the first unreadable store");
    EXPECT_EQ(ReadWholeFile(movedFile() + ".2"), oldBytes);
    EXPECT_FALSE(FileExists(storeFile()));

    // The next one too, through a load of its own.
    WriteWholeFile(storeFile(), oldBytes + "again");
    PositionStore again(files, messages);
    again.openFolder(findAppDataFolder());
    files.failOn(Op::Read, 1);
    again.load();
    EXPECT_EQ(ReadWholeFile(movedFile() + ".3"), oldBytes + "again");
    EXPECT_EQ(ReadWholeFile(movedFile() + ".2"), oldBytes);
}

// ---- A store that can be read but not written ----

// A read-only mount: the store is loaded, nothing is moved, and the failed saves of the run
// give the write message once.
TEST_F(StoreFileFault, AReadOnlyStoreIsLoadedAndItsFailedSavesAreShownOnce) {
    const std::string folder = temp.file("share/Mirabont");
    if (!mountSmallFileSystem(folder)) GTEST_SKIP() << "cannot mount a tmpfs here";
    WriteWholeFile(storeFile(), oldBytes);
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    PositionStore readOnly(files, messages);
    readOnly.openFolder(findAppDataFolder());
    readOnly.load();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(readOnly.canSave());
    EXPECT_EQ(ArrayRecords(readOnly), oldRecords);
    EXPECT_EQ(readOnly.find("/old/2"), (StoredPlace{2, 2.0}));

    ::testing::internal::CaptureStderr();
    readOnly.record("/new/c", {3, 3.0});
    readOnly.record("/old/1", {4, 4.0});
    readOnly.checkpoint("/old/1", {4, 5.0});
    readOnly.save();
    ::testing::internal::GetCapturedStderr();
    expectOneMessage("Error writing to file!", MessageIcon::Error, kSaveTitle);
    EXPECT_EQ(readOnly.find("/old/1"), (StoredPlace{4, 5.0})); // the run goes on with them
    EXPECT_EQ(ReadWholeFile(storeFile()), oldBytes);
    EXPECT_FALSE(FileExists(movedFile()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tundrex.dat"});
}

// The same through the seam: the store file opens for reading only.
TEST_F(StoreFileFault, AStoreFileThatOpensOnlyForReadingIsLoadedReadOnly) {
    files.failOn(Op::Open, 2); // the open for writing; the lock file's is the first
    store.load();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(arrayRecords(), oldRecords);
    EXPECT_EQ(ReadWholeFile(storeFile()), oldBytes);
    EXPECT_FALSE(FileExists(movedFile()));

    // Used read-only: saves that fail, whichever step, give the write message once a run.
    files.failOnEvery(Op::Open);
    ::testing::internal::CaptureStderr();
    store.save();
    store.save();
    ::testing::internal::GetCapturedStderr();
    expectOneMessage("Error writing to file!", MessageIcon::Error, kSaveTitle);
}

// ---- The save ----

// A save opens the lock file (open 1), looks for the journal (look-up 1), then, at each
// attempt, looks up the store file and opens it and its replacement.
struct SaveCase {
    const char* name;
    std::vector<std::pair<Op, int>> failures; // each: fail the n-th call of that step
    const char* message;                      // nullptr: none
    bool written;                             // the store holds the new content
};

class SaveFault : public StoreFileFault, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFault, LeavesTheOldFileOrTheWholeNewOne) {
    const SaveCase& c = GetParam();
    for (auto [op, n] : c.failures)
        files.failOn(op, n);
    store.save();

    if (c.message)
        expectOneMessage(c.message, MessageIcon::Error, kSaveTitle);
    else
        EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), c.written ? newBytes : oldBytes);
    EXPECT_TRUE(siblings().empty());
    if (c.written) {
        EXPECT_EQ(arrayRecords(), merged);
    }
    EXPECT_TRUE(store.canSave());
    EXPECT_TRUE(store.usesStoreFile());
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_LE(files.calls(Op::Open), 1 + 2 * 3); // the lock, three attempts of two files

    // A failed save loses none of the array's changes: the next one writes them.
    files.reset();
    messages.shown.clear();
    store.save();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), newBytes);
}

constexpr const char* kOpenError = "Error opening file!";
constexpr const char* kWriteError = "Error writing to file!";

INSTANTIATE_TEST_SUITE_P(
    Rows, SaveFault,
    ::testing::Values(SaveCase{"NoFault", {}, nullptr, true},
                      SaveCase{"TheLockFileCannotBeOpened", {{Op::Open, 1}}, kOpenError, false},
                      SaveCase{"TheLockCannotBeTaken", {{Op::Lock, 1}}, kOpenError, false},
                      SaveCase{"TheJournalCannotBeLookedUp", {{Op::Lookup, 1}}, kWriteError, false},
                      SaveCase{"OldFileOpenFailsOnce", {{Op::Open, 2}}, nullptr, true},
                      SaveCase{"NewFileOpenFailsOnce", {{Op::Open, 3}}, nullptr, true},
                      SaveCase{"LookUpFailsOnce", {{Op::Lookup, 2}}, nullptr, true},
                      SaveCase{"OpenFailsTwice", {{Op::Open, 2}, {Op::Open, 3}}, nullptr, true},
                      SaveCase{"OpenFailsThreeTimes",
                               {{Op::Open, 2}, {Op::Open, 3}, {Op::Open, 4}},
                               kOpenError,
                               false},
                      SaveCase{"WriteFailsOnTheFirstAttempt", {{Op::Write, 1}}, kWriteError, false},
                      SaveCase{"FlushFailsOnTheFirstAttempt", {{Op::Sync, 1}}, kWriteError, false},
                      SaveCase{"CloseOfTheNewFileFails", {{Op::Close, 2}}, kWriteError, false},
                      SaveCase{"CloseOfTheOldFileFailsHarmlessly", {{Op::Close, 1}}, nullptr, true},
                      SaveCase{"RenameFails", {{Op::Rename, 1}}, kWriteError, false},
                      SaveCase{"SizeOfTheOldFileFails", {{Op::Size, 1}}, kWriteError, false},
                      SaveCase{"ReadingTheFileToMergeFails", {{Op::Read, 1}}, kWriteError, false},
                      SaveCase{"WriteFailsAfterOneRetryThenSucceeds",
                               {{Op::Open, 2}, {Op::Write, 1}},
                               nullptr,
                               true},
                      SaveCase{"WriteFailsAfterOneRetryAndAgain",
                               {{Op::Open, 2}, {Op::Write, 1}, {Op::Write, 2}},
                               kWriteError,
                               false},
                      SaveCase{"WriteFailsAfterTwoRetries",
                               {{Op::Open, 2}, {Op::Open, 3}, {Op::Write, 1}},
                               kWriteError,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFileFault, ThreeFailedOpensGiveUpAndLeaveNothingBehind) {
    for (int n = 2; n <= 7; ++n)
        files.failOn(Op::Open, n); // every open after the lock file's
    store.save();
    EXPECT_EQ(files.calls(Op::Open), 4);
    EXPECT_EQ(ReadWholeFile(storeFile()), oldBytes);
    EXPECT_TRUE(siblings().empty());
}

// After the rename the new content is in place: a failed folder flush is said on standard
// error only, and the save has succeeded.
TEST_F(StoreFileFault, AFailedFolderFlushAfterTheRenameIsASuccess) {
    files.failOn(Op::SyncDirectory, 1);
    store.save();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), newBytes);
    EXPECT_TRUE(siblings().empty());
}

// A sibling that a crashed copy left (its process number may come again) is no obstacle, and
// is never written into.
TEST_F(StoreFileFault, ALeftoverNewFileFromACrashStaysAsItWas) {
    const std::string leftover = storeFile() + ".new." + std::to_string(::getpid());
    WriteWholeFile(leftover, "half a save");
    store.save();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), newBytes);
    EXPECT_EQ(ReadWholeFile(leftover), "half a save");
}

// The real files, except that the new store file is written to /dev/full: a full disk, for
// real, at the write and not before.
class FullDiskFiles final : public PosixFiles {
public:
    int open(const std::string& path, OpenMode mode) override {
        if (mode == OpenMode::CreateNew) {
            const int made = PosixFiles::open(path, mode);
            if (made < 0) return made;
            PosixFiles::close(made);
            return PosixFiles::open("/dev/full", OpenMode::WriteCreateTruncate);
        }
        return PosixFiles::open(path, mode);
    }
};

TEST_F(StoreFileFault, AFullDiskLeavesTheOldFile) {
    FullDiskFiles full;
    PositionStore onFullDisk(full, messages);
    onFullDisk.openFolder(findAppDataFolder());
    onFullDisk.record("/new/c", {3, 3.0});
    messages.shown.clear();
    onFullDisk.save();
    expectOneMessage(kWriteError, MessageIcon::Error, kSaveTitle);
    EXPECT_EQ(ReadWholeFile(storeFile()), oldBytes);
    EXPECT_TRUE(siblings().empty());
}

// A full disk, for real: a 64 KiB file system that holds the old store but not two of them.
TEST_F(StoreFileFault, AFullFileSystemLeavesTheOldFile) {
    const std::string folder = temp.file("share/Mirabont");
    if (!mountSmallFileSystem(folder)) GTEST_SKIP() << "cannot mount a tmpfs here";

    std::vector<StoreRecord> big;
    for (int i = 0; i < 150; ++i)
        big.push_back({MusicKey(i), 1, 1.0 * i}); // 40,500 bytes
    WriteWholeFile(storeFile(), StoreFileBytes(big));
    ASSERT_EQ(ReadWholeFile(storeFile()).size(), 150u * 270);
    store.load();
    ASSERT_EQ(store.records().count(), 150);
    store.setPlaces({{std::string(store.records().trimmedKey(1)), {9, 99.0}}});
    store.save();

    expectOneMessage(kWriteError, MessageIcon::Error, kSaveTitle);
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(big));
    EXPECT_TRUE(siblings().empty());
}

// ---- The untouched load (the companion command's) ----

TEST(UntouchedLoad, ReadsWhatIsThereMakesNothingAndFailsWhole) {
    struct Case {
        const char* what;
        bool storeFolder;
        std::optional<std::string> storeFile; // its bytes; none: no file
        bool journal;                         // a place only the journal holds
        std::optional<std::pair<Op, int>> failing;
        bool loads;
        std::vector<StoreRecord> records;
    };
    const StoreRecord inFile{"/b/file", 2, 2.5};
    const StoreRecord inJournal{"/a/journal", 1, 7.25};
    const std::string fileBytes = StoreFileBytes({inFile});
    const Case cases[] = {
        {"no store folder", false, {}, false, {}, true, {}},
        {"a journal without a store file", true, {}, true, {}, true, {inJournal}},
        {"a store file and a journal", true, fileBytes, true, {}, true, {inJournal, inFile}},
        {"the store file's read fails", true, fileBytes, true, {{Op::Read, 1}}, false, {}},
        {"the journal's read fails", true, fileBytes, true, {{Op::Read, 2}}, false, {}},
        {"the store folder's look-up fails", true, fileBytes, false, {{Op::Lookup, 1}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string storeFolder = temp.file("Mirabont");
        if (c.storeFolder) {
            PosixFiles real;
            MessageRecorder writerMessages;
            PositionStore writer(real, writerMessages);
            writer.openFolder(temp.path());
            if (c.journal) writer.record(inJournal.key, {inJournal.entryNum, inJournal.posSec});
            ASSERT_TRUE(writerMessages.shown.empty());
            if (c.storeFile) WriteWholeFile(storeFolder + "/Tundrex.dat", *c.storeFile);
        }
        FaultyFiles files;
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(temp.path(), PositionStore::MissingFolder::Leave);
        if (c.failing) files.failOn(c.failing->first, c.failing->second);

        EXPECT_EQ(store.loadUntouched(), c.loads);
        EXPECT_EQ(ArrayRecords(store), c.records);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(std::filesystem::exists(storeFolder), c.storeFolder) << "no folder is made";
        EXPECT_EQ(FileExists(storeFolder + "/Tundrex.dat"), c.storeFile.has_value());
        if (c.storeFile) {
            EXPECT_EQ(ReadWholeFile(storeFolder + "/Tundrex.dat"), *c.storeFile);
        }
        EXPECT_FALSE(FileExists(storeFolder + "/Tundrex.dat.bad"));
    }
}

TEST(UntouchedLoad, WhatIsNoStoreIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* what;
        const char* folderFile;  // a plain file at the store folder's path
        const char* storeFolder; // a folder at the store file's path
    };
    for (const Case c :
         {Case{"a file where the store folder should be", "Mirabont", nullptr},
          Case{"a folder where the store file should be", nullptr, "Mirabont/Tundrex.dat"}}) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        if (c.folderFile) WriteWholeFile(temp.file(c.folderFile), "not a folder");
        if (c.storeFolder) std::filesystem::create_directories(temp.file(c.storeFolder));
        PosixFiles files;
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(temp.path(), PositionStore::MissingFolder::Leave);
        EXPECT_FALSE(store.loadUntouched());
        EXPECT_EQ(store.records().count(), 0);
        EXPECT_TRUE(messages.shown.empty());
        if (c.folderFile) {
            EXPECT_EQ(ReadWholeFile(temp.file(c.folderFile)), "not a folder");
        }
        if (c.storeFolder) {
            EXPECT_TRUE(std::filesystem::is_directory(temp.file(c.storeFolder)));
        }
        EXPECT_FALSE(FileExists(temp.file("Mirabont/Tundrex.dat.bad")));
    }
}

} // namespace
} // namespace tundrex::testing
