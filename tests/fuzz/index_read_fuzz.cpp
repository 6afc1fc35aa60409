// The index reader on an index file holding any bytes: it never fails on them; every entry it
// gives decodes from the file's bytes; a search finds only entries of the fingerprint sought,
// and in a file that is whole and in order, every one of them. A rewrite of what was read reads
// back the same entries, in the index's order.
#include "platform/PosixFiles.h"
#include "store/ClipIndex.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

using namespace tundrex;
using namespace tundrex::fuzzing;

namespace {

bool SameEntry(const IndexEntry& a, const IndexEntry& b) {
    return a.key == b.key && a.fingerprint == b.fingerprint && a.entryNumber == b.entryNumber &&
           a.savedAtMs == b.savedAtMs && std::memcmp(&a.seconds, &b.seconds, sizeof a.seconds) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixFiles files;
    const std::string path = ScratchFolder() + "/Tundrex.idx";
    WriteWholeFile(path, data, size);

    std::vector<IndexEntry> entries;
    const IndexRead read = readIndexFile(files, path, entries);
    FUZZ_CHECK(read != IndexRead::Missing);
    if (read == IndexRead::Unreadable) {
        FUZZ_CHECK(entries.empty());
        FUZZ_CHECK(findInIndexFile(files, path, Fingerprint{0, 0}).empty());
        return 0;
    }
    // A file too short for its header is damaged and holds no entry.
    FUZZ_CHECK(size >= kIndexHeaderBytes || (read == IndexRead::Damaged && entries.empty()));
    const std::size_t slots =
        size >= kIndexHeaderBytes ? (size - kIndexHeaderBytes) / kIndexEntryBytes : 0;
    FUZZ_CHECK(entries.size() <= slots);

    // Each entry is the decoding of one whole slot of the file.
    std::size_t valid = 0;
    bool inOrder = true;
    IndexEntry previous;
    for (std::size_t k = 0; k < slots; ++k) {
        IndexEntry entry;
        if (!decodeIndexEntry(data + kIndexHeaderBytes + k * kIndexEntryBytes, entry)) continue;
        if (valid < entries.size() && SameEntry(entry, entries[valid])) {
            if (valid > 0 && indexOrder(entry, previous)) inOrder = false;
            previous = entry;
            ++valid;
        }
    }
    FUZZ_CHECK(valid == entries.size());
    const bool whole = valid == slots;

    for (const IndexEntry& entry : entries) {
        const std::vector<IndexEntry> found = findInIndexFile(files, path, entry.fingerprint);
        for (const IndexEntry& hit : found)
            FUZZ_CHECK(hit.fingerprint == entry.fingerprint);
        if (whole && inOrder)
            FUZZ_CHECK(std::count_if(entries.begin(), entries.end(), [&](const IndexEntry& e) {
                           return e.fingerprint == entry.fingerprint;
                       }) == static_cast<long>(found.size()));
    }

    // Written back and read again: the same entries, sorted.
    FUZZ_CHECK(writeIndexFile(files, path, entries));
    std::vector<IndexEntry> again;
    FUZZ_CHECK(readIndexFile(files, path, again) == IndexRead::Done);
    std::vector<IndexEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), indexOrder);
    FUZZ_CHECK(again.size() == sorted.size());
    for (std::size_t k = 0; k < again.size(); ++k)
        FUZZ_CHECK(SameEntry(again[k], sorted[k]));
    return 0;
}
