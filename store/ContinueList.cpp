/*
 * Turns the raw position records and the stored details into the rows of a list, and those rows
 * into text. continueEntries first has listedDetails build one table sorted by key, then walks the
 * records and joins each with its details through findListed, and last orders the rows by saved
 * time. The table must be complete and sorted before the join, since the look-up falls back on a
 * binary search. The text functions below work on a finished row alone and read no file.
 */
#include "store/ContinueList.h"

#include "store/ClipDetails.h"
#include "store/FilePos.h"
#include "store/PlaceDetails.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace tundrex {

namespace {

// Strips blanks only, at both ends. The result is a view into the caller's bytes, so it must be
// copied before they are overwritten.
std::string_view trimmed(std::string_view key) {
    const std::size_t first = key.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return key.substr(first, key.find_last_not_of(' ') - first + 1);
}

} // namespace

namespace {

// The names of placedetail of one clip, as the list needs them.
struct ListedDetails {
    std::string title, entryTitle;
    std::optional<std::int64_t> entryCount, lengthMs, savedAtMs;
};

// The whole text must be one decimal number: "12x", "+5", an empty text and a value beyond 64 bits
// all give none.
std::optional<std::int64_t> numberIn(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

void take(ListedDetails& listed, const std::string& name, const std::string& value) {
    if (name == placedetail::kTitle)
        listed.title = value;
    else if (name == placedetail::kEntryTitle)
        listed.entryTitle = value;
    else if (name == placedetail::kEntryCount)
        listed.entryCount = numberIn(value);
    else if (name == placedetail::kLengthMs)
        listed.lengthMs = numberIn(value);
    else if (name == placedetail::kSavedAt)
        listed.savedAtMs = numberIn(value);
}

// The details of each clip as the list shows them, in key order.
using ListedTable = std::vector<std::pair<std::string, ListedDetails>>;

// The details file and the records since it was written: only the names the list shows, so
// that 32,766 clips cost few allocations. The clips the records name are read whole and the
// records applied to them as the store applies them.
ListedTable listedDetails(Files& files, const ContinueSource& source) {
    std::unordered_set<std::string> touched;
    // Both keys of a record count as touched. If the new key were left out, a clip that the file
    // already lists under it could end up in the table twice.
    for (const JournalRecord& record : source.detailsSinceWrite) {
        touched.insert(record.key);
        if (!record.newKey.empty()) touched.insert(record.newKey);
    }
    ListedTable listed;
    listed.reserve(source.records.size() / kRecordBytes + 16);
    DetailsTable whole;
    const bool read = visitDetailsFile(
        files, source.detailsPath,
        [&](const std::string& key, const std::string& name, const std::string& value) {
            if (!touched.empty() && touched.count(key) != 0) {
                whole[key][name] = value;
                return;
            }
            // One row per run of equal keys: this relies on the names of a clip standing together
            // in the file.
            if (listed.empty() || listed.back().first != key)
                listed.emplace_back(key, ListedDetails{});
            take(listed.back().second, name, value);
        });
    // The visitor may have been called before the read failed, so what it gathered is dropped; the
    // records are still applied, to an empty table.
    if (!read) { // an unreadable details file counts as empty
        listed.clear();
        whole.clear();
    }
    applyDetailsRecords(source.detailsSinceWrite, whole);
    for (const auto& [key, details] : whole) {
        listed.emplace_back(key, ListedDetails{});
        for (const auto& [name, value] : details)
            take(listed.back().second, name, value);
    }
    // The file is in key order already; what the records added is not.
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(listed.begin(), listed.end(), byKey))
        std::stable_sort(listed.begin(), listed.end(), byKey);
    return listed;
}

// The details of key, looked for from `from` on first: the store's records come in key order
// too, so that most look-ups are the next one.
const ListedDetails* findListed(const ListedTable& listed, const std::string& key,
                                std::size_t& from) {
    // A miss leaves `from` where it is. With details for a, c, d and records a, b, c, the look-up
    // of b finds nothing and c is still the next one.
    if (from < listed.size() && listed[from].first == key) return &listed[from++].second;
    const auto it = std::lower_bound(listed.begin(), listed.end(), key,
                                     [](const std::pair<std::string, ListedDetails>& a,
                                        const std::string& k) { return a.first < k; });
    if (it == listed.end() || it->first != key) return nullptr;
    from = std::size_t(it - listed.begin()) + 1;
    return &it->second;
}

} // namespace

std::vector<ContinueEntry> continueEntries(Files& files, const ContinueSource& source) {
    const ListedTable details = listedDetails(files, source);
    std::size_t next = 0;

    // The division drops an incomplete record at the end: 545 bytes give 2 records.
    const std::size_t count = source.records.size() / kRecordBytes;
    std::vector<ContinueEntry> entries;
    entries.reserve(count);
    FilePos record;
    for (std::size_t i = 0; i < count; ++i) {
        decodeFilePos(source.records.data() + i * kRecordBytes, record);
        ContinueEntry entry;
        // pathName has no terminator, hence the explicit length. The key is copied because the
        // next round decodes into the same record.
        entry.key = std::string(trimmed(std::string_view(record.pathName, kPathNameBytes)));
        if (entry.key.empty()) continue;
        entry.place = {record.entryNum, record.posSec};
        if (const ListedDetails* found = findListed(details, entry.key, next)) {
            const ListedDetails& of = *found;
            entry.title = of.title;
            entry.entryTitle = of.entryTitle;
            // The clamp comes before the cast, so that a negative count reads as not known and a
            // huge one still fits an int.
            entry.entryCount =
                static_cast<int>(std::clamp<std::int64_t>(of.entryCount.value_or(0), 0, 1 << 30));
            // A length of zero or less stays unknown, which keeps progressPermille from dividing
            // by zero.
            if (of.lengthMs && *of.lengthMs > 0) entry.lengthMs = of.lengthMs;
            entry.savedAtMs = of.savedAtMs;
        }
        entries.push_back(std::move(entry));
    }
    // The store keeps its records in key order: a stable sort keeps it among equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ContinueEntry& a, const ContinueEntry& b) {
                         // Presence is compared before the times; with value_or alone, a missing
                         // time would tie with a saved time of 0 and come before a negative one.
                         if (a.savedAtMs.has_value() != b.savedAtMs.has_value())
                             return a.savedAtMs.has_value();
                         return a.savedAtMs.value_or(0) > b.savedAtMs.value_or(0);
                     });
    return entries;
}

// "/a/b/" gives "b", and a name without a slash comes back whole. A path of slashes only gives an
// empty name.
std::string nameOfClip(const std::string& keyOrPath) {
    std::string_view path(keyOrPath);
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string shownTitle(const ContinueEntry& entry) {
    return entry.title.empty() ? nameOfClip(entry.key) : entry.title;
}

std::string entryText(const ContinueEntry& entry) {
    if (!entry.entryTitle.empty()) return entry.entryTitle;
    const int number = std::max<int>(entry.place.entryNumber, 1);
    std::string text = "Entry " + std::to_string(number);
    if (entry.entryCount > 0) text += " of " + std::to_string(entry.entryCount);
    return text;
}

// Part seconds are cut off, not rounded: 3725999 ms gives "1:02:05". A negative time shows as
// "0:00".
std::string clockText(std::int64_t ms) {
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

namespace {

std::int64_t placeMs(const ContinueEntry& entry) {
    const double ms = entry.place.seconds * 1000.0;
    // A NaN or infinite place counts as the start; casting it to an integer would be undefined.
    if (!std::isfinite(ms) || ms < 0) return 0;
    // The cap keeps the cast in range and also leaves room for the multiplication by 1000 in
    // progressPermille: 9.0e18 still fits 64 bits.
    return static_cast<std::int64_t>(std::min(ms, 9.0e15));
}

} // namespace

std::string placeText(const ContinueEntry& entry) {
    return clockText(placeMs(entry)) + " / " +
           (entry.lengthMs ? clockText(*entry.lengthMs) : std::string("unknown"));
}

// Needs a length above zero when there is one. A place past the end counts as the end, 1000;
// 754000 ms of 2700000 gives 279, rounded down.
std::optional<int> progressPermille(const ContinueEntry& entry) {
    if (!entry.lengthMs) return std::nullopt;
    const std::int64_t at = std::min(placeMs(entry), *entry.lengthMs);
    return static_cast<int>(at * 1000 / *entry.lengthMs);
}

} // namespace tundrex
