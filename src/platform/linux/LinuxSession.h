#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sources/Date.h"
#include "sources/PowerLog.h"

namespace orvel {

// Seconds the machine has spent suspended since it booted: CLOCK_BOOTTIME runs on in sleep,
// CLOCK_MONOTONIC does not. A sleep whose signal was missed is still counted by it.
double suspendedSecondsSinceBoot();
// This boot's identity; the suspended clock of another boot means nothing in this one.
std::string currentBootId();

// Seconds since the machine booted, sleep included (CLOCK_BOOTTIME).
double secondsSinceBoot();

// The clocks a session is measured with; tests pass their own.
struct SessionClocks {
    std::function<double()> suspended = suspendedSecondsSinceBoot;
    std::function<std::string()> bootId = currentBootId;
    std::function<double()> sinceBoot = secondsSinceBoot;
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
};

// A session as the state file keeps it.
struct KeptSession {
    BatterySession session;
    double suspendedAtUnplug = 0;
};

// How far a kept moment may lie outside this boot: the clock may have been set a little since.
inline constexpr std::int64_t sessionClockSlack = 600;

// The state file's text as this boot reads it: absent when it is another boot's, not ours,
// or holds what cannot be (an unplug before the boot or after now, a sleep drop beyond
// 0–100 %, more time asleep at the unplug than since the boot).
std::optional<KeptSession> parseKeptSession(std::string_view text, const SessionClocks& clocks);

// The stretch on battery on a Linux laptop, kept the way the Mac's power log keeps it: the
// unplug moment and charge, then every sleep and the charge it cost. Fed from the main thread
// with each reading and logind's sleep signals; read from any thread. Saved under the state
// folder, written atomically, so a restart on battery keeps the session.
class LinuxSession {
  public:
    using Clocks = SessionClocks;

    // stateFile: where the session is kept ("" keeps it in memory only).
    explicit LinuxSession(std::filesystem::path stateFile, Clocks clocks = {});

    // Each battery reading.
    void reading(Date now, bool onBattery, std::int64_t percent);
    // An unplug the power daemon's charge history knows of. It replaces a session that only
    // began when Orvel did, or a kept one that a plug-in while Orvel was not running ended.
    void offerEarlierUnplug(const BatterySession& earlier);
    // logind's PrepareForSleep(true): the charge is noted now, before the machine sleeps.
    void aboutToSleep();

    std::optional<BatterySession> current() const;

    // "$XDG_STATE_HOME/orvel/session", or under ~/.local/state without that variable.
    static std::filesystem::path defaultStateFile();

  private:
    using State = KeptSession;

    void save() const;
    void load();

    std::filesystem::path file_;
    Clocks clocks_;
    mutable std::mutex mutex_;
    std::optional<State> state_;
    std::optional<bool> onBattery_;
    std::optional<std::int64_t> lastPercent_;
    double lastSuspended_ = 0;
    // The session began at our first reading, not at an unplug we saw.
    bool provisional_ = false;
    std::optional<std::int64_t> percentBeforeSleep_;
};

}  // namespace orvel
