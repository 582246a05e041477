#pragma once

#include <memory>

#include "model/Backend.h"

class QObject;

namespace orvel {

class SysfsPower;
class LinuxSession;
class PowerDaemon;
class SessionEstimate;

// The Linux laptop Orvel runs on: the power daemon, the kernel's power_supply class, the
// session's estimate, the Linux session, /proc and the system bus. Call on the main thread.
Backend linuxBackend();

// A Linux laptop's battery, identity, session and earlier samples: the power daemon while it
// is on the bus (daemon may be null), the kernel's power_supply class otherwise, DMI for the
// computer's model; the session's smoothed remaining time, where it offers one, as the
// system's estimate on battery.
Backend linuxBackend(std::shared_ptr<const SysfsPower> sysfs, std::shared_ptr<PowerDaemon> daemon,
                     std::shared_ptr<const SessionEstimate> sessionEstimate = nullptr);

// The rest of a Linux laptop's readers, from Linux's own sources: the session on battery as
// `session` keeps it (the daemon's charge history only fills in an unplug from before the
// start), the apps from /proc, the energy settings and sleep preventers from the system bus.
Backend withLinuxSystem(Backend backend, std::shared_ptr<LinuxSession> session,
                        std::shared_ptr<const QObject> keepAlive = nullptr);

}  // namespace orvel
