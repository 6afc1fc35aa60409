#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tundrex {

// When the place of a clip that plays is made durable: at least every few seconds, and once a
// burst of seeks has settled, but never again for a place that is durable already.
class CheckpointSchedule {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Place {
        int entry = 0;
        std::int64_t positionMs = 0;
        bool operator==(const Place&) const = default;
    };

    // While a clip plays, its place is made durable at least this often.
    static constexpr std::chrono::seconds kInterval{5};
    // A burst of seeks counts as settled once no seek came for this long.
    static constexpr std::chrono::milliseconds kSeekSettleTime{1000};

    // Tracking begins: nothing is durable yet, and the first checkpoint is due a full interval
    // from now.
    void restart(TimePoint now);
    // `place` has just been made durable.
    void markDurable(const Place& place, TimePoint now);
    // What was durable is gone (the place was forgotten, another clip opened).
    void dropDurable() { m_durable.reset(); }
    void seekStarted(TimePoint now);

    bool isDurable(const Place& place) const { return m_durable == place; }
    // Whether `place` is to be made durable now.
    bool isDue(const Place& place, TimePoint now) const;

private:
    TimePoint m_durableAt{};
    std::optional<Place> m_durable;
    bool m_seekUnsettled = false;
    TimePoint m_lastSeekAt{};
};

} // namespace tundrex
