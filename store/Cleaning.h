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

// Removes from the store file every record whose clip no longer exists: the file is read once,
// each folder listed once, and the records still valid are written once, to a new sibling of
// the store file that then replaces it.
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

    // Store folder + "/Tundrex.tmp": the temporary file of earlier cleanings, which copied
    // through it. One left there (its deletion failed) is removed at the next cleaning.
    std::string temporaryFilePath() const;

private:
    void clean(bool reloadAfter, UnlistableFolder unlistable);
    // The cleaning's file steps, with the store's lock held; false when one failed (reported).
    bool cleanLocked(UnlistableFolder unlistable);
    // False when a leftover temporary file is there and cannot be removed.
    bool removeLeftoverTemporaryFile();
    // Replaces the store file by count records (270 bytes each); the journal is folded into
    // the replacement when it holds records. False when it failed (reported).
    bool replaceStore(const char* records, std::size_t count, bool journalHoldsRecords);

    PositionStore& m_store;
    Files& m_files;
    Messages& m_messages;
};

} // namespace tundrex
