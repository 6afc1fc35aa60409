#include "store/AutoCleanSchedule.h"

#include "core/Messages.h"
#include "core/Settings.h"
#include "core/ShortDate.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"

#include <chrono>
#include <optional>
#include <string>

namespace tundrex {

namespace {

const SettingsGroup kProgramSettings{SettingsScope::User, "Mirabont", "Tundrex", {}};
const char* const kValueName = "LastAutoCleanDate";
// A recorded date is a text of at most 19 bytes: a longer value counts as no date and is
// replaced by today's.
constexpr std::size_t kLongestDateBytes = 19;

} // namespace

AutoCleanSchedule::AutoCleanSchedule(PositionStore& store, Cleaning& cleaning, Settings& settings,
                                     ShortDate& shortDate, Messages& messages)
    : m_store(store), m_cleaning(cleaning), m_settings(settings), m_shortDate(shortDate),
      m_messages(messages) {}

bool AutoCleanSchedule::run() {
    if (!m_enabled) return false;
    // Without a store file there is nothing to clean; the settings are not touched.
    if (!m_store.canSave()) return false;

    // Without the settings file, or when it cannot be written, nothing happens and nothing
    // is said.
    if (!m_settings.isWritable(kProgramSettings)) return false;

    const std::optional<SettingsValue> recorded = m_settings.value(kProgramSettings, kValueName);
    const bool valid = recorded && recorded->type == SettingsValue::Type::Text &&
                       recorded->text.size() <= kLongestDateBytes;

    const ShortDate::Date today = m_shortDate.today();
    if (valid) {
        // The text ends at its first NUL, if it holds one.
        const std::string text = recorded->text.substr(0, recorded->text.find('\0'));
        const std::optional<ShortDate::Date> date = m_shortDate.fromText(text, today);
        // Text that is no date counts as no day at all: nothing is cleaned or rewritten.
        const std::int32_t days =
            date ? std::int32_t(
                       (std::chrono::sys_days(today) - std::chrono::sys_days(*date)).count())
                 : 0;
        if (days >= m_intervalDays) {
            m_cleaning.cleanAtStartup();
            writeToday(m_shortDate.toText(today)); // whatever the cleaning did
            return true;
        } else if (days < 0) {
            writeToday(m_shortDate.toText(today)); // a date in the future
        }
    } else {
        writeToday(m_shortDate.toText(today));
    }
    return false;
}

void AutoCleanSchedule::writeToday(const std::string& todayText) {
    if (!m_settings.setValue(kProgramSettings, kValueName, todayText)) {
        m_messages.show("Failed to set the date value with current date", MessageIcon::Error,
                        "Error Initializing Position Parameters");
    }
}

} // namespace tundrex
