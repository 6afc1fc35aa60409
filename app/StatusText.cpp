#include "app/StatusText.h"

namespace tundrex {

QString statusWord(PlayState state) {
    switch (state) {
    case PlayState::Stopped:
        return QStringLiteral("Stopped");
    case PlayState::Contacting:
        return QStringLiteral("Contacting");
    case PlayState::Buffering:
        return QStringLiteral("Buffering");
    case PlayState::Playing:
        return QStringLiteral("Playing");
    case PlayState::Paused:
        return QStringLiteral("Paused");
    case PlayState::Seeking:
        return QStringLiteral("Seeking");
    default:
        return QString();
    }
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

std::optional<QString> buildStatusText(PlayerControl& player, PlayState state,
                                       const QLocale& locale) {
    QString text = statusWord(state);
    if (state == PlayState::Playing || state == PlayState::Paused || state == PlayState::Seeking) {
        std::int16_t index = 0;
        if (!player.currentEntryIndex(index)) return std::nullopt;
        std::int16_t count = 0;
        if (!player.entryCount(count)) return std::nullopt;
        std::int32_t positionMs = 0;
        if (!player.currentPositionMs(positionMs)) return std::nullopt;
        text += QLatin1Char(' ') + QString::number(static_cast<int>(index) + 1) + QLatin1Char('/') +
                QString::number(count) + QLatin1Char(' ') +
                formatSeconds(positionMs / 1000.0, locale);
    }
    return text;
}

} // namespace tundrex
