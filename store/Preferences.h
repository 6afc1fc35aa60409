#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tundrex {

class Files;

// What the control panel's second time shows: the length of the entry, or the time left.
enum class TimeDisplay { Total, TimeLeft };

// The program-wide preferences, kept between runs in "Tundrex.preferences": one name=value a
// line. A value that is missing or cannot be read leaves its preference at its default; the
// lines this program does not understand (a later version's, a typo, a comment) are kept as
// they are when the file is written again.
struct Preferences {
    std::optional<double> volume; // 0..100; none: the engine's own
    TimeDisplay timeDisplay = TimeDisplay::Total;
    std::vector<std::string> otherLines;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

Preferences parsePreferences(std::string_view text);
std::string formatPreferences(const Preferences& preferences);

// How a read went. A file that is missing holds the defaults and may be written; one that
// could not be read, or holds something other than text lines, is left alone: written over,
// it would lose what it holds.
enum class PreferencesRead { Read, Missing, Unreadable };
PreferencesRead readPreferencesFile(Files& files, const std::string& path,
                                    Preferences& preferences);
// Replaces the file whole (replaceFile), making its folder and the missing ones above it.
bool writePreferencesFile(Files& files, const std::string& path, const Preferences& preferences);

} // namespace tundrex
