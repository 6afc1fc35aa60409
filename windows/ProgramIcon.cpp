#include "windows/ProgramIcon.h"

#include "windows/ResourcePicture.h"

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
        icon.addPixmap(
            resourcePicture(QStringLiteral(":/tundrex/icons/tundrex-%1.png").arg(size), "png"));
    return icon;
}

} // namespace tundrex
