/*
 * Turns what was opened into a ClipIdentity by text work on the path or URL, with one look at the
 * disk to tell a folder from a file. identifyClip drives the rest: it makes the source absolute,
 * lets schemeOf decide between URL and path, derives the local path and forms the key last, from
 * the result. The helpers share no state and report text that doesn't fit with an empty result,
 * which their callers test for.
 */
#include "playback/ClipIdentity.h"

#include "clipkey/ClipKey.h"

#include <cctype>
#include <vector>

namespace tundrex {

namespace {

std::string lowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Returns -1 for anything but a hex digit, which is how percentDecoded tells an escape from a
// stray '%'.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; a '%' that starts no escape stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%4" at the end is copied as it is.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a '/'. Decoded text isn't scanned again: "%2541"
            // becomes "%41", not "A".
            result += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

bool isFolder(Files& files, const std::string& path) {
    Files::Kind kind = Files::Kind::Missing;
    return files.lookup(path, kind) && kind == Files::Kind::Directory;
}

} // namespace

std::string schemeOf(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
    std::size_t end = 1;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '+' || text[end] == '.' || text[end] == '-'))
        ++end;
    // Without "://" right after the name the text counts as a path, so "a:b.mkv" has no scheme.
    if (text.substr(end, 3) != "://") return {};
    return lowerCase(text.substr(0, end));
}

std::string localPathOfFileUrl(std::string_view url) {
    if (schemeOf(url) != "file") return {};
    std::string_view rest = url.substr(std::string_view("file://").size());
    const std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    // User and port are cut before the comparison: "me@localhost:80" leaves "localhost".
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos)
        host = host.substr(0, colon);
    if (!host.empty() && lowerCase(host) != "localhost") return {};
    if (slash == std::string_view::npos) return {};
    std::string_view path = rest.substr(slash);
    // Cut before decoding, so that an escaped '?' or '#' stays in the name: "/a%3Fb?x" gives
    // "/a?b".
    path = path.substr(0, path.find_first_of("?#"));
    const std::string decoded = percentDecoded(path);
    // A NUL names no file: the path would end there for the system.
    if (decoded.find('\0') != std::string::npos) return {};
    return cleanPath(decoded);
}

std::string sourceAsText(std::string_view source) {
    const bool fitsAsItIs =
        isValidUtf8(source) && source.find_first_of("\r\n") == std::string_view::npos;
    if (fitsAsItIs || source.empty() || source.front() != '/') return std::string(source);
    std::string url = "file://";
    for (const char c : source) {
        const auto byte = static_cast<unsigned char>(c);
        // '%', '?' and '#' aren't in the kept set, so localPathOfFileUrl neither cuts the path
        // short nor decodes a '%' of the name itself.
        if (std::isalnum(byte) || std::string_view("/-._~").find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            url += "0123456789ABCDEF"[byte >> 4];
            url += "0123456789ABCDEF"[byte & 0xF];
        }
    }
    return url;
}

std::string cleanPath(std::string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // Above its start a path keeps its "..", as Qt does, even above the root.
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else
                segments.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) result += '/';
        result += segments[i];
    }
    // A relative path that folds away, such as "a/..", becomes "."; empty would read as nothing
    // open.
    return result.empty() ? "." : result;
}

std::string absoluteSource(std::string_view source, std::string_view workingFolder) {
    // URLs leave before cleanPath, which would drop the empty segment in "://" and join the
    // slashes.
    if (source.empty() || !schemeOf(source).empty()) return std::string(source);
    if (source.front() == '/' || workingFolder.empty()) return cleanPath(source);
    return cleanPath(std::string(workingFolder) + "/" + std::string(source));
}

ClipIdentity identifyClip(std::string_view text, std::string_view workingFolder, Files* files) {
    ClipIdentity clip;
    clip.source = absoluteSource(text, workingFolder);
    if (clip.source.empty()) return clip;
    const bool isUrl = !schemeOf(clip.source).empty();
    clip.localPath = isUrl ? localPathOfFileUrl(clip.source) : clip.source;
    // A stream has an empty localPath here and so costs no look-up.
    clip.isFolder = files && !clip.localPath.empty() && isFolder(*files, clip.localPath);
    if (clip.isFolder) {
        // Its whole path, whether it was given as a path or as a URL.
        clip.key = clipKeyFor(clip.localPath == "/" ? clip.localPath : clip.localPath + "/");
    } else {
        // A file URL keeps the key its own text gives, as it always had.
        clip.key = clipKeyFor(clip.source);
    }
    // Comes after the key is known. The empty localPath also makes ClipPreparer::fingerprints turn
    // the clip down, so its samples aren't read.
    if (clip.key.empty()) clip.localPath.clear(); // no local clip the program knows
    return clip;
}

} // namespace tundrex
