#include "windows/ProgramIcon.h"

// The icons are compiled into this static library; naming the resource keeps the linker from
// dropping it.
static void initWindowResources() {
    Q_INIT_RESOURCE(windows);
}

namespace tundrex {

QIcon programIcon() {
    initWindowResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/tundrex/icons/tundrex-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace tundrex
