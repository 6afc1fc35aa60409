#pragma once

#include <cstddef>
#include <cstdint>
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
        CreateNew,           // write only; created, failing when anything (a link too) is there
        ReadOwnEntry         // as Read, but failing when the path is a symbolic link
    };
    struct DirectoryEntry {
        std::string name;
        Kind kind;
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
    virtual bool syncFile(int fd) = 0;
    virtual bool close(int fd) = 0;

    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;
    virtual bool syncDirectory(const std::string& path) = 0;
    // The entries of a folder, without "." and "..".
    virtual bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;
};

} // namespace tundrex
