#include "shell/SingleInstance.h"

#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace orvel {

namespace {
constexpr char request[] = "reopen\n";
constexpr int timeoutMs = 1000;
}  // namespace

QString SingleInstance::serverName() {
    QString name = QStringLiteral("orvel-%1").arg(getuid());
#ifdef Q_OS_LINUX
    // One instance per desktop: a user may run several displays at once.
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    for (QChar c : display)
        if (c.isLetterOrNumber()) name += c;
        else name += QLatin1Char('_');
#endif
    return name;
}

bool SingleInstance::askRunning(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(request);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return sent;
}

bool SingleInstance::listen(const QString& name, std::function<void()> onReopen) {
    onReopen_ = std::move(onReopen);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name)) {
        // Nobody answered on it (askRunning came first), so the socket is a stale one.
        QLocalServer::removeServer(name);
        if (!server_.listen(name)) return false;
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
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
