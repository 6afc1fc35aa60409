#pragma once

#include <thread>

namespace tundrex {

// Reads the font configuration (fontconfig's files and font caches) on a thread of its own, so
// that it is there when the window first lays out text: Qt reads it on the GUI thread at that
// moment otherwise, about 10 ms of every start. The configuration is fontconfig's one for the
// process, so Qt's own read finds it made. The destructor waits for the read.
class FontConfigPreload {
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

private:
    std::thread m_thread;
};

} // namespace tundrex
