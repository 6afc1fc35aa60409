/*
 * Keeps a short list of sources in memory, newest first, and mirrors it to a text file. Both add
 * and replace read the file again before they change the list, so what is on disk takes over from
 * memory whenever it can be read, and then write the whole list back. A read that fails gives no
 * list rather than an empty one, and memory stays the base. Until setFile gives a path, reading
 * and writing are both skipped.
 */
#include "store/RecentClips.h"

#include "core/Files.h"
#include "store/ReplaceFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tundrex {

namespace {

// Ten paths fit well within this; a bigger file is no list of ours and is read no further.
constexpr std::size_t kReadLimit = 64 * 1024;

// Checked for new sources and for lines read back: a source with a line break would return as two
// entries.
bool fitsOnALine(const std::string& source) {
    return !source.empty() && source.find_first_of("\r\n") == std::string::npos;
}

// The list with the source first, each source once, at most `limit` long.
void putFirst(std::vector<std::string>& clips, const std::string& source, std::size_t limit) {
    // Erasing first means that moving up a listed source never pushes another out: with ten clips,
    // adding the seventh again still leaves ten.
    clips.erase(std::remove(clips.begin(), clips.end(), source), clips.end());
    clips.insert(clips.begin(), source);
    if (clips.size() > limit) clips.resize(limit);
}

} // namespace

void RecentClips::setFile(std::optional<std::string> path) {
    m_path = std::move(path);
    // Cleared before the read, so that a failed one doesn't leave the previous file's clips under
    // the new path.
    m_clips.clear();
    if (auto listed = readFile(m_path)) m_clips = std::move(*listed);
}

std::vector<std::string> RecentClips::readList(const std::string& path) const {
    return readFile(path).value_or(std::vector<std::string>());
}

void RecentClips::setFile(std::string path, std::vector<std::string> listed) {
    m_path = std::move(path);
    m_clips = std::move(listed);
}

bool RecentClips::add(const std::string& source) {
    if (!fitsOnALine(source)) return true;
    if (auto listed = readFile(m_path)) m_clips = std::move(*listed);
    putFirst(m_clips, source, kLimit);
    return writeFile();
}

bool RecentClips::replace(const std::function<bool(const std::string&)>& names,
                          const std::string& source) {
    if (!fitsOnALine(source)) return true;
    if (auto listed = readFile(m_path)) m_clips = std::move(*listed);
    const auto first = std::find_if(m_clips.begin(), m_clips.end(), names);
    if (first == m_clips.end()) return true;
    std::vector<std::string> clips;
    // With A, B, X, D listed, names matching B and D, and X as the source, the result is A, X. The
    // position is tested first, so the source goes in even when the first match already equals it.
    for (auto it = m_clips.begin(); it != m_clips.end(); ++it) {
        if (it == first)
            clips.push_back(source);
        else if (*it != source && !names(*it))
            clips.push_back(*it);
    }
    m_clips = std::move(clips);
    return writeFile();
}

std::optional<std::vector<std::string>>
RecentClips::readFile(const std::optional<std::string>& path) const {
    if (!path) return std::nullopt;
    Files::Kind kind = Files::Kind::Missing;
    if (!m_files.lookup(*path, kind) || kind != Files::Kind::File) return std::nullopt;
    const int fd = m_files.open(*path, Files::OpenMode::Read);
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
        // The carriage return must go before fitsOnALine, which would refuse the line. Of equal
        // lines the first, and so the newest, stays.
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
    const ReplaceResult result = replaceFile(
        m_files, *m_path, [&](int fd) { return m_files.write(fd, text.data(), text.size()); });
    if (!isInPlace(result)) {
        std::fprintf(stderr, "Tundrex: the list of recent clips could not be written to %s\n",
                     m_path->c_str());
        return false;
    }
    if (result == ReplaceResult::FolderNotFlushed)
        std::fprintf(stderr, "Tundrex: %s is written, but its folder could not be flushed\n",
                     m_path->c_str());
    return true;
}

} // namespace tundrex
