#include "store/AutoCleanSchedule.h"

#include "core/Messages.h"
#include "core/Settings.h"
#include "core/ShortDate.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"

#include <chrono>
#include <cstring>
#include <string>

namespace tundrex {

namespace {

const char* const kKeyPath = "Software\\Mirabont\\Tundrex";
const char* const kValueName = "LastAutoCleanDate";
constexpr std::uint32_t kValueBufferBytes = 20;

} // namespace

AutoCleanSchedule::AutoCleanSchedule(PositionStore& store, Cleaning& cleaning, Settings& settings,
                                     ShortDate& shortDate, Messages& messages)
    : m_store(store), m_cleaning(cleaning), m_settings(settings), m_shortDate(shortDate),
      m_messages(messages) {}

void AutoCleanSchedule::run() {
    if (!m_enabled) return;
    // Without a store file there is nothing to clean; the settings are not touched.
    if (!m_store.canSave()) return;

    Settings::Key key = 0;
    if (!m_settings.openKey(SettingsScope::User, kKeyPath, SettingsAccess::ReadWrite, key)) return;

    char buffer[kValueBufferBytes];
    std::memset(buffer, 0, sizeof buffer);
    std::uint32_t size = kValueBufferBytes;
    SettingsValueType type = SettingsValueType::Other;
    const bool valid = m_settings.queryValue(key, kValueName, buffer, size, type) &&
                       type == SettingsValueType::Text;

    const ShortDate::Date today = m_shortDate.today();
    if (valid) {
        const std::string text(buffer, strnlen(buffer, sizeof buffer));
        const std::optional<ShortDate::Date> recorded = m_shortDate.fromText(text, today);
        // Text that is no date counts as no day at all: nothing is cleaned or rewritten.
        const std::int32_t days =
            recorded
                ? std::int32_t(
                      (std::chrono::sys_days(today) - std::chrono::sys_days(*recorded)).count())
                : 0;
        if (days >= m_intervalDays) {
            m_cleaning.cleanAtStartup();
            writeToday(key, m_shortDate.toText(today)); // whatever the cleaning did
        } else if (days < 0) {
            writeToday(key, m_shortDate.toText(today)); // a date in the future
        }
    } else {
        writeToday(key, m_shortDate.toText(today));
    }

    m_settings.closeKey(key);
}

void AutoCleanSchedule::writeToday(std::int32_t key, const std::string& todayText) {
    if (!m_settings.setTextValue(key, kValueName, todayText, std::uint32_t(todayText.size() + 1))) {
        m_messages.show("Failed to set the date value with current date", MessageIcon::Error,
                        "Error Initializing Position Parameters");
    }
}

} // namespace tundrex
