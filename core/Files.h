#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {

// The file steps of the store, the side files and the cleaning. PosixFiles is the real one;
// tests wrap it to fail any single step (tests/support/FaultyFiles.h), for the faults that a
// root user cannot make on a real disk. Paths are bytes in the locale's encoding (UTF-8).
class Files {
public:
    enum class Kind { Missing, File, Directory, Other };
    enum class OpenMode {
        Read,                // existing file, read only
        ReadWriteCreate,     // read and write; created when missing, never emptied
        WriteCreateTruncate, // write only; created when missing, emptied when present
        CreateNew,           // write only; created, failing when anything (a link too) is there,
                             // never through a link
        ReadOwnEntry,        // as Read, but failing when the path is a symbolic link
        // As Read, but failing unless the path names a regular file; a FIFO without a writer
        // or a device is never waited on.
        ReadRegularFile
    };
    struct DirectoryEntry {
        std::string name;
        Kind kind;
    };
    // Which file a path names at a moment: a file replaced by a rename is another file.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    virtual ~Files() = default;

    // False when the look-up itself fails; a missing entry is a success with Kind::Missing.
    virtual bool lookup(const std::string& path, Kind& kind) = 0;
    virtual bool makeDirectory(const std::string& path) = 0;

    // A descriptor (>= 0), or -1 on failure.
    virtual int open(const std::string& path, OpenMode mode) = 0;
    // Reads up to size bytes from the current offset, retrying short reads; returns the count
    // read (less than size only at the end of the file) or -1 on failure.
    virtual std::int64_t read(int fd, void* buffer, std::size_t size) = 0;
    // Reads up to size bytes at offset without moving the file offset; as read() otherwise.
    virtual std::int64_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) = 0;
    // Writes all size bytes at the current offset, or fails.
    virtual bool write(int fd, const void* buffer, std::size_t size) = 0;
    // Writes all size bytes at offset without moving the file offset, or fails.
    virtual bool writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) = 0;
    // The file's size in bytes, or -1 on failure.
    virtual std::int64_t size(int fd) = 0;
    // Where the first data at or after offset starts, so that the holes of a sparse file are
    // skipped, not read: the file's size when only a hole follows, -1 on failure. A file seam
    // that knows no holes answers offset itself.
    virtual std::int64_t nextData(int fd, std::int64_t offset) {
        (void)fd;
        return offset;
    }
    virtual bool syncFile(int fd) = 0;
    virtual bool close(int fd) = 0;
    // Shortens or lengthens the file to size bytes.
    virtual bool truncate(int fd, std::int64_t size) = 0;
    // Takes the exclusive advisory lock of the open file, waiting while another process holds
    // it; closing the descriptor gives it back.
    virtual bool lock(int fd) = 0;
    // The file at path (links followed); false when it cannot be looked up or is missing.
    virtual bool identify(const std::string& path, Identity& identity) = 0;
    // The file open at fd, as identify() gives it for the path it was opened by (its size
    // included); false on failure.
    virtual bool identifyOpen(int fd, Identity& identity) = 0;
    // What a symbolic link at path points to, as the link holds it; empty when path is no link
    // (or is missing). False when the look-up fails.
    virtual bool readLink(const std::string& path, std::string& target) = 0;

    // The permission bits (07777) of the regular file at path, a link not followed; nothing when
    // path names no regular file or cannot be looked up. A file seam that knows no permissions
    // answers nothing.
    virtual std::optional<std::uint32_t> permissions(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
    // Gives the open file these permission bits.
    virtual bool setPermissions(int fd, std::uint32_t mode) {
        (void)fd;
        (void)mode;
        return false;
    }

    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;
    virtual bool syncDirectory(const std::string& path) = 0;
    // The entries of a folder, without "." and "..".
    virtual bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;
};

} // namespace tundrex
