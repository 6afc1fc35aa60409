// Time from launching the program to its main window being shown, with a full store (32,766
// records) and with an empty one, in the same run; with a 64 GB sparse journal and index
// against none (and the companion command's list likewise); and with the desktop's media
// controls on a session bus against none. The program is the one built beside this
// benchmark (../app/tundrex), or TUNDREX_PROGRAM; it runs with the offscreen platform, no
// sound and no video output, and its data, settings and runtime folders in a temporary folder.
// "Shown" is the line its test hook prints once the window is up (TUNDREX_TEST_HOOKS=print).

#include "bench/Statistics.h"
#include "store/FilePos.h"
#include "store/Journal.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tundrex::median;
using tundrex::reportPairedRatios;

std::string programPath() {
    if (const char* path = std::getenv("TUNDREX_PROGRAM")) return path;
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "tundrex")
        .string();
}

std::string companionPath() {
    if (const char* path = std::getenv("TUNDREX_POSITIONS")) return path;
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "positions" /
            "tundrex-positions")
        .string();
}

// The folders of one user, with the store holding `records` records in key order and the
// journal `journalRecords` records, each changing a stored clip (a full store takes no new one).
struct Home {
    fs::path root;
    int records = 0;
    int journalRecords = 0;
    std::vector<std::string> extraEnvironment; // more NAME=VALUE entries for the program

    explicit Home(int records, int journalRecords = 0)
        : records(records), journalRecords(journalRecords) {
        char pattern[] = "/tmp/tundrex-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* sub : {"data/Mirabont", "config", "runtime", "home"})
            fs::create_directories(root / sub);
        ::chmod((root / "runtime").c_str(), 0700);
        reset();
    }
    // Writes the store and the journal again: the program's exit folds the journal in.
    void reset() const {
        std::ofstream store(root / "data/Mirabont/Tundrex.dat", std::ios::binary | std::ios::trunc);
        std::vector<unsigned char> bytes(tundrex::kRecordBytes);
        char key[128];
        for (int i = 0; i < records; ++i) {
            std::snprintf(key, sizeof key, "/home/user/Music/Artist %03d/Album %03d/Track %03d",
                          i / 1000, i / 10 % 100, i % 1000);
            tundrex::encodeFilePos(tundrex::makeFilePos(key, 1 + i % 7, i * 0.25), bytes.data());
            store.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        std::ofstream journal(root / "data/Mirabont/Tundrex.journal",
                              std::ios::binary | std::ios::trunc);
        std::vector<unsigned char> record(tundrex::kJournalRecordBytes);
        for (int i = 0; i < journalRecords; ++i) {
            const int stored = (i * 31) % std::max(records, 1);
            std::snprintf(key, sizeof key, "/home/user/Music/Artist %03d/Album %03d/Track %03d",
                          stored / 1000, stored / 10 % 100, stored % 1000);
            const auto place =
                tundrex::JournalRecord::ofPlace(tundrex::makeFilePos(key, 2, i * 0.5));
            tundrex::encodeJournalRecord(place, static_cast<std::uint64_t>(i), record.data());
            journal.write(reinterpret_cast<const char*>(record.data()), record.size());
        }
    }
    ~Home() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // `busAddress`, when given, takes the place of the session bus's address.
    std::vector<std::string> environment(const std::string& busAddress = {}) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
                entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                (busAddress.empty() || entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0))
                env.push_back(entry);
        }
        if (!busAddress.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        env.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
        env.push_back("HOME=" + (root / "home").string());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("TUNDREX_MPV_OPTIONS=ao=null,vo=null");
        env.push_back("TUNDREX_TEST_HOOKS=print");
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        return env;
    }
};

// The journal and the index made 64 GB long: holes of zeros after what they held, which take
// no room on the disk.
void makeHuge(const Home& home) {
    constexpr off_t kHugeBytes = off_t{64} << 30;
    for (const char* name : {"Tundrex.journal", "Tundrex.idx"}) {
        const fs::path path = home.root / "data/Mirabont" / name;
        std::ofstream(path, std::ios::binary | std::ios::app).flush();
        fs::resize_file(path, static_cast<std::uintmax_t>(kHugeBytes));
    }
}

// Runs the companion command's `list` to its end and returns its seconds; negative when it
// failed.
double timeList(const Home& home, const std::string& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = home.environment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = command;
    char list[] = "list";
    char* argv[] = {name.data(), list, nullptr};
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = ::posix_spawn(&pid, command.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Launches the program and returns the seconds until it printed `line` (its window is shown,
// by default); then ends it with SIGTERM (not timed). A negative result is a failure.
double launchUntilShown(const Home& home, const std::string& program,
                        const std::string& line = "tundrex-test: shown ",
                        const std::string& busAddress = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = home.environment(busAddress);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};

    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return -1;
    }
    std::string output;
    double seconds = -1;
    char buffer[256];
    while (seconds < 0) {
        pollfd fd = {out[0], POLLIN, 0};
        if (::poll(&fd, 1, 30000) <= 0) break;
        const ssize_t count = ::read(out[0], buffer, sizeof buffer);
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
        if (output.find(line) != std::string::npos)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    return seconds;
}

void Startup(benchmark::State& state, int records) {
    const std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError(("no program at " + program).c_str());
        return;
    }
    const Home home(records);
    launchUntilShown(home, program); // warm the caches once
    for (auto _ : state) {
        const double seconds = launchUntilShown(home, program);
        if (seconds < 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["records"] = records;
}

void BM_StartupEmptyStore(benchmark::State& state) {
    Startup(state, 0);
}
void BM_StartupFullStore(benchmark::State& state) {
    Startup(state, tundrex::kMaxRecords);
}

// Both stores launched in turn, so that a load on the machine weighs on both alike; the
// counters give the median of each and their ratio (the goal: at most 1.2).
void BM_StartupFullAgainstEmpty(benchmark::State& state) {
    const std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError(("no program at " + program).c_str());
        return;
    }
    const Home empty(0);
    const Home full(tundrex::kMaxRecords);
    launchUntilShown(empty, program);
    launchUntilShown(full, program);
    std::vector<double> emptyTimes;
    std::vector<double> fullTimes;
    for (auto _ : state) {
        const double e = launchUntilShown(empty, program);
        const double f = launchUntilShown(full, program);
        if (e < 0 || f < 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        emptyTimes.push_back(e);
        fullTimes.push_back(f);
        state.SetIterationTime(e + f);
    }
    state.counters["empty_ms"] = median(emptyTimes) * 1000;
    state.counters["full_ms"] = median(fullTimes) * 1000;
    reportPairedRatios(state, "full_over_empty", fullTimes, emptyTimes);
}

// The full store with a 1,000-record journal to apply, against the same store with none, in
// turn (the goal: at most 1.1).
void BM_StartupJournalAgainstNone(benchmark::State& state) {
    const std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError(("no program at " + program).c_str());
        return;
    }
    const Home none(tundrex::kMaxRecords);
    const Home journal(tundrex::kMaxRecords, static_cast<int>(tundrex::kJournalLimit));
    std::vector<double> noneTimes;
    std::vector<double> journalTimes;
    for (auto _ : state) {
        // Each written again and flushed before its launch, so that no launch waits for the
        // other's writes to reach the disk.
        none.reset();
        ::sync();
        const double n = launchUntilShown(none, program);
        journal.reset();
        ::sync();
        const double j = launchUntilShown(journal, program);
        if (fs::file_size(journal.root / "data/Mirabont/Tundrex.journal") != 0) {
            state.SkipWithError("the journal was not taken into the store at exit");
            return;
        }
        if (n < 0 || j < 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        noneTimes.push_back(n);
        journalTimes.push_back(j);
        state.SetIterationTime(n + j);
    }
    state.counters["none_ms"] = median(noneTimes) * 1000;
    state.counters["journal_ms"] = median(journalTimes) * 1000;
    reportPairedRatios(state, "journal_over_none", journalTimes, noneTimes);
}

// The full store with a 64 GB sparse journal and a 64 GB sparse index (holes after the records
// they hold) against the same store with neither grown, in turn (the goal: at most 1.1). Both
// are made again before each launch: the program's exit folds and empties the journal.
void BM_StartupHugeJournalAndIndexAgainstNone(benchmark::State& state) {
    const std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError(("no program at " + program).c_str());
        return;
    }
    const Home none(tundrex::kMaxRecords, 10);
    const Home huge(tundrex::kMaxRecords, 10);
    std::vector<double> noneTimes;
    std::vector<double> hugeTimes;
    for (auto _ : state) {
        none.reset();
        ::sync();
        const double n = launchUntilShown(none, program);
        huge.reset();
        makeHuge(huge);
        ::sync();
        const double h = launchUntilShown(huge, program);
        if (n < 0 || h < 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        noneTimes.push_back(n);
        hugeTimes.push_back(h);
        state.SetIterationTime(n + h);
    }
    state.counters["none_ms"] = median(noneTimes) * 1000;
    state.counters["huge_ms"] = median(hugeTimes) * 1000;
    reportPairedRatios(state, "huge_over_none", hugeTimes, noneTimes);
}

// `tundrex-positions list` of the same two folders, in turn (the goal: the same time). The
// command changes nothing, so the files stay as made.
void BM_ListHugeJournalAndIndexAgainstNone(benchmark::State& state) {
    const std::string command = companionPath();
    if (::access(command.c_str(), X_OK) != 0) {
        state.SkipWithError(("no command at " + command).c_str());
        return;
    }
    const Home none(tundrex::kMaxRecords, 10);
    const Home huge(tundrex::kMaxRecords, 10);
    makeHuge(huge);
    ::sync();
    timeList(none, command);
    timeList(huge, command);
    std::vector<double> noneTimes;
    std::vector<double> hugeTimes;
    for (auto _ : state) {
        const double n = timeList(none, command);
        const double h = timeList(huge, command);
        if (n < 0 || h < 0) {
            state.SkipWithError("the list failed");
            return;
        }
        noneTimes.push_back(n);
        hugeTimes.push_back(h);
        state.SetIterationTime(n + h);
    }
    state.counters["none_ms"] = median(noneTimes) * 1000;
    state.counters["huge_ms"] = median(hugeTimes) * 1000;
    reportPairedRatios(state, "huge_over_none", hugeTimes, noneTimes);
}

// The full store on a share that answers each file call in 20 ms, against the same store on
// the local disk, in turn (the goal: at most 1.5). The share is the local folder with the
// slow_share library preloaded (built beside this benchmark), which delays every call on a
// path or descriptor under the store's folder (argument 0: Mirabont linked to a share) or
// under the whole data folder (argument 1: Qt's own look-ups there, its fonts folder, are
// delayed too, as they are for any Qt program).
void BM_StartupShareAgainstLocal(benchmark::State& state) {
    const std::string program = programPath();
    const fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "libslow_share.so";
    if (::access(program.c_str(), X_OK) != 0 || !fs::exists(library)) {
        state.SkipWithError(("no program at " + program + " or no " + library.string()).c_str());
        return;
    }
    // Both preload the library, the local store with a share folder that nothing names, so
    // that both do the same work but the round trips.
    Home local(tundrex::kMaxRecords);
    Home share(tundrex::kMaxRecords);
    local.extraEnvironment = {"LD_PRELOAD=" + library.string(),
                              "SLOW_SHARE_FOLDER=" + (local.root / "no-share").string()};
    share.extraEnvironment = {
        "LD_PRELOAD=" + library.string(),
        "SLOW_SHARE_FOLDER=" +
            (share.root / (state.range(0) == 0 ? "data/Mirabont" : "data")).string(),
        "SLOW_SHARE_DELAY_MS=20"};
    launchUntilShown(local, program);
    launchUntilShown(share, program);
    std::vector<double> localTimes;
    std::vector<double> shareTimes;
    std::int64_t round = 0;
    for (auto _ : state) {
        double l = 0;
        double s = 0;
        if (round++ % 2 == 0) {
            l = launchUntilShown(local, program);
            s = launchUntilShown(share, program);
        } else {
            s = launchUntilShown(share, program);
            l = launchUntilShown(local, program);
        }
        if (l < 0 || s < 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        localTimes.push_back(l);
        shareTimes.push_back(s);
        state.SetIterationTime(l + s);
    }
    state.counters["local_ms"] = median(localTimes) * 1000;
    state.counters["share_ms"] = median(shareTimes) * 1000;
    reportPairedRatios(state, "share_over_local", shareTimes, localTimes);
}

// A session bus of the benchmark's own (dbus-daemon), for as long as it lives.
class PrivateBus {
public:
    PrivateBus() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char name[] = "dbus-daemon";
        char session[] = "--session";
        char nofork[] = "--nofork";
        char print[] = "--print-address=1";
        char* argv[] = {name, session, nofork, print, nullptr};
        const int spawned = ::posix_spawnp(&m_pid, name, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            m_pid = 0;
            ::close(out[0]);
            return;
        }
        char buffer[512];
        pollfd fd = {out[0], POLLIN, 0};
        while (m_address.find('\n') == std::string::npos && ::poll(&fd, 1, 10000) > 0) {
            const ssize_t count = ::read(out[0], buffer, sizeof buffer);
            if (count <= 0) break;
            m_address.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(out[0]);
        if (m_address.find('\n') == std::string::npos) m_address.clear();
        m_address = m_address.substr(0, m_address.find('\n'));
    }
    ~PrivateBus() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    const std::string& address() const { return m_address; } // empty when it did not start

private:
    pid_t m_pid = 0;
    std::string m_address;
};

// Startup until the desktop's media controls are on a session bus, against startup without a
// bus (its address leads nowhere) until the window is shown, in turn, on an empty store (the
// goal: at most 1.05).
void BM_StartupMediaControlsAgainstNoBus(benchmark::State& state) {
    const std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError(("no program at " + program).c_str());
        return;
    }
    const PrivateBus bus;
    if (bus.address().empty()) {
        state.SkipWithError("dbus-daemon did not start");
        return;
    }
    const Home home(0);
    const std::string nowhere = "unix:path=" + (home.root / "no-bus").string();
    const std::string registered = "tundrex-test: media controls org.mpris.MediaPlayer2.tundrex";
    launchUntilShown(home, program, registered, bus.address());
    launchUntilShown(home, program, "tundrex-test: shown ", nowhere);
    std::vector<double> busTimes;
    std::vector<double> noBusTimes;
    for (auto _ : state) {
        const double b = launchUntilShown(home, program, registered, bus.address());
        const double n = launchUntilShown(home, program, "tundrex-test: shown ", nowhere);
        if (b < 0 || n < 0) {
            state.SkipWithError("the program did not show its window or take its bus name");
            return;
        }
        busTimes.push_back(b);
        noBusTimes.push_back(n);
        state.SetIterationTime(b + n);
    }
    state.counters["bus_ms"] = median(busTimes) * 1000;
    state.counters["no_bus_ms"] = median(noBusTimes) * 1000;
    reportPairedRatios(state, "bus_over_no_bus", busTimes, noBusTimes);
}

BENCHMARK(BM_StartupEmptyStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_StartupFullStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_StartupFullAgainstEmpty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_StartupJournalAgainstNone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_StartupHugeJournalAndIndexAgainstNone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_ListHugeJournalAndIndexAgainstNone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_StartupShareAgainstLocal)
    ->ArgName("whole_data_folder")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_StartupMediaControlsAgainstNoBus)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

} // namespace
