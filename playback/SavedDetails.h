#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tundrex {

// What a save knows of the clip beside its place.
struct SaveFacts {
    // The tags of an entry of the clip as last played; none when none was read this run (a
    // record then keeps the titles it had).
    std::optional<std::map<std::string, std::string>> tags;
    // The tags are those of the entry of the place.
    bool tagsOfPlaceEntry = false;
    int entryCount = 0;        // 0: not known
    std::int64_t lengthMs = 0; // of the entry of the place; 0: not known
    std::int64_t savedAtMs = 0;
};

// The details a save records (placedetail's names): a name with an empty value is one the
// save knows no longer holds (another entry's length, a title gone from the tags), which
// removes it. Titles are cut to a few hundred bytes, on a character boundary.
std::map<std::string, std::string> detailsOfSave(const SaveFacts& facts);

// The clip's title in its tags: the album of a clip of several entries, else the title; empty
// when the tags have none.
std::string titleFromTags(const std::map<std::string, std::string>& tags, int entryCount);

} // namespace tundrex
