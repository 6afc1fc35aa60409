// Fingerprints of real files: what makes two clips one media, and what keeps them apart.
#include "playback/ClipFingerprint.h"
#include "playback/Playlist.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

// Writes real files into a temporary folder and compares the fingerprints taken from them. A media
// file is known by its size and by samples of its bytes, a playlist or folder by its entries in
// order, with their sizes summed. The rig passes one file layer to both the playlist reader and
// the fingerprinter, so a failure set on it reaches what they read or list. The members are
// declared in the order they depend on each other, because the later ones are built from the
// earlier.
struct Fingerprinting {
    TempFolder folder;
    FaultyFiles files;
    FilePlaylistReader playlists{files};
    FileFingerprinter fingerprinter{files, playlists};

    std::optional<Fingerprint> of(const std::string& name, const std::string& bytes) {
        WriteWholeFile(folder.file(name), bytes);
        return fingerprinter.fingerprintOf(folder.file(name));
    }
};

constexpr std::size_t kSample = kFingerprintSampleBytes;

TEST(MediaFingerprint, FilesApartWhereverTheSamplesDifferTogetherWhereTheyAreEqual) {
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t changedAt; // the byte of the second file that differs
        std::size_t secondSize;
        bool same;
    };
    // Large enough to leave gaps between the samples at the start, middle and end. The middle
    // sample starts at half of what remains after one sample is taken off, so byte kSample + 5
    // lies after the first sample and well before the middle one.
    const std::size_t big = 10 * kSample + 7;
    const std::size_t middle = (big - kSample) / 2;
    // Up to three samples long, a file has no gaps: at 3 * kSample the middle sample covers
    // kSample to 2 * kSample - 1, so the change at 2 * kSample - 3 is seen. In the big file a
    // change in a gap goes unseen, which is the accepted price of sampling.
    const Case cases[] = {
        {"equal files", big, std::string::npos, big, true},
        {"the first byte", big, 0, big, false},
        {"the last byte", big, big - 1, big, false},
        {"the middle sample's first byte", big, middle, big, false},
        {"the middle sample's last byte", big, middle + kSample - 1, big, false},
        {"between the samples: taken as one", big, kSample + 5, big, true},
        {"one byte longer", big, std::string::npos, big + 1, false},
        {"a small file, anywhere", 3 * kSample, 2 * kSample - 3, 3 * kSample, false},
        {"a tiny file, anywhere", 100, 50, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fingerprinting rig;
        const std::string first = RandomBytes(c.size, 7);
        // The same seed as the first file, so that files of equal size start out equal and the
        // changed byte alone decides the case.
        std::string second = RandomBytes(c.secondSize, 7);
        second.resize(c.secondSize, 'x');
        // Flipping a bit changes the byte whatever its value; writing a fixed value could happen
        // to leave it as it was.
        if (c.changedAt != std::string::npos) second[c.changedAt] ^= 0x01;
        const std::optional<Fingerprint> a = rig.of("a.ogg", first);
        const std::optional<Fingerprint> b = rig.of("b.ogg", second);
        // Both must exist before they are compared: two empty optionals are equal and would pass
        // for the same media.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->size, static_cast<std::int64_t>(c.size));
        EXPECT_EQ(*a == *b, c.same);
    }
}

TEST(MediaFingerprint, TheSameFileUnderAnotherNameHasTheSameFingerprint) {
    Fingerprinting rig;
    const std::optional<Fingerprint> before = rig.of("Talk.ogg", RandomBytes(500000, 3));
    // The extension changes along with the name, and neither may count.
    ASSERT_EQ(std::rename(rig.folder.file("Talk.ogg").c_str(),
                          rig.folder.file("Renamed talk.mp3").c_str()),
              0);
    EXPECT_EQ(rig.fingerprinter.fingerprintOf(rig.folder.file("Renamed talk.mp3")), before);
}

TEST(MediaFingerprint, NoneForWhatCannotBeRead) {
    Fingerprinting rig;
    EXPECT_FALSE(rig.fingerprinter.fingerprintOf(rig.folder.file("missing.ogg")));
    EXPECT_FALSE(rig.fingerprinter.fingerprintOf(rig.folder.path())); // a folder of no media
    // At four samples long the middle sample starts at 1.5 * kSample, apart from the first, and is
    // a read of its own.
    WriteWholeFile(rig.folder.file("a.ogg"), RandomBytes(4 * kSample, 1));
    // The first sample is read well, so this shows that a partly read file gives no fingerprint
    // rather than one made from what was read.
    rig.files.failOn(FaultyFiles::Op::Read, 2); // the middle sample
    EXPECT_FALSE(rig.fingerprinter.fingerprintOf(rig.folder.file("a.ogg")));
}

TEST(PlaylistFingerprint, AMovedPlaylistWithRelativeEntriesKeepsItsFingerprint) {
    Fingerprinting rig;
    ASSERT_EQ(::mkdir(rig.folder.file("Book").c_str(), 0700), 0);
    WriteWholeFile(rig.folder.file("Book/01.ogg"), RandomBytes(1000, 1));
    WriteWholeFile(rig.folder.file("Book/02.ogg"), RandomBytes(2000, 2));
    // The entries are relative to the playlist's own folder, which lets the whole folder move
    // without changing what the list says.
    WriteWholeFile(rig.folder.file("Book/Book.m3u"), "01.ogg\n02.ogg\n");
    const std::optional<Fingerprint> before =
        rig.fingerprinter.fingerprintOf(rig.folder.file("Book/Book.m3u"));
    ASSERT_TRUE(before);
    // 1000 + 2000: the size is the sum of the entries' sizes, not the length of the playlist's
    // text.
    EXPECT_EQ(before->size, 3000);
    ASSERT_EQ(std::rename(rig.folder.file("Book").c_str(), rig.folder.file("Moved").c_str()), 0);
    EXPECT_EQ(rig.fingerprinter.fingerprintOf(rig.folder.file("Moved/Book.m3u")), before);

    // Another order, another entry name or size: another list.
    WriteWholeFile(rig.folder.file("Moved/Book.m3u"), "02.ogg\n01.ogg\n");
    EXPECT_NE(rig.fingerprinter.fingerprintOf(rig.folder.file("Moved/Book.m3u")), before);
    // The first order is put back before an entry's size changes, so that the size alone can
    // account for the difference.
    WriteWholeFile(rig.folder.file("Moved/Book.m3u"), "01.ogg\n02.ogg\n");
    WriteWholeFile(rig.folder.file("Moved/02.ogg"), RandomBytes(2001, 2));
    EXPECT_NE(rig.fingerprinter.fingerprintOf(rig.folder.file("Moved/Book.m3u")), before);
}

TEST(PlaylistFingerprint, EntriesThatAreMissingOrNetworkAddressesCountByName) {
    Fingerprinting rig;
    WriteWholeFile(rig.folder.file("list.m3u"), "gone.ogg\nhttp://example.com/a.ogg\n");
    const std::optional<Fingerprint> first =
        rig.fingerprinter.fingerprintOf(rig.folder.file("list.m3u"));
    ASSERT_TRUE(first);
    // Neither entry has a size to add, yet the list still has a fingerprint, made from the names.
    EXPECT_EQ(first->size, 0);
    WriteWholeFile(rig.folder.file("list.m3u"), "gone.ogg\nhttp://example.com/b.ogg\n");
    // Both lists have size 0, so the hash must carry the changed address.
    EXPECT_NE(rig.fingerprinter.fingerprintOf(rig.folder.file("list.m3u")), first);
    // An empty list would be every empty list.
    WriteWholeFile(rig.folder.file("empty.m3u"), "# nothing\n");
    EXPECT_FALSE(rig.fingerprinter.fingerprintOf(rig.folder.file("empty.m3u")));
}

TEST(PlaylistFingerprint, APlaylistAndAMediaFileOfTheSameBytesDiffer) {
    Fingerprinting rig;
    WriteWholeFile(rig.folder.file("a.ogg"), RandomBytes(1000, 1));
    WriteWholeFile(rig.folder.file("a.m3u"), "a.ogg\n");
    const auto list = rig.fingerprinter.fingerprintOf(rig.folder.file("a.m3u"));
    const auto media = rig.fingerprinter.fingerprintOf(rig.folder.file("a.ogg"));
    ASSERT_TRUE(list && media);
    // The list's one entry is the media file, so both sizes are 1000 and only the hash can tell
    // the two apart.
    EXPECT_EQ(list->size, media->size);
    EXPECT_NE(list->hash, media->hash);
}

TEST(FolderFingerprint, AFolderCountsByItsMediaFilesInNaturalOrder) {
    Fingerprinting rig;
    const std::string book = rig.folder.file("Book");
    ASSERT_EQ(::mkdir(book.c_str(), 0700), 0);
    // Natural order puts 2 before 10; by bytes "10" would come first, as '1' sorts before '2'. The
    // two playlists below tell these orders apart.
    WriteWholeFile(book + "/Chapter 10.ogg", RandomBytes(1000, 1));
    WriteWholeFile(book + "/Chapter 2.ogg", RandomBytes(2000, 2));
    WriteWholeFile(book + "/cover.jpg", RandomBytes(3000, 3));
    ASSERT_EQ(::mkdir((book + "/Extras").c_str(), 0700), 0);
    WriteWholeFile(book + "/Extras/Bonus.ogg", RandomBytes(4000, 4));
    const std::optional<Fingerprint> folder = rig.fingerprinter.fingerprintOf(book);
    ASSERT_TRUE(folder);
    // 2000 + 1000. Counting the picture would give 6000, and going down into Extras would give
    // 7000.
    EXPECT_EQ(folder->size, 3000) << "the two chapters only";

    // The same entries as a playlist naming them in that order: the same media.
    WriteWholeFile(book + "/in order.m3u", "Chapter 2.ogg\nChapter 10.ogg\n");
    WriteWholeFile(book + "/by bytes.m3u", "Chapter 10.ogg\nChapter 2.ogg\n");
    EXPECT_EQ(rig.fingerprinter.fingerprintOf(book + "/in order.m3u"), folder);
    EXPECT_NE(rig.fingerprinter.fingerprintOf(book + "/by bytes.m3u"), folder);
    // The playlists were written into the folder itself, so its listing has changed while its
    // media files have not.
    EXPECT_EQ(rig.fingerprinter.fingerprintOf(book), folder) << "playlists are no entries";

    WriteWholeFile(book + "/Chapter 3.ogg", RandomBytes(10, 5));
    EXPECT_NE(rig.fingerprinter.fingerprintOf(book), folder);
}

TEST(FolderFingerprint, NoneForAFolderThatCannotBeListed) {
    Fingerprinting rig;
    const std::string book = rig.folder.file("Book");
    ASSERT_EQ(::mkdir(book.c_str(), 0700), 0);
    WriteWholeFile(book + "/01.ogg", RandomBytes(1000, 1));
    // Shows that the folder has a fingerprint while it can be listed, so the missing one below
    // comes from the failed listing.
    ASSERT_TRUE(rig.fingerprinter.fingerprintOf(book));
    rig.files.failOn(FaultyFiles::Op::List, 1);
    EXPECT_FALSE(rig.fingerprinter.fingerprintOf(book));
}

} // namespace
} // namespace tundrex::testing
