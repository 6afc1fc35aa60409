#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tundrex {

// Today's local date and the user's short date format, in which the automatic cleaning keeps
// the day it last ran. Texts are UTF-8. QtShortDate is the real one.
class ShortDate {
public:
    using Date = std::chrono::year_month_day;

    virtual ~ShortDate() = default;

    virtual Date today() const = 0;
    // The date in the short format, with no time of day.
    virtual std::string toText(Date date) const = 0;
    // Text written by toText read back; none when it is no date in the format. A two-digit year
    // is taken in the century that puts the date nearest to today, so that a date reads back as
    // the year it was written in.
    virtual std::optional<Date> fromText(const std::string& text, Date today) const = 0;
};

} // namespace tundrex
