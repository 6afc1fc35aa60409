#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tundrex {

// The clip's detail that keeps the lengths of its entries, learnt as they play: milliseconds,
// comma-separated in entry order, an empty slot for a length not known yet ("5000,,6000").
inline constexpr const char* kEntryLengthsDetail = "entry_lengths_ms";

// The lengths of a playlist's or a folder's entries, as the engine reported them when each
// played, so that the time left in the whole clip can be told once every one is known.
class EntryLengths {
public:
    // A length that differs from the one known by less than this is the same: the engine's
    // estimate of a file's length may move a little from one run to the next.
    static constexpr std::int64_t kSameLengthMs = 1000;

    EntryLengths() = default;
    // The detail's text for a clip of `entryCount` entries; a list of another count was learnt
    // for other entries (files added to the folder, lines to the playlist): none is known then.
    static EntryLengths fromText(std::string_view text, int entryCount);
    std::string text() const;

    int entryCount() const { return static_cast<int>(m_lengths.size()); }
    // The engine's length of entry (from 0) of a clip of `entryCount` entries; true when it is
    // news: a length not known, or another one. A count other than the known one starts afresh.
    bool learn(int entry, int entryCount, std::int64_t lengthMs);
    std::optional<std::int64_t> length(int entry) const;
    bool allKnown() const;
    // What is left to play of the whole clip from `positionMs` into `entry`, in the media's
    // time; none until every length is known.
    std::optional<std::int64_t> leftInClipMs(int entry, std::int64_t positionMs) const;

private:
    std::vector<std::optional<std::int64_t>> m_lengths;
};

// The wall-clock time that `mediaMs` of media takes at `speed` (1 for a speed that is no
// positive number).
std::int64_t atSpeed(std::int64_t mediaMs, double speed);

} // namespace tundrex
