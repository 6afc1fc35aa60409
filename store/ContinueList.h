#pragma once

#include "store/Journal.h"
#include "store/PositionStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {

class Files;

// One clip with a remembered place, as the Continue window lists it: all of it from the store,
// the details file and the journal, none from the clip's own files.
struct ContinueEntry {
    std::string key; // as the store holds it, trimmed
    StoredPlace place;
    std::string title;                     // from the tags; empty when not known
    std::string entryTitle;                // of the entry of the place; empty when not known
    int entryCount = 0;                    // 0: not known
    std::optional<std::int64_t> lengthMs;  // of the entry of the place
    std::optional<std::int64_t> savedAtMs; // UTC milliseconds since the epoch
};

// What the list is made from, taken from the store on its own thread so that the rest of the
// work can be done on another: the records as the store file holds them (270 bytes each), the
// details file's path and the details records of the journal and of this copy since that file
// was written.
struct ContinueSource {
    std::vector<unsigned char> records;
    std::string detailsPath;
    std::vector<JournalRecord> detailsSinceWrite;
};

// The clips of the source, most recently saved first; those saved before their time was
// recorded come last, in key order. An unreadable details file counts as empty.
std::vector<ContinueEntry> continueEntries(Files& files, const ContinueSource& source);

// The last part of a key or path: the clip's file name (without its extension, for a key) or
// its folder's name.
std::string nameOfClip(const std::string& keyOrPath);
// What a row calls the clip: its title, else its name.
std::string shownTitle(const ContinueEntry& entry);
// "Entry 10 of 12", "Entry 3" when the count is not known, or the entry's title.
std::string entryText(const ContinueEntry& entry);
// A time as "m:ss" or "h:mm:ss".
std::string clockText(std::int64_t ms);
// "12:34 / 45:00", with "unknown" for a length not known.
std::string placeText(const ContinueEntry& entry);
// How far into its entry the place is, 0 to 1000; none when the length is not known.
std::optional<int> progressPermille(const ContinueEntry& entry);

} // namespace tundrex
