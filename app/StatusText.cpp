#include "app/StatusText.h"

namespace tundrex {

QString StatusWord(PlayState state) {
    switch (state) {
    case psStopped:
        return QStringLiteral("Stopped");
    case psContacting:
        return QStringLiteral("Contacting");
    case psBuffering:
        return QStringLiteral("Buffering");
    case psPlaying:
        return QStringLiteral("Playing");
    case psPaused:
        return QStringLiteral("Paused");
    case psSeeking:
        return QStringLiteral("Seeking");
    default:
        return QString();
    }
}

QString FormatSeconds(double seconds, const QLocale& locale) {
    // Formatted in the C locale so that digits and sign stay plain and nothing is grouped;
    // only the decimal separator is the user's. A millisecond count over 1000 never needs an
    // exponent at 15 significant digits.
    QString text = QString::number(seconds, 'g', 15);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.replace(dot, 1, locale.decimalPoint());
    return text;
}

std::optional<QString> BuildStatusText(PlayerControl& player, PlayState state,
                                       const QLocale& locale) {
    QString text = StatusWord(state);
    if (state == psPlaying || state == psPaused || state == psSeeking) {
        std::int16_t index = 0;
        if (!player.CurrentEntryIndex(index)) return std::nullopt;
        std::int16_t count = 0;
        if (!player.EntryCount(count)) return std::nullopt;
        std::int32_t positionMs = 0;
        if (!player.CurrentPositionMs(positionMs)) return std::nullopt;
        text += QLatin1Char(' ') + QString::number(static_cast<int>(index) + 1) + QLatin1Char('/') +
                QString::number(count) + QLatin1Char(' ') +
                FormatSeconds(positionMs / 1000.0, locale);
    }
    return text;
}

} // namespace tundrex
