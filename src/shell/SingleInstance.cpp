#include "shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvel {

namespace {
constexpr char request[] = "reopen\n";
constexpr int timeoutMs = 1000;

// The file at PATH itself (a link is not followed).
std::optional<struct stat> statOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return info;
}

// A folder of ours named PATH, created closed if missing, closed if we made it too open;
// false when it is someone else's or no folder.
bool ownPrivateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    const auto info = statOf(path);
    if (!info || !S_ISDIR(info->st_mode) || info->st_uid != ::getuid()) return false;
    if ((info->st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) return false;
    return SingleInstance::isPrivateFolder(path);
}
}  // namespace

QString SingleInstance::serverName() {
    QString name = QStringLiteral("orvel-%1").arg(getuid());
#ifdef Q_OS_LINUX
    // One instance per desktop: a user may run several displays at once.
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    for (QChar c : display)
        if (c.isLetterOrNumber())
            name += c;
        else
            name += QLatin1Char('_');
#endif
    return name;
}

bool SingleInstance::isPrivateFolder(const QString& path) {
    const auto info = statOf(path);
    return info && S_ISDIR(info->st_mode) && info->st_uid == ::getuid() &&
           (info->st_mode & 077) == 0;
}

QString SingleInstance::serverPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime + QLatin1Char('/') + serverName();
    const QString own = QDir::tempPath() + QStringLiteral("/orvel-%1").arg(getuid());
    if (ownPrivateFolder(own)) return own + QLatin1Char('/') + serverName();
    return {};
}

std::optional<uid_t> SingleInstance::peerUid(int socketDescriptor) {
#if defined(SO_PEERCRED)
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        length == sizeof credentials)
        return credentials.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(socketDescriptor, &uid, &gid) == 0) return uid;
#endif
    return std::nullopt;
}

bool SingleInstance::askRunning(const QString& path) {
    if (path.isEmpty()) return false;
    const auto info = statOf(path);
    if (!info || !S_ISSOCK(info->st_mode) || info->st_uid != ::getuid()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    if (peerUid(static_cast<int>(socket.socketDescriptor())) != ::getuid()) {
        socket.abort();
        return false;
    }
    socket.write(request);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return sent;
}

bool SingleInstance::listen(const QString& path, std::function<void()> onReopen) {
    if (path.isEmpty()) {
        error_ = QStringLiteral("нет папки, закрытой для других пользователей");
        return false;
    }
    onReopen_ = std::move(onReopen);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) {
        // Nobody of ours answered on it (askRunning came first), so whatever is there is stale;
        // the folder is our own, so nobody else put it there.
        QLocalServer::removeServer(path);
        if (!server_.listen(path)) {
            error_ = path + QStringLiteral(": ") + server_.errorString();
            return false;
        }
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            if (peerUid(static_cast<int>(socket->socketDescriptor())) != ::getuid()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one known request; anything else is dropped.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine()) return;
                const QByteArray line = socket->readLine();
                socket->disconnectFromServer();
                if (line == request && onReopen_) onReopen_();
            });
        }
    });
    return true;
}

}  // namespace orvel
