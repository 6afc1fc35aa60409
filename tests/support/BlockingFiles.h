/*
 * Passes file calls on to a real PosixFiles, but first sends each through a gate that can be shut
 * for one folder. Calls that name a path are judged by the path; calls on a descriptor are judged
 * by a set of numbers that open fills and close empties. One mutex guards the gate's state, the
 * count of waiters and that set, and it is not held while the real call runs. A test calls hold(),
 * starts work on another thread, watches waiting() until that work is stuck, then calls release().
 */
#pragma once

#include "platform/PosixFiles.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace tundrex::testing {

// The real file system with one folder on a share that hangs: while held, every call naming a
// path under the folder, or a descriptor opened there, waits until release(); or only the reads
// of descriptors opened there, while names still answer. Calls may come from any thread.
class BlockingFiles final : public Files {
public:
    enum class Calls { All, Reads };

    explicit BlockingFiles(std::string folder) : m_folder(std::move(folder)) {}

    // Affects calls that reach the gate from now on; one that has already passed it runs to its
    // end in the real file system.
    void hold(Calls calls = Calls::All) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
        m_readsOnly = calls == Calls::Reads;
    }
    // Wakes every waiter, since calls from several threads may be stuck at once and one condition
    // variable serves them all.
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // The calls waiting on the share now.
    int waiting() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

    bool lookup(const std::string& path, Kind& kind) override {
        waitFor(path);
        return m_real.lookup(path, kind);
    }
    bool makeDirectory(const std::string& path) override {
        waitFor(path);
        return m_real.makeDirectory(path);
    }
    // The folder's descriptors are recorded even while nothing is held, so a later hold() also
    // stops files opened before it. A failed open returns a negative number and is not recorded.
    int open(const std::string& path, OpenMode mode) override {
        waitFor(path);
        const int fd = m_real.open(path, mode);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fd >= 0 && onShare(path)) m_shareFds.insert(fd);
        return fd;
    }
    std::int64_t read(int fd, void* buffer, std::size_t size) override {
        // The true marks this as a read, so it waits under both kinds of hold; readAt does the
        // same, and the other descriptor calls wait only under Calls::All.
        waitFor(fd, true);
        return m_real.read(fd, buffer, size);
    }
    std::int64_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
        waitFor(fd, true);
        return m_real.readAt(fd, buffer, size, offset);
    }
    bool write(int fd, const void* buffer, std::size_t size) override {
        waitFor(fd);
        return m_real.write(fd, buffer, size);
    }
    bool writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
        waitFor(fd);
        return m_real.writeAt(fd, buffer, size, offset);
    }
    std::int64_t size(int fd) override {
        waitFor(fd);
        return m_real.size(fd);
    }
    std::int64_t nextData(int fd, std::int64_t offset) override {
        waitFor(fd);
        return m_real.nextData(fd, offset);
    }
    bool syncFile(int fd) override {
        waitFor(fd);
        return m_real.syncFile(fd);
    }
    bool close(int fd) override {
        waitFor(fd);
        {
            // The number is forgotten before the real close, because the system may hand it out
            // again at once. Erasing it afterwards could drop the entry of a file that another
            // thread has just opened.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shareFds.erase(fd);
        }
        return m_real.close(fd);
    }
    bool truncate(int fd, std::int64_t size) override {
        waitFor(fd);
        return m_real.truncate(fd, size);
    }
    bool lock(int fd) override {
        waitFor(fd);
        return m_real.lock(fd);
    }
    bool identify(const std::string& path, Identity& identity) override {
        waitFor(path);
        return m_real.identify(path, identity);
    }
    bool identifyOpen(int fd, Identity& identity) override {
        waitFor(fd);
        return m_real.identifyOpen(fd, identity);
    }
    bool readLink(const std::string& path, std::string& target) override {
        waitFor(path);
        return m_real.readLink(path, target);
    }
    std::optional<std::uint32_t> permissions(const std::string& path) override {
        waitFor(path);
        return m_real.permissions(path);
    }
    bool setPermissions(int fd, std::uint32_t mode) override {
        waitFor(fd);
        return m_real.setPermissions(fd, mode);
    }
    bool rename(const std::string& from, const std::string& to) override {
        // Either end on the share is enough to block the rename.
        waitFor(from);
        waitFor(to);
        return m_real.rename(from, to);
    }
    bool remove(const std::string& path) override {
        waitFor(path);
        return m_real.remove(path);
    }
    bool syncDirectory(const std::string& path) override {
        waitFor(path);
        return m_real.syncDirectory(path);
    }
    bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override {
        waitFor(path);
        return m_real.listDirectory(path, entries);
    }

private:
    // Compares text only, so the folder must be given without a trailing slash and paths in the
    // same form. With "/mnt/nas", the path "/mnt/nas/a.ogg" matches, but "/mnt/nas2" does not,
    // because its character at index 8 is '2' and not a slash.
    bool onShare(const std::string& path) const {
        return path.compare(0, m_folder.size(), m_folder) == 0 &&
               (path.size() == m_folder.size() || path[m_folder.size()] == '/');
    }
    // Needs the lock held on entry. The condition variable gives it up while sleeping, which lets
    // release() and waiting() in. With nothing held the predicate is already true and the call
    // returns at once.
    void wait(std::unique_lock<std::mutex>& lock) {
        ++m_waiting;
        m_changed.wait(lock, [this] { return !m_held; });
        --m_waiting;
    }
    void waitFor(const std::string& path) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (onShare(path) && !m_readsOnly) wait(lock);
    }
    void waitFor(int fd, bool reading = false) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_shareFds.count(fd) != 0 && (reading || !m_readsOnly)) wait(lock);
    }

    const std::string m_folder;
    PosixFiles m_real;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_readsOnly = false;
    int m_waiting = 0;
    // Open descriptors whose path was on the share; descriptor calls carry no path, so this is the
    // only way to tell.
    std::set<int> m_shareFds;
};

} // namespace tundrex::testing
