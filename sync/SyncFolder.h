#pragma once

#include "core/Files.h"
#include "sync/SyncChange.h"
#include "sync/SyncMerge.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tundrex {

// Who this computer is in the sync folder: a random id made once per data folder, and the
// host's name, kept for display.
struct SyncIdentity {
    std::string computer;
    std::string host;
};

// The mark that syncing was turned on for a folder; a folder without it (the empty mount point
// of an unmounted share) is skipped.
inline constexpr const char* kSyncMarkName = ".tundrex-sync";
// "places-<id>.tundrex-sync": the one file each computer writes.
std::string syncFileName(const std::string& computer);
// Whether a folder entry is a computer's file or a sync engine's conflict copy of one
// ("*.sync-conflict-*", "* (conflicted copy)*"); never a hidden file (a sync engine's
// temporaries) or anything else.
bool isSyncFileName(std::string_view name);

// The sync folder: this computer's own file, written append-only (each change a checksummed
// line, flushed) and compacted by rewriting it whole when it grows, and the files of the
// others, of which only what they added since the last read is read.
class SyncFolder {
public:
    enum class State { Usable, Missing, Unmarked };
    // Forgets stay in a compacted file this long, so that a computer away for weeks still
    // hears of them.
    static constexpr std::int64_t kForgetKeptMs = 90LL * 24 * 3600 * 1000;
    // The own file is compacted once it holds this many more records than it kept when last
    // compacted.
    static constexpr std::size_t kCompactAfterRecords = 4096;

    // lockPath: the lock file beside the store that the writers of this data folder's file
    // take in turn (none: this is the only writer).
    SyncFolder(Files& files, std::string folder, SyncIdentity self, std::string lockPath = {});

    const std::string& folder() const { return m_folder; }
    const SyncIdentity& self() const { return m_self; }
    State check();
    // Reads into merge what each computer's file (this one's too) added since the last read:
    // a file replaced since (compacted by its owner) is read again whole. A damaged line costs
    // that line; an unfinished last line is read once it is complete. Returns the number of
    // changes read.
    std::size_t readNew(SyncMerge& merge);
    // Appends the change as this computer's next one (its computer and sequence are set here),
    // flushed, under the lock; what another writer of this data folder appended is read into
    // merge first. False when it could not be written.
    bool append(SyncChange& change, SyncMerge& merge);
    // Rewrites the own file with the newest of its changes per clip and unit (forgets younger
    // than kForgetKeptMs among them), when it has grown past its bound. nowMs: the stamp clock.
    bool compactIfDue(std::int64_t nowMs);
    // Another computer writes under this computer's id (a data folder copied to another
    // computer): its file, at the first read, is another host's.
    bool identityTaken() const { return m_identityTaken; }
    // This computer is known under a new id from now on.
    void takeIdentity(SyncIdentity self);
    // The host's name of a computer whose file was read; its id when none is known.
    std::string hostOf(const std::string& computer) const;

private:
    struct FileState {
        Files::Identity identity;
        std::int64_t offset = 0;
    };
    std::string pathOf(const std::string& name) const { return m_folder + "/" + name; }
    std::size_t readFile(const std::string& name, SyncMerge& merge);
    void noteRead(const SyncChange& change, bool ownFile);
    bool createOwnFile(const std::string& path);

    Files& m_files;
    std::string m_folder;
    SyncIdentity m_self;
    std::string m_lockPath;
    std::unordered_map<std::string, FileState> m_read;
    std::unordered_map<std::string, std::string> m_hosts;
    std::uint64_t m_sequence = 0; // of this computer's last change
    bool m_ownFileRead = false;   // once, at the first read
    bool m_identityTaken = false;
    std::size_t m_ownRecords = 0; // lines in the own file
    std::size_t m_keptAtCompaction = 0;
};

} // namespace tundrex
