/*
 * Gives the fuzz targets a scratch folder and whole-file reads and writes, and aborts the process
 * when a check or a write fails. The folder is made once and lasts across runs, so a target can
 * overwrite the same path each time.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tundrex::fuzzing {

void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\nBROKEN INVARIANT: %s\n  at %s:%d\n", what, file, line);
    std::abort();
}

namespace {

std::string MakeScratchFolder() {
    std::string base;
    const char* tmp = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls through to the fixed folders.
    if (tmp && tmp[0] == '/')
        base = tmp;
    else if (std::filesystem::is_directory("/dev/shm"))
        base = "/dev/shm"; // no disk under the many small writes of a long run
    else
        base = "/tmp";
    // mkdtemp overwrites the six X's in place, so this string becomes the real path.
    std::string pattern = base + "/tundrex-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp of the scratch folder", __FILE__, __LINE__);
    return pattern;
}

struct Scratch {
    std::string path = MakeScratchFolder();
    // Runs at normal exit only: abort() in Fail skips it, and the folder stays.
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::string& ScratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("open of a scratch file", __FILE__, __LINE__);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each turn resumes at done; size 0 leaves an empty
    // file.
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) Fail("write of a scratch file", __FILE__, __LINE__);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadWholeFile(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as empty, so a missing journal compares equal before and
    // after an import.
    if (fd < 0) return out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

} // namespace tundrex::fuzzing
