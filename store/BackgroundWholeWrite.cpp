#include "store/BackgroundWholeWrite.h"

#include "store/PositionStore.h"
#include "store/StandardErrorMessages.h"

#include <utility>

namespace tundrex {

BackgroundWholeWrite::BackgroundWholeWrite(Files& files, std::string appDataFolder)
    : m_files(files), m_appDataFolder(std::move(appDataFolder)) {}

BackgroundWholeWrite::~BackgroundWholeWrite() {
    wait();
}

void BackgroundWholeWrite::start() {
    if (m_running) return;
    wait(); // the last write's thread, ended
    m_running = true;
    ++m_started;
    m_thread = std::thread([this] { run(); });
}

void BackgroundWholeWrite::wait() {
    if (m_thread.joinable()) m_thread.join();
}

void BackgroundWholeWrite::run() {
    StandardErrorMessages messages;
    PositionStore store(m_files, messages);
    // The asking copy made the folder; a folder gone since is not made again here.
    store.openFolder(m_appDataFolder, PositionStore::MissingFolder::Leave);
    store.load();
    if (store.canSave()) store.save();
    m_running = false;
}

} // namespace tundrex
