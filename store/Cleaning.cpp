#include "store/Cleaning.h"

#include "core/Files.h"
#include "core/Messages.h"
#include "store/FilePos.h"
#include "store/KeyCompare.h"
#include "store/PositionStore.h"
#include "store/ReplaceFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tundrex {

namespace {

const char* const kErrorTitle = "Error Cleaning Invalid Entries";

// The names of the regular, visible files of one folder, by every base that "<base>.*" finds
// them under: a name answers to itself and to each of its beginnings that a "." follows
// ("a.b.ogg" to "a.b.ogg", "a.b" and "a"), so that a record's match is one look-up; a visible
// folder answers to its whole name only. One table serves folder after folder.
class FolderNames {
public:
    // Lists folder into entries, which hold the names the table points into until the next
    // fill; false when the folder cannot be listed (it then holds no match).
    bool fill(Files& files, const std::string& folder,
              std::vector<Files::DirectoryEntry>& entries) {
        m_slots.clear();
        m_blankBase = false;
        entries.clear();
        if (!files.listDirectory(folder, entries)) return false;
        std::size_t bases = 0;
        for (const auto& entry : entries) {
            if (!counts(entry)) continue;
            std::size_t dots = 0;
            bool blanks = false;
            for (const char c : entry.name) {
                dots += c == '.';
                blanks |= c == ' ';
            }
            if (entry.kind == Files::Kind::Directory) dots = 0;
            bases += (1 + dots) * (blanks ? 2 : 1);
        }
        if (bases == 0) return true;
        // At most half full, so that a look-up mostly ends at its first or second slot.
        std::size_t slotCount = 8;
        m_shift = 61;
        while (slotCount < 2 * bases) {
            slotCount *= 2;
            --m_shift;
        }
        m_slots.assign(slotCount, Slot{});
        for (const auto& entry : entries) {
            if (!counts(entry)) continue;
            const std::string_view name(entry.name);
            // A folder clip's key is its whole name: no extension is cut from it.
            if (entry.kind == Files::Kind::Directory) {
                insertWithAndWithoutBlanks(name);
                continue;
            }
            for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
                 dot = name.find('.', dot + 1))
                insertWithAndWithoutBlanks(name.substr(0, dot));
            insertWithAndWithoutBlanks(name);
        }
        return true;
    }

    // "<base>.*" in the wildcard sense: a name that is base, or base followed by "." and more;
    // and, since a stored key loses its trailing blanks to the padding, base followed by
    // blanks and then the same ("Song .ogg" for the base "Song"). Visible names start with
    // something else than ".", so only a name whose base is all blanks answers to an empty one.
    bool matches(std::string_view base) const {
        if (base.empty()) return m_blankBase;
        if (m_slots.empty()) return false;
        const std::uint64_t hash = hashOf(base);
        for (std::size_t i = slotOf(hash);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& slot = m_slots[i];
            if (slot.length == 0) return false;
            if (holds(slot, hash, base)) return true;
        }
    }

private:
    static bool counts(const Files::DirectoryEntry& entry) {
        // Files and folders (a folder is a clip too), never hidden ones.
        return (entry.kind == Files::Kind::File || entry.kind == Files::Kind::Directory) &&
               !entry.name.empty() && entry.name.front() != '.';
    }

    // A base (its bytes stay in the listing) with the low half of its hash, so that a slot
    // of another base is mostly passed over without reading that base's bytes.
    struct Slot {
        const char* data = nullptr;
        std::uint32_t length = 0; // 0: a free slot (no base is empty)
        std::uint32_t check = 0;
    };

    // Every byte counts: names of one folder often differ only in their middle. Eight bytes
    // at a time, each word multiplied in; the table takes the high bits.
    static std::uint64_t hashOf(std::string_view base) {
        constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
        std::uint64_t hash = base.size() * kMultiplier;
        std::size_t at = 0;
        auto mix = [&](std::uint64_t word) {
            hash = (hash ^ word) * kMultiplier;
            hash ^= hash >> 29;
        };
        for (; at + 8 <= base.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, base.data() + at, 8);
            mix(word);
        }
        if (at < base.size()) {
            std::uint64_t word = 0;
            for (std::size_t i = at; i < base.size(); ++i)
                word = (word << 8) | static_cast<unsigned char>(base[i]);
            mix(word);
        }
        return hash * kMultiplier;
    }
    std::size_t slotOf(std::uint64_t hash) const { return std::size_t(hash >> m_shift); }
    static bool holds(const Slot& slot, std::uint64_t hash, std::string_view base) {
        return slot.check == std::uint32_t(hash) && slot.length == base.size() &&
               std::memcmp(slot.data, base.data(), base.size()) == 0;
    }

    void insertWithAndWithoutBlanks(std::string_view base) {
        insert(base);
        const std::size_t end = base.find_last_not_of(' ');
        if (end == std::string_view::npos)
            m_blankBase = true;
        else if (end + 1 < base.size())
            insert(base.substr(0, end + 1));
    }

    void insert(std::string_view base) {
        const std::uint64_t hash = hashOf(base);
        for (std::size_t i = slotOf(hash);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[i];
            if (slot.length == 0) {
                slot = {base.data(), std::uint32_t(base.size()), std::uint32_t(hash)};
                return;
            }
            if (holds(slot, hash, base)) return;
        }
    }

    std::vector<Slot> m_slots; // open addressing, a power of two of them
    int m_shift = 61;          // the hash's high bits that number a slot: 64 - log2(slots)
    bool m_blankBase = false;  // a name's base is all blanks
};

} // namespace

std::vector<ClipPresence> presenceOfClips(const char* records, std::size_t count, Files& files) {
    constexpr std::uint32_t kNoFolder = UINT32_MAX; // a record kept without a look-up
    // Each record's folder, numbered in the order of first appearance (in a sorted store, the
    // order of their paths), and its base name.
    std::vector<std::uint32_t> folderOf(count);
    std::vector<std::string_view> bases(count);
    std::vector<std::string_view> folders;
    std::unordered_map<std::string_view, std::uint32_t> folderNumbers;
    std::string_view lastFolder;
    std::uint32_t lastNumber = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A cut key names no file; its clip may well exist.
        if (mayHoldCutKey(records + i * kRecordBytes)) {
            folderOf[i] = kNoFolder;
            continue;
        }
        std::string_view key = trimBlanks({records + i * kRecordBytes, kPathNameBytes});
        std::size_t slash = key.rfind('/');
        std::string_view folder = slash == std::string_view::npos ? std::string_view(".")
                                  : slash == 0                    ? std::string_view("/")
                                                                  : key.substr(0, slash);
        bases[i] = slash == std::string_view::npos ? key : key.substr(slash + 1);
        // Records of one folder mostly stand together.
        if (folders.empty() || folder != lastFolder) {
            auto [it, added] = folderNumbers.try_emplace(folder, std::uint32_t(folders.size()));
            if (added) folders.push_back(folder);
            lastFolder = folder;
            lastNumber = it->second;
        }
        folderOf[i] = lastNumber;
    }

    // The records of each folder, folder by folder, in their order (a counting sort).
    std::vector<std::uint32_t> firstOfFolder(folders.size() + 1, 0);
    for (std::uint32_t folder : folderOf)
        if (folder != kNoFolder) ++firstOfFolder[folder + 1];
    for (std::size_t f = 1; f < firstOfFolder.size(); ++f)
        firstOfFolder[f] += firstOfFolder[f - 1];
    std::vector<std::uint32_t> byFolder(firstOfFolder.back());
    {
        std::vector<std::uint32_t> next(firstOfFolder.begin(), firstOfFolder.end() - 1);
        for (std::size_t i = 0; i < count; ++i)
            if (folderOf[i] != kNoFolder) byFolder[next[folderOf[i]]++] = std::uint32_t(i);
    }

    // Each folder is listed once, and its records are matched while its names are at hand.
    std::vector<ClipPresence> presence(count, ClipPresence::CutKey);
    FolderNames names;
    std::vector<Files::DirectoryEntry> entries;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const bool listed = names.fill(files, std::string(folders[f]), entries);
        for (std::uint32_t k = firstOfFolder[f]; k < firstOfFolder[f + 1]; ++k)
            presence[byFolder[k]] = !listed                             ? ClipPresence::Unlisted
                                    : names.matches(bases[byFolder[k]]) ? ClipPresence::Present
                                                                        : ClipPresence::Gone;
    }
    return presence;
}

std::size_t foldPlaces(char* records, std::size_t count, const std::vector<FilePos>& places) {
    // Mostly the journal is empty: no record is looked at then.
    if (places.empty()) return count;
    std::unordered_map<std::string_view, std::size_t> byKey;
    for (std::size_t i = 0; i < count; ++i)
        byKey.try_emplace(trimBlanks({records + i * kRecordBytes, kPathNameBytes}), i);
    auto* bytes = reinterpret_cast<unsigned char*>(records);
    for (const FilePos& place : places) {
        const std::string_view key = trimBlanks({place.pathName, kPathNameBytes});
        const auto found = byKey.find(key);
        if (found != byKey.end()) {
            encodeFilePos(place, bytes + found->second * kRecordBytes);
            continue;
        }
        encodeFilePos(place, bytes + count * kRecordBytes);
        byKey.emplace(trimBlanks({records + count * kRecordBytes, kPathNameBytes}), count);
        ++count;
    }
    return count;
}

std::size_t keepRecordsOfExistingClips(char* records, std::size_t count, Files& files,
                                       UnlistableFolder unlistable) {
    const std::vector<ClipPresence> presence = presenceOfClips(records, count, files);
    std::vector<char> kept(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        kept[i] = presence[i] == ClipPresence::Present || presence[i] == ClipPresence::CutKey ||
                  (presence[i] == ClipPresence::Unlisted &&
                   unlistable == UnlistableFolder::KeepsItsRecords);

    // The kept records move down in place, in their order, a run of neighbours at a time.
    std::size_t keptCount = 0;
    for (std::size_t i = 0; i < count;) {
        if (!kept[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < count && kept[end])
            ++end;
        if (keptCount != i)
            std::memmove(records + keptCount * kRecordBytes, records + i * kRecordBytes,
                         (end - i) * kRecordBytes);
        keptCount += end - i;
        i = end;
    }
    return keptCount;
}

Cleaning::Cleaning(PositionStore& store, Files& files, Messages& messages)
    : m_store(store), m_files(files), m_messages(messages) {}

std::string Cleaning::temporaryFilePath() const {
    return m_store.storeFolderPath() + "/Tundrex.tmp";
}

void Cleaning::cleanAtStartup() {
    if (!m_store.canSave()) return;
    // An unplugged drive or an unreachable share must not lose its records unasked.
    clean(false, UnlistableFolder::KeepsItsRecords);
}

void Cleaning::cleanOnCommand(bool allowedNow, const std::function<void()>& recordCurrentClip) {
    if (!allowedNow) {
        m_messages.show("You cannot do cleaning now!", MessageIcon::Information,
                        "Cleaning Not Allowed");
        return;
    }
    if (!m_store.canSave()) return;
    // The store file must hold everything that is in memory before it is cleaned.
    if (recordCurrentClip) recordCurrentClip();
    m_store.save();
    clean(true, UnlistableFolder::HoldsNoClip);
}

void Cleaning::clean(bool reloadAfter, UnlistableFolder unlistable) {
    // Under the lock every writer of the store holds, so that another copy's save is not lost
    // between the read and the replacement; released before the reload, which takes it again.
    {
        const StoreLock lock = m_store.lockFiles();
        if (!lock.held()) {
            m_messages.show("Failed to open the original file!", MessageIcon::Error, kErrorTitle);
            return;
        }
        if (!cleanLocked(unlistable)) return;
    }
    if (reloadAfter) m_store.load();
}

bool Cleaning::cleanLocked(UnlistableFolder unlistable) {
    const int store = m_files.open(m_store.storeFilePath(), Files::OpenMode::ReadWriteCreate);
    if (store < 0) {
        m_messages.show("Failed to open the original file!", MessageIcon::Error, kErrorTitle);
        return false;
    }
    auto readFailed = [&] {
        m_files.close(store);
        m_messages.show("Failed to read from the original file!", MessageIcon::Error, kErrorTitle);
        return false;
    };

    // Every whole record in one read, those beyond the 32,766 that the array holds too (the
    // store keeps them in its file); a trailing partial record ends the scan.
    const std::int64_t fileSize = m_files.size(store);
    if (fileSize < 0) return readFailed();
    // The journal's places that the file does not hold yet go into the cleaned file, and the
    // journal is emptied once it is in place: applied again to the new file, places that were
    // folded before would undo a forget or an import written since.
    std::vector<FilePos> places;
    bool journalHoldsRecords = false;
    if (!m_store.sync().unfoldedPlaces(places, journalHoldsRecords)) return readFailed();
    const std::size_t wanted = std::size_t(fileSize / std::int64_t(kRecordBytes)) * kRecordBytes;
    // Not zero-filled: the read fills it.
    const std::size_t capacity =
        std::max<std::size_t>(wanted + places.size() * kRecordBytes, kRecordBytes);
    std::unique_ptr<char[]> records(new (std::nothrow) char[capacity]);
    const std::int64_t got = records ? m_files.readAt(store, records.get(), wanted, 0) : -1;
    if (got < 0) return readFailed();
    m_files.close(store); // read only: a failed close loses nothing

    const std::size_t recordCount =
        foldPlaces(records.get(), std::size_t(got) / kRecordBytes, places);
    const std::size_t keptCount =
        keepRecordsOfExistingClips(records.get(), recordCount, m_files, unlistable);
    const bool leftoverStays = !removeLeftoverTemporaryFile();
    if (!replaceStore(records.get(), keptCount, journalHoldsRecords)) return false;
    if (leftoverStays)
        m_messages.show("Error deleting the temporary file\r\nDelete the file yourself:\r\n" +
                            temporaryFilePath(),
                        MessageIcon::Error, kErrorTitle);
    return true;
}

bool Cleaning::removeLeftoverTemporaryFile() {
    const std::string path = temporaryFilePath();
    // A file left there, or a link (one that leads nowhere too), goes as the entry it is;
    // anything else of that name, a folder say, is the user's.
    std::string target;
    Files::Kind kind = Files::Kind::Missing;
    if (!m_files.readLink(path, target)) return true;
    if (target.empty() && (!m_files.lookup(path, kind) || kind != Files::Kind::File)) return true;
    return m_files.remove(path);
}

// The kept records go straight into a new sibling of the store file, which replaces it
// atomically (replaceFile): a failure at any step before the rename, or a sibling of another
// length than the records written, leaves the old store file whole.
bool Cleaning::replaceStore(const char* records, std::size_t count, bool journalHoldsRecords) {
    // A store file that is a link (into a synced folder, say) keeps the link: its target is
    // replaced.
    const std::string storePath = followLinks(m_files, m_store.storeFilePath());
    const auto bytes = std::int64_t(count * kRecordBytes);
    // The message of the step under way, should it fail.
    const char* failure = "Error writing the temporary file!";
    auto write = [&](int fd) {
        if (bytes > 0 && !m_files.write(fd, records, std::size_t(bytes))) return false;
        failure = "Error copying file!";
        if (m_files.size(fd) != bytes) return false;
        failure = "Error writing the temporary file!"; // a delayed write fails at the flush
        return true;
    };
    auto noteFold = [&](const std::string& sibling) {
        failure = "Error copying file!";
        std::optional<Files::Identity> identity;
        return m_store.sync().noteFolded(sibling, journalHoldsRecords, identity);
    };
    const ReplaceResult result = replaceFile(m_files, storePath, write, noteFold);
    if (isInPlace(result) && journalHoldsRecords) m_store.sync().folded(result, storePath);
    // The new file is in place once renamed; should the folder's flush fail, a crash can at
    // worst bring back the old store file, which holds every record of the new one.
    if (result == ReplaceResult::FolderNotFlushed)
        std::fprintf(stderr,
                     "Tundrex: the cleaned store file is in place, but its folder %s "
                     "could not be flushed to disk\n",
                     folderOf(storePath).c_str());
    if (result == ReplaceResult::OpenFailed)
        m_messages.show("Failed to open the temporary file!", MessageIcon::Error, kErrorTitle);
    else if (!isInPlace(result))
        m_messages.show(failure, MessageIcon::Error, kErrorTitle);
    return isInPlace(result);
}

} // namespace tundrex
