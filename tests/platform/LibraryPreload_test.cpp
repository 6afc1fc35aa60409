// The engine's libraries loaded ahead, one at a time: what an ELF object names as its
// dependencies, and a preload that loads them, the dependencies of each first, but not the
// library itself. A process of its own: nothing else here loads libmpv.
#include "platform/LibraryPreload.h"
#include "tests/support/Commands.h"
#include "tests/support/TempFolder.h"

#include <QRegularExpression>
#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <link.h>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// This program defines pread, as a file system shim preloaded before the C library does (the
// share benchmark's): the preload finds the system's libraries all the same, not in this
// program's folder.
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, count, offset));
}

namespace tundrex::testing {
namespace {

const std::string kGatedEngine = TUNDREX_GATED_ENGINE; // it names libmpv.so.2

bool isLoaded(const std::string& name) {
    void* loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (loaded) dlclose(loaded);
    return loaded != nullptr;
}

// The loaded objects' paths, in the order the loader loaded them.
std::vector<std::string> loadOrder() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

// What objdump reads as the object's NEEDED entries, in their order.
std::vector<std::string> neededByObjdump(const std::string& path) {
    const CommandRun dump = runCommand("objdump", {"-p", QString::fromStdString(path)});
    std::vector<std::string> names;
    static const QRegularExpression needed(R"(^\s*NEEDED\s+(\S+)\s*$)",
                                           QRegularExpression::MultilineOption);
    for (auto match = needed.globalMatch(QString::fromUtf8(dump.output)); match.hasNext();)
        names.push_back(match.next().captured(1).toStdString());
    return names;
}

TEST(NeededLibraries, AreReadFromTheObjectsOwnList) {
    TempFolder folder;
    const std::string text = folder.path() + "/not-elf.so";
    std::ofstream(text) << "not an ELF object\n";
    const std::string truncated = folder.path() + "/truncated.so";
    {
        std::ifstream in(kGatedEngine, std::ios::binary);
        std::string head(100, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(truncated, std::ios::binary) << head;
    }
    struct Case {
        std::string path;
        std::vector<std::string> needed;
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    ASSERT_FALSE(neededByObjdump(self).empty());
    const std::vector<std::string> gated = neededByObjdump(kGatedEngine);
    ASSERT_NE(std::find(gated.begin(), gated.end(), "libmpv.so.2"), gated.end());
    const Case cases[] = {
        {kGatedEngine, gated},
        {self, neededByObjdump(self)},
        {text, {}},
        {truncated, {}}, // its header names segments that are not there
        {folder.path() + "/missing.so", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(neededLibraries(c.path), c.needed) << c.path;
}

TEST(LibraryPreload, LoadsTheDependenciesEachAfterItsOwnButNotTheLibrary) {
    ASSERT_FALSE(isLoaded("libmpv.so.2")) << "loaded before the test";
    const std::vector<std::string> before = loadOrder();
    {
        const LibraryPreload preload(kGatedEngine);
        // Waited for from two other threads at once (the engine's thread waits so), then again.
        std::thread first([&] { preload.wait(); });
        std::thread second([&] { preload.wait(); });
        first.join();
        second.join();
        preload.wait();
    }
    EXPECT_FALSE(isLoaded(kGatedEngine));
    ASSERT_TRUE(isLoaded("libmpv.so.2"));

    void* engine = dlopen("libmpv.so.2", RTLD_LAZY | RTLD_NOLOAD);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(engine, RTLD_DI_LINKMAP, &map), 0);
    const std::string enginePath = map->l_name;
    dlclose(engine);
    // One load of libmpv would have put it before the libraries it pulled in; in steps, each of
    // its dependencies that was not there yet came before it.
    const std::vector<std::string> after = loadOrder();
    const auto position = [&](const std::string& path) {
        return std::find(after.begin(), after.end(), path) - after.begin();
    };
    const std::set<std::string> there(before.begin(), before.end());
    int loadedHere = 0;
    for (const std::string& needed : neededLibraries(enginePath)) {
        void* library = dlopen(needed.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << needed << " was not loaded";
        ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
        const std::string path = map->l_name;
        dlclose(library);
        if (there.count(path)) continue;
        ++loadedHere;
        EXPECT_LT(position(path), position(enginePath)) << path;
    }
    EXPECT_GT(loadedHere, 10);
}

TEST(LibraryPreload, OfAMissingLibraryLoadsNothingAndOneStoppedAtOnceEnds) {
    const std::size_t before = loadOrder().size();
    LibraryPreload("libtundrex-test-no-such-library.so.1").wait();
    EXPECT_EQ(loadOrder().size(), before);
    LibraryPreload stopped("libmpv.so.2"); // its destructor stops it after the step under way
}

} // namespace
} // namespace tundrex::testing
