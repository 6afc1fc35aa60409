// A forget or an import that succeeded stays done, whatever later writes of this copy or of
// another one do with a journal that still holds places the store file already has.
#include "platform/PosixFiles.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;
using Op = FaultyFiles::Op;

// Two copies of the program on one data folder: the first writes through a file seam that can
// fail a step, the other through the real one.
class AcknowledgedChanges : public ::testing::Test {
protected:
    AcknowledgedChanges() {
        fs::create_directories(m_root.file("data/Mirabont"));
        fs::create_directories(m_root.file("clips"));
        first.openFolder(m_root.file("data"));
        other.openFolder(m_root.file("data"));
    }

    // A key whose clip exists, so that a cleaning keeps its record.
    std::string clipKey(const std::string& name) {
        std::ofstream(m_root.file("clips/" + name + ".ogg")) << "x";
        return m_root.file("clips/" + name);
    }
    std::optional<StoredPlace> placeAfterRestart(const std::string& key) {
        PosixFiles files;
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(m_root.file("data"));
        store.load();
        store.sort();
        return store.find(key);
    }
    std::string journal() const { return first.storeFolderPath() + "/Tundrex.journal"; }

    TempFolder m_root;
    FaultyFiles faulty;
    PosixFiles real;
    MessageRecorder messages;
    PositionStore first{faulty, messages};
    PositionStore other{real, messages};
};

// How the journal came to keep places that the file already holds.
enum class JournalKept { FolderNotFlushed, EmptyingFailed };

// What wrote the store next.
enum class LaterWrite { OtherCopysSave, OtherCopysFullJournal, Cleaning };

struct Case {
    const char* name;
    JournalKept kept;
    LaterWrite later;
};

class ForgetAndImportStayDone : public AcknowledgedChanges,
                                public ::testing::WithParamInterface<Case> {
protected:
    void laterWrite(LaterWrite later) {
        switch (later) {
        case LaterWrite::OtherCopysSave:
            other.save();
            break;
        case LaterWrite::OtherCopysFullJournal: {
            const std::string busy = clipKey("busy");
            for (std::size_t k = 0; k <= kJournalLimit; ++k)
                other.checkpoint(busy, {1, static_cast<double>(k)});
            break;
        }
        case LaterWrite::Cleaning: {
            Cleaning cleaning(other, real, messages);
            cleaning.cleanAtStartup();
            break;
        }
        }
    }
};

TEST_P(ForgetAndImportStayDone, ThroughAJournalThatStillHoldsTheirOldPlaces) {
    const Case& c = GetParam();
    const std::string forgotten = clipKey("forgotten");
    const std::string imported = clipKey("imported");
    first.load();
    other.load();
    // Journaled by the other copy: places the first copy's write folds into the file.
    other.record(forgotten, {2, 20.0});
    other.record(imported, {3, 30.0});
    first.load();
    first.sort();

    first.removeRecords({forgotten});
    ASSERT_TRUE(first.setPlaces({{imported, {7, 70.0}}}));
    // The save succeeds; the journal, which names the new file, stays.
    faulty.failOn(c.kept == JournalKept::FolderNotFlushed ? Op::SyncDirectory : Op::Truncate, 1);
    first.save();
    faulty.reset();
    ASSERT_FALSE(ReadWholeFile(journal()).empty());
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(placeAfterRestart(forgotten), std::nullopt);
    ASSERT_EQ(placeAfterRestart(imported), (StoredPlace{7, 70.0}));

    laterWrite(c.later);
    EXPECT_EQ(placeAfterRestart(forgotten), std::nullopt) << "the forgotten clip came back";
    EXPECT_EQ(placeAfterRestart(imported), (StoredPlace{7, 70.0})) << "the import was undone";
    // And a write after that one as well.
    other.save();
    EXPECT_EQ(placeAfterRestart(forgotten), std::nullopt);
    EXPECT_EQ(placeAfterRestart(imported), (StoredPlace{7, 70.0}));
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ForgetAndImportStayDone,
    ::testing::Values(
        Case{"UnflushedFolderThenSave", JournalKept::FolderNotFlushed, LaterWrite::OtherCopysSave},
        Case{"UnflushedFolderThenFullJournal", JournalKept::FolderNotFlushed,
             LaterWrite::OtherCopysFullJournal},
        Case{"UnflushedFolderThenCleaning", JournalKept::FolderNotFlushed, LaterWrite::Cleaning},
        Case{"UnemptiedJournalThenSave", JournalKept::EmptyingFailed, LaterWrite::OtherCopysSave},
        Case{"UnemptiedJournalThenCleaning", JournalKept::EmptyingFailed, LaterWrite::Cleaning}),
    [](const auto& info) { return std::string(info.param.name); });

// The cleaning takes the journal's places into the file it writes, and empties the journal.
TEST_F(AcknowledgedChanges, TheCleaningFoldsTheJournalAndEmptiesIt) {
    const std::string kept = clipKey("kept");
    first.load();
    first.record(kept, {4, 40.0});
    first.record(m_root.file("clips/gone"), {5, 50.0});
    ASSERT_FALSE(ReadWholeFile(journal()).empty());
    Cleaning cleaning(other, real, messages);
    cleaning.cleanAtStartup();
    EXPECT_TRUE(ReadWholeFile(journal()).empty());
    const std::vector<StoreRecord> file = ParseStoreFile(ReadWholeFile(first.storeFilePath()));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0], (StoreRecord{kept, 4, 40.0}));
    EXPECT_TRUE(messages.shown.empty());
}

// An exit writes the store whole only for what the journal did not take; either way the next
// start has every place.
TEST_F(AcknowledgedChanges, AnExitWritesTheStoreWholeOnlyForWhatTheJournalDidNotTake) {
    struct Case {
        const char* name;
        bool journalWriteFails;
    } cases[] = {{"the journal took every place", false},
                 {"the journal failed to take one", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = clipKey(c.journalWriteFails ? "failed" : "taken");
        first.load();
        const std::string storeBefore = ReadWholeFile(first.storeFilePath());
        if (c.journalWriteFails) faulty.failOn(Op::Write, 1);
        first.record(key, {2, 5.0});
        faulty.reset();
        first.saveChanges();
        const bool wroteWhole = ReadWholeFile(first.storeFilePath()) != storeBefore;
        EXPECT_EQ(wroteWhole, c.journalWriteFails);
        EXPECT_EQ(placeAfterRestart(key), (StoredPlace{2, 5.0}));
    }
}

} // namespace
} // namespace tundrex::testing
