// File > Continue… with 32,766 clips remembered: the time from asking for the window to its
// list drawn with every row in it, and the longest the window's event loop waited meanwhile
// (the window is not blocked: the details file is read and the list sorted on a worker). Each
// round makes the window anew, as a first showing does, over a real store folder: 32,766
// records and a details file with the title, entry count, length and time of each, and the
// clips' folders on the disk (their check runs after the list is in, and is timed on its own).
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "app/ContinueShelf.h"
#include "app/WorkerLink.h"
#include "bench/NoMessages.h"
#include "bench/Statistics.h"
#include "platform/PosixFiles.h"
#include "store/ClipDetails.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"
#include "windows/ContinueModel.h"
#include "windows/ContinueWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tundrex;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QApplication& application() {
    static int argc = 1;
    static char name[] = "continue_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// 32,766 clips in 1,000 album folders of a temporary music folder, each with a file on disk.
struct FullStore {
    QTemporaryDir root;
    PosixFiles files;
    NoMessages messages;
    PositionStore store{files, messages};

    FullStore() {
        namespace fs = std::filesystem;
        const std::string music = root.path().toStdString() + "/Music";
        const std::string data = root.path().toStdString() + "/data";
        fs::create_directories(data + "/Mirabont");
        std::string records;
        DetailsTable details;
        for (int i = 0; i < kMaxRecords; ++i) {
            char folder[64], name[32];
            std::snprintf(folder, sizeof folder, "/Artist %02d/Album %03d", i / 1000 % 100,
                          i / 33 % 1000);
            std::snprintf(name, sizeof name, "/Track %05d", i);
            const std::string key = music + folder + name;
            fs::create_directories(music + folder);
            std::ofstream(key + ".ogg") << "x";
            unsigned char bytes[kRecordBytes];
            encodeFilePos(makeFilePos(key, std::int16_t(1 + i % 12), 12.5 + i), bytes);
            records.append(reinterpret_cast<const char*>(bytes), kRecordBytes);
            details[key] = {{"title", "Album " + std::to_string(i / 33) + ", a long title"},
                            {"entry_count", "12"},
                            {"length_ms", std::to_string(1800000 + i)},
                            {"saved_at", std::to_string(1798675200000 +
                                                        std::int64_t(i) * 997 % 32766 * 60000)}};
        }
        // Written as the store's own would be: in key order.
        std::vector<std::pair<std::string, std::string>> sorted;
        for (std::size_t at = 0; at < records.size(); at += kRecordBytes)
            sorted.emplace_back(records.substr(at, kPathNameBytes),
                                records.substr(at, kRecordBytes));
        std::sort(sorted.begin(), sorted.end());
        std::ofstream dat(data + "/Mirabont/Tundrex.dat", std::ios::binary);
        for (const auto& [key, record] : sorted)
            dat << record;
        dat.close();
        writeDetailsFile(files, data + "/Mirabont/Tundrex.details", details);
        store.openFolder(data);
        store.load();
        store.sort();
    }
};

void BM_ContinueListedFull(benchmark::State& state) {
    application();
    static FullStore full;
    std::vector<double> listed, longestWait, checked;
    for (auto _ : state) {
        ContinueShelf::Actions actions;
        actions.open = [](const QByteArray&) {};
        actions.forget = [](const std::string&, const std::string&) { return false; };
        auto shelf =
            std::make_unique<ContinueShelf>(full.store, full.files, full.messages, actions);
        bool rowsIn = false, filesChecked = false;
        QObject::connect(shelf.get(), &ContinueShelf::listed, [&] { rowsIn = true; });
        QObject::connect(shelf.get(), &ContinueShelf::presenceChecked,
                         [&] { filesChecked = true; });
        double wait = 0;
        const Clock::time_point asked = Clock::now();
        shelf->show();
        while (!rowsIn) {
            const Clock::time_point before = Clock::now();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
            wait = std::max(wait, msSince(before));
        }
        shelf->window().repaint(); // the rows drawn, as the next paint would draw them
        listed.push_back(msSince(asked));
        longestWait.push_back(wait);
        if (shelf->window().model().rowCount() != kMaxRecords)
            state.SkipWithError("not every clip was listed");
        while (!filesChecked)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        checked.push_back(msSince(asked));
        shelf.reset();
        while (WorkerLink::running() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    reportMedianAndQuartiles(state, "listed_ms", listed);
    reportMedianAndQuartiles(state, "longest_event_wait_ms", longestWait);
    reportMedianAndQuartiles(state, "files_checked_ms", checked);
}
BENCHMARK(BM_ContinueListedFull)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
