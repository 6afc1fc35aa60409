// Two computers syncing their places through the real sync engine: two Syncthing instances on
// the loopback interface, each with its own home and a configuration written before it first
// starts (listening on 127.0.0.1 only; discovery, relays, NAT traversal, usage and crash
// reporting off, so that nothing leaves the machine), sharing one folder. A place recorded on
// one is resumed on the other once Syncthing has carried it, and no conflict copy appears over
// a series of changes on both sides.
#include "clipkey/ClipKey.h"
#include "tests/support/Commands.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/SyncComputer.h"
#include "tests/support/TempFolder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;

// Runs two real Syncthing processes and two SyncComputer objects through one end-to-end test. Each
// Engine first gets its folders, a port and its keys; the configurations name both device ids, so
// they can be written, and the processes started, only after that. A place then goes from one
// computer's playAndStop into its sync folder, through Syncthing into the other folder, where
// waitForPlace polls until the merge there holds it. The Qt environment registered here is set up
// before the test runs.
[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// How long Syncthing may take to carry one change: it connects, scans on its watcher's news
// (a second's delay) and pulls.
constexpr int kSyncTimeoutMs = 90000;

// Port 0 lets the system pick a free port. The server closes on return, which releases the port
// for Syncthing to bind. Gives -1 when listening fails, which the test's check for a port above 0
// turns into a failure.
int freeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return -1;
    return server.serverPort();
}

// Filled in stages: the paths, then the port, then the device id from makeKeys. A QProcess cannot
// be copied, so an Engine is always passed by reference.
struct Engine {
    std::string home;
    std::string folder;
    int port = -1;
    std::string deviceId;
    QProcess process;
};

QProcessEnvironment engineEnvironment(const Engine& engine) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Syncthing falls back on HOME for its default paths, so it is pointed at the engine's own
    // home to keep the user's real setup out of the test.
    environment.insert("HOME", QString::fromStdString(engine.home));
    environment.insert("STNOUPGRADE", "1");
    environment.insert("STNODEFAULTFOLDER", "1");
    environment.insert("STNORESTART", "1");
    return environment;
}

// The keys, made by Syncthing without starting it; its device id.
bool makeKeys(Engine& engine) {
    const QStringList arguments = {"generate", QString::fromStdString("--home=" + engine.home),
                                   "--no-default-folder", "--skip-port-probing"};
    const CommandRun run = runCommand("syncthing", arguments, engineEnvironment(engine), 60000);
    // The id is looked for in both streams together, so it does not matter which of them Syncthing
    // logs to.
    const QRegularExpressionMatch id =
        QRegularExpression("Device ID: ([A-Z0-9-]+)").match(run.output + run.errors);
    if (!run.succeeded() || !id.hasMatch()) {
        // ADD_FAILURE rather than an ASSERT, which cannot be used in a function that returns a
        // value; the false stops the test at the caller's ASSERT_TRUE.
        ADD_FAILURE() << run.describe("syncthing", arguments);
        return false;
    }
    engine.deviceId = id.captured(1).toStdString();
    return true;
}

// The address is fixed, because with discovery off the peers have no other way to find each other.
// Needs the device id and port to be set already.
std::string deviceEntry(const Engine& engine, const char* name) {
    return "    <device id=\"" + engine.deviceId + "\" name=\"" + name +
           "\" compression=\"metadata\" introducer=\"false\">\n"
           "        <address>tcp://127.0.0.1:" +
           std::to_string(engine.port) + "</address>\n    </device>\n";
}

// Written over the one that generate made, before the first start.
void writeConfiguration(const Engine& self, const Engine& peer, const char* selfName,
                        const char* peerName) {
    // Both sides use the same folder id and list both devices, which is what makes the two paths
    // one shared folder. maxConflicts stays above 0 because 0 would turn conflict copies off and
    // the test could no longer see one. The short reconnection interval matters since the engine
    // started first finds its peer not yet listening.
    const std::string config =
        "<configuration version=\"36\">\n"
        "    <folder id=\"tundrex-places\" label=\"places\" path=\"" +
        self.folder +
        "\" type=\"sendreceive\" rescanIntervalS=\"5\" fsWatcherEnabled=\"true\" "
        "fsWatcherDelayS=\"1\" ignorePerms=\"false\">\n"
        "        <device id=\"" +
        self.deviceId + "\"></device>\n        <device id=\"" + peer.deviceId +
        "\"></device>\n"
        "        <maxConflicts>10</maxConflicts>\n"
        "    </folder>\n" +
        deviceEntry(self, selfName) + deviceEntry(peer, peerName) +
        "    <gui enabled=\"false\" tls=\"false\"><address>127.0.0.1:0</address></gui>\n"
        "    <options>\n"
        "        <listenAddress>tcp://127.0.0.1:" +
        std::to_string(self.port) +
        "</listenAddress>\n"
        "        <globalAnnounceServer></globalAnnounceServer>\n"
        "        <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
        "        <localAnnounceEnabled>false</localAnnounceEnabled>\n"
        "        <relaysEnabled>false</relaysEnabled>\n"
        "        <natEnabled>false</natEnabled>\n"
        "        <stunServer></stunServer>\n"
        "        <stunKeepaliveStartS>0</stunKeepaliveStartS>\n"
        "        <stunKeepaliveMinS>0</stunKeepaliveMinS>\n"
        "        <urAccepted>-1</urAccepted>\n"
        "        <urURL></urURL>\n"
        "        <crashReportingEnabled>false</crashReportingEnabled>\n"
        "        <crashReportingURL></crashReportingURL>\n"
        "        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
        "        <releasesURL></releasesURL>\n"
        "        <startBrowser>false</startBrowser>\n"
        "        <announceLANAddresses>false</announceLANAddresses>\n"
        "        <reconnectionIntervalS>1</reconnectionIntervalS>\n"
        "    </options>\n"
        "</configuration>\n";
    // Only config.xml is replaced; the keys that generate left in the same home stay, so the
    // device id read earlier remains valid.
    WriteWholeFile(self.home + "/config.xml", config);
}

bool startEngine(Engine& engine) {
    engine.process.setProcessEnvironment(engineEnvironment(engine));
    engine.process.setProcessChannelMode(QProcess::MergedChannels);
    // The output goes to a file, so logs() can read it while the process still runs and no pipe
    // has to be drained.
    engine.process.setStandardOutputFile(QString::fromStdString(engine.home + "/log.txt"));
    engine.process.start("syncthing",
                         {"serve", QString::fromStdString("--home=" + engine.home), "--no-browser",
                          "--no-restart", "--no-upgrade", "--no-default-folder", "--logflags=0"});
    // True means only that the process runs, not that the peers are connected; waitForPlace
    // absorbs that delay.
    return engine.process.waitForStarted(30000);
}

void stopEngine(Engine& engine) {
    if (engine.process.state() == QProcess::NotRunning) return;
    engine.process.terminate();
    // A polite stop gets 20 s, then the process is killed and given 5 s more, so that it is gone
    // before its home is deleted.
    if (!engine.process.waitForFinished(20000)) {
        engine.process.kill();
        engine.process.waitForFinished(5000);
    }
}

std::vector<std::string> conflictCopies(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Syncthing puts "sync-conflict" into the name of the copy it sets aside. Only the top
        // level of the folder is searched.
        if (name.find("sync-conflict") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Waits, reading the folder as the watcher would have it read, until the computer knows the
// place the other one sent last.
bool waitForPlace(SyncComputer& computer, const std::string& key, const StoredPlace& place) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kSyncTimeoutMs) {
        computer.synced->refresh();
        // The other computer recorded the place under its own path, so the key alone would not
        // find it; the fingerprint does. Adding ".ogg" turns the key back into a file path, so
        // this helper serves only clips with that extension.
        const SyncMerge::Change newest =
            computer.synced->merge()
                .newestFor(key, computer.fingerprinter.fingerprintOf(key + ".ogg"))
                .place;
        // An older place or a forget does not end the wait. The seconds are compared exactly, so
        // callers must compute them just as they are stored.
        if (newest && newest->kind == SyncChange::Kind::Place && newest->place == place)
            return true;
        QThread::msleep(200);
    }
    return false;
}

TEST(SyncthingPair, APlaceRecordedOnOneIsResumedOnTheOtherWithNoConflictCopy) {
    if (findCommand("syncthing").isEmpty())
        GTEST_FAIL() << "syncthing is not installed (scripts/setup.sh)";
    TempFolder temp;
    Engine laptopEngine, desktopEngine;
    laptopEngine.home = temp.file("st-laptop");
    laptopEngine.folder = temp.file("Sync-laptop");
    desktopEngine.home = temp.file("st-desktop");
    desktopEngine.folder = temp.file("Sync-desktop");
    for (Engine* engine : {&laptopEngine, &desktopEngine}) {
        fs::create_directories(engine->home);
        // Syncthing refuses to sync a folder without its .stfolder marker. The .tundrex-sync mark
        // below does the same for the places and must exist before the SyncComputer is made.
        fs::create_directories(engine->folder + "/.stfolder");
        WriteWholeFile(engine->folder + "/.tundrex-sync", "");
        engine->port = freeLoopbackPort();
        ASSERT_GT(engine->port, 0);
        ASSERT_TRUE(makeKeys(*engine));
    }
    // The first port is released before the second is asked for, so the system could hand out the
    // same one twice.
    ASSERT_NE(laptopEngine.port, desktopEngine.port);
    writeConfiguration(laptopEngine, desktopEngine, "laptop", "desktop");
    writeConfiguration(desktopEngine, laptopEngine, "desktop", "laptop");
    ASSERT_TRUE(startEngine(laptopEngine));
    ASSERT_TRUE(startEngine(desktopEngine));
    // Stops both engines on an early return from a failed ASSERT too. Being declared after temp
    // and the engines, it is destroyed before them, so the processes end before their folders are
    // removed.
    struct Stop {
        Engine& a;
        Engine& b;
        ~Stop() {
            stopEngine(a);
            stopEngine(b);
        }
    } stop{laptopEngine, desktopEngine};

    SyncComputer laptop(temp.file("laptop"), laptopEngine.folder, "laptop");
    SyncComputer desktop(temp.file("desktop"), desktopEngine.folder, "desktop");
    const std::string media = RandomBytes(400000, 5);
    fs::create_directories(temp.file("home/ana/Books"));
    fs::create_directories(temp.file("mnt/nas/Books"));
    const std::string laptopClip = temp.file("home/ana/Books/Dune.ogg");
    const std::string desktopClip = temp.file("mnt/nas/Books/Dune.ogg");
    WriteWholeFile(laptopClip, media);
    // The same bytes at two different paths: the keys differ and only the fingerprint links the
    // clips.
    WriteWholeFile(desktopClip, media);
    const std::string laptopKey = clipKeyFor(laptopClip);
    const std::string desktopKey = clipKeyFor(desktopClip);
    const auto logs = [&] {
        return "laptop's Syncthing:\n" + ReadWholeFile(laptopEngine.home + "/log.txt") +
               "\ndesktop's Syncthing:\n" + ReadWholeFile(desktopEngine.home + "/log.txt");
    };

    // Changes on both sides in turn, each carried before the next.
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        // Each round uses new, growing values, so a place left from an earlier step cannot satisfy
        // a wait: round 1 gives 100001 ms on the laptop and 150001 on the desktop, round 2 starts
        // at 200001.
        const std::int64_t laptopMs = round * 100000 + 1;
        laptop.playAndStop(laptopClip, 0, laptopMs);
        // Item 0 of the player is stored as 1 and milliseconds as seconds, so 100001 ms is awaited
        // as {1, 100.001}. The logs are read only if the wait fails.
        ASSERT_TRUE(waitForPlace(desktop, desktopKey, {1, laptopMs / 1000.0})) << logs();
        EXPECT_EQ(desktop.openedAt(desktopClip), "at(0," + std::to_string(laptopMs) + ")");
        const std::int64_t desktopMs = laptopMs + 50000;
        desktop.playAndStop(desktopClip, 0, desktopMs);
        ASSERT_TRUE(waitForPlace(laptop, laptopKey, {1, desktopMs / 1000.0})) << logs();
        EXPECT_EQ(laptop.openedAt(laptopClip), "at(0," + std::to_string(desktopMs) + ")");
    }
    // Both folders are checked, since a conflict copy may appear on either side.
    EXPECT_TRUE(conflictCopies(laptopEngine.folder).empty());
    EXPECT_TRUE(conflictCopies(desktopEngine.folder).empty());
    EXPECT_TRUE(laptop.messages.shown.empty());
    EXPECT_TRUE(desktop.messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
