#pragma once

#include <QString>

namespace tundrex {

class MpvPlayer;

// The engines by console name: views that name the same console ("console1") share one
// playback. Use from the GUI thread only.
class EngineRegistry {
public:
    // The engine of `consoleName`, created on first use (a QCoreApplication must exist).
    static MpvPlayer& engine(const QString& consoleName);
    // True when the engine of `consoleName` has been created and not dropped.
    static bool exists(const QString& consoleName);
    // Destroys every engine; call before the application object goes away.
    static void dropAll();
};

} // namespace tundrex
