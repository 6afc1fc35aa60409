/*
 * Exchanges changes through one append-only text file per computer in a shared folder. readNew
 * goes through the files and hands each decoded line to a SyncMerge, remembering in m_read how far
 * each file was read, so that the next pass starts there. append takes the lock, catches up with
 * the own file and adds a line numbered one above the highest own sequence seen. Both count the
 * own file's records, and compactIfDue uses that count to decide when to rewrite the file. The
 * merge belongs to the caller and is passed into each call that reads.
 */
#include "sync/SyncFolder.h"

#include "store/ReplaceFile.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace tundrex {

namespace {

constexpr std::string_view kPrefix = "places-";
constexpr std::string_view kSuffix = ".tundrex-sync";
constexpr std::size_t kReadChunk = 1 << 20;

// The size test comes first because the subtraction would wrap around for a text shorter than its
// ending.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Reads [from, size) of the open file; false on a failed read.
bool readRange(Files& files, int fd, std::int64_t from, std::int64_t size, std::string& bytes) {
    // size must not be below from: readFile calls this for a size above its offset, compactIfDue
    // with from = 0 and a size of at least 0.
    bytes.resize(static_cast<std::size_t>(size - from));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t want = std::min(kReadChunk, bytes.size() - done);
        const std::int64_t got =
            files.readAt(fd, bytes.data() + done, want, from + static_cast<std::int64_t>(done));
        // A read of 0 bytes means the file ended earlier than its size said: what was read is kept
        // and counts as success. A negative result is a failure.
        if (got <= 0) {
            bytes.resize(done);
            return got == 0;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::string syncFileName(const std::string& computer) {
    return std::string(kPrefix) + computer + std::string(kSuffix);
}

// A name needs at least one character between prefix and suffix, so "places-.tundrex-sync" is
// refused, while "places-ab.sync-conflict-1.tundrex-sync" passes as a conflict copy.
bool isSyncFileName(std::string_view name) {
    // A sync engine's temporary files are hidden (".syncthing.*.tmp", ".~lock", ...) or end
    // otherwise; a replacement's sibling ends in ".new.<process>.<digits>".
    return name.size() > kPrefix.size() + kSuffix.size() &&
           name.substr(0, kPrefix.size()) == kPrefix && endsWith(name, kSuffix);
}

SyncFolder::SyncFolder(Files& files, std::string folder, SyncIdentity self, std::string lockPath)
    : m_files(files), m_folder(std::move(folder)), m_self(std::move(self)),
      m_lockPath(std::move(lockPath)) {
    // pathOf adds its own '/', so "/a//" is cut to "/a"; the root "/" stays as it is.
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
}

SyncFolder::State SyncFolder::check() {
    Files::Kind kind = Files::Kind::Missing;
    if (!m_files.lookup(m_folder, kind) || kind != Files::Kind::Directory) return State::Missing;
    if (!m_files.lookup(pathOf(kSyncMarkName), kind) || kind != Files::Kind::File)
        return State::Unmarked;
    return State::Usable;
}

std::string SyncFolder::hostOf(const std::string& computer) const {
    const auto found = m_hosts.find(computer);
    return found == m_hosts.end() || found->second.empty() ? computer : found->second;
}

// The sequence and the counts describe the file of the old id, so they start again. m_read and
// m_hosts stay: the old file is from now on read like any other computer's, from where reading
// stopped.
void SyncFolder::takeIdentity(SyncIdentity self) {
    m_self = std::move(self);
    m_sequence = 0;
    m_identityTaken = false;
    m_ownRecords = 0;
    m_keptAtCompaction = 0;
}

std::size_t SyncFolder::readNew(SyncMerge& merge) {
    std::vector<Files::DirectoryEntry> entries;
    if (!m_files.listDirectory(m_folder, entries)) return 0;
    const std::string own = syncFileName(m_self.computer);
    // The own file first, so that this computer's last sequence is known before any copy of
    // it is read.
    std::stable_partition(entries.begin(), entries.end(),
                          [&own](const Files::DirectoryEntry& entry) { return entry.name == own; });
    if (!m_ownFileRead) {
        // A line is about 150 bytes; the tables take the first read's clips at once.
        std::int64_t bytes = 0;
        for (const Files::DirectoryEntry& entry : entries) {
            Files::Identity identity;
            if (entry.kind == Files::Kind::File && isSyncFileName(entry.name) &&
                m_files.identify(pathOf(entry.name), identity))
                bytes += identity.size;
        }
        // For example, 15000 bytes of sync files reserve room for 100 clips. The figure is a hint;
        // the tables still grow when it is too low.
        merge.reserve(static_cast<std::size_t>(bytes / 150));
    }
    std::size_t count = 0;
    for (const Files::DirectoryEntry& entry : entries)
        if (entry.kind == Files::Kind::File && isSyncFileName(entry.name))
            count += readFile(entry.name, merge);
    // Set after the whole pass, because readFile compares the own file's host with this one while
    // the flag is still false.
    m_ownFileRead = true;
    return count;
}

void SyncFolder::noteRead(const SyncChange& change, bool ownFile) {
    // A conflict copy of the own file also holds this computer's changes. They raise m_sequence,
    // so that no number is given out twice, but do not count as records of the own file.
    if (change.computer != m_self.computer) return;
    if (ownFile) ++m_ownRecords;
    // The companion command of this computer appends too (a forget), under the same lock.
    m_sequence = std::max(m_sequence, change.sequence);
}

std::size_t SyncFolder::readFile(const std::string& name, SyncMerge& merge) {
    const int fd = m_files.open(pathOf(name), Files::OpenMode::ReadRegularFile);
    if (fd < 0) return 0;
    Files::Identity identity;
    std::size_t count = 0;
    // Identity and size are taken from the open descriptor, not the path, so they describe the
    // file being read even if the path is replaced meanwhile.
    if (m_files.identifyOpen(fd, identity)) {
        FileState& state = m_read[name];
        // A file that shrank below the offset is not the one read before, even with the same
        // inode: with offset 500 and size 300 reading starts again at 0.
        const bool sameFile = state.identity.device == identity.device &&
                              state.identity.inode == identity.inode &&
                              identity.size >= state.offset;
        if (!sameFile) state.offset = 0; // new, or replaced by its owner's compaction
        const bool ownFile = name == syncFileName(m_self.computer);
        std::string bytes;
        if (!(sameFile && state.identity == identity) && identity.size > state.offset &&
            readRange(m_files, fd, state.offset, identity.size, bytes)) {
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = bytes.find('\n', start);
                if (end == std::string::npos) break; // unfinished: read once it is complete
                const std::string_view line(bytes.data() + start, end - start);
                std::optional<SyncFileHeader> header;
                // A header is looked for at the very start of the file alone. A first line that is
                // not a header is still tried as a change.
                if (state.offset == 0 && start == 0 && (header = decodeHeader(line))) {
                    m_hosts[header->computer] = header->host;
                    if (ownFile && !m_ownFileRead && header->computer == m_self.computer &&
                        header->host != m_self.host)
                        m_identityTaken = true; // the data folder was copied here
                } else if (std::optional<SyncChange> change = decodeChange(line)) {
                    // Must come before the next line, which moves the change away.
                    noteRead(*change, ownFile);
                    merge.take(std::move(*change));
                    ++count;
                }
                // Damaged lines are stepped over as well, so they are not tried again on the next
                // read.
                start = end + 1;
            }
            // With offset 100 and 250 new bytes whose last line break is at index 199, start ends
            // at 200 and the offset becomes 300; the 50 bytes of the unfinished line are left for
            // a later read.
            state.offset += static_cast<std::int64_t>(start);
        }
        state.identity = identity;
    }
    m_files.close(fd);
    return count;
}

bool SyncFolder::createOwnFile(const std::string& path) {
    const int fd =
        m_files.open(path, Files::OpenMode::CreateNew); // made readable by its owner only
    if (fd < 0) return false;
    const std::string header = encodeHeader({m_self.computer, m_self.host});
    const bool written = m_files.write(fd, header.data(), header.size()) && m_files.syncFile(fd);
    const bool closed = m_files.close(fd);
    // A file without its complete header must not stay, since append writes a header just when the
    // file is missing.
    if (!written || !closed) {
        m_files.remove(path);
        return false;
    }
    // Flushing the file does not cover its name in the folder, so the directory is flushed too.
    m_files.syncDirectory(m_folder);
    return true;
}

// The change itself is not given to merge here, and normally it is not read back either, so a
// caller that wants it merged has to take it there.
bool SyncFolder::append(SyncChange& change, SyncMerge& merge) {
    const std::string name = syncFileName(m_self.computer);
    const std::string path = pathOf(name);
    // The program and the companion command of one data folder take turns; what the other
    // appended is read first, so that the sequence goes on from it.
    const int lockFd =
        m_lockPath.empty() ? -1 : m_files.open(m_lockPath, Files::OpenMode::ReadWriteCreate);
    // Without a lock path lockFd is -1 and the call goes on unlocked; with one, failing to open or
    // lock the file ends it before anything is written.
    if (!m_lockPath.empty() && (lockFd < 0 || !m_files.lock(lockFd))) {
        if (lockFd >= 0) m_files.close(lockFd);
        return false;
    }
    // Closes the lock file on each return below, after the own file has been written and closed.
    struct Unlock {
        Files& files;
        int fd;
        ~Unlock() {
            if (fd >= 0) files.close(fd);
        }
    } unlock{m_files, lockFd};
    // Has to run under the lock and before the sequence is set: with m_sequence at 7 and an 8
    // appended by the other writer, this change becomes 9.
    readFile(name, merge);
    Files::Kind kind = Files::Kind::Missing;
    if (!m_files.lookup(path, kind)) return false;
    if (kind == Files::Kind::Missing && !createOwnFile(path)) return false;
    const int fd = m_files.open(path, Files::OpenMode::ReadWriteCreate);
    if (fd < 0) return false;
    change.computer = m_self.computer;
    change.sequence = m_sequence + 1;
    std::string line = encodeChange(change);
    const std::int64_t size = m_files.size(fd);
    // Starts as a line break so that an empty file gets no extra one in front.
    char last = '\n';
    // A line torn by a crash stays as it is; the next one starts on a line of its own.
    if (size > 0 && m_files.readAt(fd, &last, 1, size - 1) == 1 && last != '\n')
        line.insert(line.begin(), '\n');
    bool written =
        size >= 0 && m_files.writeAt(fd, line.data(), line.size(), size) && m_files.syncFile(fd);
    Files::Identity identity;
    if (written && m_files.identifyOpen(fd, identity)) {
        // With offset and size both 500, a line of 120 bytes moves the offset to 620. They differ
        // after a torn line or in a file just created, where the offset is still 0; then it stays,
        // and the next read also meets this change, which the merge takes twice without harm.
        FileState& state = m_read[name];
        // What this copy wrote is not read back; anything another writer added before it is.
        if (state.offset == size) {
            state.offset = identity.size;
            state.identity = identity;
        }
    }
    written = m_files.close(fd) && written;
    if (!written) return false;
    // Advanced after a successful write, so a failed append leaves the number for the next try.
    m_sequence = change.sequence;
    ++m_ownRecords;
    return true;
}

bool SyncFolder::compactIfDue(std::int64_t nowMs) {
    // After a compaction that kept 1000 records, the next is due at 5096. Not being due counts as
    // success.
    if (m_ownRecords < m_keptAtCompaction + kCompactAfterRecords) return true;
    const std::string name = syncFileName(m_self.computer);
    const std::string path = pathOf(name);
    const int fd = m_files.open(path, Files::OpenMode::ReadRegularFile);
    if (fd < 0) return false;
    const std::int64_t size = m_files.size(fd);
    std::string bytes;
    const bool read = size >= 0 && readRange(m_files, fd, 0, size, bytes);
    m_files.close(fd);
    if (!read) return false;

    // The newest own change per clip (its fingerprint, else its key) and unit.
    using Unit = std::tuple<bool, std::string, int>;
    std::map<Unit, SyncChange> newest;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        std::optional<SyncChange> change =
            decodeChange(std::string_view(bytes).substr(start, end - start));
        // Skips the header and damaged lines, which do not decode as changes.
        if (!change || change->computer != m_self.computer) continue;
        // The flag is part of the map's key, so a clip whose key happens to read "12:34" is not
        // mixed up with a fingerprint of size 12 and hash 34.
        const bool byFingerprint = change->fingerprint.has_value();
        const std::string clip = byFingerprint ? std::to_string(change->fingerprint->size) + ":" +
                                                     std::to_string(change->fingerprint->hash)
                                               : change->key;
        const bool forget = change->kind == SyncChange::Kind::Forget;
        for (int unit : {0, 1}) {
            // Unit 0 is the place, unit 1 the details. For a Details change and unit 1 both
            // comparisons are false, so it belongs there; a forget belongs to both.
            const bool inUnit = forget || (unit == 0) == (change->kind == SyncChange::Kind::Place);
            if (!inUnit) continue;
            auto [at, added] = newest.try_emplace(Unit{byFingerprint, clip, unit}, *change);
            if (!added && isNewer(*change, at->second)) at->second = *change;
        }
    }
    std::map<std::uint64_t, const SyncChange*> kept; // in their order, once each
    // A forget that is newest in both units has one sequence and so is written once. The pointers
    // refer into newest, which must not change until content is built.
    for (const auto& [unit, change] : newest)
        if (change.kind != SyncChange::Kind::Forget || nowMs - change.timeMs < kForgetKeptMs)
            kept.emplace(change.sequence, &change);
    std::string content = encodeHeader({m_self.computer, m_self.host});
    for (const auto& [sequence, change] : kept)
        content += encodeChange(*change);
    const ReplaceResult result = replaceFile(m_files, path, [this, &content](int out) {
        return m_files.write(out, content.data(), content.size());
    });
    // The counts are still untouched here, so the next call finds the compaction due and tries
    // again.
    if (!isInPlace(result)) return false;
    Files::Identity identity;
    // Records the new file as read to its end; otherwise its new identity would make readFile go
    // through it again from the start.
    if (m_files.identify(path, identity)) m_read[name] = {identity, identity.size};
    m_ownRecords = kept.size();
    m_keptAtCompaction = kept.size();
    return true;
}

} // namespace tundrex
