#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace tundrex {

// One copy of the program per user. "Another copy is running" is a lock file held in the
// runtime folder; each copy listens under its application title ("Tundrex", or "unwanted
// instance" in a copy that carried on) on a local socket named from the title and the user, in
// a folder of that runtime folder that only the user may enter (made so, and checked before
// every use). A second copy asks the first to come to the front, or hands it a clip to open.
//
// The requests, one line each, at most kMaxRequestBytes with its "\n":
//   activate                 come to the front
//   open <source>            open the clip, then come to the front; the source (an absolute
//                            path or a URL) in UTF-8, percent-encoded (RFC 3986 unreserved
//                            characters stay as they are)
// The answer to a request taken is "ok\n". Anything else (another word, a relative path, bad
// escapes, text that is not UTF-8 or holds a NUL, a line too long) is refused: the connection
// is closed without an answer and nothing happens. Only connections of the same user count.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRequestBytes = 16 * 1024;

    // folder: where the lock and the socket folder live; empty for the user's runtime folder.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // False when another copy holds the lock; true when this copy took it, or when no lock can
    // be made in the folder at all.
    bool tryLock();
    // Asks the copy that listens under `title` to come to the front; true when it answered.
    bool requestActivation(const QString& title);
    // Hands `source` (absolute, or a URL; a path as the bytes of its name) to the copy that
    // listens under `title`, which opens it and comes to the front; true when it answered.
    bool handOver(const QString& title, const QByteArray& source);
    // Listens for requests under `title`; false when that fails (this copy then just cannot
    // be found).
    bool listen(const QString& title);

    QString lockFilePath() const;
    // The folder of the sockets, only the user's: "tundrex-<uid>" in the runtime folder.
    QString socketFolder() const;
    QString serverName(const QString& title) const;

    // The source of an "open" request line (without its "\n"); empty when the line is no such
    // request or is refused.
    static QByteArray sourceOfOpenRequest(const QByteArray& line);
    // The "open" request line for a source, with its "\n": its bytes percent-encoded, so that a
    // name that is not UTF-8 goes over exactly.
    static QByteArray openRequest(const QByteArray& source);

signals:
    void activationRequested();
    // A second copy handed this clip over; activationRequested follows.
    void clipHandedOver(const QByteArray& source);

private:
    void acceptConnection();
    void readRequest(QLocalSocket* socket);
    bool send(const QString& title, const QByteArray& request);
    // Makes the socket folder when it is missing; true when it is a folder of this user that
    // nobody else may enter (a folder of ours with wider rights is narrowed first).
    bool privateFolderReady() const;

    QString m_folder;
    int m_lockFd = -1; // the lock file, held locked while open
    QLocalServer* m_server = nullptr;
};

// The single-instance routine: this copy takes the title "unwanted instance", then asks the
// copy listening under the former title to come to the front, handing it `source` when there
// is one. True when that copy answered: the caller then ends at once, touching nothing.
// False: this copy carries on under the new title.
bool activatePreviousInstance(SingleInstance& instance, QString& appTitle,
                              const QByteArray& source = QByteArray());

} // namespace tundrex
