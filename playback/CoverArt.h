#pragma once

#include "core/Fingerprint.h"
#include "core/PictureReader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {

class Files;

// The cover picture of a media file, as a file of its own that the desktop's player widgets can
// show. An embedded picture is written once to the cache folder, under a name made of the media
// file's fingerprint (so that the same media finds it again wherever it lies, and another media
// never does); without one, a cover.jpg or folder.jpg beside the file is the cover. Reads and
// writes files: run it off the GUI thread.
class CoverFinder {
public:
    // A picture beyond this size is no cover worth showing (and no tag holds one honestly).
    static constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;
    // The names of a picture beside the media file, in the order they are looked for; the case
    // of a name is ignored.
    static const std::vector<std::string>& besideNames();

    // `cacheFolder` is the folder of the written covers (absolute; made when first needed, with
    // its parents, private to the user); empty when there is none: embedded pictures are then
    // not used.
    CoverFinder(Files& files, Fingerprinter& fingerprints, PictureReader& pictures,
                std::string cacheFolder);

    // The cover of the local media file at the absolute `path`: the path of a picture file, or
    // nullopt when it has none (or `path` names no local file).
    std::optional<std::string> coverOf(const std::string& path);

    // The picture of a file's embedded ones that is its cover: the first marked as the front
    // cover, else the first; only pictures in a known format and of a size worth showing count.
    // nullptr when none does.
    static const EmbeddedPicture* coverAmong(const std::vector<EmbeddedPicture>& pictures);
    // The name in the cache folder of the cover of the media with this fingerprint.
    static std::string cacheName(const Fingerprint& fingerprint, const std::string& format);

private:
    std::optional<std::string> cachedCover(const Fingerprint& fingerprint);
    std::optional<std::string> writeCover(const Fingerprint& fingerprint,
                                          const EmbeddedPicture& picture);
    std::optional<std::string> coverBeside(const std::string& path);
    bool makeCacheFolder();

    Files& m_files;
    Fingerprinter& m_fingerprints;
    PictureReader& m_pictures;
    std::string m_cacheFolder;
};

} // namespace tundrex
