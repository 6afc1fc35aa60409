// Tundrex: plays media files and remembers, for every local clip, the entry and the position
// where it stopped.
//
// Test hooks (for the program's own process tests; nothing else reads them): the environment
// variable TUNDREX_TEST_HOOKS, a comma-separated list of
//   print      print "tundrex-test: shown <title>" once the window is shown, and
//              "tundrex-test: activated minimized-before=<0|1> minimized-after=<0|1>" when
//              another copy brought this one to the front, and "tundrex-test: handed <source>"
//              when another copy handed it a clip, each on its own line of stdout;
//   minimized  show the window minimized at startup.
// With "print", "tundrex-test: media controls <bus name>" follows once the desktop's media
// controls are on the session bus.

#include "app/CommandLine.h"
#include "app/DesktopControls.h"
#include "app/EngineErrors.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/FontConfigPreload.h"
#include "platform/IniSettings.h"
#include "platform/LibraryPreload.h"
#include "platform/PosixFiles.h"
#include "platform/PreferencesPath.h"
#include "platform/QtMessages.h"
#include "platform/QtOpenFileDialog.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/mpv/MpvLibrary.h"
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/PlayerModel.h"
#include "playback/ClipIdentity.h"
#include "playback/Playlist.h"
#include "windows/SecondaryWindows.h"
#include "windows/VideoWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSessionManager>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TestHooks {
    bool print = false;
    bool minimized = false;

    static TestHooks fromEnvironment() {
        TestHooks hooks;
        const QStringList names =
            qEnvironmentVariable("TUNDREX_TEST_HOOKS").split(',', Qt::SkipEmptyParts);
        hooks.print = names.contains(QStringLiteral("print"));
        hooks.minimized = names.contains(QStringLiteral("minimized"));
        return hooks;
    }
};

void printLine(const QString& line) {
    std::fprintf(stdout, "tundrex-test: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    using namespace tundrex;

    // The arguments as bytes: Qt's decoded ones would change a name that is not UTF-8.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Static: an open's worker held up by a hung share may still use it as the program ends.
    static PosixFiles files;
    // --help and --version answer before Qt starts, which needs a display.
    {
        const CommandLine early = readCommandLine(arguments, files);
        if (early.request == CommandLine::Request::Help ||
            early.request == CommandLine::Request::Version)
            return *answerCommandLine(early, std::cout, std::cerr);
    }
    // The font configuration is read, and the engine's libraries are loaded one at a time, from
    // here on while Qt starts and the window is built: the window's text and the engine's own
    // load, once the window is shown, find them there.
    const FontConfigPreload fontConfigPreload;
    const LibraryPreload enginePreload(mpvLibraryName());
    // Qt takes its own options (-platform, -style, ...) out of the arguments before "--" only,
    // so that "--" protects a clip from it too.
    const std::size_t optionCount = optionsEnd(arguments);
    std::vector<char*> qtArguments(argv, argv + 1 + optionCount);
    qtArguments.push_back(nullptr);
    int qtArgumentCount = static_cast<int>(1 + optionCount);
    QApplication application(qtArgumentCount, qtArguments.data());
    std::vector<std::string> ours(qtArguments.begin() + 1, qtArguments.begin() + qtArgumentCount);
    ours.insert(ours.end(), arguments.begin() + static_cast<std::ptrdiff_t>(optionCount),
                arguments.end());
    const CommandLine commandLine = readCommandLine(ours, files);
    if (const std::optional<int> status = answerCommandLine(commandLine, std::cout, std::cerr))
        return *status;

    // The desktop entry's name: Wayland desktops find the window's icon and name through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.mirabont.Tundrex"));
    // QApplication takes the numeric locale from the environment, and libmpv refuses to start
    // under one that writes "1,5": numbers stay in the C form for the engine.
    std::setlocale(LC_NUMERIC, "C");
    const TestHooks hooks = TestHooks::fromEnvironment();

    QString appTitle = QStringLiteral("Tundrex");
    SingleInstance instance;
    // The clip goes over as a path of its own: the first copy runs in another folder.
    const std::string handedClip =
        absoluteSource(commandLine.clip, QFile::encodeName(QDir::currentPath()).toStdString());
    if (!instance.tryLock() &&
        activatePreviousInstance(instance, appTitle, QByteArray::fromStdString(handedClip)))
        return 0; // the first copy came to the front (and opens the clip); this one ends
    instance.listen(appTitle);

    // The engine's library is loaded and the engine started on a worker thread once the window
    // is built and shown (below), and once the preload is over; the clip opened meanwhile starts
    // once the engine is there. The loader loads one library at a time and makes every other
    // load and every new thread wait while it loads: the rest of the engine's libraries in one
    // load would hold up the window's first turn (the store's answer opens the clip on a thread
    // of its own) for as long. The numeric locale stays "C" now.
    FilePlaylistReader playlists(files);
    PreparedPlaylists enginePlaylists(playlists);
    MpvPlayer engine(enginePlaylists, {}, nullptr, MpvHandle::Start::WhenAsked);
    engine.setObjectName(QStringLiteral("console1"));
    PlayerModel playerModel(engine);
    QtMessages messages;
    IniSettings settings;
    QtOpenFileDialog dialog;

    int result = 0;
    {
        ProgramSetup setup;
        setup.appTitle = appTitle;
        setup.clip = commandLine.clip;
        setup.programFolder = programFolder();
        setup.windowBeforeStore = true;
        setup.enginePlaylists = &enginePlaylists;
        setup.preferencesFile = preferencesFilePath();
        Program program(engine, messages, files, settings, dialog, setup);
        MainWindow& window = program.window();
        messages.setParent(&window);
        program.attachModel(playerModel);
        connectPlaybackErrors(playerModel, program.playbackErrors(), &program);
        connectEngineFailure(playerModel, messages, appTitle.toStdString(), &program);
        QObject::connect(&program, &Program::videoWindowRequested, &program, [&] {
            showVideoWindow(engine.videoRenderer());
            // A drop on the video window opens as one on the main window does.
            if (VideoWindow* video = VideoWindow::openWindow()) program.attachVideoWindow(*video);
        });

        // A clip handed over before the program is loaded (the store is read after the window
        // is shown) opens once it is; one handed over after the unload (the program is ending)
        // is not opened.
        QByteArray handedDuringLoad;
        QObject::connect(&instance, &SingleInstance::clipHandedOver, &program,
                         [&](const QByteArray& source) {
                             if (hooks.print)
                                 printLine(QStringLiteral("handed ") + QFile::decodeName(source));
                             if (program.isUnloaded()) return;
                             if (program.isLoaded())
                                 program.openClip(source);
                             else
                                 handedDuringLoad = source;
                         });

        QObject::connect(&instance, &SingleInstance::activationRequested, &program, [&] {
            const bool minimizedBefore = window.isMinimized();
            window.activateFromAnotherCopy();
            if (hooks.print)
                printLine(QStringLiteral("activated minimized-before=%1 minimized-after=%2")
                              .arg(minimizedBefore ? 1 : 0)
                              .arg(window.isMinimized() ? 1 : 0));
        });

        // Every way out goes through the program's unload, so the position is saved and the
        // store written; a signal or the end of the session closes the other windows too.
        bool closeWhenLoaded = false;
        const auto closeEverything = [&] {
            if (!program.isLoaded() && !program.isReadingStore()) {
                closeWhenLoaded = true; // a message box of the store's is up
                return;
            }
            window.close();
            QApplication::closeAllWindows();
        };
        QObject::connect(&program, &Program::quitRequested, &program, closeEverything);
        TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &program,
                         closeEverything);
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &program,
                         [&](QSessionManager&) { closeEverything(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &program,
                         [&] { program.unload(); });

        QObject::connect(&program, &Program::loaded, &program, [&] {
            if (!handedDuringLoad.isEmpty()) program.openClip(std::exchange(handedDuringLoad, {}));
            if (closeWhenLoaded) QTimer::singleShot(0, &program, closeEverything);
        });
        program.load();
        engine.startEngine([&enginePreload] { enginePreload.wait(); });
        if (hooks.minimized) window.showMinimized();
        if (hooks.print)
            QTimer::singleShot(0, &window, [&] { printLine(QStringLiteral("shown ") + appTitle); });
        // On the event loop's first turn, once the window is up: the bus never delays the start.
        DesktopControls desktopControls(program, playerModel);
        QTimer::singleShot(0, &program, [&] {
            if (desktopControls.start() && hooks.print)
                printLine(QStringLiteral("media controls ") +
                          desktopControls.mpris().serviceName());
        });
        result = QApplication::exec();
        program.unload();
        // A data folder that never answered (a hung share) still holds the store's worker: the
        // program ends without it, as nothing was played or recorded.
        if (program.isReadingStore()) {
            std::fflush(stdout);
            std::_Exit(result);
        }
    }
    return result;
}
