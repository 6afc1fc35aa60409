#pragma once

#include "core/Settings.h"

#include <QString>
#include <string>

namespace tundrex {

class Messages;
class ProcessStarter;

inline constexpr const char* kSysInfoUnavailable = "System Information Is Unavailable At This Time";

// Reads one value: true when it was read (of any type). A text value loses its terminating
// NUL; a number becomes its decimal text; any other type leaves KeyVal as it was. On failure
// KeyVal is emptied.
bool GetKeyValue(Settings& registry, SettingsScope KeyRoot, const std::string& KeyName,
                 const std::string& SubKeyRef, std::string& KeyVal);

// Finds the system-information tool through the two machine-wide registry entries and starts
// it without waiting; every failure ends in one message titled with the application title.
void StartSysInfo(Settings& registry, ProcessStarter& starter, Messages& messages,
                  const QString& appTitle);

} // namespace tundrex
