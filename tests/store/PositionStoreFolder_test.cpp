// The folder steps at startup: which flags they set and what they leave on disk.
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

class StoreFolder : public ::testing::Test {
protected:
    std::string dataHome() const { return temp.file("share"); }
    std::string mirabont() const { return dataHome() + "/Mirabont"; }
    bool isDirectory(const std::string& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", dataHome().c_str()};
    FaultyFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
};

TEST_F(StoreFolder, AMissingStoreFolderIsCreated) {
    store.m_bCanSavePos = false; // set true again by the first step
    store.InitPositionParams();
    EXPECT_TRUE(store.m_bUsingAppData);
    EXPECT_TRUE(store.m_bCanSavePos);
    EXPECT_EQ(store.m_sAppDataPath, dataHome());
    EXPECT_EQ(store.storeFolderPath(), mirabont());
    EXPECT_EQ(store.storeFilePath(), mirabont() + "/Tundrex.dat");
    EXPECT_TRUE(isDirectory(mirabont()));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoreFolder, AnExistingStoreFolderIsUsedAsItIs) {
    ASSERT_EQ(::mkdir(dataHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(mirabont().c_str(), 0700), 0);
    WriteWholeFile(mirabont() + "/Tundrex.dat", "kept");
    store.InitPositionParams();
    EXPECT_TRUE(store.m_bUsingAppData);
    EXPECT_TRUE(store.m_bCanSavePos);
    EXPECT_EQ(files.calls(Op::MakeDirectory), 0);
    EXPECT_EQ(ReadWholeFile(mirabont() + "/Tundrex.dat"), "kept");
}

TEST_F(StoreFolder, WithoutAnApplicationDataFolderSideFilesAreUsedAndNothingIsCreated) {
    WriteWholeFile(temp.file("plain"), "");
    ScopedEnv nowhere("XDG_DATA_HOME", temp.file("plain/share").c_str());
    ScopedEnv home("HOME", nullptr);
    store.InitPositionParams();
    EXPECT_FALSE(store.m_bUsingAppData);
    EXPECT_TRUE(store.m_bCanSavePos);
    EXPECT_EQ(files.calls(Op::Lookup), 0);

    // The load and the save do nothing: no folder, no file, no message.
    ASSERT_TRUE(store.AppendRecord("/music/a", 1, 2.0));
    store.LoadPositionsFromFile();
    store.SavePositionsToFile();
    EXPECT_EQ(store.count(), 1);
    EXPECT_EQ(files.calls(Op::Open), 0);
    EXPECT_TRUE(messages.shown.empty());
}

// Every way the store folder can be unusable: positions are neither saved nor restored, no
// store file is read or written, and whatever is in the way is left alone.
struct UnusableCase {
    const char* name;
    void (*arrange)(const std::string& dataHome, FaultyFiles& files);
};

class UnusableStoreFolder : public StoreFolder,
                            public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableStoreFolder, TurnsSavingOff) {
    GetParam().arrange(dataHome(), files);
    store.InitPositionParams();
    EXPECT_TRUE(store.m_bUsingAppData);
    EXPECT_FALSE(store.m_bCanSavePos);
    files.reset();

    ASSERT_TRUE(store.AppendRecord("/music/a", 1, 2.0));
    store.LoadPositionsFromFile();
    store.SavePositionsToFile();
    EXPECT_EQ(store.count(), 1);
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
                                   [](const std::string&, FaultyFiles& files) {
                                       files.failOn(Op::Lookup, 1);
                                   }},
                      UnusableCase{"CreationFails",
                                   [](const std::string&, FaultyFiles& files) {
                                       files.failOn(Op::MakeDirectory, 1);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFolder, APlainFileNamedMirabontIsLeftAlone) {
    makeDataHome(dataHome());
    WriteWholeFile(mirabont(), "plain");
    store.InitPositionParams();
    store.LoadPositionsFromFile();
    store.SavePositionsToFile();
    EXPECT_EQ(ReadWholeFile(mirabont()), "plain");
}

TEST_F(StoreFolder, TheScheduleRunsAfterTheFolderStepsWithTheirFlags) {
    std::vector<std::pair<bool, bool>> seen;
    store.m_afterFolderSteps = [&] {
        seen.emplace_back(store.m_bUsingAppData, store.m_bCanSavePos);
        EXPECT_TRUE(isDirectory(mirabont()));
    };
    store.InitPositionParams();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(true, true));
}

TEST_F(StoreFolder, TheScheduleRunsAlsoWithoutAnApplicationDataFolder) {
    ScopedEnv relative("XDG_DATA_HOME", "relative");
    ScopedEnv home("HOME", nullptr);
    int runs = 0;
    store.m_afterFolderSteps = [&] { ++runs; };
    store.InitPositionParams();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(store.m_bUsingAppData);
}

} // namespace
} // namespace tundrex::testing
