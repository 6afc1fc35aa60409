#include "platform/ShortDate.h"

#include <cstdlib>

namespace tundrex {

namespace {

// True when the format's year field is the two-digit "yy" (a run of exactly two y's outside
// quoted literal text).
bool HasTwoDigitYear(const QString& format) {
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (!quoted && c == u'y') {
            qsizetype run = 0;
            while (i < format.size() && format.at(i) == u'y') {
                ++run;
                ++i;
            }
            if (run == 2) return true;
            continue;
        }
        ++i;
    }
    return false;
}

} // namespace

QString ShortDateText(const QDate& date, const QLocale& locale) {
    return locale.toString(date, QLocale::ShortFormat);
}

QDate ShortDateFromText(const QString& text, const QDate& today, const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate date = locale.toDate(text, format);
    if (!date.isValid() || !HasTwoDigitYear(format) || !today.isValid()) return date;

    // Qt reads "yy" as 1900 + yy. The text only holds the year within its century; choose the
    // century nearest to today (a date written now reads back right for the next 50 years).
    const int yearInCentury = date.year() % 100;
    QDate best;
    qint64 bestDistance = 0;
    for (int century = today.year() / 100 - 1; century <= today.year() / 100 + 1; ++century) {
        QDate candidate(century * 100 + yearInCentury, date.month(), date.day());
        if (!candidate.isValid()) continue; // 29 February in a year that has none
        qint64 distance = std::llabs(candidate.daysTo(today));
        if (!best.isValid() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace tundrex
