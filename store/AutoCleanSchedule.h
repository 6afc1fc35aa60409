#pragma once

#include <cstdint>
#include <string>

namespace tundrex {

class Cleaning;
class Messages;
class PositionStore;
class Settings;
class ShortDate;

// At startup, cleans the store file when the date recorded in LastAutoCleanDate of the user's
// settings file Mirabont/Tundrex lies the interval's days or more in the past, and records
// today's date after a cleaning or when no usable date is recorded. The file is never created:
// without it nothing happens.
class AutoCleanSchedule {
public:
    static constexpr std::int16_t kDefaultIntervalDays = 30;

    AutoCleanSchedule(PositionStore& store, Cleaning& cleaning, Settings& settings,
                      ShortDate& shortDate, Messages& messages);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setIntervalDays(std::int16_t days) { m_intervalDays = days; }
    std::int16_t intervalDays() const { return m_intervalDays; }

    // True when it cleaned the store file (a store loaded before is then out of date).
    bool run();

private:
    void writeToday(const std::string& todayText);

    PositionStore& m_store;
    Cleaning& m_cleaning;
    Settings& m_settings;
    ShortDate& m_shortDate;
    Messages& m_messages;
    bool m_enabled = true;
    std::int16_t m_intervalDays = kDefaultIntervalDays;
};

} // namespace tundrex
