// Cleaning a full store (32,766 records whose clips lie in 1,000 folders, 3 % of them gone)
// against listing those 1,000 folders once plus the cleaning's file steps alone, in the same
// run (BM_CleanAgainstListingAndFileSteps gives the ratio). A glob per record is shown too.
//
//   build/bench/clean_bench            (as root for the cold-cache runs, /1)
#include "bench/Statistics.h"
#include "core/Messages.h"
#include "platform/PosixFiles.h"
#include "store/Cleaning.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tundrex;

constexpr int kFolders = 1000;

class NoMessages final : public Messages {
public:
    void show(const std::string&, MessageIcon, const std::string&) override { ++shown; }
    int shown = 0;
};

struct FullStore {
    FullStore() {
        char pattern[] = "/tmp/tundrex-clean-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root + "/data/Mirabont");
        for (int f = 0; f < kFolders; ++f) {
            folders.push_back(root + "/clips/Artist " + std::to_string(f % 100) + "/Album " +
                              std::to_string(f));
            fs::create_directories(folders.back());
            std::ofstream(folders.back() + "/cover.jpg");
        }
        std::mt19937 random(5);
        for (int i = 0; i < kMaxRecords; ++i) {
            const std::string& folder = folders[std::size_t(i % kFolders)];
            keys.push_back(folder + "/Track " + std::to_string(i));
            if (random() % 100 >= 3) {
                std::ofstream(keys.back() + ".ogg");
                ++present;
            }
        }
        // A store file is written from the array, which is kept in key order.
        std::sort(keys.begin(), keys.end());
        std::vector<unsigned char> bytes(kRecordBytes);
        for (const std::string& key : keys) {
            encodeFilePos(makeFilePos(key, 1, 2.5), bytes.data());
            storeBytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
    ~FullStore() { fs::remove_all(root); }

    void WriteStoreFile() const {
        std::ofstream(root + "/data/Mirabont/Tundrex.dat", std::ios::binary) << storeBytes;
    }

    std::string root;
    std::vector<std::string> folders;
    std::vector<std::string> keys;
    std::string storeBytes;
    int present = 0;
};

FullStore& Store() {
    static FullStore store;
    return store;
}

// With range(0) set, every run starts from cold caches, as after a reboot: the listing and
// the store file come from the disk. Needs root; without it the run is skipped.
bool StartCold(benchmark::State& state) {
    if (state.range(0) == 0) return true;
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (drop << "3" << std::flush) return true;
    state.SkipWithError("cold caches need root (/proc/sys/vm/drop_caches)");
    return false;
}

void BM_ListFoldersOnce(benchmark::State& state) {
    FullStore& full = Store();
    PosixFiles files;
    std::vector<Files::DirectoryEntry> entries;
    for (auto _ : state) {
        state.PauseTiming();
        if (!StartCold(state)) break;
        state.ResumeTiming();
        std::size_t names = 0;
        for (const std::string& folder : full.folders) {
            files.listDirectory(folder, entries);
            names += entries.size();
        }
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_ListFoldersOnce)->Unit(benchmark::kMillisecond)->Arg(0);
BENCHMARK(BM_ListFoldersOnce)->Unit(benchmark::kMillisecond)->Arg(1)->Iterations(10);

// The real files with the two flushes left out, to show what the flushes to disk cost.
class UnflushedFiles final : public Files {
public:
    bool lookup(const std::string& p, Kind& k) override { return m_real.lookup(p, k); }
    bool makeDirectory(const std::string& p) override { return m_real.makeDirectory(p); }
    int open(const std::string& p, OpenMode m) override { return m_real.open(p, m); }
    std::int64_t read(int fd, void* b, std::size_t n) override { return m_real.read(fd, b, n); }
    std::int64_t readAt(int fd, void* b, std::size_t n, std::int64_t o) override {
        return m_real.readAt(fd, b, n, o);
    }
    bool write(int fd, const void* b, std::size_t n) override { return m_real.write(fd, b, n); }
    bool writeAt(int fd, const void* b, std::size_t n, std::int64_t o) override {
        return m_real.writeAt(fd, b, n, o);
    }
    std::int64_t size(int fd) override { return m_real.size(fd); }
    bool syncFile(int) override { return true; }
    bool close(int fd) override { return m_real.close(fd); }
    bool truncate(int fd, std::int64_t n) override { return m_real.truncate(fd, n); }
    bool lock(int fd) override { return m_real.lock(fd); }
    bool identify(const std::string& p, Identity& i) override { return m_real.identify(p, i); }
    bool readLink(const std::string& p, std::string& t) override { return m_real.readLink(p, t); }
    bool rename(const std::string& f, const std::string& t) override { return m_real.rename(f, t); }
    bool remove(const std::string& p) override { return m_real.remove(p); }
    bool syncDirectory(const std::string&) override { return true; }
    bool listDirectory(const std::string& p, std::vector<DirectoryEntry>& e) override {
        return m_real.listDirectory(p, e);
    }

private:
    PosixFiles m_real;
};

template <class FileSeam> void BM_CleanFullStore(benchmark::State& state) {
    FullStore& full = Store();
    FileSeam files;
    NoMessages messages;
    PositionStore store(files, messages);
    store.openFolder(full.root + "/data");
    Cleaning cleaning(store, files, messages);
    for (auto _ : state) {
        state.PauseTiming();
        full.WriteStoreFile();
        if (!StartCold(state)) break;
        state.ResumeTiming();
        cleaning.cleanAtStartup();
    }
    auto kept = fs::file_size(store.storeFilePath()) / kRecordBytes;
    if (messages.shown != 0 || kept != std::uintmax_t(full.present))
        state.SkipWithError("the cleaning did not keep exactly the clips that exist");
    state.counters["kept"] = double(kept);
    state.counters["dropped"] = double(kMaxRecords - int(kept));
}
BENCHMARK(BM_CleanFullStore<PosixFiles>)->Unit(benchmark::kMillisecond)->Arg(0);
BENCHMARK(BM_CleanFullStore<PosixFiles>)->Unit(benchmark::kMillisecond)->Arg(1)->Iterations(10);
BENCHMARK(BM_CleanFullStore<UnflushedFiles>)->Unit(benchmark::kMillisecond)->Arg(0);

// Listings answered from memory, made once from the real folders: what the scan costs beyond
// the system's listing (the copy of each listing that this seam makes included).
class ListingsFromMemory final : public Files {
public:
    ListingsFromMemory() {
        PosixFiles real;
        for (const std::string& folder : Store().folders)
            real.listDirectory(folder, m_listings[folder]);
    }
    bool listDirectory(const std::string& p, std::vector<DirectoryEntry>& e) override {
        const auto it = m_listings.find(p);
        if (it == m_listings.end()) return false;
        e = it->second;
        return true;
    }
    // The scan does nothing else with its files.
    bool lookup(const std::string&, Kind&) override { return false; }
    bool makeDirectory(const std::string&) override { return false; }
    int open(const std::string&, OpenMode) override { return -1; }
    std::int64_t read(int, void*, std::size_t) override { return -1; }
    std::int64_t readAt(int, void*, std::size_t, std::int64_t) override { return -1; }
    bool write(int, const void*, std::size_t) override { return false; }
    bool writeAt(int, const void*, std::size_t, std::int64_t) override { return false; }
    std::int64_t size(int) override { return -1; }
    bool syncFile(int) override { return false; }
    bool close(int) override { return false; }
    bool truncate(int, std::int64_t) override { return false; }
    bool lock(int) override { return false; }
    bool identify(const std::string&, Identity&) override { return false; }
    bool readLink(const std::string&, std::string&) override { return false; }
    bool rename(const std::string&, const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    bool syncDirectory(const std::string&) override { return false; }

private:
    std::map<std::string, std::vector<DirectoryEntry>> m_listings;
};

// The scan alone: which records stay, the folders listed and the names matched, without the
// store file's reading, writing, copying and flushing.
template <class FileSeam> void BM_ScanFullStore(benchmark::State& state) {
    FullStore& full = Store();
    FileSeam files;
    std::string records;
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        records = full.storeBytes;
        state.ResumeTiming();
        kept = keepRecordsOfExistingClips(records.data(), kMaxRecords, files,
                                          UnlistableFolder::HoldsNoClip);
    }
    if (kept != std::size_t(full.present)) state.SkipWithError("the scan kept the wrong records");
}
BENCHMARK(BM_ScanFullStore<PosixFiles>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFullStore<ListingsFromMemory>)->Unit(benchmark::kMillisecond);

// The cleaning's file steps alone, with bare system calls and no listing: read the store file,
// write the kept records to the temporary file, flush and close it, copy it to a sibling of the
// store file, flush it, rename it over the store file, flush the folder and delete the
// temporary file. Whatever
// the scan costs, a cleaning takes at least this long on top of the listing.
bool RunFileStepsAlone(const FullStore& full, std::vector<char>& buffer) {
    const std::string folder = full.root + "/data/Mirabont";
    const std::string storePath = folder + "/Tundrex.dat";
    const std::string temporaryPath = folder + "/Tundrex.tmp";
    const std::string siblingPath = folder + "/Tundrex.dat.new";
    const std::size_t keptBytes = std::size_t(full.present) * kRecordBytes;
    buffer.resize(full.storeBytes.size());
    bool ok = true;
    int store = ::open(storePath.c_str(), O_RDWR);
    int temporary = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok = ok && ::pread(store, buffer.data(), buffer.size(), 0) == ssize_t(buffer.size());
    ok = ok && ::pwrite(temporary, buffer.data(), keptBytes, 0) == ssize_t(keptBytes);
    ok = ok && ::fsync(temporary) == 0;
    ::close(store);
    ok = ok && ::close(temporary) == 0;
    temporary = ::open(temporaryPath.c_str(), O_RDONLY);
    int sibling = ::open(siblingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok = ok && ::pread(temporary, buffer.data(), keptBytes, 0) == ssize_t(keptBytes);
    ok = ok && ::pwrite(sibling, buffer.data(), keptBytes, 0) == ssize_t(keptBytes);
    ok = ok && ::fsync(sibling) == 0;
    ::close(temporary);
    ok = ok && ::close(sibling) == 0;
    ok = ok && ::rename(siblingPath.c_str(), storePath.c_str()) == 0;
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ok = ok && ::fsync(folderFd) == 0;
    ::close(folderFd);
    ok = ok && ::unlink(temporaryPath.c_str()) == 0;
    return ok;
}

void BM_FileStepsAlone(benchmark::State& state) {
    FullStore& full = Store();
    std::vector<char> buffer;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        full.WriteStoreFile();
        state.ResumeTiming();
        ok = RunFileStepsAlone(full, buffer) && ok;
    }
    if (!ok) state.SkipWithError("a file step failed");
}
BENCHMARK(BM_FileStepsAlone)->Unit(benchmark::kMillisecond);

// The target, measured in one run: each round times a cleaning and, in turn, the listing of
// the 1,000 folders once followed by the file steps alone (which goes first alternates). The
// counters give each side's mean and their ratio, the cleaning over the two parts.
void BM_CleanAgainstListingAndFileSteps(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    FullStore& full = Store();
    PosixFiles files;
    NoMessages messages;
    PositionStore store(files, messages);
    store.openFolder(full.root + "/data");
    Cleaning cleaning(store, files, messages);
    std::vector<Files::DirectoryEntry> entries;
    std::vector<char> buffer;
    std::vector<double> cleanTimes, partsTimes;
    bool ok = true;
    std::int64_t round = 0;
    auto timeCleaning = [&] {
        full.WriteStoreFile();
        const auto start = Clock::now();
        cleaning.cleanAtStartup();
        cleanTimes.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ok = ok &&
             fs::file_size(store.storeFilePath()) / kRecordBytes == std::uintmax_t(full.present);
    };
    auto timeParts = [&] {
        full.WriteStoreFile();
        const auto start = Clock::now();
        std::size_t names = 0;
        for (const std::string& folder : full.folders) {
            files.listDirectory(folder, entries);
            names += entries.size();
        }
        benchmark::DoNotOptimize(names);
        ok = RunFileStepsAlone(full, buffer) && ok;
        partsTimes.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            timeCleaning();
            timeParts();
        } else {
            timeParts();
            timeCleaning();
        }
    }
    if (!ok || messages.shown != 0) state.SkipWithError("a cleaning or a file step failed");
    state.counters["clean_ms"] = mean(cleanTimes);
    state.counters["parts_ms"] = mean(partsTimes);
    reportPairedRatios(state, "ratio", cleanTimes, partsTimes);
}
BENCHMARK(BM_CleanAgainstListingAndFileSteps)->Unit(benchmark::kMillisecond)->Iterations(40);

// For comparison only: one wildcard listing per record, as the pattern "<key>.*" suggests.
void BM_GlobPerRecord(benchmark::State& state) {
    FullStore& full = Store();
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& key : full.keys) {
            glob_t found{};
            if (::glob((key + ".*").c_str(), GLOB_NOSORT, nullptr, &found) == 0) ++matched;
            ::globfree(&found);
        }
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_GlobPerRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
