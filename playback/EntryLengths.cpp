/*
 * Keeps one optional length per entry of a clip, turns the list into comma-separated text and
 * back, and adds up the time left. The size of the list is the entry count, which fromText() and
 * learn() set from the count the caller gives. leftInClipMs() answers in media time, which
 * atSpeed() converts to time on the clock.
 */
#include "playback/EntryLengths.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tundrex {

EntryLengths EntryLengths::fromText(std::string_view text, int entryCount) {
    EntryLengths lengths;
    if (entryCount <= 0) return lengths;
    lengths.m_lengths.assign(static_cast<std::size_t>(entryCount), std::nullopt);
    std::vector<std::optional<std::int64_t>> read;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        const std::string_view slot =
            text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(slot.data(), slot.data() + slot.size(), value);
        // A slot that is no length is not known, as an empty one.
        if (!slot.empty() && error == std::errc() && end == slot.data() + slot.size() && value > 0)
            read.emplace_back(value);
        else
            read.emplace_back(std::nullopt);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    // Adopted only when the slots match the count: "5000,,6000" has three slots, so with a count
    // of 4 the four unknown lengths set above stay.
    if (static_cast<int>(read.size()) == entryCount) lengths.m_lengths = std::move(read);
    return lengths;
}

std::string EntryLengths::text() const {
    std::string text;
    for (std::size_t i = 0; i < m_lengths.size(); ++i) {
        if (i > 0) text += ',';
        if (m_lengths[i]) text += std::to_string(*m_lengths[i]);
    }
    return text;
}

bool EntryLengths::learn(int entry, int entryCount, std::int64_t lengthMs) {
    if (entryCount <= 0 || entry < 0 || entry >= entryCount || lengthMs <= 0) return false;
    if (entryCount != this->entryCount())
        m_lengths.assign(static_cast<std::size_t>(entryCount), std::nullopt);
    std::optional<std::int64_t>& known = m_lengths[static_cast<std::size_t>(entry)];
    // The old value stays on a small change, so small shifts do not add up unnoticed: with 5000
    // known, 5600 is no news, and a later 6100 is still measured against 5000 and is news.
    if (known && std::abs(*known - lengthMs) < kSameLengthMs) return false;
    known = lengthMs;
    return true;
}

std::optional<std::int64_t> EntryLengths::length(int entry) const {
    if (entry < 0 || entry >= entryCount()) return std::nullopt;
    return m_lengths[static_cast<std::size_t>(entry)];
}

bool EntryLengths::allKnown() const {
    return !m_lengths.empty() && std::all_of(m_lengths.begin(), m_lengths.end(),
                                             [](const auto& l) { return l.has_value(); });
}

std::optional<std::int64_t> EntryLengths::leftInClipMs(int entry, std::int64_t positionMs) const {
    if (!allKnown() || entry < 0 || entry >= entryCount()) return std::nullopt;
    // With lengths 5000, 7000 and 6000, 2500 ms into entry 1 leaves 4500 + 6000 = 10500. A
    // position past the known length counts as nothing left in that entry.
    std::int64_t left =
        std::max<std::int64_t>(0, *m_lengths[static_cast<std::size_t>(entry)] - positionMs);
    for (std::size_t i = static_cast<std::size_t>(entry) + 1; i < m_lengths.size(); ++i)
        left += *m_lengths[i];
    return left;
}

std::int64_t atSpeed(std::int64_t mediaMs, double speed) {
    if (!std::isfinite(speed) || speed <= 0) speed = 1;
    return std::llround(static_cast<double>(mediaMs) / speed);
}

} // namespace tundrex
