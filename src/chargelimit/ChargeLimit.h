#pragma once

// The privileged part of the charge limit: the only code of Orvel that runs as root, started
// through pkexec. It writes a battery's two threshold attributes of the kernel's power_supply
// class and nothing else, so everything it is given is checked before any file is opened for
// writing. Plain C++ and the C library alone.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::chargelimit {

inline constexpr const char* kStartFile = "charge_control_start_threshold";
inline constexpr const char* kEndFile = "charge_control_end_threshold";

// One battery's limit: charging stops at end and, where the battery has the start
// threshold, resumes below start. Absent start: the start threshold is left as it is.
struct Limit {
    std::string battery;
    std::optional<int> start;
    int end = 100;

    bool operator==(const Limit&) const = default;
};

// A battery name as the power_supply class spells them: letters, digits, '_', '-', '.' and
// ':', not starting with '.', at most 64 bytes. Nothing else ever reaches openat.
bool validBatteryName(std::string_view name);

// The request's figures: end 1–100; start, when given, 1–100 and below end.
bool validFigures(std::optional<int> start, int end);

// A whole decimal number without sign, spaces or anything after it (a trailing newline
// aside, as sysfs gives them).
std::optional<int> parseFigure(std::string_view text);

// What the thresholds read after writing.
struct Applied {
    std::optional<int> start;
    std::optional<int> end;
};

// What a request came to. refused: nothing was written (the text says why); failed: a write
// was refused by the driver and the earlier values were put back where they could be.
struct Outcome {
    enum class Kind { Applied, Refused, Failed } kind = Kind::Refused;
    std::string message;
    Applied applied;
};

// Called after each attribute is written, with the open attribute; tests use it to play a
// firmware that keeps only some values.
using AfterWrite = std::function<void(int fd, const char* attribute, int value)>;

// Writes the limit to the battery NAME under the open class folder CLASSDIR (normally
// /sys/class/power_supply). Only a folder entry of that name on the class folder's own file
// system, of type Battery and not a device's own battery, with regular (not linked) threshold
// attributes is accepted; the start threshold only where the request gives one.
Outcome applyLimit(int classDir, const Limit& limit, const AfterWrite& afterWrite = {});

// Lifts the limit: the end threshold to 100 and the start threshold, where there is one, to 0.
Outcome liftLimit(int classDir, const std::string& battery, const AfterWrite& afterWrite = {});

// The kept settings, one battery a line: "NAME START END" or "NAME - END". Lines that do not
// parse are dropped.
std::vector<Limit> parseSettings(std::string_view text);
std::string formatSettings(const std::vector<Limit>& limits);

// The settings file in the open folder STATEDIR: read (empty when there is none) and replaced
// whole (written beside it, synced and renamed over it; never through a link).
std::vector<Limit> readSettings(int stateDir);
bool writeSettings(int stateDir, const std::vector<Limit>& limits);

inline constexpr const char* kSettingsFile = "charge-limit";

// The program: "set NAME [START] END", "off NAME", "--reapply". classDir and stateDir are the
// open folders to work in; out and err receive the report and the complaints. Returns the
// exit status: 0 applied, 1 refused, 2 failed.
int run(const std::vector<std::string>& args, int classDir, int stateDir, std::string& out,
        std::string& err, const AfterWrite& afterWrite = {});

}  // namespace orvel::chargelimit
