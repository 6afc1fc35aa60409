#include "store/Preferences.h"

#include "core/Files.h"
#include "store/ReplaceFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tundrex {

namespace {

constexpr std::string_view kVolume = "volume";
constexpr std::string_view kTimeDisplay = "time_display";
constexpr std::string_view kTotal = "total";
constexpr std::string_view kTimeLeft = "left";
// A preferences file larger than this is no file of ours.
constexpr std::int64_t kMostBytes = 64 << 10;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A number in the C form, the whole text.
std::optional<double> numberOf(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string volumeText(double volume) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", volume);
    return text;
}

// Takes the line as one of the known preferences; false when it is none, or its value is bad.
bool takeLine(std::string_view line, Preferences& preferences) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (name == kVolume) {
        const std::optional<double> volume = numberOf(value);
        if (!volume || *volume < 0 || *volume > 100) return false;
        preferences.volume = *volume;
        return true;
    }
    if (name == kTimeDisplay) {
        if (value == kTotal)
            preferences.timeDisplay = TimeDisplay::Total;
        else if (value == kTimeLeft)
            preferences.timeDisplay = TimeDisplay::TimeLeft;
        else
            return false;
        return true;
    }
    return false;
}

bool makeFolders(Files& files, const std::string& folder) {
    Files::Kind kind;
    if (!files.lookup(folder, kind)) return false;
    if (kind == Files::Kind::Directory) return true;
    if (kind != Files::Kind::Missing) return false;
    const std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(files, parent)) return false;
    return files.makeDirectory(folder);
}

} // namespace

Preferences parsePreferences(std::string_view text) {
    Preferences preferences;
    std::vector<std::string> kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // A bad value is kept as written, so that the user's own line is not lost; a later
        // good line of the same name wins, as a later line does.
        if (!takeLine(line, preferences)) kept.emplace_back(line);
        at = end + 1;
    }
    // Blank lines at the end would pile up at each write.
    while (!kept.empty() && trimmed(kept.back()).empty())
        kept.pop_back();
    preferences.otherLines = std::move(kept);
    return preferences;
}

std::string formatPreferences(const Preferences& preferences) {
    // The lines kept come first: none of them is a good value of a name written below, so the
    // values written here are the ones the next read takes.
    std::string text;
    for (const std::string& line : preferences.otherLines) {
        text += line;
        text += '\n';
    }
    if (preferences.volume) {
        text += kVolume;
        text += '=';
        text += volumeText(*preferences.volume);
        text += '\n';
    }
    text += kTimeDisplay;
    text += '=';
    text += preferences.timeDisplay == TimeDisplay::TimeLeft ? kTimeLeft : kTotal;
    text += '\n';
    return text;
}

PreferencesRead readPreferencesFile(Files& files, const std::string& path,
                                    Preferences& preferences) {
    preferences = Preferences();
    Files::Kind kind;
    if (!files.lookup(path, kind)) return PreferencesRead::Unreadable;
    if (kind == Files::Kind::Missing) return PreferencesRead::Missing;
    const int fd = files.open(path, Files::OpenMode::ReadRegularFile);
    if (fd < 0) return PreferencesRead::Unreadable;
    const std::int64_t size = files.size(fd);
    bool ok = size >= 0 && size <= kMostBytes;
    std::string text;
    if (ok) {
        text.resize(static_cast<std::size_t>(size));
        ok = files.readAt(fd, text.data(), text.size(), 0) == size;
    }
    files.close(fd); // read only: a failed close loses nothing
    if (!ok || text.find('\0') != std::string::npos) return PreferencesRead::Unreadable;
    preferences = parsePreferences(text);
    return PreferencesRead::Read;
}

bool writePreferencesFile(Files& files, const std::string& path, const Preferences& preferences) {
    if (!makeFolders(files, folderOf(path))) return false;
    const std::string text = formatPreferences(preferences);
    auto write = [&](int fd) { return files.write(fd, text.data(), text.size()); };
    return isInPlace(replaceFile(files, path, write));
}

} // namespace tundrex
