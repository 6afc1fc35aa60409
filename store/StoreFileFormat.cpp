#include "store/StoreFileFormat.h"

#include "core/Files.h"
#include "store/KeyCompare.h"
#include "store/RecordTable.h"

#include <algorithm>
#include <memory>

namespace tundrex {

namespace {

constexpr std::int64_t kMaxStoreBytes = std::int64_t{kMaxRecords} * kRecordBytes;
// The pieces a surplus is copied through: they stay in the processor's cache between the two
// files.
constexpr std::size_t kPieceRecords = 240; // 64,800 bytes

// The length of the key's first bytes, at most limit, without splitting a UTF-8 character: a
// cut steps back over at most three continuation bytes; bytes that are not UTF-8 at all are
// cut where they stand.
std::size_t characterBoundaryAtOrBefore(const std::string& key, std::size_t limit) {
    if (key.size() <= limit) return key.size();
    auto continuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(key[at]) & 0xC0) == 0x80;
    };
    std::size_t cut = limit;
    while (cut > limit - 3 && continuation(cut))
        --cut;
    return continuation(cut) ? limit : cut;
}

// 64-bit FNV-1a: cheap, and enough to tell apart the keys of one folder.
std::uint64_t keyDigest(const std::string& key) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

StorePaths StorePaths::under(const std::string& appDataFolder) {
    StorePaths paths;
    paths.folder = appDataFolder + "/Mirabont";
    paths.store = paths.folder + "/Tundrex.dat";
    paths.journal = paths.folder + "/Tundrex.journal";
    paths.lock = paths.folder + "/Tundrex.lock";
    paths.index = paths.folder + "/Tundrex.idx";
    paths.details = paths.folder + "/Tundrex.details";
    return paths;
}

std::string storedKeyForm(const std::string& key) {
    if (key.size() <= kPathNameBytes) return key;
    std::string form = key.substr(0, characterBoundaryAtOrBefore(key, kLongKeyHeadBytes));
    form += kKeyDigestMark;
    const std::uint64_t digest = keyDigest(key);
    for (int shift = 60; shift >= 0; shift -= 4)
        form += "0123456789abcdef"[(digest >> shift) & 0xF];
    return form;
}

std::string formerStoredKeyForm(const std::string& key) {
    return key.substr(0, characterBoundaryAtOrBefore(key, kPathNameBytes));
}

std::string indexKeyOf(const std::string& key) {
    return std::string(trimBlanks(storedKeyForm(key)));
}

std::optional<int> findClip(const RecordTable& table, const std::string& key) {
    if (key.size() <= kPathNameBytes) return table.find(key);
    if (std::optional<int> found = table.find(storedKeyForm(key))) return found;
    return table.find(formerStoredKeyForm(key));
}

std::optional<int> findClipForSaving(RecordTable& table, const std::string& key,
                                     std::string& formerKey) {
    const std::optional<int> position = findClip(table, key);
    if (!position || key.size() <= kPathNameBytes) return position;
    const std::string form = storedKeyForm(key);
    if (table.trimmedKey(*position) == trimBlanks(form)) return position;
    // The record holds the key's former form: it takes the new one, and its place in the
    // order, so that the save replaces it rather than adding a second record.
    const FilePos former = table.at(*position);
    formerKey = std::string(table.trimmedKey(*position));
    table.erase(*position);
    table.append(form, former.entryNum, former.posSec);
    table.placeLast();
    return findClip(table, key);
}

bool readStoreRecords(Files& files, int fd, RecordTable& table) {
    return readStoreRecords(files, fd, files.size(fd), table);
}

bool readStoreRecords(Files& files, int fd, std::int64_t size, RecordTable& table) {
    if (size < 0) return false;
    // The size is the open file's own, and the cap bounds it: never more room than either.
    const auto count = static_cast<std::size_t>(std::min(size, kMaxStoreBytes)) / kRecordBytes;
    if (count == 0) return true;
    unsigned char* room = table.encodedRoom(count);
    const std::int64_t got = files.read(fd, room, count * kRecordBytes);
    // A file that shrank since its size was taken ends early: its whole records are kept.
    table.takeEncoded(got < 0 ? 0 : static_cast<std::size_t>(got) / kRecordBytes);
    return got >= 0;
}

bool writeStoreRecords(Files& files, const RecordTable& table, int newFd, int oldFd,
                       std::int64_t surplusAt) {
    std::int64_t oldSize = 0;
    if (oldFd >= 0) {
        oldSize = files.size(oldFd);
        if (oldSize < 0) return false;
    }
    // The table holds its records as the file does: one write.
    const auto bytes = static_cast<std::size_t>(table.count()) * kRecordBytes;
    if (bytes > 0 && !files.write(newFd, table.encodedRecords(), bytes)) return false;
    if (surplusAt >= oldSize) return true;
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kPieceRecords * kRecordBytes]);
    for (std::int64_t at = surplusAt; at < oldSize;) {
        auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(oldSize - at, kPieceRecords * kRecordBytes));
        const std::int64_t got = files.readAt(oldFd, piece.get(), wanted, at);
        if (got < 0) return false;
        if (got == 0) break; // the old file ended early
        if (!files.write(newFd, piece.get(), static_cast<std::size_t>(got))) return false;
        at += got;
    }
    return true;
}

} // namespace tundrex
