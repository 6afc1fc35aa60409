// The index file "Tundrex.idx": its records, its search and its replacement.
#include "store/ClipIndex.h"
#include "store/FingerprintIndex.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

// Takes the index file from a single entry up to its replacement on the disk. An entry is encoded
// into a slot of fixed size and decoded back; whole files are written, read and searched by
// fingerprint, then damaged, cut short or made huge to see what is still found. The tests share no
// state: those that use the disk have a temporary folder of their own and reach the index through
// a FaultyFiles, which counts calls and fails chosen ones. Damage is made by changing the bytes of
// a good file, so a good one has to be written first.
IndexEntry Entry(const std::string& key, std::int64_t size, std::uint64_t hash,
                 std::int64_t savedAtMs = 1) {
    return IndexEntry{key, Fingerprint{size, hash}, 3, 12.25, savedAtMs};
}

// Names that begin with a dot are left out, which drops "." and "..". The rest come in readdir's
// order, unsorted, so a comparison with more than one name would have to sort first. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

TEST(IndexEntries, EveryFieldSurvivesItsBytes) {
    // The second and third entries sit at the edges: a key of 260 bytes, the lowest and highest
    // entry numbers of 16 bits, a negative size and time, the largest size, hash and time, and a
    // key with a space and a letter outside ASCII.
    const IndexEntry cases[] = {
        Entry("/home/u/Talk", 123456789, 0xfedcba9876543210ull),
        IndexEntry{std::string(260, 'k'), {-1, 0}, -32768, -0.0, -5},
        IndexEntry{"/a b/ü", {INT64_MAX, UINT64_MAX}, 32767, 1e300, INT64_MAX},
    };
    for (const IndexEntry& entry : cases) {
        unsigned char bytes[kIndexEntryBytes];
        encodeIndexEntry(entry, bytes);
        IndexEntry back;
        ASSERT_TRUE(decodeIndexEntry(bytes, back));
        EXPECT_EQ(back.key, entry.key);
        EXPECT_EQ(back.fingerprint, entry.fingerprint);
        EXPECT_EQ(back.entryNumber, entry.entryNumber);
        // The sign is compared on its own because -0.0 == 0.0 is true: the next check alone would
        // pass if the minus of the second case were lost.
        EXPECT_EQ(std::signbit(back.seconds), std::signbit(entry.seconds));
        EXPECT_EQ(back.seconds, entry.seconds);
        EXPECT_EQ(back.savedAtMs, entry.savedAtMs);
    }
}

TEST(IndexEntries, AnyChangedByteMakesTheEntryInvalid) {
    unsigned char bytes[kIndexEntryBytes];
    encodeIndexEntry(Entry("/a", 1, 2), bytes);
    for (std::size_t at :
         {std::size_t(0), std::size_t(261), std::size_t(294), kIndexEntryBytes - 1}) {
        unsigned char changed[kIndexEntryBytes];
        std::memcpy(changed, bytes, sizeof changed);
        // Flipping a bit gives a different byte whatever stood there; writing a constant could
        // leave the byte as it was and test nothing.
        changed[at] ^= 0x40;
        IndexEntry back;
        EXPECT_FALSE(decodeIndexEntry(changed, back)) << "byte " << at;
    }
}

TEST(IndexFile, ASearchFindsEveryEntryOfAFingerprintAndNoOther) {
    TempFolder folder;
    FaultyFiles files;
    const std::string path = folder.file("Tundrex.idx");
    std::vector<IndexEntry> entries;
    for (int k = 0; k < 1000; ++k)
        entries.push_back(Entry("/c/" + std::to_string(k), 1000 + k % 97, k % 5));
    entries.push_back(Entry("/copy/a", 1005, 1)); // the same as /c/...: 1005 % 97 and k % 5
    ASSERT_TRUE(writeIndexFile(files, path, entries));
    // Worked out by hand: size 1005 with hash 1 needs k % 97 == 5 and k % 5 == 1, so k is 296 or
    // 781, and "/copy/a" joins them. 1000 with 0 gives k = 0, 485 and 970; 1096 with 4, the
    // largest size, gives 484 and 969. Size 999 lies below every entry and must give an empty
    // result.
    for (const Fingerprint wanted :
         {Fingerprint{1005, 1}, Fingerprint{1000, 0}, Fingerprint{1096, 4}, Fingerprint{999, 0}}) {
        std::vector<std::string> expected;
        for (const IndexEntry& entry : entries)
            if (entry.fingerprint == wanted) expected.push_back(entry.key);
        // Only the expected keys are sorted. What the search returns is compared as it comes, so
        // entries of equal fingerprint have to come out in the order of their keys.
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> found;
        for (const IndexEntry& entry : findInIndexFile(files, path, wanted))
            found.push_back(entry.key);
        EXPECT_EQ(found, expected);
    }
    // A search reads a few entries, not the file.
    const int readsBefore = files.calls(FaultyFiles::Op::Read);
    // Halving 1001 entries takes about ten probes, so 30 reads leave room for the header and the
    // neighbours, while a read for each entry would fail.
    findInIndexFile(files, path, Fingerprint{1005, 1});
    EXPECT_LT(files.calls(FaultyFiles::Op::Read) - readsBefore, 30);
}

TEST(IndexFile, ADamagedEntryIsSkippedAndTheSearchStillFindsTheRest) {
    TempFolder folder;
    FaultyFiles files;
    const std::string path = folder.file("Tundrex.idx");
    std::vector<IndexEntry> entries;
    for (int k = 0; k < 64; ++k)
        entries.push_back(Entry("/c/" + std::to_string(k), k, 7));
    ASSERT_TRUE(writeIndexFile(files, path, entries));
    std::string bytes = ReadWholeFile(path);
    // The 64 sizes run from 0 to 63, so slot 31, the middle of 0 to 63, holds "/c/31". Byte 5 of
    // that slot is changed, and its check no longer holds.
    bytes[kIndexHeaderBytes + 31 * kIndexEntryBytes + 5] ^= 1; // the search's first probe
    WriteWholeFile(path, bytes);
    std::vector<IndexEntry> read;
    // One bad slot is not a damaged index: the result stays Done and only the count of entries, 63
    // of 64, shows the loss.
    EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Done);
    EXPECT_EQ(read.size(), 63u);
    // Size 50 lies above the damaged middle, so the search has to choose the right half without an
    // entry to compare with there.
    const std::vector<IndexEntry> found = findInIndexFile(files, path, Fingerprint{50, 7});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].key, "/c/50");
}

TEST(IndexFile, MissingDamagedAndShortFilesAreTold) {
    TempFolder folder;
    FaultyFiles files;
    const std::string path = folder.file("Tundrex.idx");
    // The vector starts with an entry left from elsewhere, to show that a read clears it even when
    // there is no file.
    std::vector<IndexEntry> read{Entry("/left", 1, 1)};
    EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Missing);
    EXPECT_TRUE(read.empty());
    ASSERT_TRUE(writeIndexFile(files, path, {Entry("/a", 1, 1), Entry("/b", 2, 2)}));
    const std::string good = ReadWholeFile(path);

    // A damaged header costs no entry: every slot that checks is read, and found.
    for (std::size_t at = 0; at < kIndexHeaderBytes; ++at) {
        std::string badHeader = good;
        badHeader[at] = static_cast<char>(badHeader[at] ^ 0x10);
        WriteWholeFile(path, badHeader);
        EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Damaged) << at;
        EXPECT_EQ(read.size(), 2u) << at;
        EXPECT_EQ(findInIndexFile(files, path, Fingerprint{2, 2}).size(), 1u) << at;
    }
    // One byte less than a header: there is no slot to scan, so the result is Damaged with no
    // entries, and those of the last round are gone.
    WriteWholeFile(path, good.substr(0, kIndexHeaderBytes - 1));
    EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Damaged);
    EXPECT_TRUE(read.empty());

    // A file cut short holds the entries that are whole.
    WriteWholeFile(path, good.substr(0, good.size() - 10));
    // The cut takes the last 10 bytes of the slot of "/b". The header still checks and promises
    // two entries, yet the result is Done with the one that is whole.
    EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Done);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].key, "/a");

    WriteWholeFile(path, good);
    // The file is there and good, but cannot be opened. That has to be told apart from Missing.
    files.failOn(FaultyFiles::Op::Open, 1);
    EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Unreadable);
}

// A header whose count is huge, in a sparse file of 64 GiB: only as many slots as an index can
// hold are read, and nothing is reserved by the count.
TEST(IndexFile, AHugeSparseIndexIsReadOnlyAsFarAsAnIndexReaches) {
    TempFolder folder;
    FaultyFiles files;
    const std::string path = folder.file("Tundrex.idx");
    ASSERT_TRUE(writeIndexFile(files, path, {Entry("/a", 1, 1), Entry("/b", 2, 2)}));
    std::string bytes = ReadWholeFile(path);
    // The header's count made huge, its checksum (64-bit FNV-1a of what precedes it) to match.
    for (int i = 0; i < 8; ++i)
        bytes[16 + i] = static_cast<char>(i == 5 ? 1 : 0); // 2^40 entries
    // The count is stored with its lowest byte first, so the 1 in byte 21 stands for 2^40. The
    // checksum covers bytes 0 to 23 and follows them in the same byte order; without the new one
    // the header would count as damaged and this path would not be reached.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 24; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x100000001b3ull;
    }
    for (int i = 0; i < 8; ++i)
        bytes[24 + i] = static_cast<char>(hash >> (8 * i));
    WriteWholeFile(path, bytes);
    // Here truncate lengthens the file: what lies after the two slots becomes a hole that reads as
    // zeros and takes up next to no disk space.
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{64} << 30), 0);
    std::vector<IndexEntry> read;
    const int reads = files.calls(FaultyFiles::Op::Read);
    EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Done);
    EXPECT_EQ(read.size(), 2u);
    // The header and the piece of the entries: the hole after them is skipped, not read.
    EXPECT_EQ(files.calls(FaultyFiles::Op::Read) - reads, 2);
    EXPECT_EQ(findInIndexFile(files, path, Fingerprint{2, 2}).size(), 1u);
    // Its header damaged as well: the slots are scanned, as far as an index reaches.
    bytes[20] ^= 1;
    {
        // "r+b" overwrites the header in place and keeps the file's length. Opening with "wb"
        // would empty the file and lose the hole that this part needs.
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, kIndexHeaderBytes, file), kIndexHeaderBytes);
        std::fclose(file);
    }
    EXPECT_EQ(readIndexFile(files, path, read), IndexRead::Damaged);
    EXPECT_EQ(read.size(), 2u);
    EXPECT_EQ(findInIndexFile(files, path, Fingerprint{1, 1}).size(), 1u);
    ::unlink(path.c_str());
}

// One bad byte in the header does not freeze the index: the next write rebuilds it from the
// entries that could be read and this copy's changes.
TEST(IndexFile, ADamagedIndexIsRebuiltByTheNextWrite) {
    TempFolder folder;
    FaultyFiles files;
    const std::string path = folder.file("Tundrex.idx");
    ASSERT_TRUE(writeIndexFile(files, path, {Entry("/a", 1, 1), Entry("/b", 2, 2)}));
    std::string bytes = ReadWholeFile(path);
    bytes[9] ^= 4;
    WriteWholeFile(path, bytes);
    FingerprintIndex index;
    // "/c" is known to this index alone and "/a" and "/b" to the file alone, so finding all three
    // proves that the write merged both.
    index.note("/c", Fingerprint{3, 3});
    index.saved("/c", {1, 30.0});
    ASSERT_TRUE(index.write(files, path, [](const std::string&) { return true; }));
    std::vector<IndexEntry> read;
    ASSERT_EQ(readIndexFile(files, path, read), IndexRead::Done);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].key, "/a");
    EXPECT_EQ(read[1].key, "/b");
    EXPECT_EQ(read[2].key, "/c");
}

TEST(IndexFile, AFailedReplacementLeavesTheOldIndexAndNoSibling) {
    TempFolder folder;
    FaultyFiles files;
    const std::string path = folder.file("Tundrex.idx");
    ASSERT_TRUE(writeIndexFile(files, path, {Entry("/a", 1, 1)}));
    const std::string before = ReadWholeFile(path);
    for (FaultyFiles::Op op : {FaultyFiles::Op::Open, FaultyFiles::Op::Write, FaultyFiles::Op::Sync,
                               FaultyFiles::Op::Rename}) {
        // Clears the fault and the counts of the round before, so that each round fails in one
        // operation only.
        files.reset();
        files.failOn(op, 1);
        EXPECT_FALSE(writeIndexFile(files, path, {Entry("/b", 2, 2)}));
        EXPECT_EQ(ReadWholeFile(path), before);
        // The only name left is the index itself: whatever file the replacement was prepared in
        // has been removed, at whichever step it failed.
        EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"Tundrex.idx"});
    }
    files.reset();
    // A replacement that succeeds also syncs the folder, once; without that a rename may not
    // outlast a loss of power.
    const int syncs = files.calls(FaultyFiles::Op::SyncDirectory);
    EXPECT_TRUE(writeIndexFile(files, path, {Entry("/b", 2, 2)}));
    EXPECT_EQ(files.calls(FaultyFiles::Op::SyncDirectory), syncs + 1);
}

} // namespace
} // namespace tundrex::testing
