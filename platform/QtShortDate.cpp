#include "platform/QtShortDate.h"

#include <QDate>
#include <QString>
#include <cstdlib>

namespace tundrex {

namespace {

// True when the format's year field is the two-digit "yy" (a run of exactly two y's outside
// quoted literal text).
bool hasTwoDigitYear(const QString& format) {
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

QDate toQDate(ShortDate::Date date) {
    return QDate(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())));
}

ShortDate::Date fromQDate(const QDate& date) {
    return std::chrono::year(date.year()) / std::chrono::month(unsigned(date.month())) /
           std::chrono::day(unsigned(date.day()));
}

} // namespace

ShortDate::Date QtShortDate::today() const {
    return m_fixedToday ? *m_fixedToday : fromQDate(QDate::currentDate());
}

std::string QtShortDate::toText(Date date) const {
    return m_locale.toString(toQDate(date), QLocale::ShortFormat).toStdString();
}

std::optional<ShortDate::Date> QtShortDate::fromText(const std::string& text, Date today) const {
    const QString format = m_locale.dateFormat(QLocale::ShortFormat);
    const QDate date = m_locale.toDate(QString::fromStdString(text), format);
    if (!date.isValid()) return std::nullopt;
    const QDate now = toQDate(today);
    if (!hasTwoDigitYear(format) || !now.isValid()) return fromQDate(date);

    // Qt reads "yy" as 1900 + yy. The text only holds the year within its century; choose the
    // century nearest to today (a date written now reads back right for the next 50 years).
    const int yearInCentury = date.year() % 100;
    QDate best;
    qint64 bestDistance = 0;
    for (int century = now.year() / 100 - 1; century <= now.year() / 100 + 1; ++century) {
        QDate candidate(century * 100 + yearInCentury, date.month(), date.day());
        if (!candidate.isValid()) continue; // 29 February in a year that has none
        qint64 distance = std::llabs(candidate.daysTo(now));
        if (!best.isValid() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (!best.isValid()) return std::nullopt;
    return fromQDate(best);
}

} // namespace tundrex
