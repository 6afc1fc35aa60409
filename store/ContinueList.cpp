#include "store/ContinueList.h"

#include "store/ClipDetails.h"
#include "store/FilePos.h"
#include "store/PlaceDetails.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tundrex {

namespace {

std::optional<std::int64_t> numberOf(const ClipDetails& details, const char* name) {
    const auto it = details.find(name);
    if (it == details.end()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = it->second.data() + it->second.size();
    const auto [at, error] = std::from_chars(it->second.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

std::string textOf(const ClipDetails& details, const char* name) {
    const auto it = details.find(name);
    return it == details.end() ? std::string() : it->second;
}

std::string_view trimmed(std::string_view key) {
    const std::size_t first = key.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return key.substr(first, key.find_last_not_of(' ') - first + 1);
}

} // namespace

std::vector<ContinueEntry> continueEntries(Files& files, const ContinueSource& source) {
    DetailsTable details;
    if (!readDetailsFile(files, source.detailsPath, details)) details.clear();
    applyDetailsRecords(source.detailsSinceWrite, details);

    const std::size_t count = source.records.size() / kRecordBytes;
    std::vector<ContinueEntry> entries;
    entries.reserve(count);
    FilePos record;
    for (std::size_t i = 0; i < count; ++i) {
        decodeFilePos(source.records.data() + i * kRecordBytes, record);
        ContinueEntry entry;
        entry.key = std::string(trimmed(std::string_view(record.pathName, kPathNameBytes)));
        if (entry.key.empty()) continue;
        entry.place = {record.entryNum, record.posSec};
        if (const auto it = details.find(entry.key); it != details.end()) {
            const ClipDetails& of = it->second;
            entry.title = textOf(of, placedetail::kTitle);
            entry.entryTitle = textOf(of, placedetail::kEntryTitle);
            entry.entryCount = static_cast<int>(
                std::clamp<std::int64_t>(numberOf(of, placedetail::kEntryCount).value_or(0), 0,
                                         1 << 30));
            entry.lengthMs = numberOf(of, placedetail::kLengthMs);
            if (entry.lengthMs && *entry.lengthMs <= 0) entry.lengthMs.reset();
            entry.savedAtMs = numberOf(of, placedetail::kSavedAt);
        }
        entries.push_back(std::move(entry));
    }
    // The store keeps its records in key order: a stable sort keeps it among equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ContinueEntry& a, const ContinueEntry& b) {
                         if (a.savedAtMs.has_value() != b.savedAtMs.has_value())
                             return a.savedAtMs.has_value();
                         return a.savedAtMs.value_or(0) > b.savedAtMs.value_or(0);
                     });
    return entries;
}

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

std::string clockText(std::int64_t ms) {
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

namespace {

std::int64_t placeMs(const ContinueEntry& entry) {
    const double ms = entry.place.seconds * 1000.0;
    if (!std::isfinite(ms) || ms < 0) return 0;
    return static_cast<std::int64_t>(std::min(ms, 9.0e15));
}

} // namespace

std::string placeText(const ContinueEntry& entry) {
    return clockText(placeMs(entry)) + " / " +
           (entry.lengthMs ? clockText(*entry.lengthMs) : std::string("unknown"));
}

std::optional<int> progressPermille(const ContinueEntry& entry) {
    if (!entry.lengthMs) return std::nullopt;
    const std::int64_t at = std::min(placeMs(entry), *entry.lengthMs);
    return static_cast<int>(at * 1000 / *entry.lengthMs);
}

} // namespace tundrex
