#include "platform/linux/LinuxApps.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>

#include "sources/Text.h"
#include "sources/Utf8.h"

namespace orvel::LinuxApps {
namespace {

constexpr std::size_t statCap = 4096;
constexpr std::size_t statusCap = 16384;

// An open descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

int openFolderAt(int dir, const char* name) {
    int fd;
    do {
        fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The numeric entries of an open folder (process or thread ids), as the names they have there.
// The descriptor stays ours.
std::vector<std::string> numericEntries(int folder) {
    std::vector<std::string> out;
    const int own = ::dup(folder);
    if (own < 0) return out;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return out;
    }
    while (const dirent* entry = ::readdir(dir))
        if (Text::isDigit(entry->d_name[0])) out.emplace_back(entry->d_name);
    ::closedir(dir);
    return out;
}

// Reads small files below one folder into one buffer, reused from file to file: a pass over
// thousands of processes costs no allocation per file.
class FileReader {
  public:
    FileReader() { buffer_.resize(statusCap); }

    // The content of NAME (a path relative to the open folder DIR), at most cap bytes;
    // absent when it cannot be read. Valid until the next read. Syscalls are most of a pass's
    // cost, so there is no fstat: a non-blocking open and the cap already keep a FIFO or a
    // device from stalling the pass, and one short read is the end of a /proc file.
    std::optional<std::string_view> read(int dir, const char* name, std::size_t cap) {
        int raw;
        do {
            raw = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        } while (raw < 0 && errno == EINTR);
        const Descriptor fd(raw);
        if (!fd) return std::nullopt;
        cap = std::min(cap, buffer_.size());
        std::size_t total = 0;
        while (total < cap) {
            const std::size_t want = cap - total;
            const ssize_t got = ::read(fd.get(), buffer_.data() + total, want);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            total += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < want) break;
        }
        return std::string_view(buffer_.data(), total);
    }

  private:
    std::string buffer_;
};

struct Stat {
    std::string name;
    std::uint64_t cpuTicks = 0;
    bool kernelThread = false;
};

// The kernel's own workers are no app a user could close: PF_KTHREAD in the stat flags.
constexpr std::int64_t kernelThreadFlag = 0x00200000;

// "pid (name) state ppid ... utime stime ...": the name may hold spaces and parentheses, so
// the fields start after the last ')'.
std::optional<Stat> parseStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    Stat stat;
    stat.name = std::string(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 1);
    // Fields after the name, counted from 0 at the state: utime is 11, stime 12.
    std::string_view fields[13];
    std::size_t count = 0;
    while (count < 13) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find(' ');
        fields[count++] = rest.substr(0, end);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    if (count < 13) return std::nullopt;
    const auto flags = Text::parseInt(fields[6]);
    stat.kernelThread = flags && (*flags & kernelThreadFlag) != 0;
    const auto user = Text::parseInt(fields[11]);
    const auto system = Text::parseInt(fields[12]);
    if (!user || !system || *user < 0 || *system < 0) return std::nullopt;
    stat.cpuTicks = static_cast<std::uint64_t>(*user) + static_cast<std::uint64_t>(*system);
    return stat;
}

std::uint64_t voluntarySwitches(std::string_view status) {
    constexpr std::string_view key = "voluntary_ctxt_switches:";
    std::uint64_t value = 0;
    Text::forEachLine(status, [&](std::string_view line) {
        if (line.substr(0, key.size()) != key) return;
        const auto n = Text::parseInt(Text::trimSpacesAndTabs(line.substr(key.size())));
        if (n && *n > 0) value = static_cast<std::uint64_t>(*n);
    });
    return value;
}

std::uint64_t voluntarySwitchesAt(FileReader& reader, int dir, const char* name) {
    const auto text = reader.read(dir, name, statusCap);
    return text ? voluntarySwitches(*text) : 0;
}

}  // namespace

std::vector<ProcessUsage> readUsage(const std::filesystem::path& procRoot, std::int64_t selfPid,
                                    std::int64_t skippedThread) {
    std::vector<ProcessUsage> usage;
    const Descriptor root(openFolderAt(AT_FDCWD, procRoot.c_str()));
    if (!root) return usage;
    FileReader reader;
    for (const std::string& name : numericEntries(root.get())) {
        const auto pid = Text::parseInt(name);
        if (!pid) continue;
        const Descriptor folder(openFolderAt(root.get(), name.c_str()));
        if (!folder) continue;  // ended while we looked
        const auto statText = reader.read(folder.get(), "stat", statCap);
        if (!statText) continue;
        auto stat = parseStat(*statText);
        if (!stat || stat->kernelThread) continue;
        ProcessUsage process{
            *pid, std::move(stat->name), stat->cpuTicks, 0,
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count()};
        const bool self = *pid == selfPid;
        if (self) process.cpuTicks = 0;
        const Descriptor tasks(openFolderAt(folder.get(), "task"));
        const auto threads = tasks ? numericEntries(tasks.get()) : std::vector<std::string>{};
        std::string file;
        for (const std::string& tid : threads) {
            if (self && Text::parseInt(tid) == skippedThread) continue;
            file.assign(tid).append("/status");
            process.wakeups += voluntarySwitchesAt(reader, tasks.get(), file.c_str());
            if (!self) continue;
            // Our own figures are summed per thread so the sampler's thread can be left out.
            file.assign(tid).append("/stat");
            if (const auto text = reader.read(tasks.get(), file.c_str(), statCap))
                if (const auto threadStat = parseStat(*text))
                    process.cpuTicks += threadStat->cpuTicks;
        }
        // Without a task folder (restricted /proc) the process's own line still counts.
        if (threads.empty()) process.wakeups = voluntarySwitchesAt(reader, folder.get(), "status");
        usage.push_back(std::move(process));
    }
    return usage;
}

std::vector<AppEnergy> score(const std::vector<ProcessUsage>& before,
                             const std::vector<ProcessUsage>& after, double seconds,
                             long ticksPerSecond) {
    if (!(seconds > 0) || ticksPerSecond <= 0) return {};
    std::unordered_map<std::int64_t, const ProcessUsage*> earlier;
    for (const auto& p : before) earlier.emplace(p.pid, &p);

    struct Program {
        double impact = 0;
        double largest = -1;
        std::int64_t pid = 0;
    };
    std::map<std::string, Program> programs;
    for (const auto& p : after) {
        std::uint64_t ticks = p.cpuTicks;
        std::uint64_t wakeups = p.wakeups;
        double span = seconds;
        if (const auto it = earlier.find(p.pid);
            it != earlier.end() && it->second->name == p.name) {
            // Counters only grow; a smaller one means a reused id, counted from zero.
            if (ticks >= it->second->cpuTicks) ticks -= it->second->cpuTicks;
            if (wakeups >= it->second->wakeups) wakeups -= it->second->wakeups;
            // Two readings of one process lie the sample's pause apart, give or take a walk of
            // /proc; moments closer than that were not taken by the sampler (readings of a
            // fixed tree, say) and say nothing of the span.
            const double own = p.readAt - it->second->readAt;
            if (it->second->readAt > 0 && p.readAt > 0 && own > seconds / 2) span = own;
        }
        const double cpuPercent =
            static_cast<double>(ticks) / static_cast<double>(ticksPerSecond) / span * 100;
        const double impact = cpuPercent + wakeupWeight * static_cast<double>(wakeups) / span;
        Program& program = programs[p.name];
        program.impact += impact;
        if (impact > program.largest) {
            program.largest = impact;
            program.pid = p.pid;
        }
    }

    std::vector<AppEnergy> apps;
    for (auto& [name, program] : programs)
        if (program.impact > 0.05)
            apps.push_back(AppEnergy{program.pid, Utf8::outsideText(name), program.impact});
    std::stable_sort(apps.begin(), apps.end(),
                     [](const AppEnergy& a, const AppEnergy& b) { return a.impact > b.impact; });
    if (apps.size() > listLength) apps.resize(listLength);
    return apps;
}

std::vector<AppEnergy> sample(const std::filesystem::path& procRoot) {
    const std::int64_t self = ::getpid();
#if defined(__linux__)
    const auto thread = static_cast<std::int64_t>(::syscall(SYS_gettid));
#else
    const std::int64_t thread = 0;
#endif
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto before = readUsage(procRoot, self, thread);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto end = Clock::now();
    const auto after = readUsage(procRoot, self, thread);
    return score(before, after, std::chrono::duration<double>(end - start).count(),
                 ::sysconf(_SC_CLK_TCK));
}

}  // namespace orvel::LinuxApps
