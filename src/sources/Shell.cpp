#include "sources/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "sources/Utf8.h"

extern char** environ;

namespace orvel::Shell {

namespace {

// Closes a descriptor once, whatever path the call takes out.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The tools running now, by process group. The same lock covers making the pipe and
// spawning, so no child of another run() inherits a pipe end before it is close-on-exec.
struct Running {
    std::mutex mutex;
    std::unordered_set<pid_t> groups;
    bool stopped = false;
};

Running& running() {
    static Running* r = new Running;  // never destroyed: workers may still run at exit
    return *r;
}

bool closeOnExecPipe(int ends[2]) {
    if (::pipe(ends) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
    }
    return true;
}

// The child's state without reaping it: a zombie keeps its pid, so its process group id
// cannot pass to another process before the group has been killed.
bool hasExited(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid == pid;
        }
        if (errno != EINTR) return true;  // not our child any more: nothing left to wait for
    }
}

void killGroupAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

enum class Outcome { Finished, TooLong, TooMuch, Failed };

// Reads the child's output until it exits or the deadline passes. Once it has exited, only
// what is already in the pipe counts: a child that left the group may hold the pipe open for
// ever.
Outcome collect(int fd, pid_t pid, std::chrono::steady_clock::time_point deadline,
                std::string& bytes) {
    char buffer[65536];
    bool open = true;
    for (auto nap = std::chrono::milliseconds(1);;
         nap = std::min(nap * 2, std::chrono::milliseconds(50))) {
        const bool exited = hasExited(pid);
        while (open) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                if (bytes.size() + static_cast<std::size_t>(got) > kMaxOutput)
                    return Outcome::TooMuch;
                bytes.append(buffer, static_cast<std::size_t>(got));
                nap = std::chrono::milliseconds(1);
                continue;
            }
            if (got == 0) {
                open = false;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return Outcome::Failed;
            }
            break;
        }
        if (exited) return Outcome::Finished;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Outcome::TooLong;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(nap, deadline - now));
        if (open) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR)
                return Outcome::Failed;
        } else {
            ::poll(nullptr, 0, static_cast<int>(wait.count()));
        }
    }
}

// Spawns the tool with its output on the pipe, in a new process group; -1 when it cannot be
// started.
pid_t spawn(const std::string& path, const std::vector<std::string>& arguments, int writeEnd) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // dup2 clears close-on-exec on descriptor 1 only; both pipe ends still close at exec.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // Own process group, so the tool's children can be killed with it; signals as a fresh
    // program expects them, whatever the calling thread blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

}  // namespace

std::optional<std::string> run(const std::string& path, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Running& r = running();

    Fd readEnd, writeEnd;
    pid_t pid = -1;
    {
        const std::lock_guard lock(r.mutex);
        if (r.stopped) return std::nullopt;
        int ends[2];
        if (!closeOnExecPipe(ends)) return std::nullopt;
        readEnd.fd = ends[0];
        writeEnd.fd = ends[1];
        pid = spawn(path, arguments, writeEnd.fd);
        if (pid > 0) r.groups.insert(pid);
    }
    writeEnd.reset();  // only the child writes now
    if (pid <= 0) return std::nullopt;
    ::fcntl(readEnd.fd, F_SETFL, ::fcntl(readEnd.fd, F_GETFL) | O_NONBLOCK);

    std::string bytes;
    const Outcome outcome = collect(readEnd.fd, pid, deadline, bytes);
    bool stopped;
    {
        // Killed and reaped under the lock: stopAll() never signals a group id that is free.
        const std::lock_guard lock(r.mutex);
        killGroupAndReap(pid);
        r.groups.erase(pid);
        stopped = r.stopped;
    }
    if (outcome != Outcome::Finished || stopped) return std::nullopt;
    return Utf8::withoutControls(Utf8::decode(bytes));
}

void stopAll() {
    Running& r = running();
    const std::lock_guard lock(r.mutex);
    r.stopped = true;
    for (const pid_t group : r.groups) ::kill(-group, SIGKILL);
}

}  // namespace orvel::Shell
