#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tundrex {

namespace {
constexpr char kActivate[] = "activate\n";
constexpr char kOpenWord[] = "open ";
constexpr int kConnectTimeoutMs = 2000;
// A connection that has not sent its request by then is closed.
constexpr int kRequestTimeoutMs = 5000;

// The user on the other end of a local socket; false when it cannot be told.
bool peerIsThisUser(QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

bool isSchemeUrl(const QByteArray& text) {
    static const QRegularExpression pattern("^[A-Za-z][A-Za-z0-9+.-]*://");
    return pattern.match(QString::fromLatin1(text)).hasMatch();
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty()) m_folder = QDir::tempPath();
    privateFolderReady(); // so that the sockets' folder is there for every use
}

SingleInstance::~SingleInstance() {
    if (m_lockFd >= 0) ::close(m_lockFd); // and with it the lock
}

QString SingleInstance::lockFilePath() const {
    return m_folder + QStringLiteral("/Tundrex-%1.lock").arg(::getuid());
}

QString SingleInstance::socketFolder() const {
    return m_folder + QStringLiteral("/tundrex-%1").arg(::getuid());
}

QString SingleInstance::serverName(const QString& title) const {
    // A full path keeps the socket in the user's own folder (and apart per test folder).
    return socketFolder() + QStringLiteral("/%1-%2").arg(title).arg(::getuid());
}

bool SingleInstance::privateFolderReady() const {
    const QByteArray path = QFile::encodeName(socketFolder());
    ::mkdir(path.constData(), 0700); // a folder already there is checked below
    struct stat st {};
    // lstat: a link there could lead anywhere, and is refused.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
}

bool SingleInstance::tryLock() {
    if (m_lockFd >= 0) return true;
    // An flock on the lock file: the system drops it when the holder ends, however it ends, so
    // a lock is never stale; and unlike a lock file written and synced to the disk, taking it
    // costs nothing at startup.
    const QByteArray path = QFile::encodeName(lockFilePath());
    // Never through a link, and never waiting on a FIFO: in a shared temporary folder another
    // user could plant either at the name.
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // A lock that cannot be made at all (no runtime folder, or something else at its name) says
    // nothing: this copy starts as the first.
    if (fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return true;
    }
    const bool heldByAnother = errno == EWOULDBLOCK;
    ::close(fd);
    return !heldByAnother;
}

QByteArray SingleInstance::openRequest(const QByteArray& source) {
    return kOpenWord + source.toPercentEncoding() + '\n';
}

QByteArray SingleInstance::sourceOfOpenRequest(const QByteArray& line) {
    static const QRegularExpression encoded("^(?:[A-Za-z0-9._~-]|%[0-9A-Fa-f]{2})+$");
    if (!line.startsWith(kOpenWord)) return {};
    const QByteArray text = line.mid(sizeof kOpenWord - 1);
    if (!encoded.match(QString::fromLatin1(text)).hasMatch()) return {};
    // A path is bytes, UTF-8 or not; only a NUL names no file.
    const QByteArray source = QByteArray::fromPercentEncoding(text);
    if (source.contains('\0')) return {};
    // The second copy made a path absolute: a relative one would be taken from the wrong
    // folder here.
    if (!source.startsWith('/') && !isSchemeUrl(source)) return {};
    return source;
}

bool SingleInstance::send(const QString& title, const QByteArray& request) {
    // A socket folder that is not only ours could hold another user's socket, who would
    // learn the clip.
    if (!privateFolderReady()) return false;
    QLocalSocket socket;
    socket.connectToServer(serverName(title));
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return false;
    // The answer tells that the other copy has seen the request.
    if (!socket.waitForReadyRead(kConnectTimeoutMs)) return false;
    return socket.readAll().startsWith("ok");
}

bool SingleInstance::requestActivation(const QString& title) {
    return send(title, QByteArray(kActivate, sizeof kActivate - 1));
}

bool SingleInstance::handOver(const QString& title, const QByteArray& source) {
    const QByteArray request = openRequest(source);
    if (request.size() > kMaxRequestBytes) return false; // the other copy would refuse it
    return send(title, request);
}

bool SingleInstance::listen(const QString& title) {
    if (!privateFolderReady()) return false;
    if (!m_server) {
        // No socket options: the folder is the user's own (mode 0700), and with options Qt
        // would rename its socket over any other, a live copy's included.
        m_server = new QLocalServer(this);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    }
    const QString name = serverName(title);
    bool listening = m_server->listen(name);
    // A socket left by a copy that died: ours to replace only while we hold the lock.
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError &&
        m_lockFd >= 0) {
        QLocalServer::removeServer(name);
        listening = m_server->listen(name);
    }
    // The user alone may connect, even should the folder's rights be widened later.
    if (listening) ::chmod(QFile::encodeName(name).constData(), 0600);
    return listening;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        readRequest(socket); // the request may have come with the connection
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->isOpen()) return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaxRequestBytes) socket->disconnectFromServer();
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
    QByteArray source;
    const bool activate = line == kActivate;
    if (!activate && line.endsWith('\n') && line.size() <= kMaxRequestBytes)
        source = sourceOfOpenRequest(line.chopped(1));
    if (!activate && source.isEmpty()) {
        socket->disconnectFromServer(); // refused: no answer, nothing done
        return;
    }
    socket->write("ok\n");
    socket->flush();
    if (!source.isEmpty()) emit clipHandedOver(source);
    emit activationRequested();
}

bool activatePreviousInstance(SingleInstance& instance, QString& appTitle,
                              const QByteArray& source) {
    const QString previousTitle = appTitle;
    appTitle = QStringLiteral("unwanted instance");
    if (source.isEmpty()) return instance.requestActivation(previousTitle);
    return instance.handOver(previousTitle, source);
}

} // namespace tundrex
