#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvel::test {

// A dbus-daemon of the test's own, with python3-dbusmock templates on it, so that D-Bus
// clients are tested against the daemons' real interfaces and never the machine's buses.
// Everything it started is stopped when it goes.
class PrivateBus {
  public:
    enum class Role { System, Session };

    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when the daemon could not be started (no dbus-daemon on this machine).
    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

    // Points DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS of this process at the bus.
    void exportAs(Role role) const;

    // Starts `python3 -m dbusmock --template NAME [-p PARAMETERS]` and waits until it owns
    // busName. False when it did not come up within a few seconds.
    bool startTemplate(const std::string& templateName, const std::string& busName,
                       const std::string& parametersJson = {}, Role role = Role::System);
    // Stops the template started under that bus name, as a daemon that exits would.
    void stopTemplate(const std::string& busName);

    // Runs `gdbus call --address ADDRESS ARGS...`; its standard output, or "" on failure.
    std::string call(const std::vector<std::string>& args) const;
    bool hasOwner(const std::string& busName) const;

    // Starts dbus-monitor on the bus for the match rule and waits until it listens; false when
    // it could not. monitored() gives the messages it has seen so far, one line each.
    bool startMonitor(const std::string& rule);
    std::string monitored() const;

  private:
    struct Mock {
        std::string busName;
        pid_t pid;
    };

    std::string address_;
    pid_t daemon_ = -1;
    std::vector<Mock> mocks_;
    pid_t monitor_ = -1;
    std::string monitorFile_;
};

// The python that has Debian's dbusmock (a user's own python may come first on PATH).
const char* dbusmockPython();

}  // namespace orvel::test
