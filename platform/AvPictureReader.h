#pragma once

#include "core/PictureReader.h"

namespace tundrex {

// The pictures embedded in media files, read with FFmpeg's libavformat: the engine does not hand
// them out. The library is loaded at run time, at the first read, as the engine's own is: the
// program does not link it (the engine has it loaded by the time an entry plays). Only local
// files are opened. Safe on any thread; reads nothing when the library cannot be loaded.
class AvPictureReader final : public PictureReader {
public:
    std::vector<EmbeddedPicture> picturesOf(const std::string& path) override;

    // False when libavformat could not be loaded (or is not the one built against).
    static bool available();
};

} // namespace tundrex
