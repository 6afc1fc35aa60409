/*
 * Carries out file operations as thin layers over POSIX calls and turns their errno results into
 * plain return values. Path calls stand alone, while descriptor calls work on what open returned
 * until close is called. Transfers loop over short counts, and the calls that may wait are
 * repeated when a signal interrupts them, so callers see neither case. Whether a symbolic link is
 * followed differs by method: lookup and identify follow it, permissions and readLink look at the
 * link itself.
 */
#include "platform/PosixFiles.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tundrex {

namespace {

Files::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return Files::Kind::File;
    if (S_ISDIR(mode)) return Files::Kind::Directory;
    return Files::Kind::Other;
}

} // namespace

// False means that the look-up itself failed, and kind is then untouched; a missing path is a
// successful answer. stat follows links, so a link whose target is gone counts as Missing.
bool PosixFiles::lookup(const std::string& path, Kind& kind) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        kind = kindOf(st.st_mode);
        return true;
    }
    if (errno == ENOENT) {
        kind = Kind::Missing;
        return true;
    }
    return false;
}

// Makes one level only: the parent must exist, and a directory that is already there gives false.
bool PosixFiles::makeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0;
}

int PosixFiles::open(const std::string& path, OpenMode mode) {
    // Keeps the descriptor from leaking into programs that this process starts.
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read:
        flags |= O_RDONLY;
        break;
    case OpenMode::ReadWriteCreate:
        flags |= O_RDWR | O_CREAT;
        break;
    case OpenMode::WriteCreateTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case OpenMode::CreateNew:
        // O_EXCL makes the open fail when the name exists, even as a link, so success means that
        // this call made the file.
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case OpenMode::ReadOwnEntry:
        // O_NOFOLLOW refuses a link in the last part of the path only; links among its parent
        // folders are still followed.
        flags |= O_RDONLY | O_NOFOLLOW;
        break;
    case OpenMode::ReadRegularFile:
        // Without O_NONBLOCK the open of a FIFO waits for a writer; on a regular file the flag
        // changes nothing.
        flags |= O_RDONLY | O_NONBLOCK;
        break;
    }
    int fd;
    do {
        // The mode 0600 counts only when the call creates the file; an existing one keeps its
        // permissions.
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (mode == OpenMode::ReadRegularFile) {
        struct stat st {};
        // The check is made on the descriptor and not on the path, so it speaks of the very file
        // that was opened, even if the name has since been given to another.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Fills the buffer unless the file ends first, so a count below size means the end was reached.
// With size 10 and reads of 4, 3 and 0 bytes it returns 7. An error gives -1 even after some bytes
// have arrived.
std::int64_t PosixFiles::read(int fd, void* buffer, std::size_t size) {
    auto* at = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, at + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// As read, but pread leaves the descriptor's own position alone, so it can be mixed with
// sequential reads. Buffer and offset advance together: from offset 100, a first read of 4 bytes
// is followed by one at 104.
std::int64_t PosixFiles::readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    auto* at = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, at + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// True only when the whole buffer was taken. On false, a first part of it may already be in the
// file. A size of 0 writes nothing and succeeds.
bool PosixFiles::write(int fd, const void* buffer, std::size_t size) {
    const auto* at = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, at + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PosixFiles::writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) {
    const auto* at = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, at + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t PosixFiles::size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

// Gives the first position at or after offset that holds data: with a hole from 0 to 8192 and data
// after it, offset 0 gives 8192. A successful lseek also moves the descriptor's position, which
// matters to a later read or write but not to readAt or writeAt.
std::int64_t PosixFiles::nextData(int fd, std::int64_t offset) {
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (at >= 0) return at;
    if (errno == ENXIO) return size(fd); // a hole up to the end, or offset past it
    // A file system that cannot tell holes: everything is data.
    if (errno == EINVAL || errno == EOPNOTSUPP) return offset;
    return -1;
}

bool PosixFiles::syncFile(int fd) {
    return ::fsync(fd) == 0;
}

bool PosixFiles::close(int fd) {
    return ::close(fd) == 0;
}

bool PosixFiles::truncate(int fd, std::int64_t size) {
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Waits until the exclusive lock is free. The lock is advisory, so it holds off only those who
// also call flock, and it ends when the last descriptor for this open file is closed.
bool PosixFiles::lock(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

namespace {

Files::Identity identityOf(const struct stat& st) {
    Files::Identity identity;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.size = st.st_size;
    // Seconds are widened to 64 bits before the multiplication, so that it cannot overflow a
    // narrower type: 5 s and 20 ns give 5000000020.
    identity.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    return identity;
}

} // namespace

bool PosixFiles::identify(const std::string& path, Identity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = identityOf(st);
    return true;
}

// Describes the open file itself, so it still answers after the file's name was changed or
// removed. Comparing it with identify tells whether a path still leads to this file.
bool PosixFiles::identifyOpen(int fd, Identity& identity) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    identity = identityOf(st);
    return true;
}

std::optional<std::uint32_t> PosixFiles::permissions(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link gives no value, as a folder or a missing file does.
    // The mask drops the file type bits: 0100644 becomes 0644.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint32_t>(st.st_mode & 07777);
}

bool PosixFiles::setPermissions(int fd, std::uint32_t mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

// True with an empty target covers both a missing path and one that is not a link; false is kept
// for real errors.
bool PosixFiles::readLink(const std::string& path, std::string& target) {
    target.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    // One byte more than the expected length, so that a full buffer can be told from a complete
    // answer. Where the file system reports size 0, it starts with 256 bytes.
    std::string buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        // readlink cuts a long target without an error. For a 10-byte target the buffer has 11
        // bytes: a result of 10 is complete, while 11 may have been cut and is tried again with
        // 22.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2); // the link grew since the look-up
    }
}

bool PosixFiles::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFiles::remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

// Flushes the directory's own entries, so that a rename, creation or removal in it lasts through a
// crash; syncing the file alone does not promise that.
bool PosixFiles::syncDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The list is emptied first, so a failed open leaves it empty. Entries come in the order the file
// system gives them, unsorted.
bool PosixFiles::listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    int dirFd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        Kind kind = Kind::Other;
        switch (e->d_type) {
        case DT_REG:
            kind = Kind::File;
            break;
        case DT_DIR:
            kind = Kind::Directory;
            break;
        case DT_UNKNOWN:
        case DT_LNK: {
            // Follow links, as a look-up by name would.
            struct stat st {};
            // The name is looked up relative to the open directory, so no path has to be joined. A
            // link whose target is gone fails here and stays Other.
            if (::fstatat(dirFd, e->d_name, &st, 0) == 0) kind = kindOf(st.st_mode);
            break;
        }
        default:
            break;
        }
        entries.push_back({std::move(name), kind});
    }
    ::closedir(dir);
    return true;
}

} // namespace tundrex
