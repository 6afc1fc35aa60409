#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tundrex {
class PositionStore;
}

namespace tundrex::testing {

// One store record as the file holds it, built byte by byte (not through the store's own
// encoder): the key blank-padded to 260 bytes, int16 little-endian, binary64 little-endian.
struct StoreRecord {
    std::string key;
    std::int16_t entryNum = 1;
    double posSec = 0.0;
};
// Positions compare by their bits, so -0.0 and NaN count as what the file holds.
bool operator==(const StoreRecord& a, const StoreRecord& b);
std::string StoreRecordBytes(const StoreRecord& record);
std::string StoreFileBytes(const std::vector<StoreRecord>& records);

// The records of store-file bytes (a trailing piece shorter than a record is left out), keys
// with their padding blanks removed from the end.
std::vector<StoreRecord> ParseStoreFile(const std::string& bytes);
// What the next start loads from the store file at storeFilePath and the journal beside it
// ("Tundrex.journal", decoded here byte by byte): the file's records, each journal place then
// setting its key's record or going in at its place in key order. A torn or corrupt journal
// record ends the journal.
std::vector<StoreRecord> ParseStoreAndJournal(const std::string& storeFilePath);
// The journal's places, in their order.
std::vector<StoreRecord> ParseJournal(const std::string& bytes);
std::string JournalPathBeside(const std::string& storeFilePath);
// The records of the store's position array, in array order.
std::vector<StoreRecord> ArrayRecords(const PositionStore& store);

std::string ReadWholeFile(const std::string& path); // empty when it cannot be read
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The temporary siblings that replacements of path left beside it ("<name>.new.*"): none once
// a replacement is over, whether it succeeded or failed.
std::vector<std::string> TemporarySiblings(const std::string& path);
// Bytes of no pattern, the same for the same seed: the content of a clip whose media matters.
std::string RandomBytes(std::size_t size, unsigned seed);

// Sets an environment variable (or unsets it, for nullptr) and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// A realistic key: /home/user/Music/Artist NNN/Album NNN/Track NNN for number i.
std::string MusicKey(int i);

} // namespace tundrex::testing
