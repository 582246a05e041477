/*
 * Runs a private message bus and its helpers as child processes and talks to them through
 * command-line tools. The constructor starts the daemon and reads its address from a pipe; that
 * address then goes to each mock, call and monitor, and while it is empty they refuse to start.
 * Waiting is done by polling: a mock counts as up once the bus reports an owner for its name, a
 * monitor once its output file shows a certain signal. Every child leads its own process group,
 * which is how stop() reaches it together with its descendants.
 */
#include "PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

// Starts argv with its own process group; its standard output goes to outFd when given.
pid_t spawn(const std::vector<std::string>& args, int outFd, const std::vector<std::string>& env) {
    // The pointers refer to the strings in args, which outlive the spawn call. The cast is needed
    // only because the interface takes char*.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    // Pointers are taken only after envStrings is complete, since a growing vector would move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id equals the child's pid; stop() relies on that when it
    // signals -pid.
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    // posix_spawnp reports failure through its return value, so pid is set back to -1 for callers
    // that test for a negative number.
    if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

void stop(pid_t pid) {
    // Without this guard a pid of 0 would signal the test's own group, and -1 would turn into a
    // signal to process 1.
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    // Leaves 500 × 20 ms, about 10 seconds, for an orderly exit; the waitpid that sees the exit
    // also reaps the child.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// All of a pipe's output until it closes.
std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // Reached at the end of the data or on a real error, keeping what was read so far; a
            // read interrupted by a signal is simply repeated.
            break;
        }
    }
    return out;
}

}  // namespace

const char* dbusmockPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

PrivateBus::PrivateBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // With --nofork the daemon stays the very process whose pid is kept, so stopping daemon_ stops
    // the bus. Its address goes to descriptor 1, which spawn() connects to the pipe.
    daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                    fds[1], {});
    // While this process held the write end, a daemon that died without printing would never bring
    // the read below to end of file.
    close(fds[1]);
    if (daemon_ < 0) {
        close(fds[0]);
        return;
    }
    // The daemon prints its address once it listens; read up to that line only.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    // End of file came before any address. address_ stays empty, so ok() is false and the other
    // methods return early.
    if (line.empty()) {
        stop(daemon_);
        daemon_ = -1;
        return;
    }
    address_ = line;
}

PrivateBus::~PrivateBus() {
    // Clients go first and the daemon last, so none of them loses its bus while it is still
    // running. Pids that were never set are -1, which stop() ignores.
    stop(monitor_);
    if (!monitorFile_.empty()) unlink(monitorFile_.c_str());
    for (const auto& m : mocks_) stop(m.pid);
    stop(daemon_);
}

void PrivateBus::exportAs(Role role) const {
    setenv(role == Role::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS",
           address_.c_str(), 1);
}

bool PrivateBus::startTemplate(const std::string& templateName, const std::string& busName,
                               const std::string& parametersJson, Role role) {
    if (!ok()) return false;
    std::vector<std::string> args{dbusmockPython(), "-m",
                                  "dbusmock",       role == Role::System ? "--system" : "--session",
                                  "--template",     templateName};
    if (!parametersJson.empty()) {
        args.push_back("--parameters");
        args.push_back(parametersJson);
    }
    // The name already ends in "=", so appending the address gives a complete environment entry
    // for the mock alone; this process's own environment is untouched.
    const std::string variable =
        role == Role::System ? "DBUS_SYSTEM_BUS_ADDRESS=" : "DBUS_SESSION_BUS_ADDRESS=";
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(args, devNull, {variable + address_});
    if (devNull >= 0) close(devNull);
    if (pid < 0) return false;
    // Recorded before the wait, so that stopTemplate() below and the destructor can find the
    // process even if it never takes its name.
    mocks_.push_back({busName, pid});
    // A mock is a Python program: on a busy machine it may take many seconds to come up.
    for (int i = 0; i < 2400; ++i) {
        // The pauses alone add up to 2400 × 25 ms = 60 seconds, and each round also runs a gdbus
        // process.
        if (hasOwner(busName)) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        std::this_thread::sleep_for(25ms);
    }
    stopTemplate(busName);
    return false;
}

void PrivateBus::stopTemplate(const std::string& busName) {
    for (auto it = mocks_.begin(); it != mocks_.end(); ++it) {
        if (it->busName != busName) continue;
        stop(it->pid);
        mocks_.erase(it);
        // The name is released as the process goes; wait so callers see it gone.
        for (int i = 0; i < 1500 && hasOwner(busName); ++i) std::this_thread::sleep_for(20ms);
        // erase() has invalidated the iterator, so the loop must not go on.
        return;
    }
}

std::string PrivateBus::call(const std::vector<std::string>& args) const {
    if (!ok()) return {};
    int fds[2];
    if (pipe(fds) != 0) return {};
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> full{"gdbus", "call", "--address", address_};
    full.insert(full.end(), args.begin(), args.end());
    const pid_t pid = spawn(full, fds[1], {});
    close(fds[1]);
    // The output is read to its end before the child is waited for; the other way round, a reply
    // larger than the pipe's buffer would block both sides for good.
    std::string out = pid > 0 ? drain(fds[0]) : std::string();
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

bool PrivateBus::startMonitor(const std::string& rule) {
    // One monitor per object: a second request is refused while monitor_ holds a pid, even if the
    // first one never reported that it was listening.
    if (!ok() || monitor_ > 0) return false;
    char path[] = "/tmp/orvel-bus-monitor-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    // Stored before the spawn, so the destructor removes the file even when the monitor fails to
    // start.
    monitorFile_ = path;
    monitor_ = spawn({"dbus-monitor", "--address", address_, "--profile", rule}, fd, {});
    close(fd);
    if (monitor_ < 0) return false;
    // The monitor is told that it lost its name once it has become one.
    for (int i = 0; i < 400; ++i) {
        if (monitored().find("NameLost") != std::string::npos) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

std::string PrivateBus::monitored() const {
    if (monitorFile_.empty()) return {};
    // A fresh descriptor starts at offset 0 and leaves the monitor's write position alone, so each
    // call returns everything from the beginning.
    const int fd = open(monitorFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text = drain(fd);
    close(fd);
    return text;
}

bool PrivateBus::hasOwner(const std::string& busName) const {
    const std::string reply =
        call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
              "--method", "org.freedesktop.DBus.NameHasOwner", busName});
    // A failed call gives an empty string, so an unreachable bus reads the same as a name without
    // an owner.
    return reply.find("true") != std::string::npos;
}

}  // namespace orvel::test
