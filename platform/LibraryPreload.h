#pragma once

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tundrex {

// The libraries that the ELF shared object at `path` names as its own dependencies (DT_NEEDED),
// in its order; none when the file cannot be read or is not a 64-bit ELF object.
std::vector<std::string> neededLibraries(const std::string& path);

// Loads, on a thread of its own, the libraries that `library` depends on (not the library
// itself), one library per call to the loader, the dependencies of each before it. The loader
// loads one library at a time and makes every other load, and every new thread, wait until it is
// done: the two hundred libraries of the engine loaded in one call would hold up the window's
// plugins and threads for all that time, in steps they wait for one library at most.
// `library` is a name the loader searches for, or a path; the dependencies of a name are read
// from the files in the system's library folder (that of the C library), and one not found
// there is loaded with the library that needs it. Nothing fails: whatever is not loaded here is
// loaded by the library's own load later. The destructor stops after the step under way.
class LibraryPreload {
public:
    explicit LibraryPreload(std::string library);
    ~LibraryPreload();
    LibraryPreload(const LibraryPreload&) = delete;
    LibraryPreload& operator=(const LibraryPreload&) = delete;

    // Waits until every step is made (or the destructor stopped them), from any thread and as
    // often as asked: the engine's thread waits here before it loads the library itself.
    void wait() const { m_done.wait(); }

private:
    std::atomic<bool> m_stop{false};
    std::promise<void> m_finished;
    std::shared_future<void> m_done = m_finished.get_future().share();
    std::thread m_thread; // last: it starts once the rest is made
};

} // namespace tundrex
