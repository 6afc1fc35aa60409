#include "windows/DroppedClip.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace tundrex {

QString droppedClip(const QMimeData& data) {
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isValid() || url.isEmpty()) continue;
            if (url.isLocalFile()) return url.toLocalFile();
            if (!url.scheme().isEmpty()) return url.toString(QUrl::FullyEncoded);
        }
        return {};
    }
    if (data.hasText()) {
        // A browser's address or a terminal's path arrives as text: one line, nothing else.
        const QString text = data.text().trimmed();
        static const QRegularExpression url("^[A-Za-z][A-Za-z0-9+.-]*://\\S+$");
        if (text.contains(QLatin1Char('\n'))) return {};
        if (text.startsWith(QLatin1Char('/')) || url.match(text).hasMatch()) {
            const QUrl asUrl(text);
            return asUrl.isLocalFile() ? asUrl.toLocalFile() : text;
        }
    }
    return {};
}

void acceptDragOfClip(QDragEnterEvent& event) {
    if (event.mimeData() && !droppedClip(*event.mimeData()).isEmpty()) event.acceptProposedAction();
}

QString takeDroppedClip(QDropEvent& event) {
    const QString source = event.mimeData() ? droppedClip(*event.mimeData()) : QString();
    if (!source.isEmpty()) event.acceptProposedAction();
    return source;
}

} // namespace tundrex
