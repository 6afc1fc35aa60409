#pragma once

#include <QPixmap>
#include <QString>

namespace tundrex {

// A picture from the program's resources, read by Qt's own reader for `format` ("png", "xpm"),
// or a null pixmap if it is not there. Qt reads a picture of unnamed format by asking every
// image plugin installed whether it knows it, which loads them all (a few ms of the start, as
// the first picture the window shows).
QPixmap resourcePicture(const QString& path, const char* format);

} // namespace tundrex
