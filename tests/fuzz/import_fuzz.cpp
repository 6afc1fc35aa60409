// The companion command's import, in two halves chosen by the input's first byte.
// Even: a store and an index of the records the input describes (any entry, any position bits,
// any key bytes but the three an import refuses, a fingerprint or none) are exported,
// imported into an empty store and exported again: the same lines, but that a position which
// is no number (exported as null) comes back as 0, the start of its entry; importing the same
// lines again changes nothing.
// Odd: the rest of the input is an import onto a store of three records. An import that fails
// exits 1 and leaves the store, the journal and the index byte for byte as they were; one that
// succeeds stores the last place given for each plain key, and what it leaves exports and
// imports back as above.
#include "platform/PosixFiles.h"
#include "positions/PositionsCommand.h"
#include "store/ClipIndex.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

using namespace tundrex;
using namespace tundrex::fuzzing;

namespace {

constexpr std::size_t kKeyBytes = 260;

struct StoreRecordBytes {
    std::string key;
    std::int16_t entry = 1;
    double seconds = 0;
    std::optional<Fingerprint> fingerprint;
};

std::string dataFolder() {
    return ScratchFolder() + "/data";
}
std::string storeFolder() {
    return dataFolder() + "/Mirabont";
}

// A store folder of its own for each run: nothing of the last run is left in it.
void emptyStoreFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(storeFolder(), ignored);
    std::filesystem::create_directories(storeFolder(), ignored);
}

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

Run command(const std::vector<std::string>& arguments, const std::string& input = "") {
    static PosixFiles files;
    std::istringstream in(input);
    std::ostringstream out, err;
    Run run;
    run.status = runPositionsCommand(arguments, in, out, err, files, dataFolder(), "/");
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The store file as the program writes it: 260 bytes of key padded with blanks, the entry and
// the position, little-endian; and the index of the fingerprinted ones.
void writeStore(const std::vector<StoreRecordBytes>& records) {
    std::string bytes;
    std::vector<IndexEntry> index;
    for (const StoreRecordBytes& record : records) {
        std::string slot = record.key;
        slot.resize(kKeyBytes, ' ');
        char place[10];
        const auto entry = static_cast<std::uint16_t>(record.entry);
        place[0] = static_cast<char>(entry & 0xFF);
        place[1] = static_cast<char>(entry >> 8);
        std::uint64_t bits;
        std::memcpy(&bits, &record.seconds, sizeof bits);
        for (int i = 0; i < 8; ++i)
            place[2 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
        bytes += slot + std::string(place, sizeof place);
        if (record.fingerprint)
            index.push_back(
                IndexEntry{record.key, *record.fingerprint, record.entry, record.seconds, 1});
    }
    WriteWholeFile(storeFolder() + "/Tundrex.dat", bytes);
    static PosixFiles files;
    if (!index.empty()) FUZZ_CHECK(writeIndexFile(files, storeFolder() + "/Tundrex.idx", index));
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An exported line as it comes back from an import: a position that was no number (null) is
// the start of its entry.
std::string asImported(const std::string& line) {
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(line, nullptr, false);
    FUZZ_CHECK(!object.is_discarded() && object.is_object());
    if (object["position_s"].is_null()) object["position_s"] = 0.0;
    return object.dump();
}

// Exports the store folder's content, imports it into an empty one and exports that: the same
// lines, nulls as 0; a second import of the same lines changes nothing.
void checkRoundTrip(std::size_t expectedLines) {
    const Run first = command({"export", "-"});
    FUZZ_CHECK(first.status == 0);
    const std::vector<std::string> exported = linesOf(first.out);
    FUZZ_CHECK(exported.size() == expectedLines);

    emptyStoreFolder();
    const Run imported = command({"import", "-"}, first.out);
    FUZZ_CHECK(imported.status == 0);
    const Run second = command({"export", "-"});
    FUZZ_CHECK(second.status == 0);
    const std::vector<std::string> again = linesOf(second.out);
    FUZZ_CHECK(again.size() == exported.size());
    for (std::size_t k = 0; k < again.size(); ++k)
        FUZZ_CHECK(again[k] == asImported(exported[k]));

    FUZZ_CHECK(command({"import", "-"}, first.out).status == 0);
    FUZZ_CHECK(command({"export", "-"}).out == second.out);
}

std::string trimmedOfBlanks(const std::string& text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

void roundTrip(InputReader& input) {
    std::vector<StoreRecordBytes> records;
    std::set<std::string> keys;
    const std::size_t count = input.byte() % 16;
    for (std::size_t k = 0; k < count && !input.empty(); ++k) {
        StoreRecordBytes record;
        const std::size_t length = 1 + input.byte() % 64;
        std::string key = "/";
        for (std::size_t i = 0; i < length && !input.empty(); ++i) {
            char c = static_cast<char>(input.byte());
            if (c == '\0' || c == '\n' || c == '\r') c = '_'; // never in a clip key
            key += c;
        }
        record.key = trimmedOfBlanks(key);
        record.entry = input.little<std::int16_t>();
        record.seconds = input.little<double>();
        if (input.byte() & 1) {
            const auto size = input.little<std::uint64_t>() >> 1; // a file's size: 0 or more
            record.fingerprint =
                Fingerprint{static_cast<std::int64_t>(size), input.little<std::uint64_t>()};
        }
        if (keys.insert(record.key).second) records.push_back(record);
    }
    emptyStoreFolder();
    writeStore(records);
    checkRoundTrip(records.size());
}

// A whole number exactly as the text gives it, whichever of its signed or unsigned forms the
// parser chose; none for anything else.
std::optional<__int128> exactWhole(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return static_cast<__int128>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<__int128>(value.get<std::int64_t>());
    return std::nullopt;
}

// What a line says plainly, read without the importer's rules: a key (blanks trimmed), an
// entry, a position (null as 0) and a fingerprint when it has one.
struct PlainLine {
    std::string key;
    __int128 entry = 0;
    double seconds = 0;
    std::optional<std::pair<__int128, std::string>> fingerprint; // size, hash in lower case
};

std::optional<PlainLine> plainLine(const std::string& text) {
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) return std::nullopt;
    const auto key = line.find("key");
    const auto entry = line.find("entry");
    const auto seconds = line.find("position_s");
    if (key == line.end() || !key->is_string() || entry == line.end() || !exactWhole(*entry) ||
        seconds == line.end() || !(seconds->is_number() || seconds->is_null()))
        return std::nullopt;
    PlainLine plain{trimmedOfBlanks(key->get<std::string>()), *exactWhole(*entry),
                    seconds->is_null() ? 0.0 : seconds->get<double>(), std::nullopt};
    const auto print = line.find("fingerprint");
    if (print != line.end() && print->is_object() && print->contains("size") &&
        print->contains("hash") && exactWhole(print->at("size")) && print->at("hash").is_string()) {
        std::string hash = print->at("hash").get<std::string>();
        for (char& c : hash)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        plain.fingerprint = std::pair{*exactWhole(print->at("size")), hash};
    }
    return plain;
}

void hostileImport(InputReader& input) {
    emptyStoreFolder();
    writeStore({{"/home/u/Music/Album", 3, 754.213, Fingerprint{4096, 0x0123456789abcdef}},
                {"/home/u/Talks/Keynote", 1, 12.5, std::nullopt},
                {"/home/u/Video/Film", 2, 0.0, Fingerprint{1 << 20, 42}}});
    const std::string text = input.rest();
    const std::string files[] = {"/Tundrex.dat", "/Tundrex.idx", "/Tundrex.journal"};
    std::string before[3];
    for (int k = 0; k < 3; ++k)
        before[k] = ReadWholeFile(storeFolder() + files[k]);

    const Run imported = command({"import", "-"}, text);
    if (imported.status != 0) {
        FUZZ_CHECK(imported.status == 1);
        FUZZ_CHECK(!imported.err.empty());
        for (int k = 0; k < 3; ++k)
            FUZZ_CHECK(ReadWholeFile(storeFolder() + files[k]) == before[k]);
        return;
    }

    // A line that was taken is one JSON object and nothing else: the parser would stop at a NUL.
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    // The last plain line of each key gives the place and the fingerprint that key now has,
    // exactly (unless a line names a key in base64, which may be the same key).
    std::map<std::string, PlainLine> given;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        if (object.is_object() && object.contains("key_base64")) {
            given.clear();
            break;
        }
        if (const auto plain = plainLine(line)) given[plain->key] = *plain;
    }
    const Run exported = command({"export", "-"});
    FUZZ_CHECK(exported.status == 0);
    std::map<std::string, PlainLine> stored;
    for (const std::string& line : linesOf(exported.out))
        if (const auto plain = plainLine(line)) stored[plain->key] = *plain;
    for (const auto& [key, line] : given) {
        const auto found = stored.find(key);
        FUZZ_CHECK(found != stored.end());
        FUZZ_CHECK(found->second.entry == line.entry);
        FUZZ_CHECK(std::memcmp(&found->second.seconds, &line.seconds, sizeof(double)) == 0);
        if (line.fingerprint) FUZZ_CHECK(found->second.fingerprint == line.fingerprint);
    }
    checkRoundTrip(linesOf(exported.out).size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    if (input.byte() % 2 == 0)
        roundTrip(input);
    else
        hostileImport(input);
    return 0;
}
