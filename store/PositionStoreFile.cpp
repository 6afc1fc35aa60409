// Reading and writing the store file "Tundrex.dat": fixed 270-byte records, no header.
#include "platform/Files.h"
#include "platform/Messages.h"
#include "store/PositionStore.h"

#include <algorithm>
#include <memory>

namespace tundrex {

namespace {

const QString kLoadTitle = QStringLiteral("Error Loading Positions From File");
const QString kSaveTitle = QStringLiteral("Error Saving Positions To File");

constexpr std::int64_t kMaxStoreBytes = std::int64_t{kMaxRecords} * kRecordBytes;

} // namespace

void PositionStore::LoadPositionsFromFile() {
    if (!m_bUsingAppData || !m_bCanSavePos) return;

    // Opening creates a missing store file, empty, and changes nothing in an existing one.
    int fd = m_files.open(storeFilePath(), Files::OpenMode::ReadWriteCreate);
    if (fd < 0) {
        m_bCanSavePos = false;
        handleUnreadableStoreFile();
        return;
    }

    // One read serves both the count and the records. Records beyond the 32,766th are not
    // read: they stay in the file, and the next save writes them back after the array's.
    std::int64_t size = m_files.size(fd);
    std::int64_t got = -1;
    std::unique_ptr<unsigned char[]> bytes;
    if (size >= 0) {
        auto wanted = static_cast<std::size_t>(std::min(size, kMaxStoreBytes));
        bytes.reset(new unsigned char[std::max<std::size_t>(wanted, 1)]);
        got = m_files.read(fd, bytes.get(), wanted);
    }
    m_files.close(fd); // read only: a failed close loses nothing
    if (got < 0) {
        handleUnreadableStoreFile();
        return;
    }

    // A trailing piece shorter than a record is not counted.
    std::size_t n = static_cast<std::size_t>(got) / kRecordBytes;
    m_fpFilePosArr.clear();
    m_keySpans.clear();
    m_fpFilePosArr.reserve(n);
    m_keySpans.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        m_fpFilePosArr.push_back(DecodeFilePos(bytes.get() + k * kRecordBytes));
        m_keySpans.push_back(trimmedSpan(m_fpFilePosArr.back()));
    }
}

// An unreadable store file is moved aside to "Tundrex.dat.bad" rather than deleted, so that
// nothing the user had is lost; the run goes on with no records.
void PositionStore::handleUnreadableStoreFile() {
    const std::string storeFile = storeFilePath();
    const std::string movedTo = storeFile + ".bad";
    Files::Kind kind;
    // Only a plain file is moved: anything else in its place is the user's, not ours.
    bool moved = m_files.lookup(storeFile, kind) && kind == Files::Kind::File &&
                 m_files.rename(storeFile, movedTo);
    if (!moved) {
        m_messages.show(QStringLiteral("Error opening or reading file!"), MessageIcon::Error,
                        kLoadTitle);
        m_bCanSavePos = false;
        return;
    }
    m_messages.show(QStringLiteral("Error opening or reading file. The file is moved to:\r\n") +
                        QString::fromStdString(movedTo),
                    MessageIcon::Information, kLoadTitle);
    m_fpFilePosArr.clear();
    m_fpFilePosArr.shrink_to_fit();
    m_keySpans.clear();
    m_keySpans.shrink_to_fit();
}

void PositionStore::SavePositionsToFile() {
    if (!m_bCanSavePos || !m_bUsingAppData) return;
    writeStoreFile();
}

// The new content (records 1 to n, then whatever the file held beyond n) goes to a sibling
// file that is flushed and renamed over the store file, so that a crash at any moment leaves
// the old file or the new one, whole. An attempt opens the old file and the sibling; a retry
// removes the sibling first. Up to two retries after a failed open, and one after a failed
// write that followed a retry, as before; the old file is never touched by a failure.
void PositionStore::writeStoreFile() {
    const std::string storeFile = storeFilePath();
    const std::string newFile = storeFile + ".new";
    const std::size_t recordBytes = m_fpFilePosArr.size() * kRecordBytes;

    std::unique_ptr<unsigned char[]> content(
        new unsigned char[std::max<std::size_t>(recordBytes, 1)]);
    for (std::size_t k = 0; k < m_fpFilePosArr.size(); ++k)
        EncodeFilePos(m_fpFilePosArr[k], content.get() + k * kRecordBytes);

    int retry = 0;
    for (;;) {
        // Open: the old file (when there is one) to keep its surplus, and the new one.
        Files::Kind kind;
        int oldFd = -1;
        bool opened = m_files.lookup(storeFile, kind) &&
                      (kind == Files::Kind::Missing || kind == Files::Kind::File);
        if (opened && kind == Files::Kind::File) {
            oldFd = m_files.open(storeFile, Files::OpenMode::Read);
            opened = oldFd >= 0;
        }
        int newFd = -1;
        if (opened) {
            newFd = m_files.open(newFile, Files::OpenMode::WriteCreateTruncate);
            opened = newFd >= 0;
        }
        if (!opened) {
            if (oldFd >= 0) m_files.close(oldFd);
            if (retry < 2) {
                m_files.remove(newFile); // a failed removal is ignored
                ++retry;
                continue;
            }
            m_messages.show(QStringLiteral("Error opening file!"), MessageIcon::Error, kSaveTitle);
            return;
        }

        // Write: the surplus of the old file, then the whole content, flushed and renamed.
        bool written = true;
        std::size_t total = recordBytes;
        if (oldFd >= 0) {
            std::int64_t oldSize = m_files.size(oldFd);
            written = oldSize >= 0;
            if (written && oldSize > static_cast<std::int64_t>(recordBytes)) {
                auto surplus = static_cast<std::size_t>(oldSize) - recordBytes;
                std::unique_ptr<unsigned char[]> grown(new unsigned char[recordBytes + surplus]);
                std::copy_n(content.get(), recordBytes, grown.get());
                std::int64_t got = m_files.readAt(oldFd, grown.get() + recordBytes, surplus,
                                                  static_cast<std::int64_t>(recordBytes));
                written = got >= 0;
                if (written) {
                    content = std::move(grown);
                    total = recordBytes + static_cast<std::size_t>(got);
                }
            }
            m_files.close(oldFd); // read only: a failed close loses nothing
        }
        written = written && m_files.write(newFd, content.get(), total) && m_files.syncFile(newFd);
        bool closed = m_files.close(newFd);
        written = written && closed && m_files.rename(newFile, storeFile) &&
                  m_files.syncDirectory(storeFolderPath());
        if (written) return;

        m_files.remove(newFile); // a failed removal is ignored
        if (retry == 1) {
            retry = 2;
            continue;
        }
        m_messages.show(QStringLiteral("Error writing to file!"), MessageIcon::Error, kSaveTitle);
        return;
    }
}

} // namespace tundrex
