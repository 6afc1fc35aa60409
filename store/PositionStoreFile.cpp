// Reading and writing the store file "Tundrex.dat": fixed 270-byte records, no header.
#include "core/Files.h"
#include "core/Messages.h"
#include "store/KeyCompare.h"
#include "store/PositionStore.h"

#include <algorithm>
#include <memory>

namespace tundrex {

namespace {

const char* const kLoadTitle = "Error Loading Positions From File";
const char* const kSaveTitle = "Error Saving Positions To File";

constexpr std::int64_t kMaxStoreBytes = std::int64_t{kMaxRecords} * kRecordBytes;
constexpr std::size_t kPieceRecords = 240; // 64,800 bytes

// Writes the records, then whatever the old file (when oldFd >= 0) holds beyond them, in
// pieces that stay in the processor's cache between encoding and writing.
template <typename Records>
bool writeContent(Files& files, const Records& records, int newFd, int oldFd,
                  unsigned char* piece) {
    const auto recordBytes = static_cast<std::int64_t>(records.size() * kRecordBytes);
    std::int64_t oldSize = 0;
    if (oldFd >= 0) {
        oldSize = files.size(oldFd);
        if (oldSize < 0) return false;
    }
    for (std::size_t done = 0; done < records.size();) {
        std::size_t count = std::min(kPieceRecords, records.size() - done);
        for (std::size_t k = 0; k < count; ++k)
            encodeFilePos(records[done + k], piece + k * kRecordBytes);
        if (!files.write(newFd, piece, count * kRecordBytes)) return false;
        done += count;
    }
    for (std::int64_t at = recordBytes; at < oldSize;) {
        auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(oldSize - at, kPieceRecords * kRecordBytes));
        std::int64_t got = files.readAt(oldFd, piece, wanted, at);
        if (got < 0) return false;
        if (got == 0) break; // the old file ended early
        if (!files.write(newFd, piece, static_cast<std::size_t>(got))) return false;
        at += got;
    }
    return true;
}

} // namespace

void PositionStore::load() {
    if (!canSave()) return;

    // Opening creates a missing store file, empty, and changes nothing in an existing one.
    int fd = m_files.open(storeFilePath(), Files::OpenMode::ReadWriteCreate);
    if (fd < 0) {
        m_canSave = false;
        handleUnreadableStoreFile();
        return;
    }

    // The file's size gives the count; the records are then read in pieces that stay in the
    // processor's cache while they are decoded. Records beyond the 32,766th are not read: they
    // stay in the file, and the next save writes them back after the array's. A trailing piece
    // shorter than a record is not counted.
    std::int64_t size = m_files.size(fd);
    bool readable = size >= 0;
    Records records;
    std::vector<KeySpan> spans;
    bool inOrder = true;
    std::string_view previousKey;
    if (readable) {
        const auto n = static_cast<std::size_t>(std::min(size, kMaxStoreBytes)) / kRecordBytes;
        records.reserve(n);
        spans.reserve(n);
        std::unique_ptr<unsigned char[]> piece(new unsigned char[kPieceRecords * kRecordBytes]);
        while (records.size() < n) {
            std::size_t wanted = std::min(kPieceRecords, n - records.size());
            std::int64_t got = m_files.read(fd, piece.get(), wanted * kRecordBytes);
            if (got < 0) {
                readable = false;
                break;
            }
            std::size_t whole = static_cast<std::size_t>(got) / kRecordBytes;
            // Whether the file is in key order is seen here, on the bytes just read.
            for (std::size_t k = 0; k < whole; ++k) {
                const char* bytes = reinterpret_cast<const char*>(piece.get()) + k * kRecordBytes;
                records.push_back(decodeFilePos(piece.get() + k * kRecordBytes));
                spans.push_back(trimmedSpan(bytes));
                std::string_view key(bytes + spans.back().start, spans.back().length);
                inOrder = inOrder && compareKeys(key, previousKey) >= 0;
                previousKey = key;
            }
            // The next piece goes where this one was: compare with the record's copy.
            if (!records.empty())
                previousKey = {records.back().pathName + spans.back().start, spans.back().length};
            if (whole < wanted) break; // the file ended early
        }
    }
    m_files.close(fd); // read only: a failed close loses nothing
    if (!readable) {
        handleUnreadableStoreFile();
        return;
    }
    m_records = std::move(records);
    m_keySpans = std::move(spans);
    m_inOrder = inOrder;
    m_appendedToOrdered = false;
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
        m_messages.show("Error opening or reading file!", MessageIcon::Error, kLoadTitle);
        m_canSave = false;
        return;
    }
    m_messages.show("Error opening or reading file. The file is moved to:\r\n" + movedTo,
                    MessageIcon::Information, kLoadTitle);
    m_records.clear();
    m_records.shrink_to_fit();
    m_keySpans.clear();
    m_keySpans.shrink_to_fit();
    m_inOrder = true;
    m_appendedToOrdered = false;
}

void PositionStore::save() {
    if (!canSave()) return;
    writeStoreFile();
}

// The new content (records 1 to n, then whatever the file held beyond n) goes to a sibling
// file that is flushed and renamed over the store file, so that a crash at any moment leaves
// the old file or the new one, whole. An attempt opens the old file and the sibling; a retry
// removes the sibling first. Up to two retries after a failed open, and one after a failed
// write that followed a retry, as before; the old file is never touched by a failure.
void PositionStore::writeStoreFile() {
    const std::string storeFile = storeFilePath();
    const std::string newFile = replacementFilePath();
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kPieceRecords * kRecordBytes]);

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
            m_messages.show("Error opening file!", MessageIcon::Error, kSaveTitle);
            return;
        }

        // Write: the whole content, flushed, then renamed over the old file.
        bool written = writeContent(m_files, m_records, newFd, oldFd, piece.get());
        if (oldFd >= 0) m_files.close(oldFd); // read only: a failed close loses nothing
        written = written && m_files.syncFile(newFd);
        bool closed = m_files.close(newFd);
        written = written && closed && m_files.rename(newFile, storeFile) &&
                  m_files.syncDirectory(storeFolderPath());
        if (written) return;

        m_files.remove(newFile); // a failed removal is ignored
        if (retry == 1) {
            retry = 2;
            continue;
        }
        m_messages.show("Error writing to file!", MessageIcon::Error, kSaveTitle);
        return;
    }
}

} // namespace tundrex
