// The single-instance socket against other local users: a folder or a socket that is not
// this user's is never trusted, and a request from another user is never obeyed.

#include "shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "ui/Hosting.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;  // nobody

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("orvel-instance-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
        savedRuntime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", savedRuntime_);
        restore("TMPDIR", savedTmp_);
        fs::remove_all(base_);
    }
    static void restore(const char* name, const std::string& value) {
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    }
    fs::path folder(const std::string& name, fs::perms perms) const {
        const fs::path path = base_ / name;
        fs::create_directories(path);
        fs::permissions(path, perms);
        return path;
    }
    static bool root() { return ::geteuid() == 0; }

    fs::path base_;
    std::string savedRuntime_, savedTmp_;
};

void processEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A child of another user that listens on PATH (made in an open folder), accepting and
// dropping connections until killed.
pid_t squatter(const fs::path& path) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0)
        ::_exit(1);
    for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        char buffer[64];
        if (client >= 0) {
            [[maybe_unused]] const ssize_t ignored = ::read(client, buffer, sizeof buffer);
            ::close(client);
        }
    }
}

void waitForSocket(const fs::path& path) {
    for (int i = 0; i < 3000 && !fs::is_socket(path); ++i) ::usleep(20000);
}

TEST_F(SingleInstanceTest, TheSocketLivesOnlyInAFolderOfThisUsersThatNoOneElseMayEnter) {
    const fs::path tmp = folder("tmp", fs::perms::all);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const QString fallback =
        QString::fromStdString((tmp / ("orvel-" + std::to_string(::getuid()))).string());
    struct Case {
        const char* what;
        std::function<fs::path()> runtimeDir;  // empty path: unset
        bool needsRoot;
        bool used;
    };
    const Case cases[] = {
        {"a private runtime folder", [&] { return folder("run-private", fs::perms::owner_all); },
         false, true},
        {"unset", [] { return fs::path(); }, false, false},
        {"open to the group and others", [&] { return folder("run-open", fs::perms::all); }, false,
         false},
        {"a link to a private folder",
         [&] {
             const fs::path target = folder("run-target", fs::perms::owner_all);
             fs::create_directory_symlink(target, base_ / "run-link");
             return base_ / "run-link";
         },
         false, false},
        {"another user's private folder",
         [&] {
             const fs::path path = folder("run-theirs", fs::perms::owner_all);
             EXPECT_EQ(::chown(path.c_str(), kOther, kOther), 0);
             return path;
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root()) continue;
        const fs::path runtime = c.runtimeDir();
        if (runtime.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const QString path = SingleInstance::serverPath();
        if (c.used) {
            EXPECT_EQ(path, QString::fromStdString(runtime.string()) + "/" +
                                SingleInstance::serverName());
        } else {
            EXPECT_EQ(path, fallback + "/" + SingleInstance::serverName());
            EXPECT_TRUE(SingleInstance::isPrivateFolder(fallback));
        }
    }
}

TEST_F(SingleInstanceTest, ASquattedFallbackFolderGivesNoPathAndListeningReportsIt) {
    if (!root()) GTEST_SKIP() << "needs a second user";
    const fs::path tmp = folder("tmp", fs::perms::all);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path squatted = tmp / ("orvel-" + std::to_string(::getuid()));
    fs::create_directory(squatted);
    fs::permissions(squatted, fs::perms::all);
    ASSERT_EQ(::chown(squatted.c_str(), kOther, kOther), 0);

    const QString path = SingleInstance::serverPath();
    EXPECT_TRUE(path.isEmpty()) << path.toStdString();
    EXPECT_FALSE(SingleInstance::askRunning(path));
    SingleInstance instance;
    EXPECT_FALSE(instance.listen(path, [] {}));
    EXPECT_FALSE(instance.errorString().isEmpty());
}

TEST_F(SingleInstanceTest, AskingNeverTrustsASocketThatIsNotThisUsers) {
    if (!root()) GTEST_SKIP() << "needs a second user";
    const fs::path open = folder("open", fs::perms::all);
    struct Case {
        const char* what;
        bool chownToUs;  // only the kernel's word on the peer is left to catch it
    };
    for (const Case c : {Case{"the file and the server are another user's", false},
                         Case{"the file is ours, the server another user's", true}}) {
        SCOPED_TRACE(c.what);
        const fs::path path = open / (c.chownToUs ? "chowned" : "theirs");
        const pid_t child = squatter(path);
        waitForSocket(path);
        ASSERT_TRUE(fs::is_socket(path));
        if (c.chownToUs) {
            ASSERT_EQ(::lchown(path.c_str(), ::getuid(), ::getgid()), 0);
        }
        EXPECT_FALSE(SingleInstance::askRunning(QString::fromStdString(path.string())));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

TEST_F(SingleInstanceTest, APlainFileOrAStaleSocketInOurFolderIsTakenOver) {
    const fs::path mine = folder("mine", fs::perms::owner_all);
    const fs::path path = mine / "orvel";
    std::ofstream(path) << "not a socket";
    const QString name = QString::fromStdString(path.string());
    EXPECT_FALSE(SingleInstance::askRunning(name));
    int reopened = 0;
    {
        SingleInstance instance;
        ASSERT_TRUE(instance.listen(name, [&] { ++reopened; }))
            << instance.errorString().toStdString();
        EXPECT_TRUE(fs::is_socket(path));
        std::atomic<bool> asked = false;
        std::thread second([&] { asked = SingleInstance::askRunning(name); });
        // The asking side does not wait for an answer: wait for the request to be obeyed, then
        // a moment more to see it obeyed only once.
        QElapsedTimer waited;
        waited.start();
        while (reopened == 0 && waited.elapsed() < 60000) processEventsFor(20);
        second.join();
        processEventsFor(100);
        EXPECT_TRUE(asked);
        EXPECT_EQ(reopened, 1);
    }
    EXPECT_FALSE(fs::exists(path)) << "closing leaves the socket behind";
}

TEST_F(SingleInstanceTest, ARequestFromAnotherUserIsNotObeyed) {
    if (!root()) GTEST_SKIP() << "needs a second user";
    const fs::path open = folder("open", fs::perms::all);
    const fs::path path = open / "orvel";
    int reopened = 0;
    SingleInstance instance;
    ASSERT_TRUE(instance.listen(QString::fromStdString(path.string()), [&] { ++reopened; }));
    fs::permissions(path, fs::perms::all);  // as if the socket's own rights had failed

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        constexpr char request[] = "reopen\n";
        ::_exit(::write(fd, request, sizeof request - 1) == sizeof request - 1 ? 0 : 3);
    }
    int status = -1;
    while (::waitpid(child, &status, WNOHANG) == 0) processEventsFor(10);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // it got through to us
    processEventsFor(300);
    EXPECT_EQ(reopened, 0);
}

// A connection of this user's to PATH, not blocking; -1 when the queue is full.
int connectTo(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The other end let go of FD.
bool droppedByServer(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Whatever local clients of this user do to the socket, the instance holds a handful of
// connections at most, lets go of one that has not made its request within a second,
// outlives running out of descriptors, and still takes the next real request.
TEST_F(SingleInstanceTest, HostileClientsAreBoundedAndTheNextRequestIsTaken) {
    const fs::path mine = folder("mine", fs::perms::owner_all);
    const fs::path path = mine / "orvel";
    const QString name = QString::fromStdString(path.string());
    struct Attack {
        std::vector<int> held;   // connections the test keeps open
        std::vector<int> spare;  // descriptors taken so the instance has none
    };
    struct Case {
        const char* name;
        std::function<void(Attack&)> attack;
        std::function<void(Attack&)> end;  // after the instance has had its turns
        bool heldAreDropped;
    };
    const auto many = [&](Attack& a, const std::string& bytes) {
        for (int i = 0; i < 60; ++i) {
            const int fd = connectTo(path);
            if (fd < 0) continue;
            if (!bytes.empty()) {
                [[maybe_unused]] const ssize_t sent =
                    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            a.held.push_back(fd);
        }
    };
    const Case cases[] = {
        {"idle connections", [&](Attack& a) { many(a, ""); }, nullptr, true},
        {"half a request each", [&](Attack& a) { many(a, "reop"); }, nullptr, true},
        {"garbage", [&](Attack& a) { many(a, std::string(100000, 'x')); }, nullptr, true},
        {"all disconnecting at once", [&](Attack& a) { many(a, ""); },
         [](Attack& a) {
             for (int fd : a.held) ::close(fd);
             a.held.clear();
         },
         false},
        {"no descriptor left to accept with",
         [&](Attack& a) {
             many(a, "");
             // Every descriptor the limit allows is taken: the next accept fails.
             for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                 a.spare.push_back(fd);
         },
         [](Attack& a) {
             for (int fd : a.spare) ::close(fd);
             a.spare.clear();
         },
         true},
    };
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reopened = 0;
        SingleInstance instance;
        ASSERT_TRUE(instance.listen(name, [&] { ++reopened; }));
        // Few descriptors, so that running out of them is quick.
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        Attack attack;
        c.attack(attack);
        std::size_t most = 0;
        const auto turns = [&](int ms) {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < ms) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                most = std::max(most, instance.clientCount());
            }
        };
        turns(300);
        if (c.end) c.end(attack);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        if (c.heldAreDropped) {
            // Each is taken in turn as the ones before it are let go, a second after each.
            QElapsedTimer bound;
            bound.start();
            while (!std::all_of(attack.held.begin(), attack.held.end(), droppedByServer) &&
                   bound.elapsed() < 120000)
                turns(50);
            EXPECT_TRUE(std::all_of(attack.held.begin(), attack.held.end(), droppedByServer));
        }
        EXPECT_LE(most, SingleInstance::maxClients);

        std::atomic<bool> asked = false;
        std::thread second([&] { asked = SingleInstance::askRunning(name); });
        QElapsedTimer bound;
        bound.start();
        while (reopened == 0 && bound.elapsed() < 30000) turns(20);
        second.join();
        EXPECT_TRUE(asked);
        EXPECT_EQ(reopened, 1);
        for (int fd : attack.held) ::close(fd);
    }
}

}  // namespace
}  // namespace orvel
