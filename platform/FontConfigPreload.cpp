#include "platform/FontConfigPreload.h"

#include <fontconfig/fontconfig.h>

namespace tundrex {

// FcInit makes the process's configuration once: a second call, Qt's among them, returns it.
FontConfigPreload::FontConfigPreload() : m_thread([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() {
    if (m_thread.joinable()) m_thread.join();
}

} // namespace tundrex
