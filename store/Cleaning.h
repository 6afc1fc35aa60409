#pragma once

#include "store/FilePos.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tundrex {

class Files;
class Messages;
class PositionStore;

// What the scan makes of a folder that cannot be listed (missing, not mounted, unreachable, no
// permission): the command's rule, or the automatic cleaning's, which never drops a record
// whose folder it did not see.
enum class UnlistableFolder { HoldsNoClip, KeepsItsRecords };

// Whether a record's clip exists now: its folder lists it, lists no such file, cannot be listed,
// or the record's key may be cut from a longer one (its file cannot be looked for by name).
enum class ClipPresence : std::uint8_t { Present, Gone, Unlisted, CutKey };

// The presence of the clip of each of count store records (270 bytes each), by the rule below;
// each folder is listed once.
std::vector<ClipPresence> presenceOfClips(const char* records, std::size_t count, Files& files);

// The scan of a cleaning over count store records (270 bytes each): moves the records whose
// clip still exists, unchanged and in their order, to the front and returns how many they are.
// A clip exists when "<trimmed key>.*" names a visible regular file: the file named as the
// key itself, or the key followed by "." and anything, or by blanks and then either (the
// blanks that the padding took from the key); or when the trimmed key names a visible folder
// (a folder played as one clip), by its whole name. Each folder is listed once, and names are
// compared exactly (no wildcard: file names may hold [ ] * ? and \). A record whose key may
// be cut from a longer one is kept without a look-up.
std::size_t keepRecordsOfExistingClips(char* records, std::size_t count, Files& files,
                                       UnlistableFolder unlistable);

// Gives count store records (270 bytes each) the journal's places, in their order: a place sets
// the first record of its key, or goes after the records (records has room for every place).
// Returns the number of records then.
std::size_t foldPlaces(char* records, std::size_t count, const std::vector<FilePos>& places);

// Removes from the store file every record whose clip no longer exists: the records still
// valid go to "Tundrex.tmp" in the store folder, which then replaces the store file.
class Cleaning {
public:
    Cleaning(PositionStore& store, Files& files, Messages& messages);

    // The startup schedule's cleaning: the array is not loaded yet, so the file is cleaned as
    // it stands and not read back. Records of a folder that cannot be listed stay.
    void cleanAtStartup();
    // The menu command. allowedNow is false while a clip is being restored or the program
    // closes: the user is told so and nothing happens. Otherwise recordCurrentClip records the
    // clip being played (if any) in the array, the array is written, the file cleaned and the
    // array read back from it. A folder that cannot be listed holds no clip.
    void cleanOnCommand(bool allowedNow, const std::function<void()>& recordCurrentClip);

    std::string temporaryFilePath() const; // store folder + "/Tundrex.tmp"

private:
    void clean(bool reloadAfter, UnlistableFolder unlistable);
    // buffer (capacity bytes, at least one record) carries the bytes on their way; the copy
    // must come to expectedBytes.
    // The cleaning's file steps, with the store's lock held; false when one failed (reported).
    bool cleanLocked(UnlistableFolder unlistable);
    // The journal is folded into the replacement when it holds records.
    bool copyOverStore(const std::string& temporaryPath, std::int64_t expectedBytes, char* buffer,
                       std::size_t capacity, bool journalHoldsRecords);

    PositionStore& m_store;
    Files& m_files;
    Messages& m_messages;
};

} // namespace tundrex
