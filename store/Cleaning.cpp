#include "store/Cleaning.h"

#include "platform/Files.h"
#include "platform/Messages.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tundrex {

namespace {

const QString kErrorTitle = QStringLiteral("Error Cleaning Invalid Entries");
constexpr std::size_t kChunkRecords = 1024; // records per read or write call

std::string_view TrimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The names of the regular, visible files of one folder, sorted, so that the file "<base>"
// and every "<base>.<anything>" are found by binary search.
class FolderNames {
public:
    void Fill(Files& files, const std::string& folder) {
        std::vector<Files::DirectoryEntry> entries;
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
    // Every name that starts with base + "." sorts right after base + "." itself.
    bool Matches(std::string_view base, std::string& dotted) const {
        if (std::binary_search(m_names.begin(), m_names.end(), base)) return true;
        dotted.assign(base);
        dotted += '.';
        auto it = std::lower_bound(m_names.begin(), m_names.end(), dotted);
        return it != m_names.end() && it->compare(0, dotted.size(), dotted) == 0;
    }

private:
    std::vector<std::string> m_names;
};

} // namespace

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

    // Read every whole record; a trailing partial record ends the scan. The read number is a
    // 16-bit record number, so the scan never goes past the largest store.
    std::vector<char> records;
    std::int16_t read = 1;
    {
        std::vector<char> chunk(kChunkRecords * kRecordBytes);
        bool atEnd = false;
        while (!atEnd && read <= kMaxRecords) {
            std::size_t wanted =
                std::min<std::size_t>(kChunkRecords, std::size_t(kMaxRecords - read + 1));
            std::int64_t offset = std::int64_t(read - 1) * std::int64_t(kRecordBytes);
            std::int64_t got = m_files.readAt(store, chunk.data(), wanted * kRecordBytes, offset);
            if (got < 0) {
                abandon(QStringLiteral("Failed to read from the original file!"));
                return;
            }
            std::size_t whole = std::size_t(got) / kRecordBytes;
            records.insert(records.end(), chunk.data(), chunk.data() + whole * kRecordBytes);
            read = std::int16_t(read + whole);
            atEnd = whole < wanted;
        }
    }
    const std::size_t recordCount = records.size() / kRecordBytes;

    // Each folder is listed once; a record stays when "<key>.*" names a visible file.
    struct Split {
        std::string_view folder;
        std::string_view base;
    };
    std::vector<Split> splits(recordCount);
    std::unordered_map<std::string_view, FolderNames> folders;
    for (std::size_t i = 0; i < recordCount; ++i) {
        std::string_view key = TrimBlanks({records.data() + i * kRecordBytes, kPathNameBytes});
        std::size_t slash = key.rfind('/');
        if (slash == std::string_view::npos) {
            splits[i] = {".", key}; // a relative key names the working folder
        } else {
            splits[i] = {slash == 0 ? std::string_view("/") : key.substr(0, slash),
                         key.substr(slash + 1)};
        }
        folders.try_emplace(splits[i].folder);
    }
    for (auto& [folder, names] : folders)
        names.Fill(m_files, std::string(folder));

    std::vector<char> kept;
    kept.reserve(records.size());
    std::string dotted;
    for (std::size_t i = 0; i < recordCount; ++i) {
        if (!folders.at(splits[i].folder).Matches(splits[i].base, dotted)) continue;
        const char* record = records.data() + i * kRecordBytes;
        kept.insert(kept.end(), record, record + kRecordBytes);
    }

    // Written unchanged and in the order read, record number write upward.
    std::int16_t write = 1;
    const std::size_t keptCount = kept.size() / kRecordBytes;
    for (std::size_t done = 0; done < keptCount;) {
        std::size_t count = std::min(kChunkRecords, keptCount - done);
        std::int64_t offset = std::int64_t(write - 1) * std::int64_t(kRecordBytes);
        if (!m_files.writeAt(temporary, kept.data() + done * kRecordBytes, count * kRecordBytes,
                             offset)) {
            abandon(QStringLiteral("Error writing the temporary file!"));
            return;
        }
        done += count;
        write = std::int16_t(write + count);
    }

    m_files.close(store);
    m_files.close(temporary);

    if (!CopyOverStore(temporaryPath)) {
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
bool Cleaning::CopyOverStore(const std::string& temporaryPath) {
    const std::string storePath = m_store.storeFilePath();
    const std::string siblingPath = storePath + ".new";

    int from = m_files.open(temporaryPath, Files::OpenMode::Read);
    if (from < 0) return false;
    int to = m_files.open(siblingPath, Files::OpenMode::WriteCreateTruncate);
    if (to < 0) {
        m_files.close(from);
        return false;
    }
    bool ok = true;
    std::vector<char> chunk(kChunkRecords * kRecordBytes);
    for (std::int64_t offset = 0;;) {
        std::int64_t got = m_files.readAt(from, chunk.data(), chunk.size(), offset);
        if (got < 0 || (got > 0 && !m_files.writeAt(to, chunk.data(), std::size_t(got), offset))) {
            ok = false;
            break;
        }
        if (got < std::int64_t(chunk.size())) break;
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
