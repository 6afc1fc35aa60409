#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tundrex {

namespace {
constexpr char kActivate[] = "activate\n";
constexpr int kConnectTimeoutMs = 2000;
} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty()) m_folder = QDir::tempPath();
}

SingleInstance::~SingleInstance() {
    if (m_lockFd >= 0) ::close(m_lockFd); // and with it the lock
}

QString SingleInstance::lockFilePath() const {
    return m_folder + QStringLiteral("/Tundrex-%1.lock").arg(::getuid());
}

QString SingleInstance::serverName(const QString& title) const {
    // A full path keeps the socket in the user's own folder (and apart per test folder).
    return m_folder + QStringLiteral("/%1-%2").arg(title).arg(::getuid());
}

bool SingleInstance::tryLock() {
    if (m_lockFd >= 0) return true;
    // An flock on the lock file: the system drops it when the holder ends, however it ends, so
    // a lock is never stale; and unlike a lock file written and synced to the disk, taking it
    // costs nothing at startup.
    const QByteArray path = QFile::encodeName(lockFilePath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A lock that cannot be made at all (no runtime folder) says nothing: this copy starts as
    // the first.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return true;
    }
    const bool heldByAnother = errno == EWOULDBLOCK;
    ::close(fd);
    return !heldByAnother;
}

bool SingleInstance::requestActivation(const QString& title) {
    QLocalSocket socket;
    socket.connectToServer(serverName(title));
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(kActivate, sizeof kActivate - 1);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return false;
    // The answer tells that the other copy has seen the request.
    if (!socket.waitForReadyRead(kConnectTimeoutMs)) return false;
    return socket.readAll().startsWith("ok");
}

bool SingleInstance::listen(const QString& title) {
    if (!m_server) {
        // No socket options: the runtime folder is the user's own (mode 0700), and with
        // options Qt would rename its socket over any other, a live copy's included.
        m_server = new QLocalServer(this);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    }
    const QString name = serverName(title);
    if (m_server->listen(name)) return true;
    // A socket left by a copy that died: ours to replace only while we hold the lock.
    if (m_server->serverError() == QAbstractSocket::AddressInUseError && m_lockFd >= 0) {
        QLocalServer::removeServer(name);
        return m_server->listen(name);
    }
    return false;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto readRequest = [this, socket] {
            if (!socket->canReadLine()) return;
            if (socket->readLine() != kActivate) {
                socket->disconnectFromServer();
                return;
            }
            socket->write("ok\n");
            socket->flush();
            emit activationRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        readRequest(); // the request may have come with the connection
    }
}

bool activatePreviousInstance(SingleInstance& instance, QString& appTitle) {
    const QString previousTitle = appTitle;
    appTitle = QStringLiteral("unwanted instance");
    return instance.requestActivation(previousTitle);
}

} // namespace tundrex
