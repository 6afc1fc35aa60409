#include "store/RecentClips.h"

#include "core/Files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace tundrex {

namespace {

// Ten paths fit well within this; a bigger file is no list of ours and is read no further.
constexpr std::size_t kReadLimit = 64 * 1024;

bool fitsOnALine(const std::string& source) {
    return !source.empty() && source.find_first_of("\r\n") == std::string::npos;
}

// The list with the source first, each source once, at most `limit` long.
void putFirst(std::vector<std::string>& clips, const std::string& source, std::size_t limit) {
    clips.erase(std::remove(clips.begin(), clips.end(), source), clips.end());
    clips.insert(clips.begin(), source);
    if (clips.size() > limit) clips.resize(limit);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void RecentClips::setFile(std::optional<std::string> path) {
    m_path = std::move(path);
    m_clips.clear();
    if (auto listed = readFile()) m_clips = std::move(*listed);
}

bool RecentClips::add(const std::string& source) {
    if (!fitsOnALine(source)) return true;
    if (auto listed = readFile()) m_clips = std::move(*listed);
    putFirst(m_clips, source, kLimit);
    return writeFile();
}

std::optional<std::vector<std::string>> RecentClips::readFile() const {
    if (!m_path) return std::nullopt;
    Files::Kind kind = Files::Kind::Missing;
    if (!m_files.lookup(*m_path, kind) || kind != Files::Kind::File) return std::nullopt;
    const int fd = m_files.open(*m_path, Files::OpenMode::Read);
    if (fd < 0) return std::nullopt;
    std::string text(kReadLimit, '\0');
    const std::int64_t count = m_files.read(fd, text.data(), text.size());
    m_files.close(fd);
    if (count < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(count));

    std::vector<std::string> clips;
    std::size_t start = 0;
    while (start < text.size() && clips.size() < kLimit) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (fitsOnALine(line) && std::find(clips.begin(), clips.end(), line) == clips.end())
            clips.push_back(std::move(line));
    }
    return clips;
}

bool RecentClips::writeFile() const {
    if (!m_path) return true;
    std::string text;
    for (const std::string& clip : m_clips)
        text += clip + '\n';
    // The sibling names this process, so that two copies writing at once never share it.
    const std::string temporary = *m_path + "." + std::to_string(::getpid()) + ".tmp";
    m_files.remove(temporary); // left by a crash of an earlier process with this number
    const int fd = m_files.open(temporary, Files::OpenMode::CreateNew);
    bool written = fd >= 0 && m_files.write(fd, text.data(), text.size()) && m_files.syncFile(fd);
    if (fd >= 0) written = m_files.close(fd) && written;
    written = written && m_files.rename(temporary, *m_path);
    if (!written) {
        if (fd >= 0) m_files.remove(temporary);
        std::fprintf(stderr, "Tundrex: the list of recent clips could not be written to %s\n",
                     m_path->c_str());
        return false;
    }
    if (!m_files.syncDirectory(folderOf(*m_path)))
        std::fprintf(stderr, "Tundrex: %s is written, but its folder could not be flushed\n",
                     m_path->c_str());
    return true;
}

} // namespace tundrex
