#include "playback/SavedDetails.h"

#include "store/PlaceDetails.h"

namespace tundrex {

namespace {

// A journal record holds a couple of kilobytes: a title is no longer than this.
constexpr std::size_t kMostTitleBytes = 300;

std::string tagOf(const std::map<std::string, std::string>& tags, const char* name) {
    const auto it = tags.find(name);
    return it == tags.end() ? std::string() : it->second;
}

std::string cutTitle(std::string title) {
    if (title.size() <= kMostTitleBytes) return title;
    std::size_t end = kMostTitleBytes;
    // Back to the first byte of a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
        --end;
    title.resize(end);
    return title;
}

} // namespace

std::string titleFromTags(const std::map<std::string, std::string>& tags, int entryCount) {
    if (entryCount > 1) {
        if (std::string album = tagOf(tags, "album"); !album.empty()) return album;
        return {}; // an entry's own title is no title of the whole clip
    }
    return tagOf(tags, "title");
}

std::map<std::string, std::string> detailsOfSave(const SaveFacts& facts) {
    std::map<std::string, std::string> details;
    details[placedetail::kSavedAt] = std::to_string(facts.savedAtMs);
    if (facts.entryCount > 0) details[placedetail::kEntryCount] = std::to_string(facts.entryCount);
    details[placedetail::kLengthMs] = facts.lengthMs > 0 ? std::to_string(facts.lengthMs) : "";
    if (facts.tags) {
        details[placedetail::kTitle] = cutTitle(titleFromTags(*facts.tags, facts.entryCount));
        details[placedetail::kEntryTitle] = facts.entryCount > 1 && facts.tagsOfPlaceEntry
                                                ? cutTitle(tagOf(*facts.tags, "title"))
                                                : std::string();
    }
    return details;
}

} // namespace tundrex
