#pragma once

#include "core/PlayerControl.h"

#include <QLocale>
#include <QString>
#include <optional>

namespace tundrex {

// The state word of the status text; empty for a value outside 0 to 5.
QString statusWord(PlayState state);

// Seconds in the general number format: up to 15 significant digits, no trailing zeros, no
// separator for a whole number, no grouping, and the locale's decimal separator.
QString formatSeconds(double seconds, const QLocale& locale);

// The status text for the play state, with "entry/count seconds" in states 3 to 5, reading
// the entry index, the entry count and the position in that order. Empty when one of those
// reads fails: the text is then left as it was.
std::optional<QString> buildStatusText(PlayerControl& player, PlayState state,
                                       const QLocale& locale);

} // namespace tundrex
