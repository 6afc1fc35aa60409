/*
 * Finds the picture file that stands for a local media file, trying its embedded pictures first
 * and the pictures lying beside it second. The embedded route turns the media file's fingerprint
 * into a name in the cache folder, returns a file already there, and otherwise picks a picture,
 * writes it under that name and returns its path. Without a fingerprint, a usable picture or a
 * successful write, the search beside the file takes over. The list of known formats ties the
 * steps together: it limits which pictures are picked and which names are looked up later.
 */
#include "playback/CoverArt.h"

#include "core/Files.h"
#include "store/ReplaceFile.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tundrex {

namespace {

// The image formats a cover is written in, by their file extensions.
const std::vector<std::string>& knownFormats() {
    static const std::vector<std::string> formats{"jpg", "png", "gif", "bmp", "webp"};
    return formats;
}

bool isKnownFormat(const std::string& format) {
    const std::vector<std::string>& formats = knownFormats();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // Folds only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, must
    // match exactly.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

} // namespace

const std::vector<std::string>& CoverFinder::besideNames() {
    static const std::vector<std::string> names{"cover.jpg",  "cover.jpeg",  "cover.png",
                                                "folder.jpg", "folder.jpeg", "folder.png",
                                                "front.jpg",  "front.png"};
    return names;
}

CoverFinder::CoverFinder(Files& files, Fingerprinter& fingerprints, PictureReader& pictures,
                         std::string cacheFolder)
    : m_files(files), m_fingerprints(fingerprints), m_pictures(pictures),
      m_cacheFolder(std::move(cacheFolder)) {}

// The pointer returned leads into the caller's vector and holds only as long as that vector does.
const EmbeddedPicture* CoverFinder::coverAmong(const std::vector<EmbeddedPicture>& pictures) {
    const auto usable = [](const EmbeddedPicture& picture) {
        return isKnownFormat(picture.format) && !picture.bytes.empty() &&
               picture.bytes.size() <= kMaxPictureBytes;
    };
    const EmbeddedPicture* first = nullptr;
    for (const EmbeddedPicture& picture : pictures) {
        if (!usable(picture)) continue;
        // A front cover ends the search, but only a usable one: of a png back, a tiff front and a
        // jpg front, the jpg is returned, as tiff is not a known format.
        if (picture.frontCover) return &picture;
        if (!first) first = &picture;
    }
    return first;
}

std::string CoverFinder::cacheName(const Fingerprint& fingerprint, const std::string& format) {
    char name[64];
    // Two 16-digit hex numbers, a dash and a dot take 34 characters, which the buffer holds. Size
    // 4096 and hash 0xab with jpg give 0000000000001000-00000000000000ab.jpg.
    std::snprintf(name, sizeof name, "%016llx-%016llx.",
                  static_cast<unsigned long long>(fingerprint.size),
                  static_cast<unsigned long long>(fingerprint.hash));
    return name + format;
}

std::optional<std::string> CoverFinder::coverOf(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (!m_cacheFolder.empty()) {
        if (const std::optional<Fingerprint> fingerprint = m_fingerprints.fingerprintOf(path)) {
            // Written once: a media file seen before is not read for its pictures again.
            if (std::optional<std::string> cached = cachedCover(*fingerprint)) return cached;
            const std::vector<EmbeddedPicture> pictures = m_pictures.picturesOf(path);
            if (const EmbeddedPicture* picture = coverAmong(pictures))
                if (std::optional<std::string> written = writeCover(*fingerprint, *picture))
                    return written;
        }
    }
    return coverBeside(path);
}

std::optional<std::string> CoverFinder::cachedCover(const Fingerprint& fingerprint) {
    // The picture's format is not known before the media file is read, so each possible extension
    // is tried.
    for (const std::string& format : knownFormats()) {
        const std::string path = m_cacheFolder + "/" + cacheName(fingerprint, format);
        Files::Kind kind = Files::Kind::Missing;
        if (m_files.lookup(path, kind) && kind == Files::Kind::File) return path;
    }
    return std::nullopt;
}

// Whole or not at all: a temporary sibling renamed into place, so that a reader (the desktop's
// widget, another copy) never sees half a picture.
std::optional<std::string> CoverFinder::writeCover(const Fingerprint& fingerprint,
                                                   const EmbeddedPicture& picture) {
    if (!makeCacheFolder()) return std::nullopt;
    // coverAmong() let only known formats through, so cachedCover() finds this name again.
    const std::string path = m_cacheFolder + "/" + cacheName(fingerprint, picture.format);
    const ReplaceResult result = replaceFile(m_files, path, [&](int fd) {
        return m_files.write(fd, picture.bytes.data(), picture.bytes.size());
    });
    if (!isInPlace(result)) return std::nullopt;
    return path;
}

bool CoverFinder::makeCacheFolder() {
    // Makes the folder level by level from the top: /a/b/c is checked as /a, /a/b and /a/b/c. The
    // search starts at 1 to pass over the root's slash; at the last level find gives npos, and
    // substr then takes the whole path.
    for (std::size_t slash = m_cacheFolder.find('/', 1);;
         slash = m_cacheFolder.find('/', slash + 1)) {
        const std::string level = m_cacheFolder.substr(0, slash);
        Files::Kind kind = Files::Kind::Missing;
        if (!m_files.lookup(level, kind)) return false;
        if (kind == Files::Kind::Missing && !m_files.makeDirectory(level)) return false;
        if (kind != Files::Kind::Missing && kind != Files::Kind::Directory) return false;
        if (slash == std::string::npos) return true;
    }
}

std::optional<std::string> CoverFinder::coverBeside(const std::string& path) {
    const std::string folder = folderOf(path);
    std::vector<Files::DirectoryEntry> listing;
    if (!m_files.listDirectory(folder, listing)) return std::nullopt;
    // The wanted names form the outer loop, so their order decides and not the listing's:
    // COVER.PNG wins over Folder.jpg. The name returned is the one on disk, in its own case.
    for (const std::string& wanted : besideNames())
        for (const Files::DirectoryEntry& entry : listing)
            if (entry.kind == Files::Kind::File && equalsIgnoringCase(entry.name, wanted))
                return (folder == "/" ? std::string() : folder) + "/" + entry.name;
    return std::nullopt;
}

} // namespace tundrex
