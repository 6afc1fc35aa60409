// The folder steps at startup: whether the store can save afterwards and what they leave on
// disk.
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

using Op = FaultyFiles::Op;

// Runs the store's folder steps against a real temporary folder and checks, for one arrangement
// after another, whether the store can save and what is on disk. The fixture hands one FaultyFiles
// and one MessageRecorder to the store, so a test can make a chosen file call fail, count calls
// and see that no message was shown. dataHome() is only a path: a test that wants the folder there
// must create it before openFolder(). A table of arrangements then runs through the same fixture,
// and each must leave saving off.
class StoreFolder : public ::testing::Test {
protected:
    std::string dataHome() const { return temp.file("share"); }
    std::string mirabont() const { return dataHome() + "/Mirabont"; }
    // False for a missing path as well as for one that is no directory. stat follows symbolic
    // links, so a link to a directory counts as one.
    bool isDirectory(const std::string& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    TempFolder temp;
    FaultyFiles files;
    MessageRecorder messages;
    // Must stay below files and messages: members are built in declaration order, and the store is
    // built from both.
    PositionStore store{files, messages};
};

TEST_F(StoreFolder, AMissingStoreFolderIsCreated) {
    ASSERT_EQ(::mkdir(dataHome().c_str(), 0700), 0);
    store.openFolder(dataHome());
    EXPECT_TRUE(store.usesStoreFile());
    EXPECT_TRUE(store.canSave());
    EXPECT_EQ(store.storeFolderPath(), mirabont());
    EXPECT_EQ(store.storeFilePath(), mirabont() + "/Tundrex.dat");
    EXPECT_TRUE(isDirectory(mirabont()));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoreFolder, AnExistingStoreFolderIsUsedAsItIs) {
    ASSERT_EQ(::mkdir(dataHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(mirabont().c_str(), 0700), 0);
    WriteWholeFile(mirabont() + "/Tundrex.dat", "kept");
    store.openFolder(dataHome());
    EXPECT_TRUE(store.usesStoreFile());
    EXPECT_TRUE(store.canSave());
    // No creation is even tried, so the folder was found by looking it up and not by accepting an
    // "already exists" error from mkdir.
    EXPECT_EQ(files.calls(Op::MakeDirectory), 0);
    EXPECT_EQ(ReadWholeFile(mirabont() + "/Tundrex.dat"), "kept");
}

TEST_F(StoreFolder, WithoutAnApplicationDataFolderNothingIsKeptOrCreated) {
    store.openFolder(std::nullopt);
    EXPECT_FALSE(store.usesStoreFile());
    EXPECT_FALSE(store.canSave());
    EXPECT_EQ(files.calls(Op::Lookup), 0);

    // The load, the save and the interface do nothing: no folder, no file, no message.
    ASSERT_TRUE(store.setPlaces({{"/music/a", {1, 2.0}}}));
    store.load();
    store.save();
    store.record("/music/b", {3, 4.5});
    // The key was put into the array above, so the empty answer comes from the store being unable
    // to save and not from a missing record.
    EXPECT_EQ(store.find("/music/a"), std::nullopt);
    // Still the one record set directly: "/music/b" was not added.
    EXPECT_EQ(store.records().count(), 1);
    EXPECT_EQ(files.calls(Op::Open), 0);
    EXPECT_EQ(files.calls(Op::Lookup), 0);
    EXPECT_FALSE(FileExists(mirabont()));
    EXPECT_TRUE(messages.shown.empty());
}

// A failed start leaves the store unable to save until the folder steps succeed again.
TEST_F(StoreFolder, OpeningAgainStartsAfresh) {
    files.failOn(Op::Lookup, 1);
    store.openFolder(dataHome());
    ASSERT_FALSE(store.canSave());
    ASSERT_EQ(::mkdir(dataHome().c_str(), 0700), 0);
    // Only the first look-up was set to fail, so this second attempt goes through without a
    // reset().
    store.openFolder(dataHome());
    EXPECT_TRUE(store.canSave());
    EXPECT_TRUE(isDirectory(mirabont()));
}

// Every way the store folder can be unusable: positions are neither saved nor restored, no
// store file is read or written, and whatever is in the way is left alone.
struct UnusableCase {
    // Becomes part of the test's name, where googletest needs each name to differ and to hold only
    // letters, digits and underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing. It runs before
    // openFolder(), when dataHome does not exist yet.
    void (*arrange)(const std::string& dataHome, FaultyFiles& files);
};

// StoreFolder already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class UnusableStoreFolder : public StoreFolder,
                            public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableStoreFolder, TurnsSavingOff) {
    GetParam().arrange(dataHome(), files);
    store.openFolder(dataHome());
    // Still true here, unlike a start without any application data folder: the store file is the
    // chosen place, only unusable.
    EXPECT_TRUE(store.usesStoreFile());
    EXPECT_FALSE(store.canSave());
    // Lifts the arranged failure, so saving stays off because of what openFolder() met and not
    // because file calls still fail.
    files.reset();

    ASSERT_TRUE(store.setPlaces({{"/music/a", {1, 2.0}}}));
    store.load();
    store.save();
    // Through the interface too: nothing is looked up or recorded.
    EXPECT_EQ(store.find("/music/a"), std::nullopt);
    store.record("/music/b", {3, 4.5});
    EXPECT_EQ(store.records().count(), 1);
    EXPECT_EQ(files.calls(Op::Open), 0);
    EXPECT_FALSE(FileExists(mirabont() + "/Tundrex.dat"));
    EXPECT_TRUE(messages.shown.empty());
}

void makeDataHome(const std::string& dataHome) {
    ::mkdir(dataHome.c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableStoreFolder,
    ::testing::Values(UnusableCase{"PlainFileNamedMirabont",
                                   [](const std::string& dataHome, FaultyFiles&) {
                                       makeDataHome(dataHome);
                                       WriteWholeFile(dataHome + "/Mirabont", "plain");
                                   }},
                      UnusableCase{"FifoNamedMirabont",
                                   [](const std::string& dataHome, FaultyFiles&) {
                                       makeDataHome(dataHome);
                                       ::mkfifo((dataHome + "/Mirabont").c_str(), 0600);
                                   }},
                      UnusableCase{"LookUpFails",
                                   [](const std::string& dataHome, FaultyFiles& files) {
                                       makeDataHome(dataHome);
                                       // Nothing is in the way here, so a failed look-up must not
                                       // be taken for "no such folder" and answered by creating
                                       // one.
                                       files.failOn(Op::Lookup, 1);
                                   }},
                      UnusableCase{"CreationFails",
                                   [](const std::string& dataHome, FaultyFiles& files) {
                                       makeDataHome(dataHome);
                                       // The look-up works and finds nothing; the step after it
                                       // fails.
                                       files.failOn(Op::MakeDirectory, 1);
                                   }},
                      UnusableCase{"NoApplicationDataFolderOnDisk",
                                   [](const std::string&, FaultyFiles&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFolder, APlainFileNamedMirabontIsLeftAlone) {
    makeDataHome(dataHome());
    WriteWholeFile(mirabont(), "plain");
    store.openFolder(dataHome());
    // With saving off, neither call may touch the file standing where the folder should be.
    store.load();
    store.save();
    EXPECT_EQ(ReadWholeFile(mirabont()), "plain");
}

} // namespace
} // namespace tundrex::testing
