// When the journal passes its limit, the store is written whole on another thread, as another
// running copy would write it, and every place recorded before, during and after that write is
// kept; a change that only this copy holds is still written at once, by this copy.
#include "core/Fingerprint.h"
#include "platform/PosixFiles.h"
#include "store/BackgroundWholeWrite.h"
#include "store/Journal.h"
#include "store/PositionStore.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;

class BackgroundWholeWriteTest : public ::testing::Test {
protected:
    BackgroundWholeWriteTest() {
        fs::create_directories(m_root.file("data/Mirabont"));
        store.openFolder(m_root.file("data"));
        store.load();
        store.sort();
    }

    std::string key(int n) const { return m_root.file("clips/talk " + std::to_string(n)); }
    std::optional<StoredPlace> placeAfterRestart(const std::string& clipKey) {
        PositionStore restarted(files, messages);
        restarted.openFolder(m_root.file("data"));
        restarted.load();
        restarted.sort();
        return restarted.find(clipKey);
    }
    // The store file as it stands: a whole write replaces it with another one.
    ino_t storeFileInode() const {
        struct stat status {};
        return ::stat(store.storeFilePath().c_str(), &status) == 0 ? status.st_ino : 0;
    }
    std::size_t journalRecords() const {
        return ReadWholeFile(JournalPathBeside(store.storeFilePath())).size() /
               kJournalRecordBytes;
    }
    // Checkpoints of one clip until the journal passes its limit.
    void fillJournal(const std::string& clipKey) {
        for (std::size_t k = journalRecords(); k <= kJournalLimit; ++k)
            store.checkpoint(clipKey, {1, static_cast<double>(k)});
    }

    TempFolder m_root;
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
};

TEST_F(BackgroundWholeWriteTest, PassingTheLimitAsksTheWriterAndWritesNothingHere) {
    store.record(key(1), {1, 10.0});
    store.save(); // a store file to watch
    const ino_t before = storeFileInode();
    int asked = 0;
    store.setLimitWriter([&] { ++asked; });

    fillJournal(key(2));
    EXPECT_EQ(asked, 1);
    store.checkpoint(key(2), {1, 2000.0}); // still past the limit: asked again
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(storeFileInode(), before) << "the store was written whole on the recording thread";
    EXPECT_EQ(journalRecords(), kJournalLimit + 2);
    EXPECT_EQ(placeAfterRestart(key(2)), (StoredPlace{1, 2000.0}));
}

TEST_F(BackgroundWholeWriteTest, TheWriteFoldsTheJournalAndKeepsEveryPlace) {
    BackgroundWholeWrite writer(files, m_root.file("data"));
    store.setLimitWriter([&] { writer.start(); });
    const auto placeOf = [](int n) { return StoredPlace{static_cast<std::int16_t>(n), n * 10.0}; };
    for (int n = 1; n <= 5; ++n) store.record(key(n), placeOf(n));

    fillJournal(key(6));
    // Recorded while the write may be under way: the lock keeps the two apart.
    for (int n = 7; n <= 40; ++n) store.checkpoint(key(n), {1, n * 1.5});
    writer.wait();
    ASSERT_GE(writer.started(), 1);
    EXPECT_LT(journalRecords(), kJournalLimit) << "the journal was not folded";
    EXPECT_TRUE(FileExists(store.storeFilePath()));

    for (int n = 1; n <= 5; ++n) EXPECT_EQ(placeAfterRestart(key(n)), placeOf(n));
    EXPECT_EQ(placeAfterRestart(key(6)), (StoredPlace{1, static_cast<double>(kJournalLimit)}));
    for (int n = 7; n <= 40; ++n) EXPECT_EQ(placeAfterRestart(key(n)), (StoredPlace{1, n * 1.5}));
    // And the recording copy's own next whole write undoes nothing of it.
    store.save();
    for (int n = 1; n <= 40; n += 13) EXPECT_TRUE(placeAfterRestart(key(n)).has_value());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(BackgroundWholeWriteTest, AChangeTheJournalDoesNotHoldIsWrittenHereAtTheLimit) {
    int asked = 0;
    store.setLimitWriter([&] { ++asked; });
    // An import's index entry is this copy's own: no journal record carries it.
    store.record(key(1), {3, 30.0});
    store.indexRecord(key(1), Fingerprint{4096, 0x1234}, {3, 30.0});
    const ino_t before = storeFileInode();

    fillJournal(key(2));
    EXPECT_EQ(asked, 0);
    EXPECT_NE(storeFileInode(), before) << "the store was not written whole at the limit";
    EXPECT_TRUE(FileExists(store.indexFilePath()));
    EXPECT_LT(journalRecords(), kJournalLimit);
}

} // namespace
} // namespace tundrex::testing
