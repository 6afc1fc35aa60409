// The journal reader on a journal holding any bytes: it never fails on them; it gives exactly
// the records of the slots that check, in order, and no more than its bound (each record of
// several slots encodes again to what it was read from); an append after them keeps every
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
    if (a.kind != JournalRecord::Kind::Place)
        return a.key == b.key && a.newKey == b.newKey && a.fingerprint == b.fingerprint &&
               a.details == b.details;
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

    // The records are those of the slots taken one by one, in the file's order; each one that
    // can be recorded again takes the slots it came from.
    std::size_t valid = 0;
    JournalDecoder decoder;
    for (std::size_t k = 0; k < looked; ++k) {
        JournalRecord record;
        if (!decoder.take(data + k * kJournalRecordBytes, k, record)) continue;
        FUZZ_CHECK(valid < records.size() && SameRecord(record, records[valid]));
        const std::size_t taken = journalSlotsOf(record);
        FUZZ_CHECK(taken >= 1 && taken <= k + 1);
        if (record.kind != JournalRecord::Kind::Place &&
            record.kind != JournalRecord::Kind::Folded) {
            std::string again(taken * kJournalRecordBytes, '\0');
            encodeJournalSlots(record, k + 1 - taken,
                               reinterpret_cast<unsigned char*>(again.data()));
            JournalDecoder check;
            JournalRecord back;
            bool whole = false;
            for (std::size_t part = 0; part < taken; ++part)
                whole = check.take(reinterpret_cast<const unsigned char*>(again.data()) +
                                       part * kJournalRecordBytes,
                                   k + 1 - taken + part, back);
            FUZZ_CHECK(whole && SameRecord(back, record));
        }
        ++valid;
    }
    FUZZ_CHECK(valid == records.size());

    // An append cuts nothing off: what was read stays, and the new record follows it.
    const JournalRecord place = JournalRecord::ofPlace(makeFilePos("/fuzz/new", 2, 2.5));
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
