// Dates as text in a locale's short date format, both ways, and the day that counts as today.
#include "platform/QtShortDate.h"

#include <QDate>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using namespace std::chrono;
using Date = ShortDate::Date;

// Checks that toText and fromText undo each other in several locales, and how fromText picks a
// century when the text has only two digits for the year. The day passed to fromText settles that
// choice, so most tests pass this fixed one and do not depend on the clock; the last test alone
// reads it. Day 30 cannot be a month, so a swap of day and month would show.
constexpr Date kToday = 2026y / 12 / 30;

// Goes through sys_days because a year_month_day has no day arithmetic; the count carries over
// month ends, so 30 days before 2026-12-30 is 2026-11-30.
Date daysFrom(Date date, int days) {
    return Date(sys_days(date) + std::chrono::days(days));
}

TEST(QtShortDate, WritesTheLocalesShortFormat) {
    struct Case {
        const char* locale;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{"en_US", "12/30/26"},
                                           {"de_DE", "30.12.26"},
                                           {"C", "30 Dec 2026"},
                                           {"en_GB", "30/12/2026"},
                                           {"ne_NP", "२६/१२/३०"}}) {
        SCOPED_TRACE(c.locale);
        const QtShortDate dates{QLocale(c.locale)};
        EXPECT_EQ(dates.toText(kToday), c.text);
        EXPECT_EQ(dates.fromText(c.text, kToday), kToday);
    }
}

// Qt alone reads "12/30/26" as 1926; the year must come back as the one it was written in.
TEST(QtShortDate, EveryDateWithinFiftyYearsOfTodayReadsBack) {
    // The window's edges are here: 1977-01-01 lies just under 50 years back, while 2077-01-01
    // would be just over 50 ahead. 2076-12-29 is one day inside the other edge. The turn of the
    // century and a leap day are covered too.
    const std::vector<Date> dates = {
        kToday,         daysFrom(kToday, -30), daysFrom(kToday, 1), 1999y / 12 / 31, 2000y / 1 / 1,
        2028y / 2 / 29, 1977y / 1 / 1,         2076y / 12 / 29,     2026y / 1 / 5,   2069y / 7 / 20,
    };
    for (const char* locale : {"en_US", "de_DE", "C", "en_GB", "ko_KR", "ne_NP", "bg_BG"}) {
        const QtShortDate shortDate{QLocale(locale)};
        for (const Date& date : dates) {
            SCOPED_TRACE(::testing::Message()
                         << locale << " " << int(date.year()) << "-" << unsigned(date.month())
                         << "-" << unsigned(date.day()));
            const std::string text = shortDate.toText(date);
            EXPECT_EQ(shortDate.fromText(text, kToday), date) << text;
        }
    }
}

TEST(QtShortDate, TheCenturyIsTheOneNearestToToday) {
    const QtShortDate us{QLocale("en_US")};
    // 1990 is about 37 years back and 2090 about 63 ahead, so 1990 wins. For "70", 2070 is 43
    // years ahead and 1970 almost 57 back.
    EXPECT_EQ(us.fromText("1/1/90", kToday), 1990y / 1 / 1);
    EXPECT_EQ(us.fromText("1/1/70", kToday), 2070y / 1 / 1);
    // The same text gives another century when today moves: from 2010, 1970 is 40 years away and
    // 2070 is 60.
    EXPECT_EQ(us.fromText("1/1/70", 2010y / 6 / 1), 1970y / 1 / 1);
    // A four-digit year is taken as written.
    EXPECT_EQ(QtShortDate(QLocale("en_GB")).fromText("30/12/1926", kToday), 1926y / 12 / 30);
}

TEST(QtShortDate, TextThatIsNoDateGivesNoDate) {
    const QtShortDate us{QLocale("en_US")};
    // "13/45/26" has the right shape but no such month or day; the last two are real dates in
    // another format.
    for (const char* text : {"", "no date", "13/45/26", "30.12.26", "2026-12-30"})
        EXPECT_EQ(us.fromText(text, kToday), std::nullopt) << text;
}

TEST(QtShortDate, TodayIsTheLocalDateUnlessOneIsFixed) {
    // The clock is read through Qt as well, so both readings are local dates and not UTC.
    const QDate clock = QDate::currentDate();
    const Date local = QtShortDate().today();
    // Taken around midnight, the two readings may lie a day apart.
    EXPECT_LE(
        std::abs(QDate(int(local.year()), int(unsigned(local.month())), int(unsigned(local.day())))
                     .daysTo(clock)),
        1);
    EXPECT_EQ(QtShortDate(QLocale("en_US"), kToday).today(), kToday);
}

} // namespace
} // namespace tundrex::testing
