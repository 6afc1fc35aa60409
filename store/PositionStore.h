#pragma once

#include "store/FilePos.h"
#include "store/LargeBlockAllocator.h"
#include "store/PositionStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tundrex {

class Files;
class Messages;

// The position array and the store file "Tundrex.dat" in "Mirabont" under the application-data
// folder. Records are numbered 1 to count() and kept in ascending order of their trimmed keys.
class PositionStore final : public PositionStorage {
public:
    PositionStore(Files& files, Messages& messages);

    // Takes the application-data folder (none when it cannot be found: positions then go to
    // side files) and makes its "Mirabont" folder when missing. A store folder that cannot be
    // looked up or made, or that is no folder, leaves the store unable to save.
    void openFolder(std::optional<std::string> appDataFolder);
    // An application-data folder was given: positions live in the store file.
    bool usesStoreFile() const { return m_appDataFolder.has_value(); }

    bool canSave() const override { return usesStoreFile() && m_canSave; }
    std::optional<StoredPlace> find(const std::string& key) override;
    // Sets the record's place, or appends one and puts it in order, then writes the file.
    void record(const std::string& key, const StoredPlace& place) override;
    void checkpoint(const std::string& key, const StoredPlace& place) override;

    // Reads the store file into the array (creating it empty when missing). An unreadable file
    // is moved aside to "Tundrex.dat.bad" and the array starts empty.
    void load();
    // Writes the array to the store file, keeping whatever the file holds beyond it.
    void save();
    void sort();
    // The position of the record whose trimmed key equals the key in its stored form; for a
    // key over 260 bytes without such a record, the record of its former form, if any.
    std::optional<int> positionOf(const std::string& key) const;
    // As positionOf, but a record found in a long key's former form is first given the new
    // form (and moved to its place in the order): the position the save is to set.
    std::optional<int> positionForSaving(const std::string& key);
    // Moves a record appended last to its place in the order (one exchange pass from the end).
    void placeLastRecord();

    int count() const;
    const FilePos& recordAt(int position) const;
    void setPlace(int position, std::int16_t entryNum, double posSec);
    // Grows the array by one record at its end holding the key in its stored form; false when
    // the array cannot grow (32,766 records).
    bool append(const std::string& key, std::int16_t entryNum, double posSec);
    // The record's key without leading and trailing blanks.
    std::string_view trimmedKey(int position) const;

    std::string storeFolderPath() const; // application-data folder + "/Mirabont"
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
        return {m_records[index].pathName + span.start, span.length};
    }
    void moveRecordDown(std::size_t from, std::size_t to);
    void writeStoreFile();
    void handleUnreadableStoreFile();

    Files& m_files;
    Messages& m_messages;
    std::optional<std::string> m_appDataFolder; // without a trailing "/"
    // False once the store folder or file turned out unusable: nothing is kept then.
    bool m_canSave = true;
    using Records = std::vector<FilePos, LargeBlockAllocator<FilePos>>;
    Records m_records;               // record k at index k - 1
    std::vector<KeySpan> m_keySpans; // the trimmed key of record k at index k - 1
    // True when the records are known to stand in ascending order (so the sort has nothing
    // to do); false when they may not.
    bool m_inOrder = true;
    // True right after append added a record to records that stood in order: placing it then
    // needs no comparison of the records it does not pass.
    bool m_appendedToOrdered = false;
};

// The key as a record holds it: a key of up to 260 bytes as it is; a longer one as its first
// bytes (cut on a UTF-8 character boundary), the digest mark and the 16 hexadecimal digits of
// a 64-bit digest of the whole key, so that long keys sharing their beginning stay apart.
std::string storedKeyForm(const std::string& key);
// The form in which records held long keys before: their first 260 bytes, cut on a UTF-8
// character boundary.
std::string formerStoredKeyForm(const std::string& key);

} // namespace tundrex
