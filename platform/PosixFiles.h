/*
 * Declares the system-call implementation of the Files interface. It adds no state of its own:
 * what lasts between calls is the descriptor, which the caller gets from open and must hand back
 * to close. Failure shows in the return value, as false, -1 or an empty optional.
 */
#pragma once

#include "core/Files.h"

namespace tundrex {

// Files on the real file system, through POSIX calls.
class PosixFiles : public Files {
public:
    bool lookup(const std::string& path, Kind& kind) override;
    bool makeDirectory(const std::string& path) override;
    int open(const std::string& path, OpenMode mode) override;
    std::int64_t read(int fd, void* buffer, std::size_t size) override;
    std::int64_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
    bool write(int fd, const void* buffer, std::size_t size) override;
    bool writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override;
    std::int64_t size(int fd) override;
    std::int64_t nextData(int fd, std::int64_t offset) override;
    bool syncFile(int fd) override;
    // Closing does not force data to the disk; call syncFile first when it must survive a power
    // loss.
    bool close(int fd) override;
    bool truncate(int fd, std::int64_t size) override;
    bool lock(int fd) override;
    bool identify(const std::string& path, Identity& identity) override;
    bool identifyOpen(int fd, Identity& identity) override;
    bool readLink(const std::string& path, std::string& target) override;
    std::optional<std::uint32_t> permissions(const std::string& path) override;
    // Takes a descriptor, so a new file can get its permissions before rename gives it its final
    // name.
    bool setPermissions(int fd, std::uint32_t mode) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
    bool syncDirectory(const std::string& path) override;
    bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
};

} // namespace tundrex
