// The single-instance socket against other local users: a folder or a socket that is not
// this user's is never trusted, and a request from another user is never obeyed. Of launches
// at once, one stays and the others hand it their request.

#include "shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../support/PrivateBus.h"
#include "ui/Hosting.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;  // nobody
const fs::path kOrvel = fs::path(ORVEL_BINARY_DIR) / "src" / "shell" / "orvel";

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
        // The instance may hang up on a stranger before the request is written: refused too.
        constexpr char request[] = "reopen\n";
        const auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        ::_exit(sent == sizeof request - 1 || errno == EPIPE || errno == ECONNRESET ? 0 : 3);
    }
    int status = -1;
    while (::waitpid(child, &status, WNOHANG) == 0) processEventsFor(10);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // it reached us
    processEventsFor(300);
    EXPECT_EQ(reopened, 0);
}

// Launches at once with nothing running yet, as threads that all start claiming together: one
// holds the name, every other one hands it its request and leaves, and each request is obeyed
// once the one that stayed serves. Repeated, so that the launches meet at every step.
TEST_F(SingleInstanceTest, OfLaunchesAtOnceOneStaysAndTheOthersAskIt) {
    using Launch = SingleInstance::Launch;
    const fs::path mine = folder("mine", fs::perms::owner_all);
    const fs::path path = mine / "orvel";
    const QString name = QString::fromStdString(path.string());
    const int launches = 4;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<SingleInstance>> instances;
        for (int i = 0; i < launches; ++i) instances.push_back(std::make_unique<SingleInstance>());
        std::vector<Launch> outcomes(launches, Launch::unclaimed);
        std::atomic<int> ready = 0;
        std::atomic<bool> go = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < launches; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (!go) std::this_thread::yield();
                outcomes[size_t(i)] = instances[size_t(i)]->claim(name);
            });
        while (ready < launches) std::this_thread::yield();
        go = true;
        for (std::thread& t : threads) t.join();

        const auto stays = std::find(outcomes.begin(), outcomes.end(), Launch::claimed);
        ASSERT_NE(stays, outcomes.end());
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Launch::claimed), 1);
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Launch::handedOver), launches - 1);
        int reopened = 0;
        instances[size_t(stays - outcomes.begin())]->serve([&] { ++reopened; });
        QElapsedTimer bound;
        bound.start();
        while (reopened < launches - 1 && bound.elapsed() < 60000) processEventsFor(20);
        processEventsFor(50);
        EXPECT_EQ(reopened, launches - 1);

        // Gone, it leaves the name free: the next launch claims it.
        instances.clear();
        EXPECT_FALSE(fs::exists(path));
        SingleInstance next;
        EXPECT_EQ(next.claim(name), Launch::claimed) << next.errorString().toStdString();
    }
}

// The application itself, launched twice at once with nothing running yet: one launch stays,
// the other hands it its request and exits, as does a launch after them. (A process left
// running is killed with its QProcess.)
TEST_F(SingleInstanceTest, OfTwoApplicationsLaunchedAtOnceOneStays) {
    test::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
    const fs::path home = folder("home", fs::perms::owner_all);
    const fs::path run = folder("run", fs::perms::owner_all);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "TMPDIR"})
        env.remove(QString::fromLatin1(name));
    const auto at = [&](const char* sub) { return QString::fromStdString((home / sub).string()); };
    env.insert("HOME", at("."));
    env.insert("XDG_CONFIG_HOME", at("config"));
    env.insert("XDG_STATE_HOME", at("state"));
    env.insert("XDG_DATA_HOME", at("data"));
    env.insert("XDG_CACHE_HOME", at("cache"));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString(bus.address()));
    const auto launch = [&](QProcess& p) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromStdString(kOrvel.string()), {"--simulate"});
    };

    std::array<QProcess, 2> both;
    for (QProcess& p : both) launch(p);
    const auto running = [&] {
        return std::count_if(both.begin(), both.end(),
                             [](const QProcess& p) { return p.state() != QProcess::NotRunning; });
    };
    QElapsedTimer bound;
    bound.start();
    while (running() == 2 && bound.elapsed() < 120000)
        for (QProcess& p : both) p.waitForFinished(20);
    EXPECT_EQ(running(), 1);
    for (QProcess& p : both)
        if (p.state() == QProcess::NotRunning) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        }

    QProcess later;
    launch(later);
    EXPECT_TRUE(later.waitForFinished(120000));
    EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();
    EXPECT_EQ(running(), 1) << "the one that stayed went with the later launch";

    // Still starting, it ends on a signal as it would running.
    for (QProcess& p : both) {
        if (p.state() == QProcess::NotRunning) continue;
        p.terminate();
        EXPECT_TRUE(p.waitForFinished(120000)) << "the signal to quit was lost";
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
}

// A process that holds the name's lock but never answers keeps a launch from starting a
// second instance; without that lock, a socket left behind is no one's and is taken over.
TEST_F(SingleInstanceTest, TheLockNotTheSocketFileSaysWhoHoldsTheName) {
    using Launch = SingleInstance::Launch;
    const fs::path mine = folder("mine", fs::perms::owner_all);
    const fs::path path = mine / "orvel";
    const QString name = QString::fromStdString(path.string());
    // A socket file that nobody listens on, as a crashed instance leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    const int lock = ::open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    {
        SingleInstance launch;
        EXPECT_EQ(launch.claim(name), Launch::silent);
        EXPECT_FALSE(launch.errorString().isEmpty());
        EXPECT_TRUE(fs::is_socket(path)) << "the holder's socket was taken from it";
    }
    ::close(lock);
    SingleInstance launch;
    EXPECT_EQ(launch.claim(name), Launch::claimed) << launch.errorString().toStdString();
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
