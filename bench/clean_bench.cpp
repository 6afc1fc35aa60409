// Cleaning a full store (32,766 records whose clips lie in 10, 100 or 1,000 folders, 3 % of them
// gone) against its floor in the same run: one read of the store file, one listing of each
// folder and one write of the result, made as durable as the cleaning makes it
// (BM_CleanAgainstListingAndOneWrite gives the ratio). A glob per record is shown too.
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
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tundrex;

constexpr int kFolders = 1000; // for the benchmarks that do not vary it

class NoMessages final : public Messages {
public:
    void show(const std::string&, MessageIcon, const std::string&) override { ++shown; }
    int shown = 0;
};

struct FullStore {
    explicit FullStore(int folderCount) {
        char pattern[] = "/tmp/tundrex-clean-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root + "/data/Mirabont");
        for (int f = 0; f < folderCount; ++f) {
            folders.push_back(root + "/clips/Artist " + std::to_string(f % 100) + "/Album " +
                              std::to_string(f));
            fs::create_directories(folders.back());
            std::ofstream(folders.back() + "/cover.jpg");
        }
        std::mt19937 random(5);
        for (int i = 0; i < kMaxRecords; ++i) {
            const std::string& folder = folders[std::size_t(i % folderCount)];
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

// One store per folder count, made at its first use and kept for the run.
FullStore& Store(int folderCount = kFolders) {
    static std::map<int, std::unique_ptr<FullStore>> stores;
    auto& store = stores[folderCount];
    if (!store) store = std::make_unique<FullStore>(folderCount);
    return *store;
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
    bool identifyOpen(int fd, Identity& i) override { return m_real.identifyOpen(fd, i); }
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
    bool identifyOpen(int, Identity&) override { return false; }
    bool readLink(const std::string&, std::string&) override { return false; }
    bool rename(const std::string&, const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    bool syncDirectory(const std::string&) override { return false; }

private:
    std::map<std::string, std::vector<DirectoryEntry>> m_listings;
};

// The scan alone: which records stay, the folders listed and the names matched, without the
// store file's reading, writing and flushing.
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

// The floor of a cleaning's file steps, with bare system calls and no listing: read the store
// file once, write the kept records once to a new sibling, flush and close it, rename it over
// the store file and flush the folder. The bytes written are the first ones read, as many as
// the cleaning keeps.
// The buffer is new each time, as a cleaning's is: its pages are the system's to provide.
bool WriteResultOnce(const FullStore& full) {
    const std::string folder = full.root + "/data/Mirabont";
    const std::string storePath = folder + "/Tundrex.dat";
    const std::string siblingPath = folder + "/Tundrex.dat.new";
    const std::size_t keptBytes = std::size_t(full.present) * kRecordBytes;
    const std::size_t bytes = full.storeBytes.size();
    std::unique_ptr<char[]> buffer(new char[bytes]);
    bool ok = true;
    int store = ::open(storePath.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && ::pread(store, buffer.get(), bytes, 0) == ssize_t(bytes);
    ::close(store);
    int sibling = ::open(siblingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ok = ok && ::write(sibling, buffer.get(), keptBytes) == ssize_t(keptBytes);
    ok = ok && ::fsync(sibling) == 0;
    ok = ok && ::close(sibling) == 0;
    ok = ok && ::rename(siblingPath.c_str(), storePath.c_str()) == 0;
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && ::fsync(folderFd) == 0;
    ::close(folderFd);
    return ok;
}

void BM_WriteResultOnce(benchmark::State& state) {
    FullStore& full = Store();
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        full.WriteStoreFile();
        state.ResumeTiming();
        ok = WriteResultOnce(full) && ok;
    }
    if (!ok) state.SkipWithError("a file step failed");
}
BENCHMARK(BM_WriteResultOnce)->Unit(benchmark::kMillisecond);

// The target, measured in one run for range(0) folders: each round times a cleaning and, in
// turn, its floor: the listing of every folder once with the store file read once and the
// result written once (which goes first alternates). The floor leaves out what the cleaning
// does besides (the lock, the journal's check, the look-up of a leftover temporary file, the
// matching), so the ratio flatters the floor.
void BM_CleanAgainstListingAndOneWrite(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    FullStore& full = Store(int(state.range(0)));
    PosixFiles files;
    NoMessages messages;
    PositionStore store(files, messages);
    store.openFolder(full.root + "/data");
    Cleaning cleaning(store, files, messages);
    std::vector<Files::DirectoryEntry> entries;
    std::vector<double> cleanTimes, floorTimes;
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
    auto timeFloor = [&] {
        full.WriteStoreFile();
        const auto start = Clock::now();
        std::size_t names = 0;
        for (const std::string& folder : full.folders) {
            files.listDirectory(folder, entries);
            names += entries.size();
        }
        benchmark::DoNotOptimize(names);
        ok = WriteResultOnce(full) && ok;
        floorTimes.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            timeCleaning();
            timeFloor();
        } else {
            timeFloor();
            timeCleaning();
        }
    }
    if (!ok || messages.shown != 0) state.SkipWithError("a cleaning or a file step failed");
    state.counters["clean_ms"] = median(cleanTimes);
    state.counters["floor_ms"] = median(floorTimes);
    reportPairedRatios(state, "ratio", cleanTimes, floorTimes);
}
BENCHMARK(BM_CleanAgainstListingAndOneWrite)
    ->Unit(benchmark::kMillisecond)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(60);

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
