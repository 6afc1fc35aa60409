// The floor of a Qt player: what showing a window with text and playing a clip at a place with
// libmpv cost a program that does nothing else, with no store, no preload and no worker of its
// own. Linked with Tundrex's Qt libraries and with libmpv (the loader loads them all before
// main, one after the other), it shows the window that `floor_qt_window --with-text` shows, and
// on the event loop's first turn creates the engine with the options it is given (the
// comparison passes Tundrex's own), loads the clip with a start position, and plays until it is
// killed; the comparison sees the engine's restart at the place on its IPC server.
//
// Usage: floor_qt_player CLIP SECONDS [NAME=VALUE...]
#include "FloorWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <mpv/client.h>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: floor_qt_player CLIP SECONDS [NAME=VALUE...]\n");
        return 2;
    }
    QApplication application(argc, argv);
    QMainWindow window;
    addPlayerWindowText(window);
    window.resize(400, 300);
    window.show();

    mpv_handle* engine = nullptr;
    QTimer::singleShot(0, &window, [&] {
        // libmpv refuses to start under a numeric locale that writes a decimal comma.
        std::setlocale(LC_NUMERIC, "C");
        engine = mpv_create();
        if (!engine) {
            std::fprintf(stderr, "floor_qt_player: the engine could not be created\n");
            QApplication::exit(1);
            return;
        }
        for (int i = 3; i < argc; ++i) {
            const std::string option = argv[i];
            const std::size_t equals = option.find('=');
            const std::string name = option.substr(0, equals);
            const std::string value =
                equals == std::string::npos ? "yes" : option.substr(equals + 1);
            if (mpv_set_option_string(engine, name.c_str(), value.c_str()) < 0) {
                std::fprintf(stderr, "floor_qt_player: option %s refused\n", option.c_str());
                QApplication::exit(1);
                return;
            }
        }
        const std::string start = std::string("start=") + argv[2];
        const char* load[] = {"loadfile", argv[1], "replace", start.c_str(), nullptr};
        if (mpv_initialize(engine) < 0 || mpv_command(engine, load) < 0) {
            std::fprintf(stderr, "floor_qt_player: the clip could not be loaded\n");
            QApplication::exit(1);
        }
    });
    const int result = QApplication::exec();
    if (engine) mpv_terminate_destroy(engine);
    return result;
}
