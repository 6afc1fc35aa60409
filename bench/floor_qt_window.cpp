// The toolkit's floor: an empty Qt Widgets program linked with the same Qt libraries as Tundrex
// (Widgets, OpenGL widgets, Network, D-Bus; not libmpv). It shows an empty main window and
// prints "shown" on the event loop's first turn after the show, as Tundrex's print hook does.
// With --with-text the window has what any player's window has and the empty one lacks: a menu
// bar, a line of text and a status bar, so fonts (what text costs Qt at its first use).
// With --exit-at-main it ends as soon as main is entered: what loading the libraries costs.
#include "FloorWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--exit-at-main") == 0) return 0;
    const bool withText = argc > 1 && std::strcmp(argv[1], "--with-text") == 0;
    QApplication application(argc, argv);
    QMainWindow window;
    if (withText) addPlayerWindowText(window);
    window.resize(400, 300);
    window.show();
    QTimer::singleShot(0, &window, [] {
        std::puts("shown");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
