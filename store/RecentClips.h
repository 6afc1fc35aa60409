#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {

class Files;

// The clips opened last, newest first, kept in "Tundrex.recent" beside the store file: one
// source (an absolute path or a URL) per line, in UTF-8. Without a file (no data folder) the
// list lasts for the run. Another copy's opens are taken in at each add, so that two running
// copies share one list.
class RecentClips {
public:
    static constexpr std::size_t kLimit = 10;

    explicit RecentClips(Files& files) : m_files(files) {}

    // The list's file, or none to keep the list in memory only; loads it.
    void setFile(std::optional<std::string> path);
    // The list in the file at path, as setFile takes it: for reading it on another thread.
    std::vector<std::string> readList(const std::string& path) const;
    // The list's file, with the list readList gave for it.
    void setFile(std::string path, std::vector<std::string> listed);
    // Puts the source first (a source already listed moves up), keeps kLimit, and writes the
    // file: a new file renamed over the old one, so that a crash leaves one or the other. A
    // source with a line break (no line can hold it) or an empty one is not listed. False when
    // the file could not be written (said on standard error); the list in memory has it.
    bool add(const std::string& source);
    // The first source the predicate names takes `source`'s place (a moved clip's new place);
    // the others it names, and another line of that source, go. Nothing changes when it names
    // none. False as for add.
    bool replace(const std::function<bool(const std::string&)>& names, const std::string& source);
    const std::vector<std::string>& clips() const { return m_clips; }

private:
    // The file's list: none when it is missing or cannot be read.
    std::optional<std::vector<std::string>> readFile(const std::optional<std::string>& path) const;
    bool writeFile() const;

    Files& m_files;
    std::optional<std::string> m_path;
    std::vector<std::string> m_clips;
};

} // namespace tundrex
