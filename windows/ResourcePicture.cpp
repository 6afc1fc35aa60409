/*
 * Reads one picture in the named format only; a failed read yields a null pixmap.
 */
#include "windows/ResourcePicture.h"

#include <QImageReader>

namespace tundrex {

QPixmap resourcePicture(const QString& path, const char* format) {
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace tundrex
