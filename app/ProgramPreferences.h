#pragma once

#include "store/Preferences.h"

#include <QObject>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace tundrex {

class Files;

// The program's preferences file: read once at the start, written whole a moment after a
// change (a volume drag writes once, when it settles) and at the end when a change is still
// waiting. Without a file (no path, or one that could not be read) the preferences last for
// the run.
class ProgramPreferences : public QObject {
    Q_OBJECT

public:
    static constexpr int kWriteDelayMs = 1000;
    // The volume the engine starts at when none is kept.
    static constexpr double kEngineVolume = 100;

    // `files` must outlive every read begun.
    ProgramPreferences(Files& files, std::optional<std::string> path, QObject* parent = nullptr);
    ~ProgramPreferences() override;

    // Reads the file on a worker thread of its own, which a hung share may hold up: nothing
    // waits for it, and take() hands over what it read once it has.
    void beginRead();
    // Reads the file now, unless a read was begun.
    void read();
    // True once, when the read is over: the preferences are then the file's (with the changes
    // made meanwhile), and the caller applies them.
    bool take();
    bool isRead() const { return m_taken; }

    const Preferences& preferences() const { return m_preferences; }
    void setVolume(double volume);
    void setTimeDisplay(TimeDisplay display);
    // Writes now a change that waits for its delayed write.
    void flush();

private:
    struct Reading;
    void changed();
    void write();

    Files& m_files;
    std::optional<std::string> m_path;
    std::shared_ptr<Reading> m_reading; // a read under way, or over and not taken
    bool m_taken = false;
    bool m_writable = false; // the file was read, or is missing: a write loses nothing
    Preferences m_preferences;
    // What was set before the read was taken wins over what the file held.
    std::optional<double> m_volumeSet;
    std::optional<TimeDisplay> m_displaySet;
    bool m_waiting = false; // a change waits for its write
    QTimer* m_writeTimer = nullptr;
};

} // namespace tundrex
