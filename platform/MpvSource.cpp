/*
 * Turns what the user opened into two strings: the one reported for the clip and the one loaded.
 * resolveSource sorts the text by its scheme: none means a local path, a file URL is mapped to a
 * local path where it can be, and other URLs pass through unchanged.
 */
#include "platform/MpvSource.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace tundrex {

QString schemeOf(const QString& text) {
    // The "://" is required, so "note:1.mp4" counts as a path.
    static const QRegularExpression pattern("^([A-Za-z][A-Za-z0-9+.-]*)://");
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

QString localPathOfFileUrl(const QString& text) {
    const QUrl url(text);
    if (!url.isValid() || (!url.host().isEmpty() && url.host() != "localhost")) return {};
    return QDir::cleanPath(url.path(QUrl::FullyDecoded));
}

namespace {

// A folder is reported with a final "/", which gives it its own kind of clip key.
QString reportedFolder(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

ResolvedSource resolveSource(const QString& text) {
    const QString scheme = schemeOf(text);
    if (scheme.isEmpty()) {
        const QString path = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
        if (QFileInfo(path).isDir()) return {reportedFolder(path), path};
        return {path, path};
    }
    ResolvedSource source{text, text};
    if (scheme == "file") {
        const QString path = localPathOfFileUrl(text);
        if (!path.isEmpty()) source.target = path;
        if (!path.isEmpty() && QFileInfo(path).isDir()) source.reported = reportedFolder(path);
    }
    return source;
}

} // namespace tundrex
