#include "playback/Playlist.h"

#include "core/Files.h"
#include "playback/ClipIdentity.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>

namespace tundrex {

namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Network protocols a playlist may name; anything else with a scheme is refused.
bool isNetworkScheme(const std::string& scheme) {
    static const char* const allowed[] = {"http",  "https", "ftp",   "ftps", "sftp",  "rtmp",
                                          "rtmps", "rtmpe", "rtmpt", "rtsp", "rtsps", "rtp",
                                          "srt",   "mms",   "mmsh",  "mmst", "udp"};
    return std::find(std::begin(allowed), std::end(allowed), scheme) != std::end(allowed);
}

// The N and the value of a .pls "FileN=value" line; false for any other line.
bool plsFileLine(std::string_view line, long long& number, std::string_view& value) {
    if (line.size() < 5 || !equalsIgnoringCase(line.substr(0, 4), "file")) return false;
    std::size_t i = 4;
    const std::size_t digits = i;
    long long n = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        n = n > (std::numeric_limits<long long>::max() - 9) / 10 ? 0 : n * 10 + (line[i] - '0');
        ++i;
    }
    if (i == digits) return false;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    if (i == line.size() || line[i] != '=') return false;
    number = n;
    value = trimmed(line.substr(i + 1));
    return true;
}

// True when the file name's extension is one of `extensions` (lower case), in any case.
bool hasExtensionOf(std::string_view path, const std::vector<std::string>& extensions) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view suffix = name.substr(dot + 1);
    return std::any_of(extensions.begin(), extensions.end(), [suffix](const std::string& known) {
        return equalsIgnoringCase(suffix, known);
    });
}

} // namespace

const std::vector<std::string>& mediaExtensions() {
    // The types of the desktop entry's MimeType list, by the extensions their files carry.
    static const std::vector<std::string> extensions = {
        "mp3", "mp2",  "m4a", "m4b",  "aac", "ogg",  "oga",  "opus", "flac", "wav",
        "aif", "aiff", "ape", "wv",   "mpc", "mka",  "weba", "wma",  "ac3",  "ra",
        "mp4", "m4v",  "mkv", "webm", "ogv", "mpeg", "mpg",  "ts",   "m2ts", "mov",
        "avi", "flv",  "wmv", "asf",  "3gp", "3g2",  "dv",   "rm",   "rmvb", "rv"};
    return extensions;
}

const std::vector<std::string>& playlistExtensions() {
    static const std::vector<std::string> extensions = {"m3u", "m3u8", "pls"};
    return extensions;
}

bool isPlaylistPath(std::string_view path) {
    return hasExtensionOf(path, playlistExtensions());
}

bool isMediaPath(std::string_view path) {
    return hasExtensionOf(path, mediaExtensions());
}

bool naturalLess(std::string_view a, std::string_view b) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros carry no value; then the longer run is the larger number.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            const std::string_view runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            i = endA;
            j = endB;
            continue;
        }
        const char x = lower(a[i]), y = lower(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    return a < b;
}

std::vector<std::string> folderEntries(std::string_view folder,
                                       const std::vector<Files::DirectoryEntry>& listing) {
    std::vector<std::string_view> names;
    for (const Files::DirectoryEntry& entry : listing)
        if (entry.kind == Files::Kind::File && !entry.name.empty() && entry.name.front() != '.' &&
            isMediaPath(entry.name))
            names.push_back(entry.name);
    std::sort(names.begin(), names.end(), naturalLess);
    const std::string base = cleanPath(folder);
    std::vector<std::string> entries;
    entries.reserve(names.size());
    for (std::string_view name : names)
        entries.push_back(base == "/" ? "/" + std::string(name) : base + "/" + std::string(name));
    return entries;
}

PlaylistEntries parsePlaylist(std::string_view text, std::string_view folder, bool pls) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    std::vector<std::string> lines;
    std::multimap<long long, std::string> plsLines; // .pls entries ordered by their number
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string raw(text.substr(start, end - start));
        start = end + 1;
        raw.erase(std::remove(raw.begin(), raw.end(), '\r'), raw.end());
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        if (pls) {
            long long number = 0;
            std::string_view value;
            if (plsFileLine(line, number, value)) plsLines.emplace(number, std::string(value));
            continue;
        }
        lines.emplace_back(line);
    }
    for (auto& [number, line] : plsLines)
        lines.push_back(std::move(line));

    PlaylistEntries playlist;
    for (std::string& line : lines) {
        const std::string scheme = schemeOf(line);
        if (scheme == "file") {
            std::string path = localPathOfFileUrl(line);
            if (!path.empty()) {
                playlist.entries.push_back(std::move(path));
                continue;
            }
        } else if (scheme.empty()) {
            playlist.entries.push_back(
                cleanPath(line.front() == '/' ? line : std::string(folder) + "/" + line));
            continue;
        } else if (isNetworkScheme(scheme)) {
            playlist.entries.push_back(std::move(line));
            continue;
        }
        playlist.refused.push_back(std::move(line));
    }
    return playlist;
}

bool FilePlaylistReader::isPlaylist(const std::string& path) const {
    Files::Kind kind = Files::Kind::Missing;
    if (m_files.lookup(path, kind) && kind == Files::Kind::Directory) return true;
    return isPlaylistPath(path);
}

bool FilePlaylistReader::read(const std::string& path, PlaylistEntries& playlist) {
    Files::Kind kind = Files::Kind::Missing;
    if (m_files.lookup(path, kind) && kind == Files::Kind::Directory) {
        std::vector<Files::DirectoryEntry> listing;
        if (!m_files.listDirectory(path, listing)) return false;
        playlist = PlaylistEntries{folderEntries(path, listing), {}};
        return true;
    }
    const int fd = m_files.open(path, Files::OpenMode::Read);
    if (fd < 0) return false;
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const std::int64_t count = m_files.read(fd, buffer, sizeof buffer);
        if (count < 0) {
            m_files.close(fd);
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (count < static_cast<std::int64_t>(sizeof buffer)) break;
    }
    m_files.close(fd);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    std::string_view name(path);
    name.remove_prefix(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    const bool pls =
        dot != std::string_view::npos && equalsIgnoringCase(name.substr(dot + 1), "pls");
    playlist = parsePlaylist(text, folder, pls);
    return true;
}

} // namespace tundrex
