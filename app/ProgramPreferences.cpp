/*
 * Holds the preferences in memory and carries them between the file and the setters. beginRead()
 * or read() fills a shared Reading, take() moves it into m_preferences once it is over, and from
 * then on a changed value starts a single-shot timer that ends in write(). Values set before
 * take() are held aside and laid over what the file gave.
 */
#include "app/ProgramPreferences.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tundrex {

// Held by the worker and by this object, each through its own shared_ptr, so whichever lets go
// last frees it. The mutex guards the other fields while a worker may still fill them.
struct ProgramPreferences::Reading {
    std::mutex mutex;
    bool over = false;
    PreferencesRead outcome = PreferencesRead::Unreadable;
    Preferences preferences;
};

ProgramPreferences::ProgramPreferences(Files& files, std::optional<std::string> path,
                                       QObject* parent)
    : QObject(parent), m_files(files), m_path(std::move(path)) {
    m_writeTimer = new QTimer(this);
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteDelayMs);
    connect(m_writeTimer, &QTimer::timeout, this, &ProgramPreferences::write);
}

// Writes nothing: a change still waiting goes with the timer, so flush() has to run before.
ProgramPreferences::~ProgramPreferences() = default;

void ProgramPreferences::beginRead() {
    if (m_reading || m_taken) return;
    m_reading = std::make_shared<Reading>();
    if (!m_path) {
        m_reading->over = true;
        return;
    }
    // Detached: the worker holds its reading, which outlives this object if it must.
    std::thread([reading = m_reading, &files = m_files, path = *m_path] {
        // Read into a local, with the lock taken only for the hand-over, so that take() never
        // waits on the mutex for a slow disk.
        Preferences preferences;
        const PreferencesRead outcome = readPreferencesFile(files, path, preferences);
        const std::lock_guard lock(reading->mutex);
        reading->outcome = outcome;
        reading->preferences = std::move(preferences);
        reading->over = true;
    }).detach();
}

void ProgramPreferences::read() {
    if (m_reading || m_taken) return;
    m_reading = std::make_shared<Reading>();
    m_reading->over = true;
    if (m_path) m_reading->outcome = readPreferencesFile(m_files, *m_path, m_reading->preferences);
}

bool ProgramPreferences::take() {
    if (m_taken || !m_reading) return false;
    {
        const std::lock_guard lock(m_reading->mutex);
        if (!m_reading->over) return false;
        m_preferences = std::move(m_reading->preferences);
        // A file that could not be read may hold settings this run never saw, so it is not written
        // over. Set before changed() is called below, which does nothing without it.
        m_writable = m_path && m_reading->outcome != PreferencesRead::Unreadable;
        if (m_path && !m_writable)
            std::fprintf(stderr, "tundrex: %s cannot be read: the preferences last for this run\n",
                         m_path->c_str());
    }
    m_reading.reset();
    m_taken = true;
    bool changedSince = false;
    if (m_volumeSet && m_volumeSet != m_preferences.volume) {
        m_preferences.volume = m_volumeSet;
        changedSince = true;
    }
    if (m_displaySet && *m_displaySet != m_preferences.timeDisplay) {
        m_preferences.timeDisplay = *m_displaySet;
        changedSince = true;
    }
    if (changedSince) changed();
    return true;
}

void ProgramPreferences::setVolume(double volume) {
    // A NaN would pass through round() and clamp(). Finite values are rounded and bounded: 49.6 is
    // kept as 50, 130 as 100.
    if (!std::isfinite(volume)) return;
    // Kept as the panel shows it, a whole number: the engine's own reading of a value may differ
    // in its last digits.
    volume = std::clamp(std::round(volume), 0.0, 100.0);
    if (!m_taken) {
        m_volumeSet = volume;
        return;
    }
    // The engine's own volume is no preference the user set: a first run writes nothing.
    if (m_preferences.volume.value_or(kEngineVolume) == volume) return;
    m_preferences.volume = volume;
    changed();
}

void ProgramPreferences::setTimeDisplay(TimeDisplay display) {
    if (!m_taken) {
        m_displaySet = display;
        // preferences() shows it at once; m_displaySet puts it back after take() has replaced the
        // whole struct.
        m_preferences.timeDisplay = display;
        return;
    }
    if (m_preferences.timeDisplay == display) return;
    m_preferences.timeDisplay = display;
    changed();
}

void ProgramPreferences::changed() {
    if (!m_writable) return;
    m_waiting = true;
    // Starting a running timer begins its delay again: changes at 0, 400 and 900 ms give one
    // write, at 1900 ms.
    m_writeTimer->start();
}

void ProgramPreferences::flush() {
    if (m_waiting) write();
}

void ProgramPreferences::write() {
    m_writeTimer->stop();
    m_waiting = false;
    if (!m_writable || !m_path) return;
    if (!writePreferencesFile(m_files, *m_path, m_preferences))
        std::fprintf(stderr, "tundrex: the preferences could not be written to %s\n",
                     m_path->c_str());
}

} // namespace tundrex
