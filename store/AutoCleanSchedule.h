#pragma once

#include <QDate>
#include <QLocale>
#include <cstdint>
#include <functional>

namespace tundrex {

class Cleaning;
class Messages;
class PositionStore;
class Registry;

// At startup, cleans the store file when the date recorded in LastAutoCleanDate under
// HKEY_CURRENT_USER\Software\Mirabont\Tundrex lies m_oAutoClnInterval days or more in the
// past, and records today's date after a cleaning or when no usable date is recorded. The key
// is opened, never created: without it nothing happens.
class AutoCleanSchedule {
public:
    AutoCleanSchedule(PositionStore& store, Cleaning& cleaning, Registry& registry,
                      Messages& messages);

    bool m_oAutoClnDisabled = false;
    std::int16_t m_oAutoClnInterval = 30;

    // Today's local date; tests give their own.
    std::function<QDate()> m_today = [] { return QDate::currentDate(); };
    // The user's short date format, in which the date is written and read.
    QLocale m_locale = QLocale::system();

    void Run();

private:
    void WriteToday(std::int32_t key, const QDate& today);

    PositionStore& m_store;
    Cleaning& m_cleaning;
    Registry& m_registry;
    Messages& m_messages;
};

} // namespace tundrex
