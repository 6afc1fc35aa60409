#include "app/StatusText.h"

namespace tundrex {

QString statusWord(PlayerPhase phase) {
    return QString::fromLatin1(phaseLook(phase).word);
}

QString formatSeconds(double seconds, const QLocale& locale) {
    // Formatted in the C locale so that digits and sign stay plain and nothing is grouped;
    // only the decimal separator is the user's. A millisecond count over 1000 never needs an
    // exponent at 15 significant digits.
    QString text = QString::number(seconds, 'g', 15);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.replace(dot, 1, locale.decimalPoint());
    return text;
}

QString buildStatusText(const PlayerSnapshot& player, const QLocale& locale) {
    QString text = statusWord(player.phase);
    if (phaseLook(player.phase).showsPlace)
        text += QLatin1Char(' ') + QString::number(player.entry + 1) + QLatin1Char('/') +
                QString::number(player.entryCount) + QLatin1Char(' ') +
                formatSeconds(static_cast<double>(player.positionMs) / 1000.0, locale);
    return text;
}

} // namespace tundrex
