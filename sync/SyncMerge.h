#pragma once

#include "sync/SyncChange.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tundrex {

// What every computer's file says, merged: per clip and per unit (the place, which a forget
// also is, and the details, which a forget clears) the most recent change. A clip is known by
// its fingerprint and by its key, so that a local clip finds the changes of its media at
// another path. Taking a change twice (a conflict copy, a file read again after its owner
// compacted it) changes nothing.
class SyncMerge {
public:
    using Change = std::shared_ptr<const SyncChange>;
    struct Newest {
        Change place; // a Place or a Forget; null when none applies
        Change details;
    };

    // Room for this many clips, so that a first read does not grow the tables step by step.
    void reserve(std::size_t clips) {
        m_byKey.reserve(clips);
        m_byFingerprint.reserve(clips);
    }
    // True when the change is now the newest of a unit it belongs to.
    bool take(SyncChange change);
    // The newest changes that apply to the local clip of key (and of fingerprint, when known):
    // those made on the same media, and those made under the same key on media without a
    // fingerprint or with the same one.
    Newest newestFor(const std::string& key, const std::optional<Fingerprint>& fingerprint) const;
    // The latest time of any change taken: a change made here is stamped after it.
    std::int64_t latestTimeMs() const { return m_latestTimeMs; }
    // The time to stamp a change made here now (nowMs by this computer's clock): never before a
    // change already read, whatever the clocks say, so that it wins over what it follows.
    std::int64_t stampFor(std::int64_t nowMs) const {
        return nowMs > m_latestTimeMs ? nowMs : m_latestTimeMs + 1;
    }
    // The clips' keys of every place-unit change, for a listing.
    template <typename Visit> void forEachPlace(Visit visit) const {
        for (const auto& [key, units] : m_byKey)
            if (units.place) visit(*units.place);
    }

private:
    struct Units {
        Change place;
        Change details;
    };
    static bool takeInto(Units& units, const Change& change);

    struct FingerprintHash {
        std::size_t operator()(const Fingerprint& fingerprint) const {
            return static_cast<std::size_t>(
                fingerprint.hash ^
                (static_cast<std::uint64_t>(fingerprint.size) * 0x9E3779B97F4A7C15ULL));
        }
    };
    // Whether the change would be the newest of a unit it belongs to.
    static bool wouldTake(const Units& units, const SyncChange& change);

    std::unordered_map<Fingerprint, Units, FingerprintHash> m_byFingerprint;
    std::unordered_map<std::string, Units> m_byKey;
    std::int64_t m_latestTimeMs = 0;
};

} // namespace tundrex
