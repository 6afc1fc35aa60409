#pragma once

#include <string>
#include <vector>

namespace tundrex {

// A picture that a media file holds in its tags (an ID3 APIC frame, a FLAC picture, an MP4
// cover, a Matroska image attachment).
struct EmbeddedPicture {
    bool frontCover = false; // marked as the front cover
    std::string format;      // the usual file extension of its image format ("jpg", "png"), in
                             // lower case; empty when the format is not an image one knows
    std::string bytes;       // the image file as it is stored
};

// Reads the pictures embedded in media files.
class PictureReader {
public:
    virtual ~PictureReader() = default;

    // The pictures of the local media file at `path`, in the file's order; none when it has
    // none or cannot be read.
    virtual std::vector<EmbeddedPicture> picturesOf(const std::string& path) = 0;
};

} // namespace tundrex
