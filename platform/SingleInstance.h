#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tundrex {

// One copy of the program per user. "Another copy is running" is a lock file held in the
// runtime folder; each copy listens for activation under its application title ("Tundrex",
// or "unwanted instance" in a copy that carried on), on a local socket in that folder named
// from the title and the user.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // folder: where the lock and the sockets live; empty for the user's runtime folder.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // False when another copy holds the lock; true when this copy took it, or when no lock can
    // be made in the folder at all.
    bool tryLock();
    // Asks the copy that listens under `title` to come to the front; true when it answered.
    bool requestActivation(const QString& title);
    // Listens for activation requests under `title`; false when that fails (this copy then
    // just cannot be found).
    bool listen(const QString& title);

    QString lockFilePath() const;
    QString serverName(const QString& title) const;

signals:
    void activationRequested();

private:
    void acceptConnection();

    QString m_folder;
    int m_lockFd = -1; // the lock file, held locked while open
    QLocalServer* m_server = nullptr;
};

// The single-instance routine: this copy takes the title "unwanted instance", then asks the
// copy listening under the former title to come to the front. True when that copy answered:
// the caller then ends at once, touching nothing. False: this copy carries on under the new
// title.
bool activatePreviousInstance(SingleInstance& instance, QString& appTitle);

} // namespace tundrex
