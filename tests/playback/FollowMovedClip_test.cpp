// A clip moved, renamed or copied keeps its place: the tracker over the real store, real files
// and their real fingerprints, with a scripted player.
#include "clipkey/ClipKey.h"
#include "playback/ClipFingerprint.h"
#include "playback/Playlist.h"
#include "store/Cleaning.h"
#include "store/ClipIndex.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TrackerRig.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

// Counts what it fingerprints, for the streams that must never be read.
class CountingFingerprinter final : public Fingerprinter {
public:
    explicit CountingFingerprinter(Fingerprinter& real) : m_real(real) {}
    // The path is noted before the real fingerprinter is asked, so a try that yields nothing
    // counts too.
    std::optional<Fingerprint> fingerprintOf(const std::string& path) override {
        paths.push_back(path);
        return m_real.fingerprintOf(path);
    }
    std::vector<std::string> paths;

private:
    Fingerprinter& m_real;
};

// The base's files, store, player and tracker are built before these members, and the members
// before the constructor's body runs, so the tracker can be given the counter there. A source
// opened through the tracker is thus fingerprinted for real, and noted on the way.
struct FollowRig : TrackerRig<> {
    FollowRig() {
        ::mkdir(clips().c_str(), 0700);
        store.load();
        tracker.setFingerprinter(counting);
    }
    std::string clips() const { return folder.file("clips"); }
    std::string clip(const std::string& name) const { return clips() + "/" + name; }
    std::string make(const std::string& name, const std::string& bytes) {
        const std::string path = clip(name);
        std::filesystem::create_directories(path.substr(0, path.rfind('/')));
        WriteWholeFile(path, bytes);
        return path;
    }
    // Plays the clip and stops it at the place: the tracker records it.
    void playAndStop(const std::string& path, int entryIndex, std::int64_t positionMs) {
        // Entries are counted from 0 and positions in milliseconds here, while the store counts
        // from 1 and keeps seconds: (0, 754213) is stored as {1, 754.213}. The tracker's save
        // hands the place to the store; a whole write of the store's files takes a store.save()
        // besides.
        tracker.open(path);
        track(entryIndex, positionMs);
        tracker.save();
    }
    // Opens the clip as the user would; the place the player is told to start at, if any.
    std::string openedAt(const std::string& path) {
        // Earlier commands are cleared first, so that only this open is searched. The text after
        // the first '@' is the place, closing bracket included: an open ending in "@0,754213)"
        // gives "at(0,754213)". A clip path with an '@' of its own would be cut in the wrong spot.
        player.clear();
        tracker.open(path);
        for (const std::string& command : player.commands())
            if (const auto at = command.find('@');
                command.rfind("open(", 0) == 0 && at != std::string::npos)
                return "at(" + command.substr(at + 1);
        return "from the start";
    }
    // Looks the record up by the path's key alone, with no match by fingerprint, so it tells
    // whether a record was re-keyed.
    std::optional<StoredPlace> stored(const std::string& path) {
        return store.find(clipKeyFor(path));
    }
    // ASSERT_EQ leaves only this helper, not the test that called it: after a failed rename the
    // test goes on and may fail again further down.
    void move(const std::string& from, const std::string& to) {
        std::filesystem::create_directories(to.substr(0, to.rfind('/')));
        ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
    }

    FilePlaylistReader playlists{files};
    FileFingerprinter fingerprinter{files, playlists};
    CountingFingerprinter counting{fingerprinter};
};

const std::string kSomewhere = "at(0,754213)";

TEST(MovedClip, MovedRenamedOrBothResumesAndTheRecordFollows) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
    };
    // The last case changes the extension as well: neither folder, name nor extension may count
    // towards the match, only the content.
    const Case cases[] = {
        {"moved to another folder", "Talks/Talk.ogg", "Archive/Talk.ogg"},
        {"renamed", "Talks/Talk.ogg", "Talks/Keynote.ogg"},
        {"moved and renamed", "Talks/Talk.ogg", "Archive/2024/Keynote.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowRig rig;
        const std::string from = rig.make(c.from, RandomBytes(400000, 1));
        rig.playAndStop(from, 0, 754213);
        rig.move(from, rig.clip(c.to));

        EXPECT_EQ(rig.openedAt(rig.clip(c.to)), kSomewhere);
        EXPECT_EQ(rig.stored(rig.clip(c.to)), (StoredPlace{1, 754.213}));
        EXPECT_FALSE(rig.stored(from)) << "the old record is re-keyed, not copied";
        EXPECT_TRUE(rig.messages.shown.empty());
        // The next start finds it under its new key, and so does the next run.
        rig.store.save();
        rig.store.load();
        rig.store.sort();
        EXPECT_EQ(rig.stored(rig.clip(c.to)), (StoredPlace{1, 754.213}));
        EXPECT_FALSE(rig.stored(from));
    }
}

// The re-keying is one more save: in the journal at once, with no whole write of the store
// file or the index, and a kill right after it loses nothing.
TEST(MovedClip, AFoundMoveIsJournaledAndSurvivesAKill) {
    FollowRig rig;
    const std::string from = rig.make("Talks/Talk.ogg", RandomBytes(400000, 7));
    rig.playAndStop(from, 0, 754213);
    // A detail besides the place, recorded under the old key, so that the next run can show the
    // whole record followed and not the place alone.
    rig.store.recordDetails(clipKeyFor(from), {{"speed", "1.5"}});
    rig.store.save(); // an earlier run's exit: the record and its index entry are in the files
    const std::string storeFile = rig.store.storeFilePath();
    const std::string indexFile = rig.store.indexFilePath();
    const std::string storeBefore = ReadWholeFile(storeFile);
    const std::string indexBefore = ReadWholeFile(indexFile);
    ASSERT_FALSE(indexBefore.empty());
    const std::string to = rig.clip("Archive/Talk.ogg");
    rig.move(from, to);

    ASSERT_EQ(rig.openedAt(to), kSomewhere);
    EXPECT_EQ(ReadWholeFile(storeFile), storeBefore) << "the store file is not written whole";
    EXPECT_EQ(ReadWholeFile(indexFile), indexBefore) << "the index waits for the next whole write";
    EXPECT_TRUE(rig.messages.shown.empty());

    // Killed here: the next run starts from the files as they are.
    FollowRig next;
    // The second rig has a temporary folder of its own; its store is pointed at the first one's
    // instead. Clip paths must go on coming from rig, as next.clip() would name a place in the
    // other folder. The store is loaded and sorted before the tracker is given it.
    next.store.openFolder(rig.folder.path());
    next.store.load();
    next.store.sort();
    next.tracker.setStorage(next.store);
    EXPECT_EQ(next.stored(to), (StoredPlace{1, 754.213}));
    EXPECT_FALSE(next.stored(from)) << "the old key no longer resumes";
    EXPECT_EQ(next.store.details(clipKeyFor(to)).count("speed"), 1u);
    EXPECT_EQ(next.store.details(clipKeyFor(to))["speed"], "1.5");
    EXPECT_EQ(next.openedAt(to), kSomewhere);
    // The clip's old path, should something appear there, starts from the beginning.
    rig.make("Talks/Talk.ogg", RandomBytes(1000, 8));
    // The file now at the old path has other bytes and another size, so neither its key nor its
    // fingerprint leads to the place: the key was given up by the move, and the content is new.
    EXPECT_EQ(next.openedAt(from), "from the start");

    // The next whole write carries the move into the index: a second move is followed too.
    next.store.save();
    const std::string again = rig.clip("Elsewhere/Talk.ogg");
    rig.move(to, again);
    FollowRig third;
    third.store.openFolder(rig.folder.path());
    third.store.load();
    third.store.sort();
    third.tracker.setStorage(third.store);
    EXPECT_EQ(third.openedAt(again), kSomewhere);
    EXPECT_TRUE(next.messages.shown.empty());
    EXPECT_TRUE(third.messages.shown.empty());
}

// The original is still there when its copy is opened, so its record is copied rather than
// re-keyed. From then on the two part: the copy moves to 1000 ms, stored as 1.0, and the original
// stays at 754.213.
TEST(MovedClip, ACopyGetsARecordOfItsOwnAndTheOriginalKeepsIts) {
    FollowRig rig;
    const std::string original = rig.make("a/Talk.ogg", RandomBytes(300000, 2));
    rig.playAndStop(original, 0, 754213);
    const std::string copy = rig.make("b/Talk copy.ogg", ReadWholeFile(original));

    EXPECT_EQ(rig.openedAt(copy), kSomewhere);
    rig.track(0, 1000);
    rig.tracker.save();
    EXPECT_EQ(rig.stored(copy), (StoredPlace{1, 1.0}));
    EXPECT_EQ(rig.stored(original), (StoredPlace{1, 754.213}));
}

TEST(MovedClip, FilesDifferingOnlyInOneSampleNeverShareAPlace) {
    struct Case {
        const char* what;
        std::size_t changedAt;
    };
    const std::size_t size = 2000000;
    // The middle sample starts at half of what the file has beyond one sample; 100 bytes on is
    // inside it. Offset 3 falls in the first sample, and size - 2, the last byte but one, in the
    // last.
    const Case cases[] = {
        {"only in the middle", (size - kFingerprintSampleBytes) / 2 + 100},
        {"only at the start", 3},
        {"only at the end", size - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowRig rig;
        std::string bytes = RandomBytes(size, 3);
        const std::string first = rig.make("one/Episode.ogg", bytes);
        rig.playAndStop(first, 0, 754213);
        // XOR with a value other than zero is sure to change the byte and keeps the length, so the
        // size cannot tell the two files apart and the samples have to.
        bytes[c.changedAt] ^= 0x55;
        const std::string second = rig.make("two/Episode.ogg", bytes);
        ASSERT_EQ(::unlink(first.c_str()), 0); // the first one gone: it would be a move

        EXPECT_EQ(rig.openedAt(second), "from the start");
        EXPECT_FALSE(rig.stored(second));
        EXPECT_TRUE(rig.stored(first));
    }
}

TEST(MovedClip, WithoutAMatchOrFingerprintingAClipStartsAsBefore) {
    FollowRig rig;
    const std::string clip = rig.make("new.ogg", RandomBytes(1000, 4));
    EXPECT_EQ(rig.openedAt(clip), "from the start");
    EXPECT_FALSE(rig.stored(clip));
    EXPECT_FALSE(FileExists(rig.store.indexFilePath())) << "nothing was saved yet";
}

TEST(MovedClip, ASourceThePlayerRefusesLendsNoFingerprintToTheClipStillOpen) {
    FollowRig rig;
    const std::string open = rig.make("a/Talk.ogg", RandomBytes(200000, 12));
    const std::string refused = rig.make("b/Other.ogg", RandomBytes(200000, 13));
    rig.playAndStop(open, 0, 1000);
    // Only the second open fails, so the tracker still has the first clip open while a new path
    // has passed through it. Had it kept the refused file's fingerprint, the save at 2000 ms would
    // tie it to the first clip's record, and the move below would find no match.
    rig.player.fail(FakeCall::Open);
    rig.tracker.open(refused);
    rig.player.succeed(FakeCall::Open);
    rig.track(0, 2000);
    rig.tracker.save(); // the clip still open
    rig.store.save();
    rig.move(open, rig.clip("c/Talk.ogg"));
    EXPECT_EQ(rig.openedAt(rig.clip("c/Talk.ogg")), "at(0,2000)");
}

TEST(MovedClip, AStreamIsNeverFingerprinted) {
    FollowRig rig;
    rig.tracker.open("http://example.com/live.ogg");
    rig.tracker.open("av://lavfi:sine");
    EXPECT_TRUE(rig.counting.paths.empty());
}

TEST(MovedClip, ARecordFromBeforeTheIndexGetsItsFingerprintAtItsNextSave) {
    FollowRig rig;
    const std::string clip = rig.make("old/Talk.ogg", RandomBytes(200000, 5));
    // Put into the store directly, past the tracker, so the record has no fingerprint. It still
    // resumes by its key, 10.0 seconds being 10000 ms; the tracker's next save supplies the
    // fingerprint, without which the move could not be followed.
    rig.store.record(clipKeyFor(clip), StoredPlace{1, 10.0}); // saved by an older version
    EXPECT_FALSE(FileExists(rig.store.indexFilePath()));

    EXPECT_EQ(rig.openedAt(clip), "at(0,10000)");
    rig.track(0, 20000);
    rig.tracker.save();
    rig.move(clip, rig.clip("new/Talk.ogg"));
    EXPECT_EQ(rig.openedAt(rig.clip("new/Talk.ogg")), "at(0,20000)");
}

TEST(MovedClip, AmongEqualFingerprintsTheMostRecentlySavedWins) {
    FollowRig rig;
    const std::string bytes = RandomBytes(100000, 6);
    const std::string a = rig.make("a/Song.ogg", bytes);
    const std::string b = rig.make("b/Song.ogg", bytes);
    // Equal bytes give both paths one fingerprint. The places saved are 1000, 2000 and 3000 ms in
    // that order, so a choice that missed a's second save would land on b's 2000.
    rig.playAndStop(a, 0, 1000);
    rig.playAndStop(b, 0, 2000);
    rig.playAndStop(a, 0, 3000); // a again: now the latest
    rig.store.save();
    // With b gone and a moved, neither old path exists: each record could pass for the clip that
    // moved, and only the order of saving decides.
    ASSERT_EQ(::unlink(b.c_str()), 0);
    rig.move(a, rig.clip("c/Song.ogg"));
    EXPECT_EQ(rig.openedAt(rig.clip("c/Song.ogg")), "at(0,3000)");
}

TEST(MovedClip, AClipMovedAndOpenedOnlyAfterACleaningStillResumes) {
    FollowRig rig;
    const std::string clip = rig.make("talks/Talk.ogg", RandomBytes(300000, 7));
    rig.playAndStop(clip, 0, 754213);
    rig.store.save();
    rig.move(clip, rig.clip("elsewhere/Talk.ogg"));
    Cleaning cleaning(rig.store, rig.files, rig.messages);
    cleaning.cleanOnCommand(true, [] {});
    ASSERT_FALSE(rig.stored(clip)) << "the cleaning drops the record of the vanished clip";

    EXPECT_EQ(rig.openedAt(rig.clip("elsewhere/Talk.ogg")), kSomewhere);
    EXPECT_EQ(rig.stored(rig.clip("elsewhere/Talk.ogg")), (StoredPlace{1, 754.213}));
}

// An exit that wrote only the journal (its fingerprint and places) leaves no index behind it:
// the next start finds the moved clip all the same, at the place of the last run, and so
// does a cleaning made then, whose orphan keeps that place.
TEST(MovedClip, AfterAnExitThatWroteOnlyTheJournalTheMovedClipResumesAtItsLastPlace) {
    enum class Before { NeverIndexed, IndexedAtAnEarlierPlace };
    enum class Then { OpenedMoved, CleanedThenOpenedMoved };
    struct Case {
        const char* name;
        Before before;
        Then then;
    } cases[] = {
        {"first played in the exited run", Before::NeverIndexed, Then::OpenedMoved},
        {"indexed before, played on", Before::IndexedAtAnEarlierPlace, Then::OpenedMoved},
        {"first played, then a cleaning", Before::NeverIndexed, Then::CleanedThenOpenedMoved},
        {"indexed before, then a cleaning", Before::IndexedAtAnEarlierPlace,
         Then::CleanedThenOpenedMoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FollowRig rig;
        const std::string clip = rig.make("talks/Talk.ogg", RandomBytes(300000, 11));
        if (c.before == Before::IndexedAtAnEarlierPlace) {
            rig.playAndStop(clip, 0, 1000);
            rig.store.save();
            ASSERT_TRUE(FileExists(rig.store.indexFilePath()));
        }
        // In the cases indexed before, the index still says 1000 ms and the journal alone has
        // 754213. The expected place below is the second, so the older entry must give way.
        rig.playAndStop(clip, 0, 754213);
        const std::string storeBefore = ReadWholeFile(rig.store.storeFilePath());
        const std::string indexBefore = ReadWholeFile(rig.store.indexFilePath());
        rig.store.saveChanges(); // the exit
        EXPECT_EQ(ReadWholeFile(rig.store.storeFilePath()), storeBefore);
        EXPECT_EQ(ReadWholeFile(rig.store.indexFilePath()), indexBefore);

        const std::string moved = rig.clip("elsewhere/Talk.ogg");
        rig.move(clip, moved);
        PositionStore next(rig.files, rig.messages); // the next start
        next.openFolder(rig.folder.path());
        next.load();
        next.sort();
        if (c.then == Then::CleanedThenOpenedMoved) {
            Cleaning cleaning(next, rig.files, rig.messages);
            cleaning.cleanOnCommand(true, [] {});
            ASSERT_FALSE(next.find(clipKeyFor(clip))) << "the cleaning left the vanished clip";
        }
        const std::optional<Fingerprint> print = rig.fingerprinter.fingerprintOf(moved);
        ASSERT_TRUE(print);
        EXPECT_EQ(next.findMoved(clipKeyFor(moved), *print), (StoredPlace{1, 754.213}));
    }
}

TEST(MovedClip, AForgottenClipStartsAtTheBeginningEvenAfterAMoveAndNoOrphanStays) {
    FollowRig rig;
    const std::string clip = rig.make("talks/Talk.ogg", RandomBytes(300000, 8));
    // Clip and copy have the same bytes, so one fingerprint leads to two places: the clip's record
    // at 754213 ms and, once the copy is deleted and cleaned away, an orphan at 5000 ms.
    // Forgetting the clip must take the orphan along, or the moved file would resume at 5000.
    const std::string copy = rig.make("copies/Talk.ogg", ReadWholeFile(clip));
    rig.playAndStop(clip, 0, 754213);
    rig.store.save();
    // An orphan of the same media, left by a cleaning, and a live copy of it.
    rig.playAndStop(copy, 0, 5000);
    rig.store.save();
    ::unlink(copy.c_str());
    Cleaning(rig.store, rig.files, rig.messages).cleanOnCommand(true, [] {});
    ASSERT_FALSE(rig.stored(copy));

    rig.store.removeRecords({clipKeyFor(clip)});
    rig.store.save();
    rig.move(clip, rig.clip("moved/Talk.ogg"));
    EXPECT_EQ(rig.openedAt(rig.clip("moved/Talk.ogg")), "from the start");
    std::vector<IndexEntry> entries;
    ASSERT_EQ(readIndexFile(rig.files, rig.store.indexFilePath(), entries), IndexRead::Done);
    EXPECT_TRUE(entries.empty());
}

TEST(MovedClip, AClipAnotherCopyForgotStaysForgottenAfterThisCopysNextSave) {
    FollowRig rig;
    const std::string clip = rig.make("talks/Talk.ogg", RandomBytes(300000, 14));
    rig.playAndStop(clip, 0, 1000);
    rig.store.save();               // into the index
    rig.playAndStop(clip, 0, 2000); // its index entry to be brought up to date

    MessageRecorder otherMessages;
    // Two stores now work on one folder. This one starts from the files and forgets the clip,
    // while the first still has an update to the same clip's index entry waiting.
    PositionStore other(rig.files, otherMessages);
    other.openFolder(rig.folder.path());
    other.load();
    other.sort();
    other.removeRecords({clipKeyFor(clip)});
    other.save();

    // The step that counts: writing out this store's own view whole would bring the clip back, so
    // the save has to take in what the other store removed.
    rig.store.save(); // this copy's exit
    rig.move(clip, rig.clip("moved/Talk.ogg"));
    PositionStore next(rig.files, otherMessages);
    next.openFolder(rig.folder.path());
    next.load();
    next.sort();
    const std::optional<Fingerprint> print =
        rig.fingerprinter.fingerprintOf(rig.clip("moved/Talk.ogg"));
    ASSERT_TRUE(print);
    EXPECT_FALSE(next.find(clipKeyFor(clip)));
    EXPECT_FALSE(next.findMoved(clipKeyFor(rig.clip("moved/Talk.ogg")), *print));
    EXPECT_TRUE(otherMessages.shown.empty());
}

TEST(MovedClip, AMovedAudiobookFolderResumesAtItsEntryAndPosition) {
    FollowRig rig;
    const std::string book = rig.clip("Books/Novel");
    rig.make("Books/Novel/Chapter 1.ogg", RandomBytes(5000, 9));
    rig.make("Books/Novel/Chapter 2.ogg", RandomBytes(6000, 10));
    rig.make("Books/Novel/Chapter 10.ogg", RandomBytes(7000, 15));
    rig.player.entries = 3;
    rig.playAndStop(book, 1, 42000); // the folder itself is the clip
    ASSERT_EQ(rig.stored(book), (StoredPlace{2, 42.0}));
    const std::string moved = rig.clip("Audio/Novel (2021)");
    rig.move(book, moved);

    EXPECT_EQ(rig.openedAt(moved), "at(1,42000)");
    EXPECT_EQ(rig.stored(moved), (StoredPlace{2, 42.0}));
    EXPECT_FALSE(rig.stored(book)) << "the old record is re-keyed, not copied";
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(MovedClip, AClipOpenedByARelativePathOrAFolderWithADotInItsNameFollowsItsMove) {
    struct Case {
        const char* what;
        const char* clip; // below the clips' folder, which is the working folder
        const char* opened;
        const char* movedTo;
        bool folder;
    };
    const Case cases[] = {
        {"a file by a relative path", "Talks/Talk.ogg", "./Talks/../Talks/Talk.ogg",
         "Archive/Keynote.ogg", false},
        {"a folder whose name holds a dot, by its path", "Book Vol.1", "", "Audio/Book Vol.2",
         true},
        {"a folder whose name holds a dot, by a relative path with a final slash", "Book Vol.1",
         "Book Vol.1/", "Audio/Book Vol.2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowRig rig;
        // Relative paths are resolved against the clips' folder given here, not the test's own
        // working folder.
        rig.tracker.setLocalFiles(rig.files, rig.clips());
        const std::string clip = rig.clip(c.clip);
        if (c.folder) {
            rig.make(std::string(c.clip) + "/01.ogg", RandomBytes(5000, 9));
            rig.make(std::string(c.clip) + "/02.ogg", RandomBytes(6000, 10));
            rig.player.entries = 2;
        } else {
            rig.make(c.clip, RandomBytes(300000, 17));
        }
        rig.playAndStop(*c.opened ? c.opened : clip, 0, 754213);
        // A folder's key is its full path, dot included; a key cut at the dot would miss here.
        // Files go through clipKeyFor() as elsewhere.
        const auto keyOf = [&](const std::string& path) {
            return c.folder ? path : clipKeyFor(path);
        };
        ASSERT_EQ(rig.store.find(keyOf(clip)), (StoredPlace{1, 754.213}));
        // The path noted is the plain full one, so "./Talks/../Talks/Talk.ogg" and the final slash
        // were resolved before the fingerprint was taken.
        ASSERT_EQ(rig.counting.paths, std::vector<std::string>{clip}) << "fingerprinted once";

        const std::string moved = rig.clip(c.movedTo);
        rig.move(clip, moved);
        EXPECT_EQ(rig.openedAt(c.movedTo), kSomewhere);
        EXPECT_EQ(rig.store.find(keyOf(moved)), (StoredPlace{1, 754.213}));
        EXPECT_FALSE(rig.store.find(keyOf(clip))) << "the old record is re-keyed, not copied";
    }
}

TEST(MovedClip, AMovedFolderWhoseMediaDifferIsAnotherClipWhateverElseItHolds) {
    using Change = std::function<void(const std::string& folder)>;
    struct Case {
        const char* what;
        Change change;
        const char* opened;
    };
    // Adding, removing, renaming and resizing a media file each make another clip; in the resized
    // case the file has 6001 bytes where it had 6000. What the last case adds must not count, its
    // nested 03.ogg included, though at the top level a file of that name does.
    const Case cases[] = {
        {"a media file added", [](const std::string& f) { WriteWholeFile(f + "/03.ogg", "x"); },
         "from the start"},
        {"a media file removed", [](const std::string& f) { ::unlink((f + "/02.ogg").c_str()); },
         "from the start"},
        {"a media file renamed",
         [](const std::string& f) {
             std::rename((f + "/02.ogg").c_str(), (f + "/02 (edited).ogg").c_str());
         },
         "from the start"},
        {"a media file of another size",
         [](const std::string& f) { WriteWholeFile(f + "/02.ogg", RandomBytes(6001, 10)); },
         "from the start"},
        {"a cover, a hidden file, a playlist and a folder added: none is an entry",
         [](const std::string& f) {
             WriteWholeFile(f + "/cover.jpg", "picture");
             WriteWholeFile(f + "/.hidden.ogg", "hidden");
             WriteWholeFile(f + "/Novel.m3u", "01.ogg\n");
             ::mkdir((f + "/Extras").c_str(), 0700);
             WriteWholeFile(f + "/Extras/03.ogg", RandomBytes(100, 16));
         },
         "at(1,42000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowRig rig;
        rig.make("Books/Novel/01.ogg", RandomBytes(5000, 9));
        rig.make("Books/Novel/02.ogg", RandomBytes(6000, 10));
        // The number stays 2 even where a change adds or removes a file, so the player gives no
        // hint of it: the difference has to come from the folder on the disk.
        rig.player.entries = 2;
        rig.playAndStop(rig.clip("Books/Novel"), 1, 42000);
        const std::string moved = rig.clip("Audio/Novel");
        rig.move(rig.clip("Books/Novel"), moved);
        // Changed after the move and before the open, so the fingerprint taken at the open is of
        // the changed folder, to be held against the one saved at the old path.
        c.change(moved);

        EXPECT_EQ(rig.openedAt(moved), c.opened);
        EXPECT_EQ(rig.stored(moved).has_value(), std::string(c.opened) != "from the start");
    }
}

TEST(MovedClip, AMovedPlaylistWithRelativeEntriesResumes) {
    FollowRig rig;
    rig.make("Books/Novel/01.ogg", RandomBytes(5000, 9));
    rig.make("Books/Novel/02.ogg", RandomBytes(6000, 10));
    const std::string list = rig.make("Books/Novel/Novel.m3u", "01.ogg\n02.ogg\n");
    rig.playAndStop(list, 1, 42000);
    rig.move(rig.clip("Books/Novel"), rig.clip("Audio/Novel (2021)"));
    rig.player.entries = 2;
    EXPECT_EQ(rig.openedAt(rig.clip("Audio/Novel (2021)/Novel.m3u")), "at(1,42000)");

    // The playlist alone moved out of its folder, its entries relative: it names other files
    // now, so it is another list.
    rig.move(rig.clip("Audio/Novel (2021)/Novel.m3u"), rig.clip("Novel.m3u"));
    // Read from here, 01.ogg and 02.ogg would lie beside the list in the clips' folder, where
    // there are no such files. The list's text is unchanged, so the text alone cannot be what is
    // matched.
    EXPECT_EQ(rig.openedAt(rig.clip("Novel.m3u")), "from the start");
}

TEST(MovedClip, OrphansBeyondTheLimitGoOldestFirst) {
    FollowRig rig;
    std::vector<IndexEntry> orphans;
    // The bound is inclusive, which makes kMaxOrphans + 1 entries, one too many. Each is one unit
    // newer than the last: /gone/0 has the time 1000 and is the oldest, /gone/1 has 1001.
    for (std::size_t k = 0; k <= kMaxOrphans; ++k)
        orphans.push_back(IndexEntry{"/gone/" + std::to_string(k),
                                     Fingerprint{static_cast<std::int64_t>(k), 1}, 1, 1.0,
                                     static_cast<std::int64_t>(1000 + k)});
    // Written after the rig's store was loaded, so the orphans reach the new index only if the
    // save takes in the file that is there.
    ASSERT_TRUE(writeIndexFile(rig.files, rig.store.indexFilePath(), orphans));
    const std::string clip = rig.make("new.ogg", RandomBytes(100, 11));
    rig.playAndStop(clip, 0, 1000);
    rig.store.save(); // the index is written with the store

    std::vector<IndexEntry> entries;
    ASSERT_EQ(readIndexFile(rig.files, rig.store.indexFilePath(), entries), IndexRead::Done);
    // The limit holds for orphans alone: kMaxOrphans of them stay, and the entry of the clip just
    // played comes on top.
    EXPECT_EQ(entries.size(), kMaxOrphans + 1);
    auto has = [&](const std::string& key) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const IndexEntry& entry) { return entry.key == key; });
    };
    EXPECT_FALSE(has("/gone/0")) << "the oldest goes";
    EXPECT_TRUE(has("/gone/1"));
    EXPECT_TRUE(has(clipKeyFor(clip)));
}

} // namespace
} // namespace tundrex::testing
