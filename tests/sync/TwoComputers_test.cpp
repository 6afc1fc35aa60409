// Two computers on this machine (two data folders, two ids) that sync their places through a
// folder: one folder both see, or two folders kept in step by copying files as a sync engine
// does. Each plays its own copy of the media at its own path, so that only the fingerprint
// matches. The real store, files and fingerprints, with a scripted player.
#include "clipkey/ClipKey.h"
#include "platform/PosixFiles.h"
#include "playback/ClipFingerprint.h"
#include "playback/Playlist.h"
#include "store/ClipSettingNames.h"
#include "sync/SyncChoice.h"
#include "sync/SyncedStorage.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/SyncComputer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerProbe.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;

// Copies every computer's file from one folder to the other as a sync engine does (a
// temporary, renamed over), except the one that folder's own computer writes.
void copyFiles(const std::string& from, const std::string& to, const std::string& except) {
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (name == except || name == kSyncMarkName) continue;
        const std::string temporary = to + "/.syncthing." + name + ".tmp";
        fs::copy_file(entry.path(), temporary, fs::copy_options::overwrite_existing);
        fs::rename(temporary, to + "/" + name);
    }
}

struct TwoComputers : ::testing::TestWithParam<bool> {
    // Shared: one folder; else two, kept in step by exchange().
    bool shared() const { return GetParam(); }
    TwoComputers() {
        fs::create_directories(temp.file("sync-laptop"));
        fs::create_directories(temp.file("sync-desktop"));
        WriteWholeFile(temp.file("sync-laptop/.tundrex-sync"), "");
        WriteWholeFile(temp.file("sync-desktop/.tundrex-sync"), "");
        laptop =
            std::make_unique<SyncComputer>(temp.file("laptop"), temp.file("sync-laptop"), "laptop");
        desktop = std::make_unique<SyncComputer>(
            temp.file("desktop"), temp.file(shared() ? "sync-laptop" : "sync-desktop"), "desktop");
        const std::string media = RandomBytes(400000, 3);
        fs::create_directories(temp.file("home/ana/Books"));
        fs::create_directories(temp.file("mnt/nas/Books"));
        WriteWholeFile(laptopClip, media);
        WriteWholeFile(desktopClip, media);
    }
    void exchange() {
        if (shared()) return;
        copyFiles(laptop->sync, desktop->sync, syncFileName(desktop->folder->self().computer));
        copyFiles(desktop->sync, laptop->sync, syncFileName(laptop->folder->self().computer));
    }

    TempFolder temp;
    std::unique_ptr<SyncComputer> laptop;
    std::unique_ptr<SyncComputer> desktop;
    const std::string laptopClip = temp.file("home/ana/Books/Dune.ogg");
    const std::string desktopClip = temp.file("mnt/nas/Books/Dune.ogg");
};

TEST_P(TwoComputers, EachResumesThePlaceTheOtherLeftAtAnotherPath) {
    laptop->playAndStop(laptopClip, 0, 754213);
    exchange();
    EXPECT_EQ(desktop->openedAt(desktopClip), "at(0,754213)");
    desktop->playAndStop(desktopClip, 0, 800000);
    exchange();
    EXPECT_EQ(laptop->openedAt(laptopClip), "at(0,800000)");
    laptop->playAndStop(laptopClip, 0, 900000);
    exchange();
    // After a restart too: the fingerprint of the clip is known from what was sent.
    desktop->start();
    EXPECT_EQ(desktop->openedAt(desktopClip), "at(0,900000)");
    EXPECT_EQ(desktop->store->find(clipKeyFor(desktopClip)), (StoredPlace{1, 900.0}));
    EXPECT_TRUE(laptop->messages.shown.empty());
    EXPECT_TRUE(desktop->messages.shown.empty());
}

TEST_P(TwoComputers, AForgetAnywhereForgetsEverywhere) {
    laptop->playAndStop(laptopClip, 0, 754213);
    exchange();
    EXPECT_EQ(desktop->openedAt(desktopClip), "at(0,754213)");
    desktop->tracker->forget();
    exchange();
    EXPECT_EQ(laptop->openedAt(laptopClip), "from the start");
    EXPECT_FALSE(laptop->store->find(clipKeyFor(laptopClip)));
}

// A forget on the desktop while the laptop plays the clip: the laptop's run is not recorded,
// not at a checkpoint nor at its stop, and the next run starts at the beginning.
TEST_P(TwoComputers, AForgetElsewhereEndsTheRecordingOfTheRunThatPlays) {
    laptop->playAndStop(laptopClip, 0, 754213);
    exchange();
    desktop->openedAt(desktopClip);
    laptop->openedAt(laptopClip);
    TrackerProbe::arrange(*laptop->tracker, ResumeState::Tracking);
    TrackerProbe::setPlace(*laptop->tracker, 0, 760000);
    desktop->wallMs += 5000;
    desktop->tracker->forget();
    exchange();
    laptop->synced->refresh();
    laptop->tracker->save();
    exchange();
    EXPECT_FALSE(laptop->store->find(clipKeyFor(laptopClip)));
    EXPECT_EQ(laptop->openedAt(laptopClip), "from the start");
    EXPECT_EQ(desktop->openedAt(desktopClip), "from the start");
}

// A place from elsewhere for the clip that plays is not applied under it; the stop here comes
// later and wins.
TEST_P(TwoComputers, AChangeForTheClipThatPlaysIsNotAppliedWhileItPlays) {
    laptop->playAndStop(laptopClip, 0, 754213);
    exchange();
    desktop->openedAt(desktopClip);
    laptop->openedAt(laptopClip);
    TrackerProbe::arrange(*laptop->tracker, ResumeState::Tracking);
    TrackerProbe::setPlace(*laptop->tracker, 0, 760000);
    // The desktop's clock is a minute ahead.
    desktop->wallMs = laptop->wallMs + 60000;
    TrackerProbe::arrange(*desktop->tracker, ResumeState::Tracking);
    TrackerProbe::setPlace(*desktop->tracker, 0, 100000);
    desktop->tracker->save();
    exchange();
    laptop->synced->refresh();
    EXPECT_EQ(laptop->store->find(clipKeyFor(laptopClip)), (StoredPlace{1, 754.213}));
    EXPECT_TRUE(laptop->player.commands().empty() ||
                laptop->player.commands().back().find("seek") == std::string::npos);
    laptop->tracker->save();
    exchange();
    EXPECT_EQ(desktop->openedAt(desktopClip), "at(0,760000)");
}

TEST_P(TwoComputers, TheClipsSettingsFollowAsTheirOwnUnit) {
    laptop->playAndStop(laptopClip, 0, 754213);
    laptop->store->recordDetails(clipKeyFor(laptopClip),
                                 {{std::string(clip_settings::kSpeed), "1.5"},
                                  {std::string(clip_settings::kSubtitleDelay), "-0.25"},
                                  {"title", "not carried"}});
    laptop->playAndStop(laptopClip, 0, 760000);
    exchange();
    desktop->openedAt(desktopClip);
    const ClipDetails details = desktop->store->details(clipKeyFor(desktopClip));
    EXPECT_EQ(details.at("speed"), "1.5");
    EXPECT_EQ(details.at("subtitle_delay_s"), "-0.25");
    EXPECT_EQ(details.count("title"), 0u);
}

// What a save notes beside the place (a title, when it was saved) is kept here and stays here.
TEST_P(TwoComputers, ThePlacesNotesStayOnThisComputer) {
    laptop->playAndStop(laptopClip, 0, 754213);
    laptop->synced->recordPlaceDetails(clipKeyFor(laptopClip), {{"title", "Dune"}});
    EXPECT_EQ(laptop->store->details(clipKeyFor(laptopClip)).at("title"), "Dune");
    laptop->playAndStop(laptopClip, 0, 760000);
    exchange();
    desktop->openedAt(desktopClip);
    EXPECT_EQ(desktop->store->details(clipKeyFor(desktopClip)).count("title"), 0u);
}

// A pause goes out at once, even a few seconds after a checkpoint went out.
TEST_P(TwoComputers, APauseSendsThePlace) {
    laptop->openedAt(laptopClip);
    TrackerProbe::arrange(*laptop->tracker, ResumeState::Tracking);
    TrackerProbe::setPlace(*laptop->tracker, 0, 300000);
    laptop->synced->checkpoint(clipKeyFor(laptopClip), {1, 300.0});
    laptop->player.positionMs = 312000;
    laptop->player.phase = PlayerPhase::Paused;
    laptop->player.deliver(PlayerPhase::Paused);
    exchange();
    EXPECT_EQ(desktop->openedAt(desktopClip), "at(0,312000)");
}

INSTANTIATE_TEST_SUITE_P(Folders, TwoComputers, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "OneSharedFolder" : "TwoFoldersCopied";
                         });

// While a clip plays, its checkpoints go out at most once every 30 s; a pause, a stop go out.
TEST(SyncedStorage, WhilePlayingAtMostOnePlaceGoesOutEvery30Seconds) {
    TempFolder temp;
    fs::create_directories(temp.file("sync"));
    WriteWholeFile(temp.file("sync/.tundrex-sync"), "");
    SyncComputer laptop(temp.file("laptop"), temp.file("sync"), "laptop");
    const std::string key = temp.file("Dune");
    laptop.synced->find(key);
    const auto lines = [&laptop] {
        const std::string bytes = ReadWholeFile(laptop.ownFile());
        return std::count(bytes.begin(), bytes.end(), '\n');
    };
    for (int second = 0; second < 65; second += 5) {
        laptop.steady =
            std::chrono::steady_clock::time_point{} + std::chrono::seconds(100 + second);
        laptop.synced->checkpoint(key, {1, static_cast<double>(second)});
    }
    EXPECT_EQ(lines(), 1 + 3) << "a header, then 0 s, 30 s and 60 s";
    laptop.synced->placeSettled(key, {1, 66});
    laptop.synced->record(key, {1, 66});
    EXPECT_EQ(lines(), 1 + 4) << "the pause's place, once: the stop there sends nothing more";
    struct stat status {};
    ASSERT_EQ(::stat(laptop.ownFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "it holds paths";
}

// A sync folder that is missing or not marked (an unmounted share's empty mount point) at the
// start is skipped with a line on standard error; the store works as before and nothing is
// written into the folder.
TEST(SyncedStorage, AMissingOrUnmarkedFolderIsSkippedAndTheStoreWorksAsBefore) {
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "unmarked" : "missing");
        TempFolder temp;
        if (exists) fs::create_directories(temp.file("sync"));
        ::testing::internal::CaptureStderr();
        SyncComputer laptop(temp.file("laptop"), temp.file("sync"), "laptop");
        laptop.playAndStop(temp.file("Dune.ogg"), 0, 754213);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("places are not synced"), std::string::npos) << said;
        EXPECT_EQ(laptop.store->find(clipKeyFor(temp.file("Dune.ogg"))), (StoredPlace{1, 754.213}));
        EXPECT_EQ(fs::exists(temp.file("sync")), exists);
        if (exists) {
            EXPECT_TRUE(fs::is_empty(temp.file("sync")));
        }
        EXPECT_TRUE(laptop.messages.shown.empty());
    }
}

// A data folder copied to another computer keeps its id file: the copy notices that its id's
// file holds records it did not write (another host's name in it) and takes a new id, so that
// the two never write one file.
TEST(SyncedStorage, ADataFolderCopiedToAnotherSyncComputerMakesANewId) {
    TempFolder temp;
    fs::create_directories(temp.file("sync"));
    WriteWholeFile(temp.file("sync/.tundrex-sync"), "");
    SyncComputer laptop(temp.file("laptop"), temp.file("sync"), "laptop");
    laptop.playAndStop(temp.file("Dune.ogg"), 0, 754213);
    fs::copy(temp.file("laptop"), temp.file("copy"), fs::copy_options::recursive);
    SyncComputer copy(temp.file("copy"), temp.file("sync"), "desktop");
    copy.synced->find(clipKeyFor(temp.file("Other.ogg")));
    EXPECT_NE(copy.folder->self().computer, laptop.folder->self().computer);
    copy.playAndStop(temp.file("Dune.ogg"), 0, 800000);
    EXPECT_TRUE(fs::exists(copy.ownFile()));
    EXPECT_NE(copy.ownFile(), laptop.ownFile());
    // And the laptop, writing on, notices nothing of it.
    laptop.playAndStop(temp.file("Dune.ogg"), 0, 900000);
    laptop.synced->refresh();
    EXPECT_FALSE(laptop.folder->identityTaken());
}

// The own file is compacted by its owner once it grows: what another computer reads from the
// compacted file gives the same newest changes, a forget among them.
TEST(SyncFolder, ACompactedFileGivesTheSameNewestChanges) {
    TempFolder temp;
    WriteWholeFile(temp.file(kSyncMarkName), "");
    PosixFiles files;
    SyncFolder laptop(files, temp.path(), {"aaaa", "laptop"});
    SyncMerge laptopMerge;
    laptop.readNew(laptopMerge);
    SyncFolder desktop(files, temp.path(), {"bbbb", "desktop"});
    SyncMerge before;
    const std::int64_t now = 1767000000000;
    std::int64_t time = now - SyncFolder::kForgetKeptMs - 1000;
    const auto add = [&](SyncChange::Kind kind, const std::string& key, double seconds) {
        SyncChange change;
        change.kind = kind;
        change.key = key;
        change.place = {1, seconds};
        change.timeMs = ++time;
        ASSERT_TRUE(laptop.append(change, laptopMerge));
    };
    add(SyncChange::Kind::Forget, "/old-forget", 0); // older than 90 days: dropped
    time = now - 1000000;
    add(SyncChange::Kind::Forget, "/recent-forget", 0);
    for (int i = 0; i < static_cast<int>(SyncFolder::kCompactAfterRecords); ++i)
        add(SyncChange::Kind::Place, "/clip" + std::to_string(i % 3), i);
    desktop.readNew(before);
    const std::int64_t sizeBefore =
        static_cast<std::int64_t>(fs::file_size(temp.file("places-aaaa.tundrex-sync")));
    ASSERT_TRUE(laptop.compactIfDue(now));
    const std::int64_t sizeAfter =
        static_cast<std::int64_t>(fs::file_size(temp.file("places-aaaa.tundrex-sync")));
    EXPECT_LT(sizeAfter, sizeBefore / 100);
    struct stat status {};
    ASSERT_EQ(::stat(temp.file("places-aaaa.tundrex-sync").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    SyncMerge after;
    SyncFolder fresh(files, temp.path(), {"cccc", "third"});
    fresh.readNew(after);
    for (const char* key : {"/clip0", "/clip1", "/clip2", "/recent-forget"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(after.newestFor(key, std::nullopt).place);
        EXPECT_EQ(*after.newestFor(key, std::nullopt).place,
                  *before.newestFor(key, std::nullopt).place);
    }
    EXPECT_FALSE(after.newestFor("/old-forget", std::nullopt).place);
    // A reader that had read the old file reads the new one again, and appends after it count.
    add(SyncChange::Kind::Place, "/clip0", 12345);
    desktop.readNew(before);
    EXPECT_EQ(before.newestFor("/clip0", std::nullopt).place->place.seconds, 12345);
}

// Only what was added since the last read is read: an unfinished line is taken once complete.
TEST(SyncFolder, OnlyWhatWasAddedIsReadAndAnUnfinishedLineOnceComplete) {
    TempFolder temp;
    WriteWholeFile(temp.file(kSyncMarkName), "");
    PosixFiles files;
    SyncFolder reader(files, temp.path(), {"cccc", "here"});
    SyncMerge merge;
    SyncChange change;
    change.computer = "bbbb";
    change.key = "/Dune";
    change.timeMs = 1000;
    change.sequence = 1;
    const std::string first = encodeChange(change);
    change.timeMs = 2000;
    change.sequence = 2;
    change.place = {1, 20};
    const std::string second = encodeChange(change);
    const std::string path = temp.file("places-bbbb.tundrex-sync");
    WriteWholeFile(path, encodeHeader({"bbbb", "desktop"}) + first + second.substr(0, 10));
    EXPECT_EQ(reader.readNew(merge), 1u);
    EXPECT_EQ(reader.readNew(merge), 0u);
    EXPECT_EQ(reader.hostOf("bbbb"), "desktop");
    WriteWholeFile(path, encodeHeader({"bbbb", "desktop"}) + first + second);
    EXPECT_EQ(reader.readNew(merge), 1u);
    EXPECT_EQ(merge.newestFor("/Dune", std::nullopt).place->place.seconds, 20);
}

} // namespace
} // namespace tundrex::testing
