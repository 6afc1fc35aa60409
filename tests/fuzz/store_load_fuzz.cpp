// load on a store file holding any bytes: records of any key bytes, any
// entryNum, any posSec (NaN, infinities, subnormals), any length with a trailing piece. After
// the load every record must be the file's record as it stands, nothing may be reported, and
// the sort, the lookup, a save and a reload must keep every record and every byte. The same
// bytes then make a journal, piece by piece a valid record or raw bytes: a load applies the
// valid records (the last of a key wins); an invalid one costs itself only.
#include "platform/PosixFiles.h"
#include "store/FilePos.h"
#include "store/Journal.h"
#include "store/PositionStore.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MessageRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tundrex;
using namespace tundrex::fuzzing;
using tundrex::testing::MessageRecorder;

namespace {

const std::string& AppDataFolder() {
    static const std::string folder = [] {
        std::string path = ScratchFolder() + "/appdata";
        ::mkdir(path.c_str(), 0700);
        ::mkdir((path + "/Mirabont").c_str(), 0700);
        return path;
    }();
    return folder;
}

std::string_view Trimmed(std::string_view key) {
    std::size_t start = key.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    std::size_t end = key.find_last_not_of(' ');
    return key.substr(start, end - start + 1);
}

std::string_view RawKey(const std::string& raw) {
    return std::string_view(raw).substr(0, kPathNameBytes);
}

// The record as the store holds it, in its 270-byte file form.
std::string Encoded(const FilePos& record) {
    std::string bytes(kRecordBytes, '\0');
    encodeFilePos(record, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

void CheckHolds(const PositionStore& store, const std::vector<std::string>& expected) {
    FUZZ_CHECK(store.records().count() == static_cast<int>(expected.size()));
    for (int k = 1; k <= store.records().count(); ++k) {
        const std::string& raw = expected[static_cast<std::size_t>(k - 1)];
        const FilePos& record = store.records().at(k);
        FUZZ_CHECK(std::memcmp(record.pathName, raw.data(), kPathNameBytes) == 0);
        const auto entry = static_cast<std::int16_t>(static_cast<unsigned char>(raw[260]) |
                                                     (static_cast<unsigned char>(raw[261]) << 8));
        FUZZ_CHECK(record.entryNum == entry);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &record.posSec, sizeof bits);
        std::uint64_t stored = 0;
        for (int i = 7; i >= 0; --i)
            stored =
                (stored << 8) | static_cast<unsigned char>(raw[262 + static_cast<std::size_t>(i)]);
        FUZZ_CHECK(bits == stored); // NaN payloads included
        FUZZ_CHECK(Encoded(record) == raw);
        FUZZ_CHECK(store.records().trimmedKey(k) == Trimmed(RawKey(raw)));
    }
}

// Each 296-byte piece whose first byte is even becomes a valid place record made of its bytes;
// the others stay as they are, and so does a trailing piece.
void CheckJournal(const std::uint8_t* data, std::size_t size) {
    static PosixFiles files;
    const std::string& appData = AppDataFolder();
    std::string journal(reinterpret_cast<const char*>(data), size);
    std::map<std::string, StoredPlace> expected;
    for (std::size_t at = 0, k = 0; at + kJournalRecordBytes <= size;
         at += kJournalRecordBytes, ++k) {
        const std::uint8_t* piece = data + at;
        if (piece[0] % 2 == 0) {
            const std::string key(reinterpret_cast<const char*>(piece) + 1, 40);
            const JournalRecord record = JournalRecord::ofPlace(
                makeFilePos(key, static_cast<std::int16_t>(piece[41] | (piece[42] << 8)),
                            static_cast<double>(piece[43]) / 4));
            encodeJournalRecord(record, k, reinterpret_cast<unsigned char*>(&journal[at]));
        }
        // A slot that does not check costs itself only.
        JournalRecord decoded;
        const bool valid = decodeJournalRecord(
            reinterpret_cast<const unsigned char*>(journal.data()) + at, k, decoded);
        if (valid && decoded.kind == JournalRecord::Kind::Place)
            expected[std::string(Trimmed({decoded.place.pathName, kPathNameBytes}))] = {
                decoded.place.entryNum, decoded.place.posSec};
    }
    WriteWholeFile(appData + "/Mirabont/Tundrex.dat", std::string());
    WriteWholeFile(appData + "/Mirabont/Tundrex.journal", journal);

    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(appData);
    store.load();
    store.sort();
    FUZZ_CHECK(messages.shown.empty());
    FUZZ_CHECK(store.records().count() == static_cast<int>(expected.size()));
    for (const auto& [key, place] : expected) {
        const std::optional<StoredPlace> found = store.find(key);
        FUZZ_CHECK(found && found->entryNumber == place.entryNumber &&
                   (found->seconds == place.seconds ||
                    (found->seconds != found->seconds && place.seconds != place.seconds)));
    }
    // A save takes them into the store file and empties the journal.
    store.save();
    FUZZ_CHECK(messages.shown.empty());
    FUZZ_CHECK(ReadWholeFile(appData + "/Mirabont/Tundrex.journal").empty());
    FUZZ_CHECK(ReadWholeFile(appData + "/Mirabont/Tundrex.dat").size() ==
               expected.size() * kRecordBytes);
    ::unlink((appData + "/Mirabont/Tundrex.journal").c_str());
}

} // namespace

// Inputs stay far below a full store, so the limit is checked once per process: a file of
// 32,767 records and a piece loads as the first 32,766, and a save keeps the rest of the file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PosixFiles files;
    MessageRecorder messages;
    const std::string& appData = AppDataFolder();
    // Keys in their order, as the program holds them after its load.
    auto key = [](int k) {
        char text[16];
        std::snprintf(text, sizeof text, "/k/%05d", k);
        return std::string(text);
    };
    std::string bytes;
    for (int k = 0; k <= kMaxRecords; ++k)
        bytes += Encoded(makeFilePos(key(k), static_cast<std::int16_t>(k), k));
    bytes += "piece";
    WriteWholeFile(appData + "/Mirabont/Tundrex.dat", bytes);
    PositionStore store(files, messages);
    store.openFolder(appData);
    store.load();
    FUZZ_CHECK(messages.shown.empty() && store.records().count() == kMaxRecords);
    FUZZ_CHECK(store.records().trimmedKey(kMaxRecords) == key(kMaxRecords - 1));
    FUZZ_CHECK(!store.setPlaces({{"/k/new", {1, 1.0}}}) && store.records().count() == kMaxRecords);
    store.save();
    FUZZ_CHECK(messages.shown.empty() && ReadWholeFile(store.storeFilePath()) == bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixFiles files;
    const std::string& appData = AppDataFolder();
    const std::string storeFile = appData + "/Mirabont/Tundrex.dat";
    WriteWholeFile(storeFile, data, size);

    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(appData);
    FUZZ_CHECK(store.storeFilePath() == storeFile);

    store.load();
    FUZZ_CHECK(messages.shown.empty());
    FUZZ_CHECK(store.canSave());
    const std::size_t n = std::min<std::size_t>(size / kRecordBytes, kMaxRecords);
    std::vector<std::string> inFile;
    for (std::size_t k = 0; k < n; ++k)
        inFile.emplace_back(reinterpret_cast<const char*>(data) + k * kRecordBytes, kRecordBytes);
    CheckHolds(store, inFile);
    FUZZ_CHECK(store.records().count() <= kMaxRecords);

    // Sorted by trimmed key as unsigned bytes, equal keys in file order.
    std::vector<std::string> sorted = inFile;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return Trimmed(RawKey(a)) < Trimmed(RawKey(b));
    });
    store.sort();
    CheckHolds(store, sorted);

    // Every stored key is found, on a record with that key.
    for (int k = 1; k <= store.records().count(); ++k) {
        const std::string key(store.records().trimmedKey(k));
        const std::optional<int> position = findClip(store.records(), key);
        FUZZ_CHECK(position && *position >= 1 && *position <= store.records().count());
        FUZZ_CHECK(store.records().trimmedKey(*position) == key);
    }

    // A save writes the sorted records and keeps whatever lay beyond them; a reload reads back
    // exactly what was saved.
    store.save();
    FUZZ_CHECK(messages.shown.empty());
    std::string expectedFile;
    for (const std::string& raw : sorted)
        expectedFile += raw;
    expectedFile.append(reinterpret_cast<const char*>(data) + n * kRecordBytes,
                        size - n * kRecordBytes);
    FUZZ_CHECK(ReadWholeFile(storeFile) == expectedFile);
    store.load();
    FUZZ_CHECK(messages.shown.empty());
    CheckHolds(store, sorted);

    CheckJournal(data, size);

    // A new record, keyed by the input's first bytes, lands in its sorted place.
    std::string newKey(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 300));
    if (!findClip(store.records(), newKey) && store.setPlaces({{newKey, {1, 0.0}}})) {
        for (int k = 2; k <= store.records().count(); ++k)
            FUZZ_CHECK(store.records().trimmedKey(k - 1) <= store.records().trimmedKey(k));
        FUZZ_CHECK(store.records().count() == static_cast<int>(n) + 1);
    }
    return 0;
}
