#pragma once

#include "core/Settings.h"

#include <QString>
#include <optional>
#include <string>

namespace tundrex {

class Messages;
class ProcessStarter;

inline constexpr const char* kSystemInfoUnavailable =
    "System Information Is Unavailable At This Time";

// One value as text: a text as it stands, a number in decimal, any other type as the empty
// text. Nothing when the value is missing, or when it is longer than 1023 bytes (a text) or
// 1024 bytes (another type).
std::optional<std::string> settingsText(Settings& settings, const SettingsGroup& group,
                                        const std::string& name);

// Finds the system-information tool through the two machine-wide settings and starts it
// without waiting; every failure ends in one message titled with the application title.
void startSystemInfo(Settings& settings, ProcessStarter& starter, Messages& messages,
                     const QString& appTitle);

} // namespace tundrex
