/*
 * Stores two single lines beside the store, the path of the chosen sync folder and this data
 * folder's id, and reads them back. Writes go through writeLine, which ends the line with a break,
 * and reads through firstLine, which treats a line without one as no value. Choosing a folder puts
 * the mark into it before the path is recorded, because SyncFolder::check() reports an unmarked
 * folder as unusable. Nothing is cached, so each call looks at the files again.
 */
#include "sync/SyncChoice.h"

#include "core/Files.h"
#include "store/ReplaceFile.h"

#include <random>

namespace tundrex {

namespace {

constexpr std::size_t kMaxSmallFile = 64 * 1024;

std::string choicePath(const std::string& storeFolder) {
    return storeFolder + "/Tundrex.syncfolder";
}
std::string identityPath(const std::string& storeFolder) {
    return storeFolder + "/Tundrex.syncid";
}

// The first line of a small file; none when it is missing or cannot be read.
std::optional<std::string> firstLine(Files& files, const std::string& path) {
    const int fd = files.open(path, Files::OpenMode::ReadRegularFile);
    if (fd < 0) return std::nullopt;
    std::string bytes(kMaxSmallFile, '\0');
    const std::int64_t got = files.read(fd, bytes.data(), bytes.size());
    files.close(fd);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    const std::size_t end = bytes.find('\n');
    if (end == std::string::npos) return std::nullopt; // unfinished
    bytes.resize(end);
    return bytes;
}

bool writeLine(Files& files, const std::string& path, const std::string& line) {
    const std::string content = line + "\n";
    return isInPlace(replaceFile(files, path, [&files, &content](int fd) {
        return files.write(fd, content.data(), content.size());
    }));
}

} // namespace

std::optional<std::string> readSyncChoice(Files& files, const std::string& storeFolder) {
    std::optional<std::string> folder = firstLine(files, choicePath(storeFolder));
    if (!folder || folder->empty() || folder->front() != '/') return std::nullopt;
    return folder;
}

bool chooseSyncFolder(Files& files, const std::string& storeFolder, const std::string& folder) {
    // firstLine stops at the first line break, so "/a\nb" would be read back as "/a"; a relative
    // path would be refused by readSyncChoice.
    if (folder.empty() || folder.front() != '/' || folder.find('\n') != std::string::npos)
        return false;
    Files::Kind kind = Files::Kind::Missing;
    if (!files.lookup(folder, kind) || kind != Files::Kind::Directory) return false;
    const std::string mark = folder + "/" + kSyncMarkName;
    if (!files.lookup(mark, kind)) return false;
    if (kind == Files::Kind::Missing) {
        const std::string text = "Tundrex syncs places through this folder.\n";
        const int fd = files.open(mark, Files::OpenMode::CreateNew);
        if (fd < 0) return false;
        const bool written = files.write(fd, text.data(), text.size()) && files.syncFile(fd);
        // The close comes first in the condition, so the descriptor is closed even after a failed
        // write, and a failed close counts as a failure too.
        if (!files.close(fd) || !written) return false;
    } else if (kind != Files::Kind::File) {
        return false;
    }
    return writeLine(files, choicePath(storeFolder), folder);
}

bool stopSyncing(Files& files, const std::string& storeFolder) {
    Files::Kind kind = Files::Kind::Missing;
    if (!files.lookup(choicePath(storeFolder), kind)) return false;
    // With no choice file there is nothing to remove, so stopping twice succeeds both times.
    return kind == Files::Kind::Missing || files.remove(choicePath(storeFolder));
}

std::optional<SyncIdentity> readSyncIdentity(Files& files, const std::string& storeFolder,
                                             const std::string& host) {
    std::optional<std::string> id = firstLine(files, identityPath(storeFolder));
    // Accepts exactly the form makeSyncIdentity writes, 16 lowercase hex digits. The host is not
    // stored in the file; it comes from the caller.
    if (id && id->size() == 16 && id->find_first_not_of("0123456789abcdef") == std::string::npos)
        return SyncIdentity{*id, host};
    return std::nullopt;
}

std::optional<SyncIdentity> loadSyncIdentity(Files& files, const std::string& storeFolder,
                                             const std::string& host) {
    if (std::optional<SyncIdentity> identity = readSyncIdentity(files, storeFolder, host))
        return identity;
    return makeSyncIdentity(files, storeFolder, host);
}

std::optional<SyncIdentity> makeSyncIdentity(Files& files, const std::string& storeFolder,
                                             const std::string& host) {
    std::random_device random;
    // random() yields an unsigned int, so the first half is widened before the shift by 32.
    const std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id(16, '0');
    // Takes four bits at a time from the top: i = 0 shifts by 60, i = 15 by 0, so a value of 0x1F
    // becomes fourteen zeros and "1f".
    for (int i = 0; i < 16; ++i)
        id[static_cast<std::size_t>(i)] = kHex[(value >> (60 - 4 * i)) & 0xF];
    // The id is handed out once it is stored, so that the next start finds the same one.
    if (!writeLine(files, identityPath(storeFolder), id)) return std::nullopt;
    return SyncIdentity{id, host};
}

} // namespace tundrex
