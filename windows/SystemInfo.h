#pragma once

#include "core/Settings.h"

#include <QString>
#include <string>

namespace tundrex {

class Messages;
class ProcessStarter;

inline constexpr const char* kSystemInfoUnavailable =
    "System Information Is Unavailable At This Time";

// Reads one value: true when it was read (of any type). A text value loses its terminating
// NUL; a number becomes its decimal text; any other type leaves value as it was. On failure
// value is emptied.
bool readSettingsValue(Settings& registry, SettingsScope root, const std::string& keyName,
                       const std::string& valueName, std::string& value);

// Finds the system-information tool through the two machine-wide registry entries and starts
// it without waiting; every failure ends in one message titled with the application title.
void startSystemInfo(Settings& registry, ProcessStarter& starter, Messages& messages,
                     const QString& appTitle);

} // namespace tundrex
