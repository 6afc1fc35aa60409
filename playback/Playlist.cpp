/*
 * Turns a playlist file or a folder into a flat list of paths and URLs to play, with their titles
 * and a list of refused lines. Bytes go through playlistText() to plain text, parsePlaylist()
 * reads them as PLS or M3U and resolves each line, and FilePlaylistReader::expand() replaces
 * nested playlists and folders by their own entries, in place. HLS indexes look like M3U but
 * describe a stream, so they are passed on whole. A title belongs to the entry at the same
 * position. Limits on bytes, entries and nesting, along with a check for loops, bound the work.
 */
#include "playback/Playlist.h"

#include "core/Files.h"
#include "playback/ClipIdentity.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>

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

// The N and the value of a .pls "<key>N=value" line ("File1=...", "Title1=..."); false for any
// other line.
bool plsLine(std::string_view line, std::string_view key, long long& number,
             std::string_view& value) {
    if (line.size() <= key.size() || !equalsIgnoringCase(line.substr(0, key.size()), key))
        return false;
    std::size_t i = key.size();
    const std::size_t digits = i;
    long long n = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        // Where one more digit could overflow, which is undefined for a signed number, the digit
        // is dropped and the number starts again at 0. The line is still accepted; only its place
        // in the order is affected.
        n = n > (std::numeric_limits<long long>::max() - 9) / 10 ? 0 : n * 10 + (line[i] - '0');
        ++i;
    }
    if (i == digits) return false;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    if (i == line.size() || line[i] != '=') return false;
    // The outputs are written only for a matching line; "File12 = a.mp3" gives 12 and "a.mp3".
    number = n;
    value = trimmed(line.substr(i + 1));
    return true;
}

// The title of an "#EXTINF:<seconds> [attributes],<title>" line: the text after the first comma
// outside the attributes' double quotes (tvg-name="a, b" holds one); nullopt for another line.
std::optional<std::string> extinfTitle(std::string_view line) {
    constexpr std::string_view tag = "#EXTINF:";
    if (line.size() < tag.size() || !equalsIgnoringCase(line.substr(0, tag.size()), tag))
        return std::nullopt;
    bool quoted = false;
    for (std::size_t i = tag.size(); i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ',' && !quoted) return std::string(trimmed(line.substr(i + 1)));
    }
    // An #EXTINF line without such a comma gives an empty title, not nullopt, so it also replaces
    // a title pending from an earlier line.
    return std::string();
}

// True when the file name's extension is one of `extensions` (lower case), in any case.
bool hasExtensionOf(std::string_view path, const std::vector<std::string>& extensions) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    // Cutting the folder off first keeps a dot in a folder's name, as in /a.mp3/b, from counting
    // as an extension.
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

// Ignores case and takes runs of digits as numbers, so track2 comes before track10. It must stay a
// strict order, as std::sort in folderEntries() requires one.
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
            // With the zeros gone, 2 against 10 is settled by length and 12 against 15 by text.
            // Nothing is converted to an integer, so a long run of digits cannot overflow.
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            i = endA;
            j = endB;
            continue;
        }
        const char x = lower(a[i]), y = lower(b[j]);
        // Compared as unsigned, so the bytes of UTF-8 letters sort after ASCII.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    // Names equal so far, such as a01 and a1 or A and a, are told apart by their bytes, so the
    // sorted result does not depend on the listing's order.
    return a < b;
}

// Takes the visible media files that lie directly in the folder; subfolders and playlists in it
// are left out, so a folder adds no further nesting.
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

namespace {

// Puts 6 bits in each trailing byte and the rest in the first: U+00E9 becomes C3 A9. Surrogates
// are not checked here; utf8OfUtf16() has combined or replaced them before the call.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 after its byte order mark as UTF-8; a lone surrogate becomes U+FFFD, an odd last byte
// is dropped.
std::string utf8OfUtf16(std::string_view bytes, bool bigEndian) {
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t unit = unitAt(i);
        // i + 3 must be in range for a whole second unit to follow; a high surrogate at the very
        // end is treated as a lone one.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // In hex, D83D DE00 gives 10000 + F400 + 200 = 1F600. The extra step of 2 passes
                // over the low half, which the loop would otherwise read as a lone surrogate.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
        appendUtf8(out, unit);
    }
    return out;
}

// The lines of a text without their CRs and surrounding blanks, blank lines included.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The <= lets the text after the last newline through even when it is empty, so a text ending
    // in a newline yields a blank last line. start then passes the size and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string raw(text.substr(start, end - start));
        start = end + 1;
        raw.erase(std::remove(raw.begin(), raw.end(), '\r'), raw.end());
        lines.emplace_back(trimmed(raw));
    }
    return lines;
}

// A line such as "audio/x-scpls" or "Content-Type: audio/x-scpls", which some writers put
// before a PLS header.
bool isMimeTypeLine(std::string_view line) {
    constexpr std::string_view header = "content-type:";
    if (line.size() > header.size() && equalsIgnoringCase(line.substr(0, header.size()), header))
        line = trimmed(line.substr(header.size()));
    const std::size_t slash = line.find('/');
    if (slash == std::string_view::npos || slash + 1 == line.size()) return false;
    const std::string_view type = line.substr(0, slash);
    if (!equalsIgnoringCase(type, "audio") && !equalsIgnoringCase(type, "video") &&
        !equalsIgnoringCase(type, "application") && !equalsIgnoringCase(type, "text"))
        return false;
    // A relative path such as audio/track.mp3 passes too. In an M3U that costs no entry, since
    // isPlsText() merely looks on to the next line and parsePlaylist() still keeps this one.
    const std::string_view subtype = line.substr(slash + 1);
    return std::all_of(subtype.begin(), subtype.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' ||
               c == '_';
    });
}

// True when the "[playlist]" header comes before any line that would be an M3U entry.
bool isPlsText(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.empty() || line.front() == '#' || isMimeTypeLine(line)) continue;
        return equalsIgnoringCase(line, "[playlist]");
    }
    return false;
}

std::string_view withoutQuotes(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// song.m3u gives ".", /song.m3u gives "/" and /m/song.m3u gives "/m".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Without a byte order mark the bytes are passed on unchanged; no encoding is guessed.
std::string playlistText(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return utf8OfUtf16(bytes.substr(2), false);
    if (bytes.substr(0, 2) == "\xFE\xFF") return utf8OfUtf16(bytes.substr(2), true);
    return std::string(bytes);
}

// Expects text already decoded by playlistText(), as a byte order mark would hide a tag on the
// first line. One of these tags is enough: the first two belong to an index of segments, the third
// to an index of variant streams.
bool isHlsIndex(std::string_view text) {
    for (const std::string& line : linesOf(text)) {
        const std::string_view tag = std::string_view(line).substr(0, line.find(':'));
        if (tag == "#EXT-X-TARGETDURATION" || tag == "#EXT-X-MEDIA-SEQUENCE" ||
            tag == "#EXT-X-STREAM-INF")
            return true;
    }
    return false;
}

PlaylistEntries parsePlaylist(std::string_view bytes, std::string_view folder) {
    std::vector<std::string> lines = linesOf(playlistText(bytes));
    std::vector<std::string> titles; // of each line kept, by its place
    if (isPlsText(lines)) {
        // A multimap keeps lines that share a number, in file order, and File2 written before
        // File1 still plays after it. Of several titles for one number the first counts, as
        // emplace leaves an existing key alone.
        std::multimap<long long, std::string> numbered; // ordered by their numbers
        std::map<long long, std::string> titled;
        for (const std::string& line : lines) {
            long long number = 0;
            std::string_view value;
            if (plsLine(line, "file", number, value) && !withoutQuotes(value).empty())
                numbered.emplace(number, std::string(withoutQuotes(value)));
            else if (plsLine(line, "title", number, value))
                titled.emplace(number, std::string(withoutQuotes(value)));
        }
        lines.clear();
        for (auto& [number, line] : numbered) {
            lines.push_back(std::move(line));
            const auto title = titled.find(number);
            titles.push_back(title == titled.end() ? std::string() : title->second);
        }
    } else {
        // An #EXTINF line titles the entry line that follows it.
        std::vector<std::string> kept;
        std::string title;
        for (std::string& line : lines) {
            if (line.empty()) continue;
            if (line.front() == '#') {
                if (std::optional<std::string> extinf = extinfTitle(line))
                    title = std::move(*extinf);
                // Other # lines leave a pending title alone, so they may stand between #EXTINF and
                // its entry.
                continue;
            }
            kept.push_back(std::move(line));
            // The exchange empties the title, so an entry without its own #EXTINF does not inherit
            // the last one.
            titles.push_back(std::exchange(title, std::string()));
        }
        lines = std::move(kept);
    }

    PlaylistEntries playlist;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        // An entry kept below takes its title with it.
        const auto keep = [&](std::string entry) {
            playlist.entries.push_back(std::move(entry));
            playlist.titles.push_back(std::move(titles[i]));
        };
        // A NUL names no file: the path would end there for the system.
        if (line.find('\0') != std::string::npos) {
            playlist.refused.push_back(std::move(line));
            continue;
        }
        // A file URL becomes a path, a line without a scheme is joined to the playlist's folder
        // unless it is absolute, and a URL of an allowed network scheme stays as written. What
        // reaches the end of the loop, such as a file URL that yields no local path, is refused.
        const std::string scheme = schemeOf(line);
        if (scheme == "file") {
            std::string path = localPathOfFileUrl(line);
            if (!path.empty()) {
                keep(std::move(path));
                continue;
            }
        } else if (scheme.empty()) {
            keep(cleanPath(line.front() == '/' ? line : std::string(folder) + "/" + line));
            continue;
        } else if (isNetworkScheme(scheme)) {
            keep(std::move(line));
            continue;
        }
        playlist.refused.push_back(std::move(line));
    }
    return playlist;
}

// One read's state: the playlists that led to the one being expanded (by the file they are,
// so that another name for the same file is caught too) and what has been gathered.
struct FilePlaylistReader::Expansion {
    // Used as a stack: a playlist is pushed while it is being expanded and popped afterwards, so
    // one listed twice side by side is expanded twice, and only a playlist within itself is a
    // loop.
    std::vector<Files::Identity> ancestors;
    PlaylistEntries result;
};

bool FilePlaylistReader::readText(const std::string& path, std::string& text) const {
    const int fd = m_files.open(path, Files::OpenMode::ReadRegularFile);
    if (fd < 0) return false;
    text.clear();
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const std::int64_t count = m_files.read(fd, buffer, sizeof buffer);
        if (count < 0) {
            ok = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        // Past the cap it is no playlist: a huge file, or one that grows as it is read.
        if (text.size() > kMaxPlaylistBytes) {
            ok = false;
            break;
        }
        // A read shorter than the buffer is taken as the end of the file.
        if (count < static_cast<std::int64_t>(sizeof buffer)) break;
    }
    m_files.close(fd);
    return ok;
}

bool FilePlaylistReader::isPlaylist(const std::string& path) const {
    Files::Kind kind = Files::Kind::Missing;
    if (m_files.lookup(path, kind) && kind == Files::Kind::Directory) return true;
    if (!isPlaylistPath(path)) return false;
    std::string text;
    // One that cannot be read is still a playlist by its name: read() then fails.
    return !readText(path, text) || !isHlsIndex(playlistText(text));
}

// Appends to expansion.result in playing order, so a nested playlist's entries land where its line
// stood. Entries must not be empty, as front() is called on them.
void FilePlaylistReader::expand(const PlaylistEntries& listed, int depth, Expansion& expansion) {
    PlaylistEntries& result = expansion.result;
    result.refused.insert(result.refused.end(), listed.refused.begin(), listed.refused.end());
    for (std::size_t i = 0; i < listed.entries.size(); ++i) {
        const std::string& entry = listed.entries[i];
        const std::string title = i < listed.titles.size() ? listed.titles[i] : std::string();
        // The entry plays as it is, with its title.
        const auto keep = [&] {
            result.entries.push_back(entry);
            result.titles.push_back(title);
        };
        // Only the first entry over the limit is listed as refused at this level; the loops of the
        // calling levels stop at the same test on their next entry.
        if (result.entries.size() >= kMaxEntries) {
            result.refused.push_back(entry);
            return;
        }
        Files::Kind kind = Files::Kind::Missing;
        // A stream, or what cannot be looked up, goes to the engine, which reports its error.
        if (entry.front() != '/' || !m_files.lookup(entry, kind)) {
            keep();
            continue;
        }
        if (kind == Files::Kind::Other) {
            result.refused.push_back(entry);
            continue;
        }
        if (kind == Files::Kind::Directory) {
            std::vector<Files::DirectoryEntry> listing;
            if (!m_files.listDirectory(entry, listing)) {
                keep();
                continue;
            }
            // The files get empty titles to keep both lists in step, and the title of the folder's
            // line is not used. Files over the limit are left out without being listed as refused.
            for (std::string& file : folderEntries(entry, listing))
                if (result.entries.size() < kMaxEntries) {
                    result.entries.push_back(std::move(file));
                    result.titles.emplace_back();
                }
            continue;
        }
        Files::Identity identity;
        std::string text;
        // The file is read only once its kind and name say playlist. A missing file fails the
        // first test and is kept like a media file.
        if (kind != Files::Kind::File || !isPlaylistPath(entry) ||
            !m_files.identify(entry, identity) || !readText(entry, text) ||
            isHlsIndex(playlistText(text))) {
            keep();
            continue;
        }
        // With a.m3u listing b.m3u and b.m3u listing a.m3u, both are ancestors when a.m3u turns up
        // again, and it is refused.
        const bool loop =
            std::any_of(expansion.ancestors.begin(), expansion.ancestors.end(),
                        [&](const Files::Identity& other) {
                            return other.device == identity.device && other.inode == identity.inode;
                        });
        // read() starts at depth 1, so the outermost playlist counts towards the nesting limit.
        if (loop || depth >= kMaxPlaylistNesting) {
            result.refused.push_back(entry);
            continue;
        }
        expansion.ancestors.push_back(identity);
        // Relative lines of a nested playlist are resolved against its own folder, not its
        // parent's.
        expand(parsePlaylist(text, folderOf(entry)), depth + 1, expansion);
        expansion.ancestors.pop_back();
    }
}

// The caller's playlist is assigned only on success; when false is returned it keeps what it held.
bool FilePlaylistReader::read(const std::string& path, PlaylistEntries& playlist) {
    Files::Kind kind = Files::Kind::Missing;
    if (m_files.lookup(path, kind) && kind == Files::Kind::Directory) {
        std::vector<Files::DirectoryEntry> listing;
        if (!m_files.listDirectory(path, listing)) return false;
        playlist = PlaylistEntries{folderEntries(path, listing), {}, {}};
        return true;
    }
    std::string text;
    if (!readText(path, text)) return false;
    if (isHlsIndex(playlistText(text))) {
        playlist = PlaylistEntries{{cleanPath(path)}, {}, {}};
        return true;
    }
    Expansion expansion;
    Files::Identity identity;
    // The outermost playlist goes on the stack as well, so that a nested one naming it is caught.
    // Without an identity the read still goes on, bounded by the nesting limit.
    if (m_files.identify(path, identity)) expansion.ancestors.push_back(identity);
    expand(parsePlaylist(text, folderOf(path)), 1, expansion);
    playlist = std::move(expansion.result);
    return true;
}

} // namespace tundrex
