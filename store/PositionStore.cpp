#include "store/PositionStore.h"

#include "core/Files.h"
#include "platform/AppDataFolder.h"
#include "store/KeyCompare.h"

#include <cassert>
#include <cstring>
#include <unistd.h>

namespace tundrex {

std::string StoredKeyForm(const std::string& key) {
    if (key.size() <= kPathNameBytes) return key;
    // Step back over at most three UTF-8 continuation bytes so that no character is split;
    // bytes that are not UTF-8 at all are cut where they stand.
    std::size_t cut = kPathNameBytes;
    auto continuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(key[at]) & 0xC0) == 0x80;
    };
    while (cut > kPathNameBytes - 3 && continuation(cut))
        --cut;
    if (continuation(cut)) cut = kPathNameBytes;
    return key.substr(0, cut);
}

PositionStore::PositionStore(Files& files, Messages& messages)
    : m_files(files), m_messages(messages) {}

void PositionStore::InitPositionParams() {
    m_bCanSavePos = true;
    std::string folder;
    if (!FindAppDataFolder(folder)) {
        m_bUsingAppData = false;
    } else {
        m_bUsingAppData = true;
        m_sAppDataPath = folder;
        Files::Kind kind;
        if (!m_files.lookup(storeFolderPath(), kind)) {
            m_bCanSavePos = false;
        } else if (kind == Files::Kind::Missing) {
            if (!m_files.makeDirectory(storeFolderPath())) m_bCanSavePos = false;
        } else if (kind != Files::Kind::Directory) {
            m_bCanSavePos = false;
        }
    }
    if (m_afterFolderSteps) m_afterFolderSteps();
}

int PositionStore::count() const {
    return static_cast<int>(m_fpFilePosArr.size());
}

const FilePos& PositionStore::record(int position) const {
    assert(position >= 1 && position <= count());
    return m_fpFilePosArr[static_cast<std::size_t>(position - 1)];
}

void PositionStore::setPosition(int position, std::int16_t entryNum, double posSec) {
    assert(position >= 1 && position <= count());
    FilePos& record = m_fpFilePosArr[static_cast<std::size_t>(position - 1)];
    record.entryNum = entryNum;
    record.posSec = posSec;
}

bool PositionStore::AppendRecord(const std::string& key, std::int16_t entryNum, double posSec) {
    if (count() >= kMaxRecords) return false;
    m_fpFilePosArr.push_back(MakeFilePos(StoredKeyForm(key), entryNum, posSec));
    m_keySpans.push_back(trimmedSpan(m_fpFilePosArr.back().pathName));
    const std::size_t last = m_fpFilePosArr.size() - 1;
    m_appendedToOrdered = m_inOrder;
    m_inOrder = m_inOrder && (last == 0 || CompareKeys(keyAt(last - 1), keyAt(last)) <= 0);
    return true;
}

std::string_view PositionStore::trimmedKey(int position) const {
    assert(position >= 1 && position <= count());
    return keyAt(static_cast<std::size_t>(position - 1));
}

std::string PositionStore::storeFolderPath() const {
    return m_sAppDataPath + "/Mirabont";
}

std::string PositionStore::storeFilePath() const {
    return storeFolderPath() + "/Tundrex.dat";
}

std::string PositionStore::replacementFilePath() const {
    return storeFilePath() + ".new." + std::to_string(::getpid());
}

std::size_t PositionStore::heldBytes() const {
    return Records::allocator_type::blockBytes(m_fpFilePosArr.capacity()) +
           m_keySpans.capacity() * sizeof(KeySpan);
}

PositionStore::KeySpan PositionStore::trimmedSpan(const char* pathName) {
    std::size_t start = 0;
    std::size_t end = kPathNameBytes;
    while (start < end && pathName[start] == ' ')
        ++start;
    // Most of a field is padding: skip it eight blanks at a time.
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
    while (end >= start + 8) {
        std::uint64_t word;
        std::memcpy(&word, pathName + end - 8, 8);
        if (word != kEightBlanks) break;
        end -= 8;
    }
    while (end > start && pathName[end - 1] == ' ')
        --end;
    return {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end - start)};
}

} // namespace tundrex
