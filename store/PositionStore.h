#pragma once

#include "store/FilePos.h"
#include "store/LargeBlockAllocator.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tundrex {

class Files;
class Messages;

// The position array and the store file "Tundrex.dat" in "Mirabont" under the application-data
// folder, with the flags that say whether and where positions are kept.
class PositionStore {
public:
    PositionStore(Files& files, Messages& messages);

    bool m_bUsingAppData = false;
    bool m_bCanSavePos = false;
    std::string m_sAppDataPath;

    // Runs after the folder steps of InitPositionParams (the automatic cleaning schedule).
    std::function<void()> m_afterFolderSteps;

    // The folder steps, then m_afterFolderSteps.
    void InitPositionParams();
    void LoadPositionsFromFile();
    void SavePositionsToFile();

    void SortPositions();
    // Position 1..n of the record whose trimmed key equals the key (cut as a stored key is).
    bool FindPos(std::int16_t& position, const std::string& sPathName) const;
    void AdjustPosOrder();

    // m_fpFilePosArr: records 1 to n.
    int count() const;
    const FilePos& record(int position) const;
    void setPosition(int position, std::int16_t entryNum, double posSec);
    // Grows the array by one record at its end holding the key (cut to 260 bytes on a
    // character boundary); false when the array cannot grow (32,766 records).
    bool AppendRecord(const std::string& key, std::int16_t entryNum, double posSec);
    // The record's key without leading and trailing blanks.
    std::string_view trimmedKey(int position) const;

    std::string storeFolderPath() const; // m_sAppDataPath + "/Mirabont"
    std::string storeFilePath() const;   // store folder + "/Tundrex.dat"
    // The sibling that a new store file is written to before it is renamed over the store
    // file. It names this process, so that two copies saving at once never share it.
    std::string replacementFilePath() const;

    // The bytes the array holds on the heap (its records and their key spans).
    std::size_t heldBytes() const;

private:
    // Where a record's trimmed key lies inside its pathName, worked out once per record so
    // that no comparison has to trim.
    struct KeySpan {
        std::uint16_t start;
        std::uint16_t length;
    };
    static KeySpan trimmedSpan(const char* pathName);
    std::string_view keyAt(std::size_t index) const {
        const KeySpan& span = m_keySpans[index];
        return {m_fpFilePosArr[index].pathName + span.start, span.length};
    }
    void moveRecordDown(std::size_t from, std::size_t to);
    void writeStoreFile();
    void handleUnreadableStoreFile();

    Files& m_files;
    Messages& m_messages;
    using Records = std::vector<FilePos, LargeBlockAllocator<FilePos>>;
    Records m_fpFilePosArr;          // record k at index k - 1
    std::vector<KeySpan> m_keySpans; // the trimmed key of record k at index k - 1
    // True when the records are known to stand in ascending order (so the sort has nothing
    // to do); false when they may not.
    bool m_inOrder = true;
    // True right after AppendRecord added a record to records that stood in order: placing it
    // then needs no comparison of the records it does not pass.
    bool m_appendedToOrdered = false;
};

// The key as a record holds it: at most 260 bytes, cut on a UTF-8 character boundary.
std::string StoredKeyForm(const std::string& key);

} // namespace tundrex
