// Restore and save without an application-data folder: positions in side files beside the
// clips, real files in a temporary folder.
#include "tests/support/StoreFiles.h"
#include "tests/support/TrackerRig.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Id = PlayerDispatchId;
using Log = std::vector<std::string>;

// The application-data folder is not to be used: nothing may appear there.
struct SideFileShell : TrackerRig<> {

    std::string clip() const { return folder.file("Talk.rm"); }
    std::string sideFile() const { return folder.file("Talk.tundrexPosition"); }

    SideFileShell() : TrackerRig(false) {
        player.sourceUrl = clip();
        player.entries = 3;
    }
    void track(std::int16_t entry, std::int32_t ms) {
        tracker.m_ssShlState = ssTracking;
        tracker.m_iEntryNum = entry;
        tracker.m_lPosition = ms;
    }
    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const auto& m : messages.shown)
            out.push_back(QString::fromStdString(m.text));
        return out;
    }
};

TEST(SideFiles, AStopWritesTheLineBesideTheClipAndTheNextStartResumesThere) {
    SideFileShell shell;
    shell.track(1, 754213);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(ReadWholeFile(shell.sideFile()), "2,754.213\r\n");
    EXPECT_EQ(shell.tracker.m_ssShlState, ssWaiting);
    EXPECT_FALSE(FileExists(shell.store.storeFolderPath())); // the store is never touched
    EXPECT_EQ(shell.store.count(), 0);

    shell.tracker.m_iEntryNum = 0;
    shell.tracker.m_lPosition = 0;
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(), Log{"GoNextEntry"});
    EXPECT_EQ(shell.tracker.m_ssShlState, ssRestoring);
    shell.player.entryIndex = 1;
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), (Log{"GoNextEntry", "SeekToMs(754213)"}));
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(SideFiles, ALaterSaveReplacesTheWholeLine) {
    SideFileShell shell;
    shell.track(1, 754213);
    shell.player.deliver(PlayState::Stopped);
    shell.track(0, 60000);
    shell.tracker.SavePosition(true, PlayState::Stopped);
    EXPECT_EQ(ReadWholeFile(shell.sideFile()), "1,60\r\n");
}

TEST(SideFiles, AClipWithoutASideFileIsTrackedSilently) {
    SideFileShell shell;
    shell.player.deliver(PlayState::Playing);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(SideFiles, AnUnreadableSideFileIsReportedAndTheClipIsTracked) {
    for (const char* content : {"", "2", "x,1\r\n"}) {
        SCOPED_TRACE(content);
        SideFileShell shell;
        WriteWholeFile(shell.sideFile(), content);
        std::vector<std::pair<ShellState, PosLoadState>> seen;
        shell.messages.onShow = [&](const MessageRecorder::Shown&) {
            seen.emplace_back(shell.tracker.m_ssShlState, shell.tracker.m_plPLState);
        };
        shell.player.deliver(PlayState::Buffering);
        EXPECT_TRUE(shell.player.commands().empty());
        EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
        EXPECT_EQ(shell.tracker.m_plPLState, plNone);
        EXPECT_EQ(shell.texts(), std::vector<QString>{"Error reading the *.tundrexPosition file!"});
        EXPECT_EQ(shell.messages.shown[0].title, "Error Loading Position");
        // The message is shown while the restore is under way.
        EXPECT_EQ(seen,
                  (std::vector<std::pair<ShellState, PosLoadState>>{{ssRestoring, plPending}}));
    }
}

TEST(SideFiles, PlayingDuringTheReadMessageDoesNotSeekToThePreviousClipsPosition) {
    SideFileShell shell;
    WriteWholeFile(shell.sideFile(), "");
    shell.tracker.m_iEntryNum = 0; // the previous clip, sampled on its entry 0 at 95 s
    shell.tracker.m_lPosition = 95000;
    shell.player.entryIndex = 0;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        shell.player.deliver(PlayState::Playing);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    EXPECT_EQ(shell.tracker.m_plPLState, plNone);
}

TEST(SideFiles, ASideFileThatCannotBeCreatedIsReportedAndTheShellWaits) {
    SideFileShell shell;
    shell.files.failOnEvery(FaultyFiles::Op::Open);
    shell.track(2, 5000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.texts(), std::vector<QString>{"Error opening the *.tundrexPosition file!"});
    EXPECT_EQ(shell.messages.shown[0].title, "Error Saving Position");
    EXPECT_EQ(shell.tracker.m_ssShlState, ssWaiting);
    EXPECT_FALSE(FileExists(shell.sideFile()));
}

TEST(SideFiles, AFailedWriteIsReportedAndTheNextStartReportsTheEmptyFile) {
    SideFileShell shell;
    shell.files.failOn(FaultyFiles::Op::Write, 1);
    shell.track(2, 5000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.texts(), std::vector<QString>{"Error writing to the *.tundrexPosition file!"});
    EXPECT_EQ(shell.tracker.m_ssShlState, ssWaiting);
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.texts(), (std::vector<QString>{"Error writing to the *.tundrexPosition file!",
                                                   "Error reading the *.tundrexPosition file!"}));
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
}

TEST(SideFiles, AStreamHasNoSideFile) {
    SideFileShell shell;
    shell.player.sourceUrl = "http://127.0.0.1:9/live.rm";
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.texts(), std::vector<QString>{"Failed to retrieve the file name!"});
    EXPECT_EQ(shell.tracker.m_ssShlState, ssWaiting);
}

TEST(SideFiles, AStoredEntryBeyondAShortenedPlaylistRestoresNothing) {
    SideFileShell shell;
    WriteWholeFile(shell.sideFile(), "5,1.5\r\n");
    shell.player.deliver(PlayState::Buffering);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.m_ssShlState, ssTracking);
}

TEST(SideFiles, ClipsThatDifferOnlyInTheirExtensionShareOneSideFile) {
    SideFileShell shell;
    shell.player.sourceUrl = shell.folder.file("Talk.mp3");
    shell.track(0, 42000);
    shell.player.deliver(PlayState::Stopped);
    shell.player.sourceUrl = shell.clip(); // Talk.rm
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), Log{"SeekToMs(42000)"});
}

} // namespace
} // namespace tundrex::testing
