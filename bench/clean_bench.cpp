// Cleaning a full store (32,766 records whose clips lie in 1,000 folders, 3 % of them gone)
// against listing those 1,000 folders once, in the same run. A glob per record is shown too.
#include "platform/Messages.h"
#include "platform/PosixFiles.h"
#include "store/Cleaning.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tundrex;

constexpr int kFolders = 1000;

class NoMessages final : public Messages {
public:
    void show(const QString&, MessageIcon, const QString&) override { ++shown; }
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
        std::vector<unsigned char> bytes(kRecordBytes);
        for (int i = 0; i < kMaxRecords; ++i) {
            const std::string& folder = folders[std::size_t(i % kFolders)];
            std::string key = folder + "/Track " + std::to_string(i);
            keys.push_back(key);
            if (random() % 100 >= 3) {
                std::ofstream(key + ".ogg");
                ++present;
            }
            EncodeFilePos(MakeFilePos(key, 1, double(i)), bytes.data());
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

void BM_ListFoldersOnce(benchmark::State& state) {
    FullStore& full = Store();
    PosixFiles files;
    std::vector<Files::DirectoryEntry> entries;
    for (auto _ : state) {
        std::size_t names = 0;
        for (const std::string& folder : full.folders) {
            files.listDirectory(folder, entries);
            names += entries.size();
        }
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_ListFoldersOnce)->Unit(benchmark::kMillisecond);

void BM_CleanFullStore(benchmark::State& state) {
    FullStore& full = Store();
    PosixFiles files;
    NoMessages messages;
    PositionStore store(files, messages);
    store.m_bUsingAppData = true;
    store.m_bCanSavePos = true;
    store.m_sAppDataPath = full.root + "/data";
    ShellState shellState = ssWaiting;
    Cleaning cleaning(store, files, messages, shellState, [] {});
    for (auto _ : state) {
        state.PauseTiming();
        full.WriteStoreFile();
        state.ResumeTiming();
        cleaning.CleanInvalidEntries(true);
    }
    auto kept = fs::file_size(store.storeFilePath()) / kRecordBytes;
    if (messages.shown != 0 || kept != std::uintmax_t(full.present))
        state.SkipWithError("the cleaning did not keep exactly the clips that exist");
    state.counters["kept"] = double(kept);
    state.counters["dropped"] = double(kMaxRecords - int(kept));
}
BENCHMARK(BM_CleanFullStore)->Unit(benchmark::kMillisecond);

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
