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
        if (!store.append(MusicKey(i), mark, mark)) ::_exit(2);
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
    ASSERT_EQ(store.count(), kRecords);
    const std::int16_t winner = store.recordAt(1).entryNum;
    for (int k = 1; k <= store.count(); ++k)
        ASSERT_EQ(store.recordAt(k).entryNum, winner) << "records of two saves mixed at " << k;
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
