#include "store/Cleaning.h"

#include "platform/Files.h"
#include "platform/Messages.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tundrex {

namespace {

const QString kErrorTitle = QStringLiteral("Error Cleaning Invalid Entries");
constexpr std::size_t kChunkRecords = 1024; // records per read or write call

// The key of a record's pathName field: without its leading and trailing blanks.
std::string_view TrimBlanks(const char* field) {
    std::size_t end = kPathNameBytes;
    // Keys are mostly far shorter than the field: skip the padding eight bytes at a time.
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
    for (std::uint64_t word; end >= 8; end -= 8) {
        std::memcpy(&word, field + end - 8, 8);
        if (word != kEightBlanks) break;
    }
    while (end > 0 && field[end - 1] == ' ')
        --end;
    std::size_t start = 0;
    while (start < end && field[start] == ' ')
        ++start;
    return {field + start, end - start};
}

// The character after prefix in name when name starts with prefix and goes on (as the
// names' order compares it, unsigned); -1 otherwise.
int StartsWithThen(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    return static_cast<unsigned char>(name[prefix.size()]);
}

// The names of the regular, visible files of one folder, sorted, so that the file "<base>"
// and every "<base>.<anything>" are found by binary search.
class FolderNames {
public:
    // entries is scratch space, kept from one folder to the next.
    void Fill(Files& files, const std::string& folder,
              std::vector<Files::DirectoryEntry>& entries) {
        entries.clear();
        // A folder that cannot be listed holds no match.
        if (!files.listDirectory(folder, entries)) return;
        m_names.reserve(entries.size());
        for (auto& entry : entries) {
            if (entry.kind != Files::Kind::File) continue;
            if (!entry.name.empty() && entry.name.front() == '.') continue; // hidden
            m_names.push_back(std::move(entry.name));
        }
        std::sort(m_names.begin(), m_names.end());
    }

    // "<base>.*" in the wildcard sense: the name itself, or the name followed by "." and more.
    bool Matches(std::string_view base, std::string& dotted) const {
        auto it = std::lower_bound(m_names.begin(), m_names.end(), base);
        if (it == m_names.end()) return false;
        if (*it == base) return true;
        // The names that start with base + "." follow base directly, after those that go on
        // with a character below "." (base + " 2", base + "-1"), which are skipped.
        if (int next = StartsWithThen(*it, base); next >= 0 && next < '.') {
            dotted.assign(base);
            dotted += '.';
            it = std::lower_bound(it, m_names.end(), dotted);
            if (it == m_names.end()) return false;
        }
        return StartsWithThen(*it, base) == '.';
    }

private:
    std::vector<std::string> m_names;
};

} // namespace

std::size_t KeepRecordsOfExistingClips(char* records, std::size_t count, Files& files) {
    // Each folder is listed once.
    struct Split {
        const FolderNames* folder;
        std::string_view base;
    };
    std::vector<Split> splits(count);
    std::unordered_map<std::string_view, FolderNames> folders;
    // Folders in the order of their first record: in a sorted store, the order of their paths.
    std::vector<std::pair<const std::string_view, FolderNames>*> listingOrder;
    std::string_view lastFolder;
    FolderNames* lastNames = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view key = TrimBlanks(records + i * kRecordBytes);
        std::size_t slash = key.rfind('/');
        std::string_view folder = slash == std::string_view::npos ? std::string_view(".")
                                  : slash == 0                    ? std::string_view("/")
                                                                  : key.substr(0, slash);
        std::string_view base = slash == std::string_view::npos ? key : key.substr(slash + 1);
        // Records of one folder mostly stand together.
        if (!lastNames || folder != lastFolder) {
            auto [it, added] = folders.try_emplace(folder);
            if (added) listingOrder.push_back(&*it);
            lastFolder = folder;
            lastNames = &it->second;
        }
        splits[i] = {lastNames, base};
    }
    {
        std::vector<Files::DirectoryEntry> entries;
        for (auto* folder : listingOrder)
            folder->second.Fill(files, std::string(folder->first), entries);
    }

    // The kept records move down in place, in the order read. A record's key is looked at
    // before any later record overwrites it.
    std::size_t keptCount = 0;
    std::string dotted;
    for (std::size_t i = 0; i < count; ++i) {
        if (!splits[i].folder->Matches(splits[i].base, dotted)) continue;
        if (keptCount != i)
            std::memmove(records + keptCount * kRecordBytes, records + i * kRecordBytes,
                         kRecordBytes);
        ++keptCount;
    }

    return keptCount;
}

Cleaning::Cleaning(PositionStore& store, Files& files, Messages& messages,
                   const ShellState& shellState, std::function<void()> forcedSave)
    : m_store(store), m_files(files), m_messages(messages), m_shellState(shellState),
      m_forcedSave(std::move(forcedSave)) {}

std::string Cleaning::temporaryFilePath() const {
    return m_store.storeFolderPath() + "/Tundrex.tmp";
}

void Cleaning::CleanInvalidEntries(bool bAutomatic) {
    if (m_shellState != ssWaiting && m_shellState != ssTracking) {
        m_messages.show(QStringLiteral("You cannot do cleaning now!"), MessageIcon::Information,
                        QStringLiteral("Cleaning Not Allowed"));
        return;
    }
    if (!m_store.m_bCanSavePos || !m_store.m_bUsingAppData) return;

    if (!bAutomatic) {
        // The store file must hold everything that is in memory before it is cleaned.
        if (m_shellState == ssTracking && m_forcedSave) m_forcedSave();
        m_store.SavePositionsToFile();
    }

    const std::string storePath = m_store.storeFilePath();
    const std::string temporaryPath = temporaryFilePath();

    int store = m_files.open(storePath, Files::OpenMode::ReadWriteCreate);
    if (store < 0) {
        m_messages.show(QStringLiteral("Failed to open the original file!"), MessageIcon::Error,
                        kErrorTitle);
        return;
    }
    // Emptied when left over from an earlier run, so that it never contributes records.
    int temporary = m_files.open(temporaryPath, Files::OpenMode::WriteCreateTruncate);
    if (temporary < 0) {
        m_files.close(store);
        m_messages.show(QStringLiteral("Failed to open the temporary file!"), MessageIcon::Error,
                        kErrorTitle);
        return;
    }
    auto abandon = [&](const QString& message) {
        m_files.close(store);
        m_files.close(temporary);
        m_files.remove(temporaryPath); // a failure here is not reported
        m_messages.show(message, MessageIcon::Error, kErrorTitle);
    };

    // Every whole record in one read; a trailing partial record ends the scan. The read
    // number is a 16-bit record number, so the scan never goes past the largest store.
    const std::int64_t fileSize = m_files.size(store);
    const std::size_t wanted =
        fileSize < 0 ? 0
                     : std::size_t(std::min<std::int64_t>(fileSize / std::int64_t(kRecordBytes),
                                                          kMaxRecords)) *
                           kRecordBytes;
    // Not zero-filled: the read fills it, and it is used again for the copy.
    const std::size_t capacity = std::max<std::size_t>(wanted, kRecordBytes);
    std::unique_ptr<char[]> records(new char[capacity]);
    const std::int64_t got = fileSize < 0 ? -1 : m_files.readAt(store, records.get(), wanted, 0);
    if (got < 0) {
        abandon(QStringLiteral("Failed to read from the original file!"));
        return;
    }
    const std::size_t recordCount = std::size_t(got) / kRecordBytes;

    const std::size_t keptCount = KeepRecordsOfExistingClips(records.get(), recordCount, m_files);

    // Written unchanged, record number write upward.
    std::int16_t write = 1;
    for (std::size_t done = 0; done < keptCount;) {
        std::size_t count = std::min(kChunkRecords, keptCount - done);
        std::int64_t offset = std::int64_t(write - 1) * std::int64_t(kRecordBytes);
        if (!m_files.writeAt(temporary, records.get() + done * kRecordBytes, count * kRecordBytes,
                             offset)) {
            abandon(QStringLiteral("Error writing the temporary file!"));
            return;
        }
        done += count;
        write = std::int16_t(write + count);
    }

    m_files.close(store);
    m_files.close(temporary);

    if (!CopyOverStore(temporaryPath, records.get(), capacity)) {
        m_files.remove(temporaryPath); // a failure here is not reported
        m_messages.show(QStringLiteral("Error copying file!"), MessageIcon::Error, kErrorTitle);
        return;
    }

    if (!m_files.remove(temporaryPath)) {
        m_messages.show(QStringLiteral("Error deleting the temporary file\r\n"
                                       "Delete the file yourself:\r\n") +
                            QString::fromStdString(temporaryPath),
                        MessageIcon::Error, kErrorTitle);
    }

    if (!bAutomatic) m_store.LoadPositionsFromFile();
}

// The store file is replaced atomically: the temporary file is copied to a sibling of the
// store file, flushed, renamed over it, and the folder is flushed. A failure at any step
// leaves the old store file whole.
bool Cleaning::CopyOverStore(const std::string& temporaryPath, char* buffer, std::size_t capacity) {
    const std::string storePath = m_store.storeFilePath();
    const std::string siblingPath = m_store.replacementFilePath();

    int from = m_files.open(temporaryPath, Files::OpenMode::Read);
    if (from < 0) return false;
    int to = m_files.open(siblingPath, Files::OpenMode::WriteCreateTruncate);
    if (to < 0) {
        m_files.close(from);
        return false;
    }
    bool ok = true;
    for (std::int64_t offset = 0;;) {
        std::int64_t got = m_files.readAt(from, buffer, capacity, offset);
        if (got < 0 || (got > 0 && !m_files.writeAt(to, buffer, std::size_t(got), offset))) {
            ok = false;
            break;
        }
        if (got < std::int64_t(capacity)) break;
        offset += got;
    }
    m_files.close(from);
    ok = ok && m_files.syncFile(to);
    ok = m_files.close(to) && ok;
    ok = ok && m_files.rename(siblingPath, storePath);
    if (!ok) {
        m_files.remove(siblingPath);
        return false;
    }
    // The copy is in place once renamed; should the folder's flush fail, a crash can at worst
    // bring back the old store file, which holds every record of the new one.
    m_files.syncDirectory(m_store.storeFolderPath());
    return true;
}

} // namespace tundrex
