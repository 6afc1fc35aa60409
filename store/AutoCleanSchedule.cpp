#include "store/AutoCleanSchedule.h"

#include "core/Messages.h"
#include "platform/Registry.h"
#include "platform/ShortDate.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"

#include <cstring>

namespace tundrex {

namespace {

const char* const kKeyPath = "Software\\Mirabont\\Tundrex";
const char* const kValueName = "LastAutoCleanDate";
constexpr std::uint32_t kValueBufferBytes = 20;

} // namespace

AutoCleanSchedule::AutoCleanSchedule(PositionStore& store, Cleaning& cleaning, Registry& registry,
                                     Messages& messages)
    : m_store(store), m_cleaning(cleaning), m_registry(registry), m_messages(messages) {}

void AutoCleanSchedule::Run() {
    if (m_oAutoClnDisabled) return;
    // Without a store file there is nothing to clean; the registry is not touched.
    if (!m_store.m_bUsingAppData || !m_store.m_bCanSavePos) return;

    Registry::Key key = 0;
    if (!m_registry.openKey(RegistryRoot::CurrentUser, kKeyPath, RegistryAccess::ReadSetValue, key))
        return;

    char buffer[kValueBufferBytes];
    std::memset(buffer, 0, sizeof buffer);
    std::uint32_t size = kValueBufferBytes;
    RegistryValueType type = RegistryValueType::Other;
    const bool valid = m_registry.queryValue(key, kValueName, buffer, size, type) &&
                       type == RegistryValueType::String;

    const QDate today = m_today();
    if (valid) {
        const QString text = QString::fromUtf8(buffer, qsizetype(strnlen(buffer, sizeof buffer)));
        const QDate recorded = ShortDateFromText(text, today, m_locale);
        // Text that is no date counts as no day at all: nothing is cleaned or rewritten.
        const std::int32_t days = recorded.isValid() ? std::int32_t(recorded.daysTo(today)) : 0;
        if (days >= m_oAutoClnInterval) {
            m_cleaning.CleanInvalidEntries(true);
            WriteToday(key, today); // whatever the cleaning did
        } else if (days < 0) {
            WriteToday(key, today); // a date in the future
        }
    } else {
        WriteToday(key, today);
    }

    m_registry.closeKey(key);
}

void AutoCleanSchedule::WriteToday(std::int32_t key, const QDate& today) {
    const std::string text = ShortDateText(today, m_locale).toStdString();
    if (!m_registry.setStringValue(key, kValueName, text, std::uint32_t(text.size() + 1))) {
        m_messages.show(QStringLiteral("Failed to set the date value with current date"),
                        MessageIcon::Error,
                        QStringLiteral("Error Initializing Position Parameters"));
    }
}

} // namespace tundrex
