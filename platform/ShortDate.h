#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace tundrex {

// A date as text in the user's short date format, with no time of day.
QString ShortDateText(const QDate& date, const QLocale& locale = QLocale::system());

// Reads text written by ShortDateText back into a date; an invalid QDate when the text is no
// date in that format. A two-digit year is taken in the century that puts the date nearest to
// today, so that a date reads back as the year it was written in.
QDate ShortDateFromText(const QString& text, const QDate& today,
                        const QLocale& locale = QLocale::system());

} // namespace tundrex
