// Two copies of the program (the first and an "unwanted instance") may write the store at the
// same moment, as when both are ended together; neither may fail or leave a broken store.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/PositionStore.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

constexpr int kRecords = 2000;
constexpr int kSaves = 40;

// Saves a store of its own, every record holding the writer's mark; exits 0 when no save
// showed a message.
[[noreturn]] void saveRepeatedly(std::int16_t mark) {
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(findAppDataFolder());
    for (int i = 0; i < kRecords; ++i)
        if (!store.setPlaces({{MusicKey(i), {mark, static_cast<double>(mark)}}})) ::_exit(2);
    for (int save = 0; save < kSaves; ++save)
        store.save();
    ::_exit(messages.shown.empty() ? 0 : 3);
}

TEST(StoreFileConcurrent, TwoCopiesSavingAtOnceBothSucceedAndOneOfThemWins) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) saveRepeatedly(static_cast<std::int16_t>(w + 1));
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a writer failed or showed a message: " << status;
    }

    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(findAppDataFolder());
    store.load();
    ASSERT_EQ(store.records().count(), kRecords);
    const std::int16_t winner = store.records().at(1).entryNum;
    for (int k = 1; k <= store.records().count(); ++k)
        ASSERT_EQ(store.records().at(k).entryNum, winner) << "records of two saves mixed at " << k;
    EXPECT_TRUE(messages.shown.empty());
}

constexpr int kClips = 150;

std::string clipOf(int writer, int i) {
    return "/music/writer " + std::to_string(writer) + "/clip " + std::to_string(i);
}

// Loads, then waits for a byte on go (when go >= 0), then records its clips, saving the whole
// store now and then and at the end, as the exit does; exits 0 when nothing was shown.
[[noreturn]] void recordClips(int writer, int go) {
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(findAppDataFolder());
    store.load();
    store.sort();
    char byte = 0;
    if (go >= 0 && ::read(go, &byte, 1) != 1) ::_exit(2);
    for (int i = 0; i < kClips; ++i) {
        store.record(clipOf(writer, i), {static_cast<std::int16_t>(writer), 1.0 * i});
        if (i % 50 == 49) store.save();
    }
    store.save();
    ::_exit(messages.shown.empty() ? 0 : 3);
}

void expectEveryClipOfBoth() {
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(findAppDataFolder());
    store.load();
    store.sort();
    EXPECT_EQ(store.records().count(), 2 * kClips + 1);
    for (int writer = 1; writer <= 2; ++writer)
        for (int i = 0; i < kClips; ++i)
            ASSERT_EQ(store.find(clipOf(writer, i)),
                      (StoredPlace{static_cast<std::int16_t>(writer), 1.0 * i}))
                << clipOf(writer, i);
    EXPECT_EQ(store.find("/music/before"), (StoredPlace{9, 9.0}));
}

void expectCleanExit(pid_t child) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
}

void storeHolding(const std::string& key, StoredPlace place) {
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(findAppDataFolder());
    store.load();
    store.record(key, place);
    store.save();
}

TEST(StoreFileConcurrent, TwoCopiesRecordingAtOnceKeepEachOthersRecords) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    storeHolding("/music/before", {9, 9.0});
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) recordClips(w + 1, -1);
    }
    for (pid_t writer : writers)
        expectCleanExit(writer);
    expectEveryClipOfBoth();
}

// The second copy loaded before the first wrote anything; its saves come after the first's exit.
TEST(StoreFileConcurrent, ACopyThatLoadedEarlierKeepsWhatAnotherWroteSince) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    storeHolding("/music/before", {9, 9.0});
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) recordClips(2, go[0]);
    // The second has loaded once the first may run: give it the lock's turn first.
    usleep(200000);
    pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) recordClips(1, -1);
    expectCleanExit(first);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    expectCleanExit(second);
    ::close(go[0]);
    ::close(go[1]);
    expectEveryClipOfBoth();
}

// Two stores over one folder stand for two copies: the merge rules, step by step.
TEST(StoreFileConcurrent, TheMergeKeepsRemovalsAndTheLaterWriteOfAKey) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    PosixFiles files;
    MessageRecorder messages;
    PositionStore one(files, messages);
    PositionStore two(files, messages);
    for (PositionStore* store : {&one, &two})
        store->openFolder(findAppDataFolder());
    one.load();
    one.record("/a", {1, 1.0});
    one.record("/b", {1, 1.0});
    one.save();
    two.load();
    two.sort();

    // Two's cleaning removes /b; one, which still holds it, saves something else.
    two.removeRecords({"/b"});
    two.save();
    one.record("/c", {1, 1.0});
    one.save();
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(one.storeFilePath())),
              (std::vector<StoreRecord>{{"/a", 1, 1.0}, {"/c", 1, 1.0}}));

    // A record of a removed key made after the removal brings it back.
    one.record("/b", {2, 2.0});
    one.save();
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(one.storeFilePath())),
              (std::vector<StoreRecord>{{"/a", 1, 1.0}, {"/b", 2, 2.0}, {"/c", 1, 1.0}}));

    // Both change /a: the later record wins, whichever copy writes the store last.
    one.record("/a", {3, 3.0});
    two.record("/a", {4, 4.0});
    one.save();
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(one.storeFilePath()))[0], (StoreRecord{"/a", 4, 4.0}));
    two.record("/a", {5, 5.0});
    one.record("/a", {6, 6.0});
    two.save();
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(one.storeFilePath()))[0], (StoreRecord{"/a", 6, 6.0}));
    EXPECT_EQ(one.find("/c"), (StoredPlace{1, 1.0}));
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
