// The journal reader on a journal holding any bytes: it never fails on them; it gives exactly
// the slots that check, in order, and no more than its bound; an append after them keeps every
// one (or, at the bound, writes nothing); an emptied journal reads as none.
#include "platform/PosixFiles.h"
#include "store/Journal.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

using namespace tundrex;
using namespace tundrex::fuzzing;

namespace {

bool SameRecord(const JournalRecord& a, const JournalRecord& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == JournalRecord::Kind::Folded) return a.folded == b.folded;
    unsigned char left[kRecordBytes], right[kRecordBytes];
    encodeFilePos(a.place, left);
    encodeFilePos(b.place, right);
    return std::memcmp(left, right, kRecordBytes) == 0;
}

bool SameRecords(const std::vector<JournalRecord>& a, const std::vector<JournalRecord>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameRecord);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixFiles files;
    const std::string path = ScratchFolder() + "/Tundrex.journal";
    WriteWholeFile(path, data, size);
    Journal journal(files);
    journal.setPath(path);

    std::vector<JournalRecord> records;
    FUZZ_CHECK(journal.read(records));
    const std::size_t slots = size / kJournalRecordBytes;
    const std::size_t looked = std::min(slots, kJournalReadSlots);
    FUZZ_CHECK(records.size() <= looked);

    // Each record is the decoding of one slot at its own place, in the file's order.
    std::size_t valid = 0;
    for (std::size_t k = 0; k < looked; ++k) {
        JournalRecord record;
        if (!decodeJournalRecord(data + k * kJournalRecordBytes, k, record)) continue;
        FUZZ_CHECK(valid < records.size() && SameRecord(record, records[valid]));
        ++valid;
    }
    FUZZ_CHECK(valid == records.size());

    // An append cuts nothing off: what was read stays, and the new record follows it.
    const JournalRecord place{JournalRecord::Kind::Place, makeFilePos("/fuzz/new", 2, 2.5), {}};
    std::size_t count = 0;
    const Journal::Result appended = journal.append({place}, count);
    std::vector<JournalRecord> after;
    FUZZ_CHECK(journal.read(after));
    if (slots + 1 > kJournalReadSlots) {
        FUZZ_CHECK(appended == Journal::Result::Full);
        FUZZ_CHECK(ReadWholeFile(path) == std::string(reinterpret_cast<const char*>(data), size));
        FUZZ_CHECK(SameRecords(after, records));
    } else {
        FUZZ_CHECK(appended == Journal::Result::Done);
        FUZZ_CHECK(count == slots + 1);
        std::vector<JournalRecord> expected = records;
        expected.push_back(place);
        FUZZ_CHECK(SameRecords(after, expected));
    }

    FUZZ_CHECK(journal.clear());
    FUZZ_CHECK(journal.read(after));
    FUZZ_CHECK(after.empty());
    return 0;
}
