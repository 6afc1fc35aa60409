/*
 * Builds and reads the bytes of store files and journals, so that a test can set what is on disk
 * and check what the program left there. Records go out through StoreRecordBytes and come back
 * through ParseStoreFile, which ParseJournal also uses for the body of a place;
 * ParseStoreAndJournal then lays the journal over the file. The other functions handle whole
 * files, make repeatable contents and keys, and set environment variables for a scope.
 */
#include "tests/support/StoreFiles.h"

#include "store/PositionStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace tundrex::testing {

bool operator==(const StoreRecord& a, const StoreRecord& b) {
    return a.key == b.key && a.entryNum == b.entryNum &&
           std::memcmp(&a.posSec, &b.posSec, sizeof a.posSec) == 0;
}

// The layout is 260 + 2 + 8 = 270 bytes, the step ParseStoreFile reads by; a longer key is cut to
// fit. Entry -2 becomes FE FF, and a position of 1.0 becomes six zero bytes, then F0 3F.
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
    // Records follow each other with no header, so 541 bytes give the records at 0 and 270, and
    // the odd byte is dropped.
    for (std::size_t at = 0; at + 270 <= bytes.size(); at += 270) {
        StoreRecord record;
        record.key = bytes.substr(at, 260);
        while (!record.key.empty() && record.key.back() == ' ')
            record.key.pop_back();
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        // The bytes are read as unsigned, or one of 0x80 and above would fill the higher bits with
        // ones; the cast then gives back the sign.
        record.entryNum = static_cast<std::int16_t>(byte(260) | (byte(261) << 8));
        std::uint64_t pos = 0;
        for (int i = 7; i >= 0; --i)
            pos = (pos << 8) | byte(262 + static_cast<std::size_t>(i));
        std::memcpy(&record.posSec, &pos, sizeof pos);
        records.push_back(record);
    }
    return records;
}

std::string JournalPathBeside(const std::string& storeFilePath) {
    return storeFilePath.substr(0, storeFilePath.rfind('/') + 1) + "Tundrex.journal";
}

// A journal record: "TDXJ", kind (1 a place, 2 a fold mark), 3 zero bytes, its number from 1
// (uint64 LE), 270 bytes of body (a store record for a place), 2 zero bytes, then the 64-bit
// FNV-1a of the 288 bytes before it (LE): 296 bytes.
std::vector<StoreRecord> ParseJournal(const std::string& bytes) {
    std::vector<StoreRecord> places;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    auto u64 = [&](std::size_t at) {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | byte(at + static_cast<std::size_t>(i));
        return value;
    };
    // The number counts slots of 296 bytes and moves on past a refused record too, so the third
    // record must carry 3 even when the second is damaged.
    for (std::size_t at = 0, number = 1; at + 296 <= bytes.size(); at += 296, ++number) {
        std::uint64_t hash = 0xcbf29ce484222325;
        for (std::size_t i = 0; i < 288; ++i)
            hash = (hash ^ byte(at + i)) * 0x100000001b3;
        // A record that does not check costs itself only.
        if (bytes.compare(at, 4, "TDXJ") != 0 || u64(at + 8) != number || u64(at + 288) != hash)
            continue;
        if (byte(at + 4) == 1) places.push_back(ParseStoreFile(bytes.substr(at + 16, 270))[0]);
    }
    return places;
}

std::vector<StoreRecord> ParseStoreAndJournal(const std::string& storeFilePath) {
    auto trimmed = [](std::string key) {
        key.erase(0, std::min(key.find_first_not_of(' '), key.size()));
        return key;
    };
    std::vector<StoreRecord> records = ParseStoreFile(ReadWholeFile(storeFilePath));
    // Taken in journal order, so of two places for one key the later one stands. A missing journal
    // reads as empty and leaves the file's records as they are.
    for (StoreRecord& place : ParseJournal(ReadWholeFile(JournalPathBeside(storeFilePath)))) {
        place.key = trimmed(place.key);
        auto same = std::find_if(records.begin(), records.end(),
                                 [&](const StoreRecord& r) { return trimmed(r.key) == place.key; });
        // The record keeps its position in the list and its key as the file spells it, leading
        // blanks included.
        if (same != records.end()) {
            same->entryNum = place.entryNum;
            same->posSec = place.posSec;
            continue;
        }
        auto after = std::find_if(records.begin(), records.end(), [&](const StoreRecord& r) {
            return place.key < trimmed(r.key); // bytes compare unsigned
        });
        // Goes before the first greater key, or at the end when there is none; the result is in
        // order only if the file's records were.
        records.insert(after, place);
    }
    return records;
}

std::vector<StoreRecord> ArrayRecords(const PositionStore& store) {
    std::vector<StoreRecord> records;
    for (int k = 1; k <= store.records().count(); ++k)
        records.push_back({std::string(store.records().trimmedKey(k)),
                           store.records().at(k).entryNum, store.records().at(k).posSec});
    return records;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> TemporarySiblings(const std::string& path) {
    const std::filesystem::path whole(path);
    const std::string prefix = whole.filename().string() + ".new.";
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(whole.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        // Tells a variable set to an empty text from one not set at all, which the destructor must
        // unset again.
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

// Number 1234 gives Artist 001, Album 002, Track 234. Below 1000000 the keys are distinct and sort
// in the order of their numbers.
std::string MusicKey(int i) {
    char key[96];
    std::snprintf(key, sizeof key, "/home/user/Music/Artist %03d/Album %03d/Track %03d", i / 1000,
                  i / 100 % 10, i % 1000);
    return key;
}

} // namespace tundrex::testing
