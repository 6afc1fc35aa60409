#pragma once

#include "core/Player.h"

#include <QLocale>
#include <QString>

namespace tundrex {

// The phase's word in the status text.
QString statusWord(PlayerPhase phase);

// Seconds in the general number format: up to 15 significant digits, no trailing zeros, no
// separator for a whole number, no grouping, and the locale's decimal separator.
QString formatSeconds(double seconds, const QLocale& locale);

// The status text for the player as it stands: the phase's word and, while playing, paused or
// seeking, "entry/count seconds".
QString buildStatusText(const PlayerSnapshot& player, const QLocale& locale);

} // namespace tundrex
