// A process killed at any moment of a save leaves the store whole: the old records or the new.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tundrex::testing {
namespace {

// Every position set to this generation, then the store saved.
void saveGeneration(PositionStore& store, double generation) {
    std::vector<std::pair<std::string, StoredPlace>> places;
    for (int k = 1; k <= store.records().count(); ++k)
        places.emplace_back(std::string(store.records().trimmedKey(k)),
                            StoredPlace{static_cast<std::int16_t>(k % 1000), generation});
    store.setPlaces(places);
    store.save();
}

// Saves the full store over and over, each time with every position one generation on; says on
// `loaded` when its load is done and the saving begins.
[[noreturn]] void saveForever(int loaded) {
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(findAppDataFolder());
    store.load();
    if (store.records().count() != kMaxRecords) ::_exit(2);
    if (::write(loaded, "L", 1) != 1) ::_exit(4);
    for (double generation = store.records().at(1).posSec + 1;; generation += 1) {
        saveGeneration(store, generation);
        if (!messages.shown.empty()) ::_exit(3);
    }
}

TEST(StoreFileCrash, AKilledSaveLeavesTheOldOrTheNewStoreWhole) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    PosixFiles files;
    MessageRecorder messages;
    {
        PositionStore first(files, messages);
        first.openFolder(findAppDataFolder());
        for (int i = 0; i < kMaxRecords; ++i)
            ASSERT_TRUE(
                first.setPlaces({{MusicKey(i), {static_cast<std::int16_t>((i + 1) % 1000), 0}}}));
        first.save();
    }

    // Kills fall anywhere from the end of the child's load to past its second save, whatever
    // the speed of this build and the load on the machine: one generation's save is timed here
    // first, and each kill is timed from the moment the child says its load is done.
    std::int64_t oneSave = 0;
    {
        PositionStore timed(files, messages);
        timed.openFolder(findAppDataFolder());
        timed.load();
        const auto started = std::chrono::steady_clock::now();
        saveGeneration(timed, timed.records().at(1).posSec);
        oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
    }

    std::mt19937 random(2026);
    double lastGeneration = 0;
    int changes = 0;
    int killedMidSave = 0;
    for (int kill = 0; kill < 60; ++kill) {
        int loaded[2];
        ASSERT_EQ(::pipe(loaded), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(loaded[0]);
            saveForever(loaded[1]);
        }
        ::close(loaded[1]);
        char said = 0;
        const bool childLoaded = ::read(loaded[0], &said, 1) == 1;
        ::close(loaded[0]);
        if (childLoaded)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (3 * oneSave + 1)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself: " << status;

        // A killed copy leaves its unfinished file, named after its process.
        const std::string childsPrefix = "Tundrex.dat.new." + std::to_string(child) + ".";
        bool leftOne = false;
        for (const std::string& name : TemporarySiblings(temp.file("share/Mirabont/Tundrex.dat"))) {
            if (name.compare(0, childsPrefix.size(), childsPrefix) != 0) continue;
            leftOne = true;
            ::unlink(temp.file("share/Mirabont/" + name).c_str());
        }
        if (leftOne) ++killedMidSave;

        PositionStore store(files, messages);
        store.openFolder(findAppDataFolder());
        store.load();
        ASSERT_TRUE(messages.shown.empty());
        ASSERT_EQ(store.records().count(), kMaxRecords) << "after kill " << kill;
        const double generation = store.records().at(1).posSec;
        for (int k = 1; k <= store.records().count(); ++k) {
            ASSERT_EQ(store.records().trimmedKey(k), MusicKey(k - 1)) << "after kill " << kill;
            ASSERT_EQ(store.records().at(k).entryNum, k % 1000);
            ASSERT_EQ(store.records().at(k).posSec, generation) << "a store mixing two saves";
        }
        ASSERT_GE(generation, lastGeneration);
        if (generation > lastGeneration) ++changes;
        lastGeneration = generation;
    }
    RecordProperty("killedMidSave", killedMidSave);
    RecordProperty("savesSeen", changes);
    // Some kills fell in the middle of a save, and saves did complete between them.
    EXPECT_GT(killedMidSave, 0);
    EXPECT_GT(changes, 0);
}

// A copy killed right after a record returned: the record is on the disk, in the journal.
TEST(StoreFileCrash, AKillRightAfterARecordKeepsIt) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    PosixFiles files;
    MessageRecorder messages;
    for (int kill = 0; kill < 10; ++kill) {
        int recorded[2];
        ASSERT_EQ(::pipe(recorded), 0);
        const std::string key = "/music/clip " + std::to_string(kill);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PositionStore store(files, messages);
            store.openFolder(findAppDataFolder());
            store.load();
            store.record(key, {static_cast<std::int16_t>(kill + 1), 100.5 + kill});
            char done = messages.shown.empty() ? 'y' : 'n';
            if (::write(recorded[1], &done, 1) != 1) ::_exit(2);
            for (;;)
                ::pause(); // killed here, before any save
        }
        char done = 0;
        ASSERT_EQ(::read(recorded[0], &done, 1), 1);
        ASSERT_EQ(done, 'y');
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        ::close(recorded[0]);
        ::close(recorded[1]);

        PositionStore store(files, messages);
        store.openFolder(findAppDataFolder());
        store.load();
        store.sort();
        // Every earlier kill's record too.
        for (int k = 0; k <= kill; ++k)
            EXPECT_EQ(store.find("/music/clip " + std::to_string(k)),
                      (StoredPlace{static_cast<std::int16_t>(k + 1), 100.5 + k}));
        EXPECT_TRUE(messages.shown.empty());
    }
}

// A copy killed in the middle of its replacements leaves their temporary files; the next whole
// write of any copy removes them, and leaves those of running processes alone.
TEST(StoreFileCrash, WhatKilledCopiesLeftBesideTheStoreAndTheIndexGoesAtTheNextWrite) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    const std::string folder = temp.file("share/Mirabont");
    const std::string storeFile = folder + "/Tundrex.dat";
    const std::string indexFile = folder + "/Tundrex.idx";
    std::vector<pid_t> killed;
    // Killed at the rename of the store's replacement, then at that of the index's.
    for (int rename : {1, 2}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FaultyFiles files;
            MessageRecorder messages;
            PositionStore store(files, messages);
            store.openFolder(findAppDataFolder());
            store.load();
            store.noteFingerprint("/music/a", Fingerprint{1000, 42});
            store.record("/music/a", {1, 5.0});
            files.atCall(FaultyFiles::Op::Rename, rename, [] { ::raise(SIGKILL); });
            store.save();
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        killed.push_back(child);
    }
    ASSERT_EQ(TemporarySiblings(storeFile).size(), 1u);
    ASSERT_EQ(TemporarySiblings(indexFile).size(), 1u);
    // A running process's replacement in progress, and names that only look alike.
    const std::string running =
        "Tundrex.dat.new." + std::to_string(::getppid()) + ".00112233445566ff";
    const std::string mine = "Tundrex.idx.new." + std::to_string(::getpid()) + ".00112233445566ff";
    for (const std::string& name : {running, mine, std::string("Tundrex.dat.new.notes"),
                                    "Tundrex.dat.new." + std::to_string(killed[0]) + ".kept"})
        WriteWholeFile(folder + "/" + name, "x");

    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(findAppDataFolder());
    store.load();
    store.save();
    EXPECT_TRUE(messages.shown.empty());
    std::vector<std::string> left = TemporarySiblings(storeFile);
    for (const std::string& name : TemporarySiblings(indexFile))
        left.push_back(name);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {running,
                                         "Tundrex.dat.new." + std::to_string(killed[0]) + ".kept",
                                         "Tundrex.dat.new.notes", mine};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

} // namespace
} // namespace tundrex::testing
