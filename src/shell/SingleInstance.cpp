#include "shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// A local stream socket that is not inherited and does not block; -1 when none.
int localSocket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The address of PATH; false when it does not fit.
bool addressOf(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    return true;
}

// A connection from the queue of LISTENER, not inherited and not blocking; -1 with errno.
int acceptConnection(int listener) {
#ifdef __linux__
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return -1;
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        errno = ECONNABORTED;
        return -1;
    }
    return fd;
#endif
}

// The lock file beside the socket at PATH, opened and locked for this process; -1 when that
// fails, with `held` set when another process holds the lock. The lock goes with the process,
// however it ends, so a stale one never stands in the way. Its holder removes the file before
// letting go: a lock taken on a file no longer at its place is let go and taken anew.
int lockBeside(const QString& path, bool& held) {
    held = false;
    const QByteArray name = QFile::encodeName(path + QStringLiteral(".lock"));
    for (;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return -1;
        // Locks of separate opens exclude each other, within one process too.
        int locked;
        do locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            held = error == EWOULDBLOCK;
            ::close(fd);
            errno = error;
            return -1;
        }
        struct stat opened {};
        struct stat there {};
        if (::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &there) == 0 &&
            opened.st_dev == there.st_dev && opened.st_ino == there.st_ino)
            return fd;
        ::close(fd);
    }
}

// Waits until FD is ready for EVENTS; false on timeout or error.
bool await(int fd, short events) {
    pollfd p{fd, events, 0};
    int n;
    do n = ::poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    return n == 1 && (p.revents & events) && !(p.revents & (POLLERR | POLLNVAL));
}
}  // namespace

struct SingleInstance::Client {
    std::uint64_t id = 0;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;  // a child of the instance
    QDeadlineTimer deadline{SingleInstance::requestTimeoutMs};
    QByteArray received;
    ~Client() {
        // Deleted on a later turn: it may be delivering the call that drops the client.
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
    }
};

SingleInstance::SingleInstance() {
    sweep_.setInterval(requestTimeoutMs / 4);
    connect(&sweep_, &QTimer::timeout, this, &SingleInstance::dropLate);
}

SingleInstance::~SingleInstance() {
    clients_.clear();
    notifier_.reset();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(QFile::encodeName(path_).constData());
    }
    // Last: a launch that takes the lock after this may put its socket in place at once.
    if (lock_ >= 0) {
        ::unlink(QFile::encodeName(path_ + QStringLiteral(".lock")).constData());
        ::close(lock_);
    }
}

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
    sockaddr_un address;
    if (!addressOf(path, address)) return false;
    const int fd = localSocket();
    if (fd < 0) return false;
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        ((errno == EINPROGRESS || errno == EAGAIN) && await(fd, POLLOUT))) {
        int error = 0;
        socklen_t length = sizeof error;
        const bool connected =
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        if (connected && peerUid(fd) == ::getuid()) {
            const std::size_t size = sizeof request - 1;
            sent = ::send(fd, request, size, MSG_NOSIGNAL) == ssize_t(size);
        }
    }
    ::close(fd);
    return sent;
}

SingleInstance::Launch SingleInstance::claim(const QString& path) {
    // A running one answers at once, also one that keeps no lock.
    if (askRunning(path)) return Launch::handedOver;
    const QDeadlineTimer deadline(claimTimeoutMs);
    for (;;) {
        if (take(path)) return Launch::claimed;
        if (!held_) return Launch::unclaimed;
        // Another launch took the name a moment ago and listens right after taking it.
        if (askRunning(path)) return Launch::handedOver;
        if (deadline.hasExpired()) {
            error_ = path + QStringLiteral(": занят экземпляром, который не отвечает");
            return Launch::silent;
        }
        ::usleep(20 * 1000);
    }
}

bool SingleInstance::take(const QString& path) {
    const auto fail = [this, &path](int fd, int lock) {
        error_ = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        if (lock >= 0) ::close(lock);
        return false;
    };
    held_ = false;
    if (listener_ >= 0) {
        error_ = path_ + QStringLiteral(": уже занят этим процессом");
        return false;
    }
    sockaddr_un address;
    if (path.isEmpty()) {
        error_ = QStringLiteral("нет папки, закрытой для других пользователей");
        return false;
    }
    if (!addressOf(path, address)) {
        error_ = path + QStringLiteral(": слишком длинный путь");
        return false;
    }
    const int lock = lockBeside(path, held_);
    if (lock < 0 && held_) {
        error_ = path + QStringLiteral(": занят другим экземпляром");
        return false;
    }
    if (lock < 0) return fail(-1, -1);
    const int fd = localSocket();
    if (fd < 0) return fail(-1, lock);
    const auto bindTo = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    // Whoever left a socket there no longer holds the lock, so it is stale; the folder is our
    // own, so nobody else put it there.
    if (!bindTo() && !(errno == EADDRINUSE && ::unlink(address.sun_path) == 0 && bindTo()))
        return fail(fd, lock);
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        fail(fd, -1);
        ::unlink(address.sun_path);
        ::close(lock);
        return false;
    }
    listener_ = fd;
    lock_ = lock;
    path_ = path;
    return true;
}

void SingleInstance::serve(std::function<void()> onReopen) {
    onReopen_ = std::move(onReopen);
    if (listener_ < 0 || notifier_) return;
    auto* notifier = new QSocketNotifier(listener_, QSocketNotifier::Read);
    connect(notifier, &QSocketNotifier::activated, this, [this] { accept(); });
    notifier_.reset(notifier);
}

bool SingleInstance::listen(const QString& path, std::function<void()> onReopen) {
    if (!take(path)) return false;
    serve(std::move(onReopen));
    return true;
}

void SingleInstance::accept() {
    // A bounded number a turn: a flood of connections that are dropped at once must not keep
    // the loop here.
    for (std::size_t taken = 0; taken < maxClients && clients_.size() < maxClients; ++taken) {
        const int fd = acceptConnection(listener_);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the listener readable: asking again at
                // once would spin. Try again a little later, when a descriptor may be free.
                outOfDescriptors_ = true;
                pause();
                QTimer::singleShot(requestTimeoutMs / 4, this, [this] {
                    outOfDescriptors_ = false;
                    resume();
                });
            }
            return;
        }
        if (peerUid(fd) != ::getuid()) {
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        const std::uint64_t id = client->id = ++nextId_;
        client->fd = fd;
        client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(client->notifier, &QSocketNotifier::activated, this, [this, id] { read(id); });
        clients_.push_back(std::move(client));
        if (!sweep_.isActive()) sweep_.start();
        // The request is usually there with the connection.
        read(id);
    }
    if (clients_.size() >= maxClients) pause();
}

void SingleInstance::dropLate() {
    std::vector<std::uint64_t> late;
    for (const auto& c : clients_)
        if (c->deadline.hasExpired()) late.push_back(c->id);
    for (const std::uint64_t id : late) drop(id);
}

void SingleInstance::pause() {
    if (notifier_) static_cast<QSocketNotifier*>(notifier_.get())->setEnabled(false);
}

void SingleInstance::resume() {
    if (notifier_ && !outOfDescriptors_ && clients_.size() < maxClients)
        static_cast<QSocketNotifier*>(notifier_.get())->setEnabled(true);
}

void SingleInstance::read(std::uint64_t id) {
    const auto it =
        std::find_if(clients_.begin(), clients_.end(), [id](const auto& c) { return c->id == id; });
    if (it == clients_.end()) return;
    Client& client = **it;
    char buffer[128];
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n > 0) client.received.append(buffer, n);
    // Only the one known request; anything else is dropped.
    const bool line = client.received.contains('\n');
    if (n > 0 && !line && client.received.size() <= 64) return;
    const bool asked = line && client.received == request;
    drop(id);
    if (asked && onReopen_) onReopen_();
}

void SingleInstance::drop(std::uint64_t id) {
    const auto before = clients_.size();
    std::erase_if(clients_, [id](const auto& c) { return c->id == id; });
    if (clients_.empty()) sweep_.stop();
    if (clients_.size() != before) resume();
}

}  // namespace orvel
