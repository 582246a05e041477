/*
 * Sets, lifts and re-applies battery charge thresholds, working from folder descriptors that the
 * caller has opened and still owns. A request goes from run to applyLimit or liftLimit, which have
 * openBattery check the folder and then pass an ordered list of steps to writeSteps. writeSteps
 * notes the values in force, writes each step, and reads the thresholds back, so an applied or
 * failed Outcome carries what the attributes say rather than what was asked. run then stores the
 * read-back figures in the settings, and a later --reapply feeds them to applyLimit again.
 */
#include "chargelimit/ChargeLimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <variant>

namespace orvel::chargelimit {

namespace {

// Sole owner of a descriptor, closed on destruction; -1 stands for none. Moving leaves -1 behind,
// so a Battery can travel inside a variant without its folder being closed twice or too early.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// A signal during the open is retried. O_CLOEXEC keeps the descriptor out of any program started
// later, and callers find the cause of a failure in errno.
int openAt(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Attributes are small; a page is more than any of them holds.
std::optional<std::string> readSmall(int fd, std::size_t cap = 4096) {
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Text over the cap is an error, not cut short: a truncated figure or settings line could
        // still parse as a different, valid one. Exactly cap bytes is accepted.
        if (text.size() > cap) return std::nullopt;
    }
    return text;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // A write may take only part of the bytes; the loop goes on from the first byte not yet
        // taken.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// The regular file NAME in DIR on the file system DEVICE, never through a link; flags add the
// access mode. A FIFO or device there would block or do anything: O_NONBLOCK, then refused.
int openAttribute(int dir, const char* name, int access, dev_t device) {
    const int fd = openAt(dir, name, access | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    // The checks run on the open descriptor, not the name, so the file checked is the file used
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device) {
        ::close(fd);
        // Set after close so that the caller sees this cause; writeSteps puts errno into its
        // message.
        errno = EPERM;
        return -1;
    }
    return fd;
}

std::optional<std::string> readAttribute(int dir, const char* name, dev_t device) {
    const Fd fd(openAttribute(dir, name, O_RDONLY, device));
    if (!fd.ok()) return std::nullopt;
    return readSmall(fd.get());
}

// Absent covers both a file that cannot be read and content that is not a plain number.
std::optional<int> readFigure(int dir, const char* name, dev_t device) {
    const auto text = readAttribute(dir, name, device);
    return text ? parseFigure(*text) : std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

// The battery's folder, checked, with the file system its attributes must be on.
struct Battery {
    Fd dir;
    dev_t device = 0;
    // Set by openBattery when the start attribute exists; writeSteps and liftLimit leave the start
    // threshold alone when it is false.
    bool hasStart = false;
};

Outcome refused(std::string why) {
    return {Outcome::Kind::Refused, std::move(why), {}};
}

// Opens and checks the battery; on refusal, the outcome says why.
std::variant<Battery, Outcome> openBattery(int classDir, const std::string& name) {
    // Comes before the name is used in any path: a '/' or a leading '.' would let the open leave
    // the class folder.
    if (!validBatteryName(name)) return refused("недопустимое имя батареи");
    struct stat classInfo {};
    if (::fstat(classDir, &classInfo) != 0) return refused("нет класса power_supply");
    // Class entries are links into the device tree, so the entry itself is followed; the
    // folder it leads to must be on the class's own file system (sysfs), not anywhere else.
    Battery battery{Fd(openAt(classDir, name.c_str(), O_RDONLY | O_DIRECTORY)), 0, false};
    if (!battery.dir.ok()) return refused("нет такой батареи");
    struct stat info {};
    if (::fstat(battery.dir.get(), &info) != 0 || info.st_dev != classInfo.st_dev)
        return refused("батарея не в классе power_supply");
    battery.device = info.st_dev;
    // Attribute text ends in a newline, so it is trimmed before the comparison: "Battery\n"
    // matches "Battery".
    const auto type = readAttribute(battery.dir.get(), "type", battery.device);
    if (!type || trimmed(*type) != "Battery") return refused("это не батарея");
    // A missing scope attribute is accepted; the battery is turned away only when the attribute
    // reads "Device".
    if (const auto scope = readAttribute(battery.dir.get(), "scope", battery.device);
        scope && trimmed(*scope) == "Device")
        return refused("это батарея устройства, а не компьютера");
    // Both thresholds must be regular files of the battery where present: a link in place of
    // either means the folder is not what the kernel made.
    struct stat attribute {};
    // The end threshold is required, since both applyLimit and liftLimit write it.
    // AT_SYMLINK_NOFOLLOW makes a link show up as a link, which then fails the regular-file test.
    if (::fstatat(battery.dir.get(), kEndFile, &attribute, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(attribute.st_mode))
        return refused("у батареи нет порога окончания заряда");
    if (::fstatat(battery.dir.get(), kStartFile, &attribute, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(attribute.st_mode)) return refused("порог начала заряда — не файл");
        // Only ENOENT counts as having no start threshold. Any other error refuses the battery,
        // because treating it as absent would skip a threshold that is there.
        battery.hasStart = true;
    } else if (errno != ENOENT) {
        return refused("порог начала заряда не читается");
    }
    return battery;
}

bool writeFigure(const Battery& battery, const char* name, int value,
                 const AfterWrite& afterWrite) {
    // O_TRUNC is ignored by sysfs and needed by a plain file standing in for it.
    const Fd fd(openAttribute(battery.dir.get(), name, O_WRONLY | O_TRUNC, battery.device));
    if (!fd.ok()) return false;
    const std::string text = std::to_string(value) + "\n";
    if (!writeAll(fd.get(), text)) return false;
    // Runs while the descriptor is still open, so the hook can rewrite the attribute before
    // writeSteps reads it back.
    if (afterWrite) afterWrite(fd.get(), name, value);
    return true;
}

// One attribute write. The order of steps in the vector matters, as a driver may judge each value
// against the other threshold in force at that moment.
struct Step {
    const char* file;
    int value;
};

// Writes the steps in order; on a failure puts back what was there before and says so.
Outcome writeSteps(const Battery& battery, const std::vector<Step>& steps,
                   const AfterWrite& afterWrite) {
    // Must be read before the first write, since these are the values a failure puts back. A
    // figure that could not be read stays absent and is not restored.
    const Applied before{
        battery.hasStart ? readFigure(battery.dir.get(), kStartFile, battery.device) : std::nullopt,
        readFigure(battery.dir.get(), kEndFile, battery.device)};
    for (const auto& step : steps) {
        if (writeFigure(battery, step.file, step.value, afterWrite)) continue;
        // Saved at once: the restoring writes below make system calls that may overwrite errno.
        const int error = errno;
        // Back in the order that keeps start below end at each step.
        if (before.end) writeFigure(battery, kEndFile, *before.end, {});
        if (before.start) writeFigure(battery, kStartFile, *before.start, {});
        // End is written a second time in case the first attempt was turned down while the newer
        // start was still in force. The restoring writes pass no hook and their results are not
        // checked; the read-back below shows where things ended up.
        if (before.end) writeFigure(battery, kEndFile, *before.end, {});
        Outcome failed{Outcome::Kind::Failed,
                       std::string("драйвер не принял ") + step.file + ": " + std::strerror(error),
                       {}};
        failed.applied = {battery.hasStart
                              ? readFigure(battery.dir.get(), kStartFile, battery.device)
                              : std::nullopt,
                          readFigure(battery.dir.get(), kEndFile, battery.device)};
        return failed;
    }
    Outcome done{Outcome::Kind::Applied, {}, {}};
    // Read back rather than copied from the steps, because firmware may keep a different value
    // from the one written. run saves these figures.
    done.applied = {
        battery.hasStart ? readFigure(battery.dir.get(), kStartFile, battery.device) : std::nullopt,
        readFigure(battery.dir.get(), kEndFile, battery.device)};
    return done;
}

// An unknown figure is printed as "-", so both lines appear in either case: "start=-" and "end=80"
// for a battery without a start threshold.
void appendApplied(std::string& out, const Applied& applied) {
    out += "start=" + (applied.start ? std::to_string(*applied.start) : std::string("-")) + "\n";
    out += "end=" + (applied.end ? std::to_string(*applied.end) : std::string("-")) + "\n";
}

}  // namespace

bool validBatteryName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (const char c : name) {
        // Ranges are spelled out instead of calling isalnum, whose answer depends on the locale.
        // Space and newline are excluded too, which keeps a name one field of one settings line.
        const bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
        if (!fine) return false;
    }
    return true;
}

bool validFigures(std::optional<int> start, int end) {
    if (end < 1 || end > 100) return false;
    // Start must be strictly below end: 75 with 80 passes, 80 with 80 does not. Start 0 is refused
    // here, though liftLimit writes it without passing through this check.
    if (start && (*start < 1 || *start > 100 || *start >= end)) return false;
    return true;
}

std::optional<int> parseFigure(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Nine digits at most, so the largest value is 999999999, which fits a 32-bit int.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The stop check refuses trailing text: "80%" parses as 80 but stops at the '%', so the whole
    // figure is rejected.
    if (error != std::errc() || stop != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

Outcome applyLimit(int classDir, const Limit& limit, const AfterWrite& afterWrite) {
    if (!validFigures(limit.start, limit.end))
        return refused("пороги должны быть от 1 до 100, начало ниже конца");
    auto opened = openBattery(classDir, limit.battery);
    if (auto* why = std::get_if<Outcome>(&opened)) return std::move(*why);
    const Battery& battery = std::get<Battery>(opened);
    // Refused before any write, so a request for both thresholds is not half carried out by
    // setting the end alone.
    if (limit.start && !battery.hasStart) return refused("у батареи нет порога начала заряда");
    std::vector<Step> steps;
    if (!limit.start) {
        steps = {{kEndFile, limit.end}};
    } else {
        // Drivers refuse a start at or above the end in force: the order keeps start < end.
        const auto end = readFigure(battery.dir.get(), kEndFile, battery.device);
        // With 40 and 50 in force, a request for 60 and 80 writes end 80 first, as start 60 would
        // exceed the old end 50. A request for 30 and 45 writes start 30 first, so end 45 never
        // lands beneath the old start. An unreadable end also takes the start-first order.
        if (end && *limit.start >= *end)
            steps = {{kEndFile, limit.end}, {kStartFile, *limit.start}};
        else
            steps = {{kStartFile, *limit.start}, {kEndFile, limit.end}};
    }
    return writeSteps(battery, steps, afterWrite);
}

Outcome liftLimit(int classDir, const std::string& name, const AfterWrite& afterWrite) {
    auto opened = openBattery(classDir, name);
    if (auto* why = std::get_if<Outcome>(&opened)) return std::move(*why);
    const Battery& battery = std::get<Battery>(opened);
    // End goes up to 100 first, which leaves room above whatever start is in force; start then
    // drops to 0.
    std::vector<Step> steps{{kEndFile, 100}};
    if (battery.hasStart) steps.push_back({kStartFile, 0});
    return writeSteps(battery, steps, afterWrite);
}

std::vector<Limit> parseSettings(std::string_view text) {
    std::vector<Limit> limits;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // Consumes the line and its newline before any check, so each continue below moves on to
        // the next line and the loop ends. A last line without a newline is still read.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        std::vector<std::string_view> fields;
        std::size_t at = 0;
        while (at < line.size()) {
            const auto space = line.find(' ', at);
            const auto end = space == std::string_view::npos ? line.size() : space;
            // Empty stretches are skipped, so repeated or leading spaces do not create fields.
            if (end > at) fields.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        if (fields.size() != 3 || !validBatteryName(fields[0])) continue;
        Limit limit{std::string(fields[0]), std::nullopt, 0};
        if (fields[1] != "-") {
            limit.start = parseFigure(fields[1]);
            // A start that is neither "-" nor a number drops the line, rather than turning it into
            // a limit without a start.
            if (!limit.start) continue;
        }
        const auto end = parseFigure(fields[2]);
        if (!end || !validFigures(limit.start, *end)) continue;
        limit.end = *end;
        limits.push_back(std::move(limit));
    }
    return limits;
}

// The inverse of parseSettings: an absent start becomes "-", as in "BAT0 - 80", keeping three
// fields on each line.
std::string formatSettings(const std::vector<Limit>& limits) {
    std::string text;
    for (const auto& limit : limits) {
        text += limit.battery + ' ' + (limit.start ? std::to_string(*limit.start) : "-") + ' ' +
                std::to_string(limit.end) + '\n';
    }
    return text;
}

std::vector<Limit> readSettings(int stateDir) {
    // O_NONBLOCK keeps the open from hanging if the name turns out to be a FIFO; the regular-file
    // test below then rejects it.
    const Fd fd(openAt(stateDir, kSettingsFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.ok()) return {};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    // A file above 64 KiB counts as unreadable and yields no settings.
    const auto text = readSmall(fd.get(), 64 * 1024);
    return text ? parseSettings(*text) : std::vector<Limit>{};
}

bool writeSettings(int stateDir, const std::vector<Limit>& limits) {
    const std::string scratch = std::string(kSettingsFile) + ".new";
    ::unlinkat(stateDir, scratch.c_str(), 0);
    // O_EXCL makes sure the file is newly created here. That is why a scratch file left by an
    // interrupted run is removed first; otherwise this open would fail.
    const Fd fd(openAt(stateDir, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
    if (!fd.ok()) return false;
    // fchmod sets the mode exactly, since the umask can remove bits from the mode given to open.
    // The fsync comes before the rename so that a crash cannot leave the final name on unwritten
    // contents.
    const bool written = ::fchmod(fd.get(), 0644) == 0 &&
                         writeAll(fd.get(), formatSettings(limits)) && ::fsync(fd.get()) == 0;
    if (!written || ::renameat(stateDir, scratch.c_str(), stateDir, kSettingsFile) != 0) {
        ::unlinkat(stateDir, scratch.c_str(), 0);
        return false;
    }
    ::fsync(stateDir);
    // The folder sync before this makes the rename itself durable. Its result is not reported, as
    // the new file is already in place.
    return true;
}

int run(const std::vector<std::string>& args, int classDir, int stateDir, std::string& out,
        std::string& err, const AfterWrite& afterWrite) {
    const std::string usage =
        "использование: orvel-charge-limit set БАТАРЕЯ [НАЧАЛО] КОНЕЦ | off БАТАРЕЯ | --reapply\n";
    if (args.size() == 1 && args[0] == "--reapply") {
        int status = 0;
        // Each kept limit is tried even after another has failed. Refused and failed outcomes both
        // give status 2 here, and the settings file is not rewritten.
        for (const auto& limit : readSettings(stateDir)) {
            const auto outcome = applyLimit(classDir, limit, afterWrite);
            out += limit.battery + ": ";
            if (outcome.kind == Outcome::Kind::Applied) {
                out += "применено\n";
                continue;
            }
            err += limit.battery + ": " + outcome.message + "\n";
            out += "не применено\n";
            status = 2;
        }
        return status;
    }
    Outcome outcome;
    std::optional<Limit> kept;
    std::string battery;
    if (args.size() == 2 && args[0] == "off") {
        battery = args[1];
        outcome = liftLimit(classDir, battery, afterWrite);
    } else if ((args.size() == 3 || args.size() == 4) && args[0] == "set") {
        battery = args[1];
        Limit limit{battery, std::nullopt, 0};
        const auto end = parseFigure(args.back());
        if (args.size() == 4) limit.start = parseFigure(args[2]);
        // With four arguments an unreadable start is an error; going on would treat the request as
        // one without a start.
        if (!end || (args.size() == 4 && !limit.start)) {
            err += "пороги — целые числа\n" + usage;
            return 1;
        }
        limit.end = *end;
        outcome = applyLimit(classDir, limit, afterWrite);
        // What the firmware kept is what comes back at boot.
        if (outcome.kind == Outcome::Kind::Applied && outcome.applied.end &&
            validFigures(limit.start ? outcome.applied.start : std::nullopt, *outcome.applied.end))
            kept = Limit{battery, limit.start ? outcome.applied.start : std::nullopt,
                         *outcome.applied.end};
    } else {
        err += usage;
        return 1;
    }
    // A refusal wrote nothing to the battery, so there are no figures to print and the settings
    // stay as they are.
    if (outcome.kind == Outcome::Kind::Refused) {
        err += outcome.message + "\n";
        return 1;
    }
    appendApplied(out, outcome.applied);
    if (outcome.kind == Outcome::Kind::Failed) {
        err += outcome.message + "\n";
        return 2;
    }
    auto settings = readSettings(stateDir);
    // Drops the battery's earlier entry so that it has at most one line. For "off", kept is absent
    // and this removal is the whole change; the same holds when the read-back figures are not a
    // valid limit.
    std::erase_if(settings, [&](const Limit& l) { return l.battery == battery; });
    if (kept) settings.push_back(*kept);
    if (stateDir < 0 || !writeSettings(stateDir, settings)) {
        err += "порог установлен, но не сохранён: после перезагрузки его не будет\n";
        return 2;
    }
    return 0;
}

}  // namespace orvel::chargelimit
