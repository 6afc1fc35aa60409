#pragma once

#include <QIcon>

namespace tundrex {

// The program's icon at the sizes a window frame and the About box use.
QIcon programIcon();

} // namespace tundrex
