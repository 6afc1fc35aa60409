// Dates as text in a locale's short date format, both ways.
#include "platform/ShortDate.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

// Checks the free functions ShortDateText and ShortDateFromText, which take the locale on each
// call and work on QDate and QString. Text is written, read back and compared, with this fixed day
// passed as today so that the century chosen for a two-digit year does not depend on the clock.
// Text that cannot be read comes back as an invalid QDate.
const QDate kToday(2026, 12, 30);

TEST(ShortDate, WritesTheLocalesShortFormat) {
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
        // The expected text is UTF-8, which matters for the Nepali digits, so it is converted
        // explicitly.
        EXPECT_EQ(ShortDateText(kToday, QLocale(c.locale)), QString::fromUtf8(c.text));
        EXPECT_EQ(ShortDateFromText(QString::fromUtf8(c.text), kToday, QLocale(c.locale)), kToday);
    }
}

// Qt alone reads "12/30/26" as 1926; the year must come back as the one it was written in.
TEST(ShortDate, EveryDateWithinFiftyYearsOfTodayReadsBack) {
    // Every date lies within 50 years of kToday, because two digits cannot tell 1977 from 2077
    // beyond that.
    const std::vector<QDate> dates = {
        kToday,
        kToday.addDays(-30),
        kToday.addDays(1),
        QDate(1999, 12, 31),
        QDate(2000, 1, 1),
        QDate(2028, 2, 29),
        QDate(1977, 1, 1),
        QDate(2076, 12, 29),
        QDate(2026, 1, 5),
        QDate(2069, 7, 20),
    };
    for (const char* locale : {"en_US", "de_DE", "C", "en_GB", "ko_KR", "ne_NP", "bg_BG"}) {
        for (const QDate& date : dates) {
            // Names the locale and the date in a failure, as 70 combinations share one check.
            SCOPED_TRACE(::testing::Message() << locale << " " << date.toString().toStdString());
            QString text = ShortDateText(date, QLocale(locale));
            EXPECT_EQ(ShortDateFromText(text, kToday, QLocale(locale)), date) << text.toStdString();
        }
    }
}

TEST(ShortDate, TheCenturyIsTheOneNearestToToday) {
    const QLocale us("en_US");
    EXPECT_EQ(ShortDateFromText("1/1/90", kToday, us), QDate(1990, 1, 1));
    // 2070 is 43 years ahead of kToday and 1970 almost 57 behind; seen from 2010 in the next
    // check, 1970 is the nearer one.
    EXPECT_EQ(ShortDateFromText("1/1/70", kToday, us), QDate(2070, 1, 1));
    EXPECT_EQ(ShortDateFromText("1/1/70", QDate(2010, 6, 1), us), QDate(1970, 1, 1));
    // A four-digit year is taken as written.
    EXPECT_EQ(ShortDateFromText("30/12/1926", kToday, QLocale("en_GB")), QDate(1926, 12, 30));
}

TEST(ShortDate, TextThatIsNoDateGivesAnInvalidDate) {
    // The empty string must be refused like the rest, and so must real dates written in another
    // format.
    for (const char* text : {"", "no date", "13/45/26", "30.12.26", "2026-12-30"})
        EXPECT_FALSE(ShortDateFromText(text, kToday, QLocale("en_US")).isValid()) << text;
}

} // namespace
} // namespace tundrex::testing
