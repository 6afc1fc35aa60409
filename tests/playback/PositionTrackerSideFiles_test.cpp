// Restore and save without an application-data folder: positions in side files beside the
// clips, real files in a temporary folder.
#include "tests/support/StoreFiles.h"
#include "tests/support/TrackerRig.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Id = FakeCall;
using Log = std::vector<std::string>;

// The application-data folder is not to be used: nothing may appear there.
struct SideFileShell : TrackerRig<> {

    std::string clip() const { return folder.file("Talk.rm"); }
    std::string sideFile() const { return folder.file("Talk.tundrexPosition"); }

    // Passing false sets the rig up without an application-data folder, which puts the tracker on
    // side files. The clip is registered as open with no command sent to the player, so the
    // command lists in the tests hold just what the tracker issues later. Three entries make
    // indices 0 to 2 valid.
    SideFileShell() : TrackerRig(false) {
        takeAsOpen(clip());
        player.entries = 3;
    }
    // Puts the tracker straight into Tracking at a zero-based entry index and a position in
    // milliseconds, as if it had been sampled there, so that a Stopped event sent next has a place
    // to save.
    void track(std::int16_t entry, std::int32_t ms) {
        TrackerProbe::arrange(tracker, ShellState::Tracking);
        TrackerProbe::setPlace(tracker, entry, ms);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages.shown)
            out.push_back(m.text);
        return out;
    }
};

TEST(SideFiles, AStopWritesTheLineBesideTheClipAndTheNextStartResumesThere) {
    SideFileShell shell;
    shell.track(1, 754213);
    shell.player.deliver(PlayState::Stopped);
    // The line holds the one-based entry number and the position in seconds: index 1 becomes 2,
    // and 754213 ms becomes 754.213.
    EXPECT_EQ(ReadWholeFile(shell.sideFile()), "2,754.213\r\n");
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    EXPECT_FALSE(FileExists(shell.store.storeFolderPath())); // the store is never touched
    EXPECT_EQ(shell.store.records().count(), 0);

    // Clears the place held in memory, so the entry and position in the commands below can come
    // from the side file alone.
    TrackerProbe::setPlace(shell.tracker, 0, 0);
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.player.commands(), Log{"GoToEntry(1)"});
    EXPECT_EQ(shell.tracker.state(), ShellState::Restoring);
    // The seek waits until the player reports the stored entry, so the index has to be set before
    // Playing is delivered.
    shell.player.entryIndex = 1;
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), (Log{"GoToEntry(1)", "SeekToMs(754213)"}));
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(SideFiles, ALaterSaveReplacesTheWholeLine) {
    SideFileShell shell;
    shell.track(1, 754213);
    shell.player.deliver(PlayState::Stopped);
    // The second line is shorter than the first: "1,60" with its line end takes 6 bytes, where the
    // first took 11. A save that wrote over the old bytes without replacing the file would leave
    // "213" and a line end behind.
    shell.track(0, 60000);
    shell.tracker.save();
    EXPECT_EQ(ReadWholeFile(shell.sideFile()), "1,60\r\n");
}

TEST(SideFiles, AClipWithoutASideFileIsTrackedSilently) {
    SideFileShell shell;
    shell.player.deliver(PlayState::Playing);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_TRUE(shell.messages.shown.empty());
}

TEST(SideFiles, AnUnreadableSideFileIsReportedAndTheClipIsTracked) {
    // An empty file, a line with no comma and an entry that is no number all fail to parse and
    // take the same path.
    for (const char* content : {"", "2", "x,1\r\n"}) {
        SCOPED_TRACE(content);
        SideFileShell shell;
        WriteWholeFile(shell.sideFile(), content);
        std::vector<std::pair<ShellState, RestoreStep>> seen;
        shell.messages.onShow = [&](const MessageRecorder::Shown&) {
            seen.emplace_back(shell.tracker.state(), shell.tracker.restoreStep());
        };
        shell.player.deliver(PlayState::Buffering);
        EXPECT_TRUE(shell.player.commands().empty());
        EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
        EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
        EXPECT_EQ(shell.texts(),
                  std::vector<std::string>{"Error reading the *.tundrexPosition file!"});
        EXPECT_EQ(shell.messages.shown[0].title, "Error Loading Position");
        // The message is shown while the restore is under way.
        EXPECT_EQ(seen, (std::vector<std::pair<ShellState, RestoreStep>>{
                            {ShellState::Restoring, RestoreStep::Pending}}));
    }
}

TEST(SideFiles, PlayingDuringTheReadMessageDoesNotSeekToThePreviousClipsPosition) {
    SideFileShell shell;
    WriteWholeFile(shell.sideFile(), "");
    // The player stands on the same entry as this old place. If the nested Playing event could
    // finish the restore with what is in memory, the entry would match and a seek to 95000 would
    // follow.
    TrackerProbe::setPlace(shell.tracker, 0,
                           95000); // the previous clip, sampled on its entry 0 at 95 s
    shell.player.entryIndex = 0;
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        shell.player.deliver(PlayState::Playing);
    };
    shell.player.deliver(PlayState::Buffering);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
}

TEST(SideFiles, ASideFileThatCannotBeCreatedIsReportedAndTheShellWaits) {
    SideFileShell shell;
    // With opens refused the save cannot produce its line. It must still finish, with one report
    // and a return to Waiting, so that a later start is handled again.
    shell.files.failOnEvery(FaultyFiles::Op::Open);
    shell.track(2, 5000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.texts(), std::vector<std::string>{"Error opening the *.tundrexPosition file!"});
    EXPECT_EQ(shell.messages.shown[0].title, "Error Saving Position");
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    EXPECT_FALSE(FileExists(shell.sideFile()));
}

// The line is written to a sibling that a failed write never renames over the side file: the
// first save leaves no side file, and the next start finds none, silently.
TEST(SideFiles, AFailedWriteIsReportedAndTheNextStartFindsNoSideFile) {
    SideFileShell shell;
    shell.files.failOn(FaultyFiles::Op::Write, 1);
    shell.track(2, 5000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.texts(),
              std::vector<std::string>{"Error writing to the *.tundrexPosition file!"});
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    EXPECT_FALSE(FileExists(shell.sideFile()));
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.texts(),
              (std::vector<std::string>{"Error writing to the *.tundrexPosition file!"}));
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
}

TEST(SideFiles, AStreamHasNoSideFile) {
    SideFileShell shell;
    shell.takeAsOpen("http://127.0.0.1:9/live.rm");
    shell.player.deliver(PlayState::Buffering);
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
    // The start above raised no message, since a stream has no stored place to look for. The stop
    // does report, because a save needs a file name and this address gives none.
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(shell.texts(), std::vector<std::string>{"Failed to retrieve the file name!"});
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
}

TEST(SideFiles, AStoredEntryBeyondAShortenedPlaylistRestoresNothing) {
    SideFileShell shell;
    // Number 5 means index 4, while the player has indices 0 to 2.
    WriteWholeFile(shell.sideFile(), "5,1.5\r\n");
    shell.player.deliver(PlayState::Buffering);
    EXPECT_TRUE(shell.player.commands().empty());
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
}

TEST(SideFiles, AnUnusableStoreDoesNotFallBackToSideFiles) {
    // With a data folder whose store cannot be used, positions are kept nowhere: a side file
    // beside the clip is neither read nor written.
    TrackerRig<> shell;
    shell.makeStoreUnusable();
    shell.takeAsOpen(shell.folder.file("Talk.rm"));
    const std::string sideFile = shell.folder.file("Talk.tundrexPosition");
    // Either use of this file would show: reading it would seek to 9000 ms, and saving at the stop
    // would replace the line with the place at 1000 ms.
    WriteWholeFile(sideFile, "1,9\r\n");
    shell.player.deliver(PlayState::Buffering);
    EXPECT_TRUE(shell.player.calls.empty());
    shell.track(0, 1000);
    shell.player.deliver(PlayState::Stopped);
    EXPECT_EQ(ReadWholeFile(sideFile), "1,9\r\n");
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
}

TEST(SideFiles, OpeningAClipStartsItAtItsSideFilesPlaceAndReadsTheFileOnce) {
    SideFileShell shell;
    WriteWholeFile(shell.sideFile(), "2,7.5\r\n");
    shell.tracker.open(shell.clip());
    EXPECT_EQ(shell.player.commands(),
              (Log{"OpenSourceUrl(" + shell.clip() + ")", "StartPlaybackAt(1,7500)"}));
    // An unreadable side file is reported once for the start, not again when the clip plays.
    WriteWholeFile(shell.sideFile(), "two,7.5\r\n");
    shell.player.playState = PlayState::Stopped;
    // This stop arrives before the clip has played, so it must save nothing. A save here would
    // replace the unreadable line just written, and the error expected below would not appear.
    shell.player.deliver(PlayState::Stopped);
    shell.player.clear();
    shell.tracker.play();
    EXPECT_EQ(shell.player.commands(), Log{"StartPlayback"});
    shell.player.deliver(PlayState::Buffering);
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.texts(), std::vector<std::string>{"Error reading the *.tundrexPosition file!"});
    EXPECT_EQ(shell.tracker.state(), ShellState::Tracking);
}

TEST(SideFiles, ClipsThatDifferOnlyInTheirExtensionShareOneSideFile) {
    SideFileShell shell;
    // Both names lead to Talk.tundrexPosition, so the place saved under Talk.mp3 is found for
    // Talk.rm. It is on the first entry, which is why a seek follows at once with no GoToEntry
    // before it.
    shell.takeAsOpen(shell.folder.file("Talk.mp3"));
    shell.track(0, 42000);
    shell.player.deliver(PlayState::Stopped);
    shell.takeAsOpen(shell.clip()); // Talk.rm
    shell.player.deliver(PlayState::Playing);
    EXPECT_EQ(shell.player.commands(), Log{"SeekToMs(42000)"});
}

TEST(SideFiles, AStopDuringTheReadMessageIsNotUndone) {
    SideFileShell shell;
    WriteWholeFile(shell.sideFile(), "two,7.5\r\n");
    // The stop runs nested inside the start's own handling. When the message returns, the outer
    // start has to notice that the state has moved on and must not set Tracking over Waiting.
    shell.messages.onShow = [&](const MessageRecorder::Shown&) {
        shell.player.deliver(PlayState::Stopped);
    };
    shell.player.deliver(PlayState::Buffering);
    ASSERT_EQ(shell.texts(), std::vector<std::string>{"Error reading the *.tundrexPosition file!"});
    EXPECT_EQ(shell.tracker.state(), ShellState::Waiting);
    EXPECT_EQ(shell.tracker.restoreStep(), RestoreStep::None);
}

} // namespace
} // namespace tundrex::testing
