#pragma once

#include "platform/PosixFiles.h"

#include <cerrno>
#include <functional>
#include <map>
#include <set>

namespace tundrex::testing {

// The real file system, with any single call made to fail: failOn(Op::Write, 3) fails the
// third write from now on (counting from 1). A failed call does nothing to the disk.
class FaultyFiles final : public Files {
public:
    enum class Op {
        Lookup,
        MakeDirectory,
        Open,
        Read,
        Write,
        Size,
        Sync,
        Close,
        Rename,
        Remove,
        SyncDirectory,
        List,
        Truncate,
        Lock,
        Identify,
        ReadLink
    };

    // Fails the n-th call of op counted from now (n >= 1); failOnEvery fails all of them.
    void failOn(Op op, int n) { m_failAt[op].insert(m_calls[op] + n); }
    // As failOn, the failed call leaving error in errno (EIO, ENOSPC), as the system would.
    void failOn(Op op, int n, int error) {
        failOn(op, n);
        m_errors[op][m_calls[op] + n] = error;
    }
    void failOnEvery(Op op) { m_failAll.insert(op); }
    // Runs action just before the n-th call of op counted from now (n >= 1) is made: another
    // process's work at that moment, or a kill there.
    void atCall(Op op, int n, std::function<void()> action) {
        m_actions[op][m_calls[op] + n] = std::move(action);
    }
    void reset() {
        m_failAt.clear();
        m_failAll.clear();
        m_actions.clear();
        m_errors.clear();
    }
    int calls(Op op) const {
        auto it = m_calls.find(op);
        return it == m_calls.end() ? 0 : it->second;
    }

    bool lookup(const std::string& path, Kind& kind) override {
        return !fails(Op::Lookup) && m_real.lookup(path, kind);
    }
    bool makeDirectory(const std::string& path) override {
        return !fails(Op::MakeDirectory) && m_real.makeDirectory(path);
    }
    int open(const std::string& path, OpenMode mode) override {
        return fails(Op::Open) ? -1 : m_real.open(path, mode);
    }
    std::int64_t read(int fd, void* buffer, std::size_t size) override {
        return fails(Op::Read) ? -1 : m_real.read(fd, buffer, size);
    }
    std::int64_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
        return fails(Op::Read) ? -1 : m_real.readAt(fd, buffer, size, offset);
    }
    bool write(int fd, const void* buffer, std::size_t size) override {
        return !fails(Op::Write) && m_real.write(fd, buffer, size);
    }
    bool writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
        return !fails(Op::Write) && m_real.writeAt(fd, buffer, size, offset);
    }
    std::int64_t size(int fd) override { return fails(Op::Size) ? -1 : m_real.size(fd); }
    std::int64_t nextData(int fd, std::int64_t offset) override {
        return m_real.nextData(fd, offset);
    }
    bool syncFile(int fd) override { return !fails(Op::Sync) && m_real.syncFile(fd); }
    // A failed close still releases the descriptor, as close(2) does.
    bool close(int fd) override {
        bool ok = m_real.close(fd);
        return !fails(Op::Close) && ok;
    }
    bool truncate(int fd, std::int64_t size) override {
        return !fails(Op::Truncate) && m_real.truncate(fd, size);
    }
    bool lock(int fd) override { return !fails(Op::Lock) && m_real.lock(fd); }
    bool identify(const std::string& path, Identity& identity) override {
        return !fails(Op::Identify) && m_real.identify(path, identity);
    }
    // Counted as a size: it is the call that takes an open file's size.
    bool identifyOpen(int fd, Identity& identity) override {
        return !fails(Op::Size) && m_real.identifyOpen(fd, identity);
    }
    bool readLink(const std::string& path, std::string& target) override {
        return !fails(Op::ReadLink) && m_real.readLink(path, target);
    }
    // Not counted among the steps: the fault tables number the steps that existed before.
    std::optional<std::uint32_t> permissions(const std::string& path) override {
        return m_real.permissions(path);
    }
    bool setPermissions(int fd, std::uint32_t mode) override {
        return m_real.setPermissions(fd, mode);
    }
    bool rename(const std::string& from, const std::string& to) override {
        return !fails(Op::Rename) && m_real.rename(from, to);
    }
    bool remove(const std::string& path) override {
        return !fails(Op::Remove) && m_real.remove(path);
    }
    bool syncDirectory(const std::string& path) override {
        return !fails(Op::SyncDirectory) && m_real.syncDirectory(path);
    }
    bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override {
        if (fails(Op::List)) {
            entries.clear();
            return false;
        }
        return m_real.listDirectory(path, entries);
    }

private:
    bool fails(Op op) {
        int n = ++m_calls[op];
        if (auto actions = m_actions.find(op); actions != m_actions.end()) {
            if (auto action = actions->second.find(n); action != actions->second.end()) {
                const std::function<void()> run = std::move(action->second);
                actions->second.erase(action);
                run();
            }
        }
        if (m_failAll.count(op) == 0 && m_failAt[op].count(n) == 0) return false;
        const auto error = m_errors[op].find(n);
        errno = error == m_errors[op].end() ? EIO : error->second;
        return true;
    }

    PosixFiles m_real;
    std::map<Op, int> m_calls;
    std::map<Op, std::set<int>> m_failAt;
    std::set<Op> m_failAll;
    std::map<Op, std::map<int, std::function<void()>>> m_actions;
    std::map<Op, std::map<int, int>> m_errors;
};

} // namespace tundrex::testing
