// tundrex-positions sync, and what list, show and forget do while places are synced.
#include "platform/PosixFiles.h"
#include "positions/PositionsCommand.h"
#include "store/PositionStore.h"
#include "sync/SyncChoice.h"
#include "sync/SyncFolder.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace tundrex::testing {
namespace {

// Drives the positions command in-process against a throwaway home folder and checks its exit
// status, its printed text and the files it leaves. A test builds a Home, seeds places straight
// into the store, turns syncing on through the command itself, and may then put a second
// computer's file into the sync folder. Nothing is kept in memory between runs, so what one run
// leaves for the next has to pass through the data and sync folders on disk.
struct Result {
    // Starts at a value none of the tests expects, so a Result that was never filled in can't pass
    // for success.
    int status = -1;
    std::string out;
    std::string err;
};

// The folder member comes first because the constructor and the path helpers build on it; being
// declared first, it is also destroyed last.
struct Home {
    TempFolder folder;
    PosixFiles files;
    Home() {
        std::filesystem::create_directories(folder.file("data"));
        std::filesystem::create_directories(folder.file("Sync"));
    }
    std::string data() const { return folder.file("data"); }
    std::string storeFolder() const { return folder.file("data/Mirabont"); }
    std::string sync() const { return folder.file("Sync"); }
    // The temporary folder is passed as the working folder, so a relative argument such as "Sync/"
    // resolves inside it. Input is an empty stream: a command that tried to read from it would get
    // end of file at once.
    Result run(const std::vector<std::string>& arguments) {
        std::istringstream in;
        std::ostringstream out, err;
        Result result;
        result.status =
            runPositionsCommand(arguments, in, out, err, files, data(), folder.path(), "laptop");
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    // Opens a new store for each call, so the load before record is what brings in places saved by
    // earlier calls; the second of two calls then saves both.
    void storePlace(const std::string& key, const StoredPlace& place) {
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(data());
        store.load();
        store.sort();
        store.record(key, place);
        store.save();
    }
    // Another computer's file in the sync folder, holding these changes.
    void writeElsewhere(const std::vector<SyncChange>& changes) {
        // The id in the header, the one in the file name and the one placeElsewhere puts in each
        // change must stay the same, or the file would not describe a single computer.
        std::string bytes = encodeHeader({"bbbbbbbbbbbbbbbb", "desktop"});
        for (const SyncChange& change : changes)
            bytes += encodeChange(change);
        WriteWholeFile(sync() + "/" + syncFileName("bbbbbbbbbbbbbbbb"), bytes);
    }
};

// The sequence is fixed at 1, so two changes made here differ only in key, time and seconds.
SyncChange placeElsewhere(const std::string& key, std::int64_t timeMs, double seconds) {
    SyncChange change;
    change.computer = "bbbbbbbbbbbbbbbb";
    change.timeMs = timeMs;
    change.sequence = 1;
    change.key = key;
    change.place = {2, seconds};
    return change;
}

TEST(PositionsSync, SyncChoosesPrintsAndStops) {
    Home home;
    EXPECT_EQ(home.run({"sync"}).out, "") << "off by default";
    const Result chosen = home.run({"sync", "Sync/"}); // relative to the working folder
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_TRUE(FileExists(home.sync() + "/.tundrex-sync"));
    // The folder was given as "Sync/" but is printed as the full path without the trailing slash.
    EXPECT_EQ(home.run({"sync"}).out, home.sync() + "\n");
    EXPECT_EQ(home.run({"sync", "--off"}).status, 0);
    EXPECT_EQ(home.run({"sync"}).out, "");
    EXPECT_EQ(home.run({"sync", "--off"}).status, 0) << "stopping twice is no error";

    const Result missing = home.run({"sync", home.folder.file("nowhere")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot sync places with"), std::string::npos) << missing.err;
    // The failed choice must leave syncing off, not half set up.
    EXPECT_EQ(home.run({"sync"}).out, "");
    EXPECT_EQ(home.run({"sync", "a", "b"}).status, 2);
}

// Each place names the computer and the time of its last change; a newer one from elsewhere is
// the place the clip's next open takes.
TEST(PositionsSync, ListAndShowNameTheComputerAndTimeOfTheLastChange) {
    Home home;
    const std::string dune = home.folder.file("clips/Dune");
    const std::string talk = home.folder.file("clips/Talk");
    home.storePlace(dune, {1, 10});
    home.storePlace(talk, {1, 20});
    // Shows that the name is absent beforehand, so finding it later can only come from the other
    // computer's file.
    ASSERT_EQ(home.run({"list"}).out.find("desktop"), std::string::npos);
    ASSERT_EQ(home.run({"sync", home.sync()}).status, 0);
    // Written after syncing was chosen, so the list run below has to pick it up from the folder
    // itself. The local place for this key is entry 1 at 10 s.
    home.writeElsewhere({placeElsewhere(dune, 1798684156123, 754.213)});

    const Result listed = home.run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // 754.213 s is 12 min 34.213 s, and the entry is now 2, so the other computer's place has
    // replaced the local one. The time is 1798684156123 ms since 1970, in UTC.
    EXPECT_NE(
        listed.out.find("2\t0:12:34.213\t?\t" + dune + "\tdesktop\t2026-12-31 02:29:16.123 UTC\n"),
        std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("1\t0:00:20.000\t?\t" + talk + "\n"), std::string::npos)
        << "a place no computer sent shows as before: " << listed.out;
    // The command takes the clip's file name, while the store's key is the same path without
    // ".ogg".
    const Result shown = home.run({"show", dune + ".ogg"});
    EXPECT_NE(shown.out.find("\tdesktop\t2026-12-31 02:29:16.123 UTC\n"), std::string::npos)
        << shown.out << shown.err;
    const Result json = home.run({"list", "--json"});
    EXPECT_NE(json.out.find("\"changed_on\":\"desktop\",\"changed_at_ms\":1798684156123"),
              std::string::npos)
        << json.out;
}

// A forget with the companion command forgets everywhere: it goes to this computer's file, and
// the sync folder it was chosen with holds no other file of this computer.
TEST(PositionsSync, AForgetGoesToTheSyncFolder) {
    Home home;
    const std::string dune = home.folder.file("clips/Dune");
    home.storePlace(dune, {1, 10});
    ASSERT_EQ(home.run({"sync", home.sync()}).status, 0);
    const Result forgot = home.run({"forget", dune + ".ogg"});
    ASSERT_EQ(forgot.status, 0) << forgot.err;
    const std::optional<SyncIdentity> self =
        readSyncIdentity(home.files, home.storeFolder(), "laptop");
    ASSERT_TRUE(self);
    // Reads the folder as a third computer, whose id matches neither of the others, so this
    // computer's file is seen as others see it.
    SyncFolder folder(home.files, home.sync(), {"cccccccccccccccc", "third"});
    SyncMerge merge;
    EXPECT_EQ(folder.readNew(merge), 1u);
    // No local place is passed in, so the answer rests on what was read from the folder. The
    // forget must arrive as a change of its own kind: a missing entry would fail the next check.
    const SyncMerge::Change newest = merge.newestFor(dune, std::nullopt).place;
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->kind, SyncChange::Kind::Forget);
    EXPECT_EQ(newest->computer, self->computer);
    EXPECT_EQ(folder.hostOf(self->computer), "laptop");
}

} // namespace
} // namespace tundrex::testing
