#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tundrex {

class Files;

// Writes the store whole on a thread of its own, as another running copy would: it loads the
// store and its journal and writes them whole, which folds the journal into the store file, the
// index and the details file, and empties it. The copy that asked goes on recording into the
// journal meanwhile; the store's lock keeps the two writers apart, and the merge of every whole
// write keeps what each recorded. Failures go to standard error (no one waits on this write).
class BackgroundWholeWrite {
public:
    BackgroundWholeWrite(Files& files, std::string appDataFolder);
    ~BackgroundWholeWrite(); // waits for a write under way
    BackgroundWholeWrite(const BackgroundWholeWrite&) = delete;
    BackgroundWholeWrite& operator=(const BackgroundWholeWrite&) = delete;

    // Begins a whole write; does nothing while one is under way (it takes what was asked for).
    void start();
    // Waits for the write under way, if any.
    void wait();
    // Whole writes begun so far.
    int started() const { return m_started; }

private:
    void run();

    Files& m_files;
    const std::string m_appDataFolder;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    int m_started = 0;
};

} // namespace tundrex
