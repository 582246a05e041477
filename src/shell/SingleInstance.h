#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace orvel {

// One running application per user and display: a second launch hands the running one a
// reopen request over a local socket only this user can reach, and leaves. Neither side
// trusts the other unless the kernel vouches that it runs as the same user. The name is
// claimed before anything else of the application starts, and atomically: of launches at
// once, one takes the lock beside the socket and the others ask it.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // "orvel-<uid>", plus the display when there is one, so that separate sessions of one
    // user each run their own.
    static QString serverName();

    // The socket's path: in $XDG_RUNTIME_DIR when that is a folder of this user's that no one
    // else may enter, else in "orvel-<uid>" of the temporary folder, made so (0700). Empty
    // when neither folder is safe: another user may have taken the name.
    static QString serverPath();

    // A folder that is this user's own and closed to everyone else; false for links.
    static bool isPrivateFolder(const QString& path);

    // The user at the other end of a connected local socket; absent when unknown.
    static std::optional<uid_t> peerUid(int socketDescriptor);

    // Asks the running application at PATH to show its panel; true when one of this user's
    // took the request. A socket of another user's is never spoken to.
    static bool askRunning(const QString& path);

    // What a launch found at PATH: it holds the name now; or the running one (or one
    // launched at the same time) took its request to show the panel; or another holds the
    // name but never answered; or the name cannot be had at all. The reason of the last two
    // is in errorString().
    enum class Launch { claimed, handedOver, silent, unclaimed };
    // Asks the running one, else takes PATH (take()), else asks the launch that took it first
    // until it answers. Plain calls on sockets and files: any thread may make it.
    Launch claim(const QString& path);

    // Takes PATH for this process: the lock file beside it first, then the socket, listened
    // on at once, so that from then on a launch finds this one (its request waits in the
    // queue until serve()). False with the reason in errorString() when PATH cannot be had;
    // held() then tells whether another process holds its lock.
    bool take(const QString& path);
    bool held() const { return held_; }
    // Takes the requests of this user's from now on (and those queued); onReopen runs on the
    // main thread for each.
    void serve(std::function<void()> onReopen);
    // take(), then serve().
    bool listen(const QString& path, std::function<void()> onReopen);
    QString errorString() const { return error_; }

    // How long a launch that found the name taken waits for its holder to answer.
    static constexpr int claimTimeoutMs = 5000;

    // At most this many connections are held at once; more wait in the listen queue.
    static constexpr std::size_t maxClients = 4;
    // A connection that has not made its request by then is dropped.
    static constexpr int requestTimeoutMs = 1000;
    std::size_t clientCount() const { return clients_.size(); }

    SingleInstance();
    ~SingleInstance() override;

  private:
    struct Client;
    void accept();
    void read(std::uint64_t id);
    void drop(std::uint64_t id);
    void dropLate();
    // Stops taking connections (at the cap, or out of descriptors) and takes them again.
    void pause();
    void resume();

    // Plain sockets: the toolkit's network library, with what it pulls in, costs more
    // resident memory than all of this.
    int listener_ = -1;
    int lock_ = -1;  // held while listener_ is: whoever holds it owns the socket's name
    bool held_ = false;
    QString path_;
    std::unique_ptr<QObject> notifier_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::uint64_t nextId_ = 0;
    bool outOfDescriptors_ = false;
    QTimer sweep_;  // runs while connections are held
    std::function<void()> onReopen_;
    QString error_;
};

}  // namespace orvel
