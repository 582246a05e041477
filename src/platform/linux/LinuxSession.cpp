/*
 * Tracks one stretch on battery across sleeps and restarts of the program. Battery readings open,
 * extend or end the session in state_; a new or changed session is saved as a small text file, and
 * the constructor reads that file back through a parser that accepts it only within the same boot.
 * Time asleep is not added up sleep by sleep: it is the suspended clock now less its value at the
 * unplug. The public calls on a live object take one mutex, while save relies on its caller
 * holding it and load runs only during construction.
 */
#include "platform/linux/LinuxSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/runtime/TextFile.h"
#include "sources/Text.h"

namespace orvel {
namespace {

// Joins whole seconds and nanoseconds: 12 s and 500000000 ns give 12.5. A failed read gives 0, the
// same answer as on a platform without CLOCK_BOOTTIME.
double clockSeconds([[maybe_unused]] int clock) {
#if defined(CLOCK_BOOTTIME)
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
#else
    return 0;
#endif
}

std::int64_t seconds(Date d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count();
}

}  // namespace

double suspendedSecondsSinceBoot() {
#if defined(CLOCK_BOOTTIME)
    // The clocks are read at slightly different instants, so without any sleep the difference can
    // land just below zero; it is then clamped to 0.
    const double asleep = clockSeconds(CLOCK_BOOTTIME) - clockSeconds(CLOCK_MONOTONIC);
    return asleep > 0 ? asleep : 0;
#else
    return 0;
#endif
}

double secondsSinceBoot() {
#if defined(CLOCK_BOOTTIME)
    return clockSeconds(CLOCK_BOOTTIME);
#else
    return 0;
#endif
}

namespace {

// Whether the moment lies in this boot, between its start and now (each with the slack).
bool inThisBoot(std::int64_t moment, const SessionClocks& clocks) {
    const std::int64_t now = seconds(clocks.now());
    const double since = clocks.sinceBoot();
    // An uptime of 0 or an absurdly large one is taken as unknown and makes the boot moment equal
    // to now; the range test also keeps the cast to an integer defined. With now at 10000 and 3000
    // s of uptime, boot is 7000, and a slack of 600 admits moments from 6400 to 10600.
    const std::int64_t boot =
        now - (since > 0 && since < 1e12 ? static_cast<std::int64_t>(since) : 0);
    return moment >= boot - sessionClockSlack && moment <= now + sessionClockSlack;
}

}  // namespace

// Lines without a space and unknown keys are skipped, and a repeated key keeps its last value.
// Every field but the start percent is required, since a session may have been saved without one.
std::optional<KeptSession> parseKeptSession(std::string_view text, const SessionClocks& clocks) {
    std::optional<std::string_view> boot;
    std::optional<std::int64_t> unplugged, start, suspendedAt, drop;
    Text::forEachLine(text, [&](std::string_view line) {
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return;
        const auto key = line.substr(0, space);
        const auto value = line.substr(space + 1);
        if (key == "boot")
            boot = value;
        else if (key == "unplugged")
            unplugged = Text::parseInt(value);
        else if (key == "start-percent")
            start = Text::parseInt(value);
        else if (key == "suspended-at-unplug")
            suspendedAt = Text::parseInt(value);
        else if (key == "sleep-drop")
            drop = Text::parseInt(value);
    });
    // Another boot's clock, or a file that is not ours: no session to carry on.
    if (!boot || *boot != clocks.bootId() || !unplugged || !suspendedAt || !drop)
        return std::nullopt;
    if (!inThisBoot(*unplugged, clocks)) return std::nullopt;
    if (*drop < 0 || *drop > 100 || (start && (*start < 0 || *start > 100))) return std::nullopt;
    // Within one boot the suspended clock only grows, so a saved value well above the present one
    // cannot belong here. With 100 s asleep now, a saved 700 still passes and 701 does not.
    const double suspendedNow = clocks.suspended();
    if (*suspendedAt < 0 || static_cast<double>(*suspendedAt) > suspendedNow + sessionClockSlack)
        return std::nullopt;
    KeptSession kept;
    kept.session.unpluggedAt = Date(std::chrono::seconds(*unplugged));
    kept.session.startPercent = start;
    kept.session.sleepPercentDrop = *drop;
    kept.suspendedAtUnplug = static_cast<double>(*suspendedAt);
    return kept;
}

std::string currentBootId() {
    return readTrimmedText("/proc/sys/kernel/random/boot_id", 64).value_or("");
}

// Only absolute paths count; a relative or empty variable falls through to the next choice. With
// neither usable the path is empty, which load, save and the unlink in reading all check for.
std::filesystem::path LinuxSession::defaultStateFile() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "orvel" / "session";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "state" / "orvel" / "session";
    return {};
}

LinuxSession::LinuxSession(std::filesystem::path stateFile, Clocks clocks)
    : file_(std::move(stateFile)), clocks_(std::move(clocks)) {
    // Comes after the initialisers because parsing needs clocks_. onBattery_ stays empty, so the
    // first reading decides whether a loaded session goes on (on battery) or is dropped together
    // with its file (plugged in).
    load();
}

void LinuxSession::reading(Date now, bool onBattery, std::int64_t percent) {
    std::lock_guard lock(mutex_);
    const double suspended = clocks_.suspended();
    const bool first = !onBattery_;
    const bool unplugged = onBattery_ && !*onBattery_ && onBattery;

    if (!onBattery) {
        if (state_) {
            state_.reset();
            if (!file_.empty()) ::unlink(file_.c_str());
        }
    } else if (unplugged || (first && !state_)) {
        // A session opened by the first reading began at some unknown earlier moment, so it is
        // provisional and offerEarlierUnplug may replace it. One opened by a seen change from
        // mains to battery is not.
        state_ = State{BatterySession{now, percent, 0, 0}, suspended};
        provisional_ = !unplugged;
        save();
    } else if (state_ && lastPercent_ && suspended - lastSuspended_ > 1) {
        // Slept since the last reading, with or without a signal: the charge it cost is the
        // charge noted before sleeping (or the last one seen) less the first after waking.
        const std::int64_t before = percentBeforeSleep_.value_or(*lastPercent_);
        // With 80 noted before sleep and 76 after, 4 is added. An equal or higher charge adds
        // nothing, and the sum stops at 100, the most parseKeptSession accepts.
        if (before > percent)
            state_->session.sleepPercentDrop =
                std::min<std::int64_t>(state_->session.sleepPercentDrop + before - percent, 100);
        save();
    }
    // A charge noted by aboutToSleep serves one reading only; left in place, it would be charged
    // against a later sleep.
    percentBeforeSleep_.reset();
    onBattery_ = onBattery;
    lastPercent_ = percent;
    lastSuspended_ = suspended;
}

void LinuxSession::offerEarlierUnplug(const BatterySession& earlier) {
    std::lock_guard lock(mutex_);
    if (!state_) return;
    // The daemon's history is another program's word: an unplug outside this boot is none.
    const auto moment =
        std::chrono::duration_cast<std::chrono::seconds>(earlier.unpluggedAt.time_since_epoch())
            .count();
    if (!inThisBoot(moment, clocks_) || earlier.sleepPercentDrop < 0 ||
        earlier.sleepPercentDrop > 100 ||
        (earlier.startPercent && (*earlier.startPercent < 0 || *earlier.startPercent > 100)))
        return;
    // The daemon notes a state change a little after we see it; only a clearly later unplug
    // means one we missed.
    const bool missedPlugIn =
        secondsBetween(state_->session.unpluggedAt, earlier.unpluggedAt) > 120;
    // A provisional session yields to any offer that passed the checks; one seen to begin, or
    // loaded from the file, yields only when a plug-in was missed.
    if (!provisional_ && !missedPlugIn) return;
    state_->session = earlier;
    // current works from a starting point on the suspended clock, so the offered sleep time is
    // turned into one: 500 s asleep now with 200 s in the offer gives 300.
    state_->suspendedAtUnplug = clocks_.suspended() - earlier.sleepSeconds;
    provisional_ = false;
    save();
}

void LinuxSession::aboutToSleep() {
    std::lock_guard lock(mutex_);
    // Copies the charge of the last reading instead of measuring anew; before any reading it stays
    // empty.
    percentBeforeSleep_ = lastPercent_;
}

std::optional<BatterySession> LinuxSession::current() const {
    std::lock_guard lock(mutex_);
    if (!state_) return std::nullopt;
    BatterySession s = state_->session;
    const double asleep = clocks_.suspended() - state_->suspendedAtUnplug;
    s.sleepSeconds = asleep > 0 ? asleep : 0;
    return s;
}

void LinuxSession::save() const {
    if (file_.empty() || !state_) return;
    const auto& s = state_->session;
    std::string text = "boot " + clocks_.bootId() + "\n";
    text += "unplugged " + std::to_string(seconds(s.unpluggedAt)) + "\n";
    if (s.startPercent) text += "start-percent " + std::to_string(*s.startPercent) + "\n";
    // The fraction of a second is dropped because the parser reads whole numbers.
    text += "suspended-at-unplug " +
            std::to_string(static_cast<std::int64_t>(state_->suspendedAtUnplug)) + "\n";
    text += "sleep-drop " + std::to_string(s.sleepPercentDrop) + "\n";
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // A session that survives a crash must survive a power cut that follows it.
    replaceFile(file_.c_str(), text);
}

void LinuxSession::load() {
    if (file_.empty()) return;
    const auto text = readTextFile(file_, 4096);
    if (!text) return;
    state_ = parseKeptSession(*text, clocks_);
}

}  // namespace orvel
