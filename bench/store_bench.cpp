// The position store at its full size (32,766 records of realistic keys): load and sort,
// lookup, placing a new record, save, and what the array holds in memory. The save is set
// against a bare write + fsync + rename + folder fsync of the same bytes in the same run.
#include "bench/NoMessages.h"
#include "bench/Statistics.h"
#include "core/Messages.h"
#include "platform/PosixFiles.h"
#include "store/LargeBlockAllocator.h"
#include "store/PositionStore.h"
#include "store/RecordTable.h"
#include "store/ReplaceFile.h"
#include "store/StoreFileFormat.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every heap byte in use and the most in use at once since the last reset.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void noteAllocated(std::size_t size) {
    std::size_t now = liveBytes += size;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

// Sizes are kept in a header before each block so that the release can count them.
void* operator new(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
    if (!block) throw std::bad_alloc();
    *block = size;
    noteAllocated(size);
    return reinterpret_cast<char*>(block) + 16;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
    liveBytes -= *block;
    std::free(block);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}
// Aligned blocks (the position array's huge pages): the size sits just before the block.
void* operator new(std::size_t size, std::align_val_t align) {
    auto alignment = static_cast<std::size_t>(align);
    void* raw = std::aligned_alloc(alignment, (size + 2 * alignment - 1) / alignment * alignment);
    if (!raw) throw std::bad_alloc();
    char* block = static_cast<char*>(raw) + alignment;
    reinterpret_cast<std::size_t*>(block)[-1] = size;
    noteAllocated(size);
    return block;
}
void operator delete(void* p, std::align_val_t align) noexcept {
    if (!p) return;
    liveBytes -= reinterpret_cast<std::size_t*>(p)[-1];
    std::free(static_cast<char*>(p) - static_cast<std::size_t>(align));
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
    operator delete(p, align);
}

namespace tundrex {
namespace {

std::string musicKey(int i) {
    char key[96];
    std::snprintf(key, sizeof key, "/home/user/Music/Artist %03d/Album %03d/Track %03d", i / 1000,
                  i / 100 % 10, i % 1000);
    return key;
}

// A data home of its own under /tmp (the same disk as a real one here), removed at exit.
struct BenchFolder {
    BenchFolder() {
        char name[] = "/tmp/tundrex-bench-XXXXXX";
        path = ::mkdtemp(name);
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

BenchFolder& folder() {
    static BenchFolder instance;
    return instance;
}

PosixFiles files;
NoMessages messages;

std::vector<std::string> fullKeys(bool shuffled) {
    std::vector<std::string> keys;
    for (int i = 0; i < kMaxRecords; ++i)
        keys.push_back(musicKey(i));
    std::sort(keys.begin(), keys.end());
    if (shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    return keys;
}

// The records of the keys in the order given.
RecordTable fullTable(bool shuffled) {
    RecordTable table;
    std::vector<std::string> keys = fullKeys(shuffled);
    for (std::size_t i = 0; i < keys.size(); ++i)
        table.append(keys[i], static_cast<std::int16_t>(i % 500 + 1), 12.5 * i);
    return table;
}

// A store at its folder, its file holding the keys in the order given, loaded.
std::unique_ptr<PositionStore> fullStore(bool shuffled) {
    folder();
    auto store = std::make_unique<PositionStore>(files, messages);
    store->openFolder(folder().path);
    const RecordTable table = fullTable(shuffled);
    std::remove(StorePaths::under(folder().path).journal.c_str());
    replaceFile(files, store->storeFilePath(),
                [&](int fd) { return writeStoreRecords(files, table, fd, -1, 0); });
    store->load();
    return store;
}

// A reload: the array already holds a full store, as after a cleaning. peak_MB is the most the
// store held at once during the load and the sort, the old array included.
void loadAndSort(benchmark::State& state, bool shuffled) {
    auto store = fullStore(shuffled);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t others = liveBytes - store->records().heldBytes();
        peakBytes = liveBytes.load();
        store->load();
        store->sort();
        peak = std::max(peak, peakBytes.load() - others);
        benchmark::DoNotOptimize(store->records().count());
    }
    state.counters["records"] = store->records().count();
    state.counters["held_MB"] = store->records().heldBytes() / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
}

void BM_LoadAndSortInKeyOrder(benchmark::State& state) {
    loadAndSort(state, false);
}
void BM_LoadAndSortShuffled(benchmark::State& state) {
    loadAndSort(state, true);
}
BENCHMARK(BM_LoadAndSortInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSortShuffled)->Unit(benchmark::kMillisecond);

// The load at startup: a new store with an empty array.
void BM_LoadAtStartup(benchmark::State& state) {
    fullStore(false);
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<PositionStore>(files, messages);
        store->openFolder(folder().path);
        const std::size_t others = liveBytes;
        peakBytes = liveBytes.load();
        state.ResumeTiming();
        store->load();
        store->sort();
        state.PauseTiming();
        peak = std::max(peak, peakBytes.load() - others);
        store.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak / 1e6;
}
BENCHMARK(BM_LoadAtStartup)->Unit(benchmark::kMillisecond);

void BM_LoadOnly(benchmark::State& state) {
    auto store = fullStore(false);
    for (auto _ : state)
        store->load();
}
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond);

// The load and sort at startup with a journal of 1,000 records to apply, against
// BM_LoadAtStartup. The store is full, so each changes a stored clip.
void BM_LoadAtStartupWithJournal(benchmark::State& state) {
    auto writer = fullStore(false);
    const std::vector<std::string> keys = fullKeys(false);
    const std::string journal = StorePaths::under(folder().path).journal;
    std::string bytes(kJournalLimit * kJournalRecordBytes, '\0');
    for (std::size_t i = 0; i < kJournalLimit; ++i) {
        const std::string& key = keys[(i * 31) % keys.size()];
        encodeJournalRecord(JournalRecord::ofPlace(makeFilePos(key, 2, 0.5 * i)), i,
                            reinterpret_cast<unsigned char*>(&bytes[i * kJournalRecordBytes]));
    }
    {
        std::ofstream out(journal, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        PositionStore store(files, messages);
        store.openFolder(folder().path);
        store.load();
        store.sort();
        if (store.records().count() != kMaxRecords || store.records().at(1).entryNum != 2)
            state.SkipWithError("the journal was not applied");
    }
    std::remove(journal.c_str());
}
BENCHMARK(BM_LoadAtStartupWithJournal)->Unit(benchmark::kMillisecond);

// The floor for a load: one read() of the whole file into fresh memory.
void BM_BaselineReadWholeFile(benchmark::State& state) {
    auto store = fullStore(false);
    const std::string path = store->storeFilePath();
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::unique_ptr<char[]> bytes(new char[kMaxRecords * kRecordBytes]);
        ssize_t got = ::read(fd, bytes.get(), kMaxRecords * kRecordBytes);
        ::close(fd);
        benchmark::DoNotOptimize(bytes[got - 1]);
    }
}
BENCHMARK(BM_BaselineReadWholeFile)->Unit(benchmark::kMillisecond);

// The noise rule's figure for the load: a new store's load and sort of the full file against
// one read() of that file into fresh memory, the two alternating in each round (which goes
// first alternates too). range(0) = 1 stores the records shuffled, so that the sort has work.
void BM_LoadAndSortAgainstOneRead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    fullStore(state.range(0) != 0);
    const std::string path = StorePaths::under(folder().path).store;
    std::vector<double> loads;
    std::vector<double> reads;
    bool ok = true;
    auto timeLoad = [&] {
        auto store = std::make_unique<PositionStore>(files, messages);
        store->openFolder(folder().path);
        const auto start = Clock::now();
        store->load();
        store->sort();
        loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ok = ok && store->records().count() == kMaxRecords;
    };
    // Into memory of the kind the table holds its records in, fresh as the table's is: memory
    // that the allocator kept from the last round would spare the read the system's zeroing of
    // its pages, and plain 4 KiB pages would cost it a fault per page. Given back, as the
    // table's, after the clock.
    auto timeRead = [&] {
        constexpr std::size_t kBytes = std::size_t{kMaxRecords} * kRecordBytes;
        LargeBlockAllocator<char> allocator;
        const auto start = Clock::now();
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char* bytes = allocator.allocate(kBytes);
        ssize_t got = ::read(fd, bytes, kBytes);
        ::close(fd);
        if (got > 0) benchmark::DoNotOptimize(bytes[static_cast<std::size_t>(got) - 1]);
        reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        allocator.deallocate(bytes, kBytes);
        ok = ok && got == static_cast<ssize_t>(kBytes);
    };
    std::int64_t round = 0;
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            timeLoad();
            timeRead();
        } else {
            timeRead();
            timeLoad();
        }
    }
    if (!ok) state.SkipWithError("the load or the read came short");
    state.counters["load_ms"] = median(loads);
    state.counters["read_ms"] = median(reads);
    reportPairedRatios(state, "ratio", loads, reads);
}
BENCHMARK(BM_LoadAndSortAgainstOneRead)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(60);

void BM_PositionOf(benchmark::State& state) {
    auto store = fullStore(true);
    store->sort();
    std::vector<std::string> keys = fullKeys(true);
    std::size_t next = 0;
    for (auto _ : state) {
        std::optional<int> position = findClip(store->records(), keys[next]);
        benchmark::DoNotOptimize(position);
        if (++next == keys.size()) next = 0;
    }
}
BENCHMARK(BM_PositionOf);

// For comparison in the same run: std::lower_bound over views of the same keys in the same
// records, the textbook search with nothing of the store's own.
void BM_ReferenceLowerBound(benchmark::State& state) {
    auto store = fullStore(true);
    store->sort();
    std::vector<std::string_view> views;
    for (int k = 1; k <= store->records().count(); ++k)
        views.push_back(store->records().trimmedKey(k));
    std::vector<std::string> keys = fullKeys(true);
    std::size_t next = 0;
    for (auto _ : state) {
        auto found = std::lower_bound(views.begin(), views.end(), std::string_view(keys[next]));
        benchmark::DoNotOptimize(found);
        if (++next == keys.size()) next = 0;
    }
}
BENCHMARK(BM_ReferenceLowerBound);

// A full store whose last record was just appended: placed in the middle, or not moved.
void adjust(benchmark::State& state, const std::string& newKey) {
    auto full = fullStore(false);
    full->load();
    std::vector<std::string> keys;
    for (int k = 1; k < full->records().count(); ++k)
        keys.emplace_back(full->records().trimmedKey(k));
    keys.push_back(newKey);
    std::unique_ptr<RecordTable> table;
    for (auto _ : state) {
        state.PauseTiming();
        table = std::make_unique<RecordTable>();
        for (const std::string& key : keys)
            table->append(key, 1, 1.0);
        state.ResumeTiming();
        table->placeLast();
    }
    state.counters["records"] = table->count();
}
void BM_PlaceLastRecordIntoTheMiddle(benchmark::State& state) {
    adjust(state, "/home/user/Music/Artist 016/Album 5");
}
void BM_PlaceLastRecordStaysLast(benchmark::State& state) {
    adjust(state, "/zzz");
}
void BM_PlaceLastRecordToTheStart(benchmark::State& state) {
    adjust(state, "/a");
}
// Each run copies the whole store first (outside the timing), so the count is fixed.
BENCHMARK(BM_PlaceLastRecordIntoTheMiddle)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_PlaceLastRecordStaysLast)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_PlaceLastRecordToTheStart)->Unit(benchmark::kMicrosecond)->Iterations(100);

// An ordered full store: the pass compares every pair and moves nothing, so the same store
// serves every iteration, without a fresh copy.
void BM_PlaceLastRecordOrderedStore(benchmark::State& state) {
    auto store = fullStore(false);
    RecordTable table = store->records();
    for (auto _ : state)
        table.placeLast();
}
BENCHMARK(BM_PlaceLastRecordOrderedStore)->Unit(benchmark::kMicrosecond);

void BM_Save(benchmark::State& state) {
    auto store = fullStore(false);
    for (auto _ : state)
        store->save();
    state.SetBytesProcessed(state.iterations() * kMaxRecords * kRecordBytes);
}

// The floor for an atomic replacement: the same bytes, written once, flushed, renamed, and the
// folder flushed, with bare system calls.
void BM_BaselineWriteSyncRename(benchmark::State& state) {
    auto store = fullStore(false);
    const std::string target = store->storeFilePath();
    const std::string temporary = target + ".baseline";
    std::string bytes(static_cast<std::size_t>(kMaxRecords) * kRecordBytes, '\0');
    {
        FILE* in = std::fopen(target.c_str(), "rb");
        std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        if (got != bytes.size()) state.SkipWithError("store file too short");
    }
    for (auto _ : state) {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0 &&
                  ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok && ::rename(temporary.c_str(), target.c_str()) == 0;
        int dir = ::open(store->storeFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && ::fsync(dir) == 0;
        ::close(dir);
        if (!ok) state.SkipWithError("baseline write failed");
    }
    state.SetBytesProcessed(state.iterations() * kMaxRecords * kRecordBytes);
}

// A whole write with the merge, against the plain one, in turn in one run: before each merging
// write another copy has replaced the file (so it is read and merged); before each plain one
// the file is as this copy left it. Each makes one change of its own. The counters give the
// medians and their ratio (the goal: at most 1.3).
void BM_SaveMergingAgainstPlain(benchmark::State& state) {
    auto store = fullStore(false);
    const std::string target = store->storeFilePath();
    const std::string other = target + ".other";
    std::vector<double> merging;
    std::vector<double> plain;
    int change = 0;
    for (auto _ : state) {
        // Another copy's write: the file replaced by a copy of it, flushed as a save flushes.
        std::filesystem::copy_file(target, other,
                                   std::filesystem::copy_options::overwrite_existing);
        const int copy = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(copy);
        ::close(copy);
        ::rename(other.c_str(), target.c_str());
        const int dir = ::open(store->storeFolderPath().c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
        ++change;
        store->setPlaces({{std::string(store->records().trimmedKey(1 + change % kMaxRecords)),
                           {1, static_cast<double>(change)}}});
        auto start = std::chrono::steady_clock::now();
        store->save();
        merging.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++change;
        store->setPlaces({{std::string(store->records().trimmedKey(1 + change % kMaxRecords)),
                           {1, static_cast<double>(change)}}});
        start = std::chrono::steady_clock::now();
        store->save();
        plain.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(merging.back() + plain.back());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["merging_ms"] = median(merging) * 1000;
    state.counters["plain_ms"] = median(plain) * 1000;
    state.counters["merging_over_plain"] = median(merging) / median(plain);
}
BENCHMARK(BM_SaveMergingAgainstPlain)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// Run with --benchmark_enable_random_interleaving=true to interleave their repetitions, so that
// both see the same state of the disk.
BENCHMARK(BM_BaselineWriteSyncRename)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
} // namespace tundrex
