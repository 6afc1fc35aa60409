#include "tests/support/StoreFiles.h"

#include "store/PositionStore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace tundrex::testing {

bool operator==(const StoreRecord& a, const StoreRecord& b) {
    return a.key == b.key && a.entryNum == b.entryNum &&
           std::memcmp(&a.posSec, &b.posSec, sizeof a.posSec) == 0;
}

std::string StoreRecordBytes(const StoreRecord& record) {
    std::string bytes = record.key.substr(0, 260);
    bytes.resize(260, ' ');
    auto entry = static_cast<std::uint16_t>(record.entryNum);
    bytes.push_back(static_cast<char>(entry & 0xFF));
    bytes.push_back(static_cast<char>(entry >> 8));
    std::uint64_t pos;
    std::memcpy(&pos, &record.posSec, sizeof pos);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>((pos >> (8 * i)) & 0xFF));
    return bytes;
}

std::string StoreFileBytes(const std::vector<StoreRecord>& records) {
    std::string bytes;
    bytes.reserve(records.size() * 270);
    for (const StoreRecord& record : records)
        bytes += StoreRecordBytes(record);
    return bytes;
}

std::vector<StoreRecord> ParseStoreFile(const std::string& bytes) {
    std::vector<StoreRecord> records;
    for (std::size_t at = 0; at + 270 <= bytes.size(); at += 270) {
        StoreRecord record;
        record.key = bytes.substr(at, 260);
        while (!record.key.empty() && record.key.back() == ' ')
            record.key.pop_back();
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        record.entryNum = static_cast<std::int16_t>(byte(260) | (byte(261) << 8));
        std::uint64_t pos = 0;
        for (int i = 7; i >= 0; --i)
            pos = (pos << 8) | byte(262 + static_cast<std::size_t>(i));
        std::memcpy(&record.posSec, &pos, sizeof pos);
        records.push_back(record);
    }
    return records;
}

std::vector<StoreRecord> ArrayRecords(const PositionStore& store) {
    std::vector<StoreRecord> records;
    for (int k = 1; k <= store.count(); ++k)
        records.push_back({std::string(store.trimmedKey(k)), store.recordAt(k).entryNum,
                           store.recordAt(k).posSec});
    return records;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

std::string MusicKey(int i) {
    char key[96];
    std::snprintf(key, sizeof key, "/home/user/Music/Artist %03d/Album %03d/Track %03d", i / 1000,
                  i / 100 % 10, i % 1000);
    return key;
}

} // namespace tundrex::testing
