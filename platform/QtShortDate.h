#pragma once

#include "core/ShortDate.h"

#include <QLocale>
#include <optional>

namespace tundrex {

// Short dates in a locale's QLocale::ShortFormat, the user's own unless tests give another.
class QtShortDate final : public ShortDate {
public:
    // fixedToday: the day today() gives, for tests; none for the clock's local date.
    explicit QtShortDate(const QLocale& locale = QLocale::system(),
                         std::optional<Date> fixedToday = std::nullopt)
        : m_locale(locale), m_fixedToday(fixedToday) {}

    Date today() const override;
    std::string toText(Date date) const override;
    std::optional<Date> fromText(const std::string& text, Date today) const override;

private:
    QLocale m_locale;
    std::optional<Date> m_fixedToday;
};

} // namespace tundrex
