#pragma once

#include "playback/PositionTracker.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tundrex {

class Files;
class Messages;
class PositionStore;

// The scan of a cleaning over count store records (270 bytes each): moves the records whose
// clip still exists, unchanged and in their order, to the front and returns how many they are.
// A clip exists when "<trimmed key>.*" names a visible regular file: the file named as the
// key itself, or the key followed by "." and anything. Each folder is listed once, and names
// are compared exactly (no wildcard: file names may hold [ ] * ? and \). A folder that cannot
// be listed holds no clip.
std::size_t KeepRecordsOfExistingClips(char* records, std::size_t count, Files& files);

// Removes from the store file every record whose clip no longer exists: the records still
// valid go to "Tundrex.tmp" in the store folder, which then replaces the store file.
class Cleaning {
public:
    // shellState is the restore logic's m_ssShlState; forcedSave records the current clip in
    // the position array and leaves the shell waiting (SavePosition in its forced form).
    Cleaning(PositionStore& store, Files& files, Messages& messages,
             std::function<ShellState()> shellState, std::function<void()> forcedSave);

    // bAutomatic: true from the startup schedule (the array is not loaded yet), false from the
    // menu command.
    void CleanInvalidEntries(bool bAutomatic);

    std::string temporaryFilePath() const; // store folder + "/Tundrex.tmp"

private:
    // buffer (capacity bytes, at least one record) carries the bytes on their way.
    bool CopyOverStore(const std::string& temporaryPath, char* buffer, std::size_t capacity);

    PositionStore& m_store;
    Files& m_files;
    Messages& m_messages;
    std::function<ShellState()> m_shellState;
    std::function<void()> m_forcedSave;
};

} // namespace tundrex
