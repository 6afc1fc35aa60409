#include "store/ReplaceFile.h"

#include "core/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unistd.h>
#include <vector>

namespace tundrex {

namespace {

// "<path>.new.<process>.<16 hex digits>": the process tells whose leftover it is after a crash;
// the digits, random per run and counted per call, make the name one that nobody can plant a
// link at in advance.
std::string temporarySibling(const std::string& path) {
    static const std::uint64_t runSeed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> calls{0};
    const std::uint64_t mixed = runSeed ^ (0x9E3779B97F4A7C15ull * ++calls);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".new.%ld.%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(mixed));
    return path + suffix;
}

} // namespace

ReplaceResult replaceFile(Files& files, const std::string& path,
                          const std::function<bool(int fd)>& write,
                          const std::function<bool(const std::string& sibling)>& beforeRename) {
    // The new file keeps the permissions of the one it replaces; the sibling starts private.
    const std::optional<std::uint32_t> mode = files.permissions(path);
    const std::string sibling = temporarySibling(path);
    const int fd = files.open(sibling, Files::OpenMode::CreateNew);
    if (fd < 0) return ReplaceResult::OpenFailed;
    bool written = write(fd) && (!mode || files.setPermissions(fd, *mode)) && files.syncFile(fd);
    // A delayed write can fail at the close (a full disk on a network share).
    written = files.close(fd) && written;
    written = written && (!beforeRename || beforeRename(sibling));
    written = written && files.rename(sibling, path);
    if (!written) {
        files.remove(sibling); // a failed removal is ignored
        return ReplaceResult::WriteFailed;
    }
    return files.syncDirectory(folderOf(path)) ? ReplaceResult::Replaced
                                               : ReplaceResult::FolderNotFlushed;
}

void removeStaleSiblings(Files& files, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::string folder = folderOf(paths.front());
    std::vector<std::string> prefixes;
    for (const std::string& path : paths)
        prefixes.push_back(path.substr(path.rfind('/') + 1) + ".new.");
    std::vector<Files::DirectoryEntry> entries;
    if (!files.listDirectory(folder, entries)) return;
    for (const Files::DirectoryEntry& entry : entries) {
        if (entry.kind != Files::Kind::File) continue;
        const auto prefix = std::find_if(prefixes.begin(), prefixes.end(), [&](const auto& p) {
            return entry.name.compare(0, p.size(), p) == 0;
        });
        if (prefix == prefixes.end()) continue;
        // "<process>.<16 hex digits>", exactly as temporarySibling() names it.
        const std::string rest = entry.name.substr(prefix->size());
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || dot > 9 || rest.size() != dot + 17 ||
            rest.find_first_not_of("0123456789") != dot ||
            rest.find_first_not_of("0123456789abcdef", dot + 1) != std::string::npos)
            continue;
        const long process = std::stol(rest.substr(0, dot));
        if (process <= 0 || process == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) continue; // running
        files.remove(folder + "/" + entry.name); // a failure waits for the next write
    }
}

std::string followLinks(Files& files, const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::string target;
        if (!files.readLink(at, target) || target.empty()) break;
        if (target.front() == '/')
            at = std::move(target);
        else
            at = at.substr(0, at.rfind('/') + 1) + target;
    }
    return at;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace tundrex
