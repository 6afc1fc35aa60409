#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tundrex {

class Files;

enum class ReplaceResult {
    Replaced,         // the new content is in place and its folder flushed
    FolderNotFlushed, // in place, but until the folder reaches the disk a crash may bring back
                      // the old file
    OpenFailed,       // no temporary sibling could be made; nothing changed
    WriteFailed,      // a write, the flush, the close or the rename failed; the old file stands
};

inline bool isInPlace(ReplaceResult result) {
    return result == ReplaceResult::Replaced || result == ReplaceResult::FolderNotFlushed;
}

// Replaces the file at path whole, so that a crash at any moment leaves the old file or the new
// one: write(fd) fills a temporary sibling of a name no other process or run picks, made new
// (never through a link or over anything already there), which is then flushed, closed and
// renamed over path, with the permissions of the regular file it replaces; the folder is
// flushed last. beforeRename, when given, runs once the
// content is on the disk, with the sibling's path; false from it abandons the replacement as a
// failed write. On any failure the sibling is removed and path is left as it was. A symbolic
// link at path is replaced as the entry it is; a caller that keeps links resolves them first
// (followLinks).
ReplaceResult replaceFile(Files& files, const std::string& path,
                          const std::function<bool(int fd)>& write,
                          const std::function<bool(const std::string& sibling)>& beforeRename = {});

// Removes the temporary siblings of these files of one folder that replacements by processes no
// longer running left behind (a crash or a kill), listing the folder once; those of a running
// process, this one's included, stay, and so does anything else of a like name.
void removeStaleSiblings(Files& files, const std::vector<std::string>& paths);

// The file that path names once symbolic links are followed (at most 40 of them, as the system
// does; a link that cannot be read ends the walk there).
std::string followLinks(Files& files, const std::string& path);

// The folder that holds path: "." for a bare name, "/" for an entry of the root.
std::string folderOf(const std::string& path);

} // namespace tundrex
