#pragma once

#include "playback/States.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tundrex {

class Files;
class Messages;
class PositionStore;

// Removes from the store file every record whose clip no longer exists: the records still
// valid go to "Tundrex.tmp" in the store folder, which then replaces the store file.
class Cleaning {
public:
    // shellState is the restore logic's m_ssShlState; forcedSave records the current clip in
    // the position array and leaves the shell waiting (SavePosition in its forced form).
    Cleaning(PositionStore& store, Files& files, Messages& messages, const ShellState& shellState,
             std::function<void()> forcedSave);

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
    const ShellState& m_shellState;
    std::function<void()> m_forcedSave;
};

} // namespace tundrex
