/*
 * Keeps index entries in a binary file: a checksummed header, then entries of one fixed size,
 * sorted by fingerprint, each with its own checksum. The fixed size lets an entry be reached by
 * its number, so a lookup is a binary search over the file, while a full reading takes it in
 * pieces. Both start with openIndex, which settles how many entries may be read. A full reading
 * skips entries that fail to decode, and a search that meets one falls back to the full reading.
 * Writing sorts the entries and replaces the file whole.
 */
#include "store/ClipIndex.h"

#include "store/KeyCompare.h"
#include "store/ReplaceFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

namespace tundrex {

namespace {

constexpr char kMagic[8] = {'T', 'u', 'n', 'd', 'r', 'I', 'd', 'x'};
// An index with another version counts as damaged, not as missing: its slots are still tried one
// by one.
constexpr std::uint32_t kVersion = 1;
// The offsets from 260 on in encodeIndexEntry and decodeIndexEntry rest on this size.
constexpr std::size_t kKeyBytes = 260;
constexpr std::size_t kChecked = kIndexEntryBytes - 8; // the bytes the checksum covers

// Xor, then multiply modulo 2^64, byte by byte, so the order of the bytes counts as well as their
// values. A change here makes headers and entries already on the disk fail their check.
std::uint64_t checksum(const unsigned char* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Lowest byte first, whatever the machine's own order: 0x0102 in two bytes becomes 02 01.
void putLittle(unsigned char* bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// Starts at the highest byte, so 02 01 gives 0x0102 again. The result is unsigned; signed fields
// are cast back by the caller.
std::uint64_t getLittle(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// The checksum goes last because it covers the 24 bytes before it, the count included.
void encodeHeader(std::uint64_t count, unsigned char* bytes) {
    std::memcpy(bytes, kMagic, 8);
    putLittle(bytes + 8, kVersion, 4);
    putLittle(bytes + 12, kIndexEntryBytes, 4);
    putLittle(bytes + 16, count, 8);
    putLittle(bytes + 24, checksum(bytes, 24), 8);
}

// Sets count only on true. The entry size is compared because another size would put the entries
// after the first at other offsets.
bool decodeHeader(const unsigned char* bytes, std::uint64_t& count) {
    if (std::memcmp(bytes, kMagic, 8) != 0 || getLittle(bytes + 8, 4) != kVersion ||
        getLittle(bytes + 12, 4) != kIndexEntryBytes ||
        getLittle(bytes + 24, 8) != checksum(bytes, 24))
        return false;
    count = getLittle(bytes + 16, 8);
    return true;
}

// Opens the index and reads its header; the count is cut to the entries the file holds, and to
// the most an index holds. A damaged header counts every slot the file holds, up to that most.
IndexRead openIndex(Files& files, const std::string& path, int& fd, std::uint64_t& count) {
    // With Done or Damaged, fd is open and the caller has to close it; with the other results
    // nothing stays open.
    Files::Kind kind;
    if (!files.lookup(path, kind)) return IndexRead::Unreadable;
    if (kind == Files::Kind::Missing) return IndexRead::Missing;
    fd = files.open(path, Files::OpenMode::Read);
    if (fd < 0) return IndexRead::Unreadable;
    unsigned char header[kIndexHeaderBytes];
    const std::int64_t size = files.size(fd);
    // A failed size is turned into a failed read, so that one test below handles both.
    const std::int64_t got = size < 0 ? -1 : files.readAt(fd, header, kIndexHeaderBytes, 0);
    if (got < 0) {
        files.close(fd);
        fd = -1;
        return IndexRead::Unreadable;
    }
    // The division drops a partial entry at the end, and a file shorter than the header has no
    // slot.
    const std::uint64_t slots =
        size < static_cast<std::int64_t>(kIndexHeaderBytes)
            ? 0
            : static_cast<std::uint64_t>(size - static_cast<std::int64_t>(kIndexHeaderBytes)) /
                  kIndexEntryBytes;
    // The length is tested first, so header bytes that were not read are not looked at.
    const bool whole =
        got == static_cast<std::int64_t>(kIndexHeaderBytes) && decodeHeader(header, count);
    if (!whole) count = slots;
    // A header that claims 100 entries in a file with room for 40 gives at most 40, so the readers
    // neither run past the end nor reserve memory for a false count.
    count = std::min<std::uint64_t>({count, slots, kMaxIndexEntries});
    return whole ? IndexRead::Done : IndexRead::Damaged;
}

std::int64_t entryOffset(std::uint64_t index) {
    return static_cast<std::int64_t>(kIndexHeaderBytes + index * kIndexEntryBytes);
}

} // namespace

// Fingerprint first, so that equal ones stand side by side for findInIndexFile; the key only
// settles the order among them.
bool indexOrder(const IndexEntry& a, const IndexEntry& b) {
    return std::tie(a.fingerprint, a.key) < std::tie(b.fingerprint, b.key);
}

// A key longer than 260 bytes is cut, a shorter one padded with blanks.
void encodeIndexEntry(const IndexEntry& entry, unsigned char* bytes) {
    std::memset(bytes, ' ', kKeyBytes);
    std::memcpy(bytes, entry.key.data(), std::min(entry.key.size(), kKeyBytes));
    putLittle(bytes + 260, static_cast<std::uint64_t>(entry.fingerprint.size), 8);
    putLittle(bytes + 268, entry.fingerprint.hash, 8);
    putLittle(bytes + 276, static_cast<std::uint64_t>(entry.savedAtMs), 8);
    // The seconds go out bit for bit, with no rounding through text or another type.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &entry.seconds, sizeof bits);
    putLittle(bytes + 284, bits, 8);
    // An entry number of -1 is stored as FF FF and becomes -1 again through the int16_t cast in
    // decodeIndexEntry.
    putLittle(bytes + 292, static_cast<std::uint16_t>(entry.entryNumber), 2);
    bytes[294] = 0;
    bytes[295] = 0;
    putLittle(bytes + kChecked, checksum(bytes, kChecked), 8);
}

// The entry is left untouched on false. A slot of zero bytes, as a hole reads, is refused: the
// checksum starts odd and is multiplied by an odd number, so zeros give an odd checksum, which
// cannot equal the stored zero.
bool decodeIndexEntry(const unsigned char* bytes, IndexEntry& entry) {
    if (getLittle(bytes + kChecked, 8) != checksum(bytes, kChecked)) return false;
    if (bytes[294] != 0 || bytes[295] != 0) return false;
    entry.key = trimBlanks({reinterpret_cast<const char*>(bytes), kKeyBytes});
    entry.fingerprint.size = static_cast<std::int64_t>(getLittle(bytes + 260, 8));
    entry.fingerprint.hash = getLittle(bytes + 268, 8);
    entry.savedAtMs = static_cast<std::int64_t>(getLittle(bytes + 276, 8));
    const std::uint64_t bits = getLittle(bytes + 284, 8);
    std::memcpy(&entry.seconds, &bits, sizeof bits);
    entry.entryNumber = static_cast<std::int16_t>(getLittle(bytes + 292, 2));
    return true;
}

// Done and Damaged tell only of the header: entries that do not decode are left out without notice
// in both cases. The others come in file order.
IndexRead readIndexFile(Files& files, const std::string& path, std::vector<IndexEntry>& entries) {
    entries.clear();
    int fd = -1;
    std::uint64_t count = 0;
    const IndexRead opened = openIndex(files, path, fd, count);
    if (opened != IndexRead::Done && opened != IndexRead::Damaged) return opened;
    constexpr std::size_t kPiece = 256;
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece * kIndexEntryBytes]);
    entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t done = 0; done < count;) {
        // A hole holds no entry: the reading goes on where data starts again.
        const std::int64_t data = files.nextData(fd, entryOffset(done));
        if (data < 0) {
            files.close(fd);
            entries.clear();
            return IndexRead::Unreadable;
        }
        // The division rounds down, so an entry that begins in the hole and ends in data is still
        // read: data starting two and a half entries after the header gives 2.
        if (data > entryOffset(done))
            done = std::max(done,
                            static_cast<std::uint64_t>(data - entryOffset(0)) / kIndexEntryBytes);
        // Data may start past the last counted entry; without this stop, count - done would wrap
        // round to a huge number.
        if (done >= count) break;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - done));
        const std::int64_t got =
            files.readAt(fd, piece.get(), wanted * kIndexEntryBytes, entryOffset(done));
        // A short read gives up the whole reading, so that part of the entries is not returned as
        // if it were all.
        if (got != static_cast<std::int64_t>(wanted * kIndexEntryBytes)) {
            files.close(fd);
            entries.clear();
            return IndexRead::Unreadable;
        }
        IndexEntry entry;
        for (std::size_t k = 0; k < wanted; ++k)
            if (decodeIndexEntry(piece.get() + k * kIndexEntryBytes, entry))
                entries.push_back(entry);
        done += wanted;
    }
    files.close(fd);
    return opened;
}

// The result is empty both when nothing matches and when the index is missing or cannot be read.
std::vector<IndexEntry> findInIndexFile(Files& files, const std::string& path,
                                        const Fingerprint& fingerprint) {
    std::vector<IndexEntry> found;
    int fd = -1;
    std::uint64_t count = 0;
    const IndexRead opened = openIndex(files, path, fd, count);
    if (opened == IndexRead::Missing || opened == IndexRead::Unreadable) return found;
    unsigned char bytes[kIndexEntryBytes];
    IndexEntry entry;
    // Each call overwrites the same buffer and entry, so a match has to be copied before the next
    // read.
    auto readEntry = [&](std::uint64_t index) {
        return files.readAt(fd, bytes, kIndexEntryBytes, entryOffset(index)) ==
                   static_cast<std::int64_t>(kIndexEntryBytes) &&
               decodeIndexEntry(bytes, entry);
    };
    // The first entry not below the fingerprint; an entry that does not decode makes the
    // search unsure, and the whole file is read instead.
    std::uint64_t low = 0;
    // With 8 entries and matches at 5 and 6, the middles are 4 (below), 6 and 5 (not below), and
    // low ends at 5. The walk after the search then takes 5 and 6 and stops at 7.
    std::uint64_t high = count;
    // Without its header, the file's order is not to be trusted either.
    bool sure = opened == IndexRead::Done;
    while (low < high && sure) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (!readEntry(middle))
            sure = false;
        else if (entry.fingerprint < fingerprint)
            low = middle + 1;
        else
            high = middle;
    }
    for (std::uint64_t at = low; sure && at < count; ++at) {
        if (!readEntry(at)) {
            sure = false;
            break;
        }
        if (entry.fingerprint != fingerprint) break;
        found.push_back(entry);
    }
    files.close(fd);
    if (sure) return found;
    // The full reading starts over, so matches gathered before the bad entry would otherwise come
    // twice.
    found.clear();
    std::vector<IndexEntry> all;
    // A failed reading leaves all empty, so its result needs no test. Every entry is compared
    // below, which works in any file order.
    readIndexFile(files, path, all);
    for (IndexEntry& candidate : all)
        if (candidate.fingerprint == fingerprint) found.push_back(std::move(candidate));
    return found;
}

// The entries come by value, so the sort does not disturb the caller's vector. Entries equal in
// both fingerprint and key keep the order they were given in.
bool writeIndexFile(Files& files, const std::string& path, std::vector<IndexEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), indexOrder);
    auto write = [&](int fd) {
        constexpr std::size_t kPiece = 256;
        std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece * kIndexEntryBytes]);
        unsigned char header[kIndexHeaderBytes];
        // With no entries the header is written alone with a count of 0, which reads back as a
        // whole, empty index.
        encodeHeader(entries.size(), header);
        bool written = files.write(fd, header, sizeof header);
        for (std::size_t done = 0; written && done < entries.size();) {
            const std::size_t count = std::min(kPiece, entries.size() - done);
            for (std::size_t k = 0; k < count; ++k)
                encodeIndexEntry(entries[done + k], piece.get() + k * kIndexEntryBytes);
            written = files.write(fd, piece.get(), count * kIndexEntryBytes);
            done += count;
        }
        return written;
    };
    // Without the folder on the disk a crash could bring back the old index; it is still whole.
    return isInPlace(replaceFile(files, path, write));
}

} // namespace tundrex
