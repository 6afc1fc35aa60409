#include "platform/FolderWatcher.h"

#include <QDir>

namespace tundrex {

FolderWatcher::FolderWatcher(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        rewatchFiles();
        emit changed();
    });
    // A sync engine renames a new version over a file (a new file to watch) or appends to it.
    const auto settleLater = [this] { m_settle.start(); };
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, settleLater);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, settleLater);
    m_watcher.addPath(m_folder);
    rewatchFiles();
}

void FolderWatcher::rewatchFiles() {
    const QStringList watched = m_watcher.files();
    if (!watched.isEmpty()) m_watcher.removePaths(watched);
    QStringList files;
    for (const QString& name : QDir(m_folder).entryList(QDir::Files))
        files << m_folder + QLatin1Char('/') + name;
    if (!files.isEmpty()) m_watcher.addPaths(files);
}

} // namespace tundrex
