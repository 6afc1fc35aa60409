#include "platform/LibraryPreload.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <set>
#include <unistd.h>

namespace tundrex {

namespace {

bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

std::vector<std::string> neededIn(int fd) {
    Elf64_Ehdr header;
    if (!readAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return {};
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
        return {};
    std::vector<Elf64_Dyn> dynamic;
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_DYNAMIC) {
            dynamic.resize(segment.p_filesz / sizeof(Elf64_Dyn));
            if (!readAt(fd, dynamic.data(), dynamic.size() * sizeof(Elf64_Dyn), segment.p_offset))
                return {};
        }
    Elf64_Addr stringsAddress = 0;
    Elf64_Xword stringsSize = 0;
    for (const Elf64_Dyn& entry : dynamic) {
        if (entry.d_tag == DT_STRTAB) stringsAddress = entry.d_un.d_ptr;
        if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
    }
    // The string table is named by its address once loaded: its place in the file is found
    // through the segment that holds it.
    std::string strings;
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_LOAD && stringsAddress >= segment.p_vaddr &&
            stringsAddress + stringsSize <= segment.p_vaddr + segment.p_filesz) {
            strings.resize(stringsSize);
            if (!readAt(fd, strings.data(), stringsSize,
                        stringsAddress - segment.p_vaddr + segment.p_offset))
                return {};
            break;
        }
    if (strings.empty()) return {};
    std::vector<std::string> names;
    for (const Elf64_Dyn& entry : dynamic)
        if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.size())
            names.emplace_back(strings.c_str() + entry.d_un.d_val);
    return names;
}

// The folder of the C library: where the system keeps its libraries. Found through the loaded
// C library itself, not one of its functions: a library preloaded before it (a file system shim)
// may define that function in its own folder.
std::string systemLibraryFolder() {
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!libc) return {};
    link_map* map = nullptr;
    const bool found = dlinfo(libc, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name;
    const std::string path = found ? map->l_name : "";
    dlclose(libc);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class Steps {
public:
    Steps(const std::atomic<bool>& stop, std::string folder)
        : m_stop(stop), m_folder(std::move(folder)) {}

    void loadDependencies(const std::string& library) {
        m_seen.insert(library);
        for (const std::string& needed : neededLibraries(fileOf(library)))
            load(needed);
    }

private:
    void load(const std::string& name) {
        if (m_stop || !m_seen.insert(name).second) return;
        // Loaded already (the C library, Qt's): nothing to do, and its own are there too.
        if (void* loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(loaded);
            return;
        }
        for (const std::string& needed : neededLibraries(fileOf(name)))
            load(needed);
        if (m_stop) return;
        // Lazily bound and local, as the library's own load would have it; never unloaded.
        dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    }

    std::string fileOf(const std::string& name) const {
        if (name.find('/') != std::string::npos || m_folder.empty()) return name;
        return m_folder + '/' + name;
    }

    const std::atomic<bool>& m_stop;
    const std::string m_folder;
    std::set<std::string> m_seen;
};

} // namespace

std::vector<std::string> neededLibraries(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<std::string> names = neededIn(fd);
    ::close(fd);
    return names;
}

LibraryPreload::LibraryPreload(std::string library)
    : m_thread([this, library = std::move(library)] {
          Steps(m_stop, systemLibraryFolder()).loadDependencies(library);
          m_finished.set_value();
      }) {}

LibraryPreload::~LibraryPreload() {
    m_stop = true;
    m_thread.join();
}

} // namespace tundrex
