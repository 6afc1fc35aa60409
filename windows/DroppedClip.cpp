#include "windows/DroppedClip.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace tundrex {

namespace {

// The path of a file URL as bytes: toLocalFile() would turn the escapes of a name that is not
// UTF-8 into replacement characters.
QByteArray localFileBytes(const QUrl& url) {
    if (!url.host().isEmpty()) return QFile::encodeName(url.toLocalFile());
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace

QByteArray droppedClip(const QMimeData& data) {
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isValid() || url.isEmpty()) continue;
            if (url.isLocalFile()) return localFileBytes(url);
            if (!url.scheme().isEmpty()) return url.toEncoded();
        }
        return {};
    }
    if (data.hasText()) {
        // A browser's address or a terminal's path arrives as text: one line, nothing else.
        const QString text = data.text().trimmed();
        static const QRegularExpression url("^[A-Za-z][A-Za-z0-9+.-]*://\\S+$");
        if (text.contains(QLatin1Char('\n'))) return {};
        if (text.startsWith(QLatin1Char('/'))) return QFile::encodeName(text);
        if (url.match(text).hasMatch()) {
            const QUrl asUrl(text);
            return asUrl.isLocalFile() ? localFileBytes(asUrl) : text.toUtf8();
        }
    }
    return {};
}

void acceptDragOfClip(QDragEnterEvent& event) {
    if (event.mimeData() && !droppedClip(*event.mimeData()).isEmpty()) event.acceptProposedAction();
}

QByteArray takeDroppedClip(QDropEvent& event) {
    const QByteArray source = event.mimeData() ? droppedClip(*event.mimeData()) : QByteArray();
    if (!source.isEmpty()) event.acceptProposedAction();
    return source;
}

bool isSubtitleFile(const QByteArray& path) {
    if (path.contains("://")) return false;
    const QByteArray name = path.toLower();
    for (const char* extension : {".srt", ".ass", ".vtt", ".sub"})
        if (name.endsWith(extension)) return true;
    return false;
}

} // namespace tundrex
