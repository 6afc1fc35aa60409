#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tundrex {

// Tells, a moment after a burst of changes, that files in a folder were added, replaced or
// changed (a sync engine delivering another computer's file).
class FolderWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int kSettleMs = 2000;

    explicit FolderWatcher(const QString& folder, QObject* parent = nullptr);

signals:
    void changed();

private:
    void rewatchFiles();

    QString m_folder;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

} // namespace tundrex
