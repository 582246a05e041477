/*
 * Turns the simulated battery's readings into the texts a Mac would give: the registry entry as a
 * property list, the time estimate, and what pmset, top and system_profiler print. Nothing here
 * touches a file: SimulatedMac calls these functions and writes the strings below ioreg/ and
 * data/, and the shell scripts held here print the data/ ones back. PowerLog is the one piece that
 * keeps text between calls, and energyTable moves the caller's random generator on. The device
 * name and the adapter's name are spelled out in both the registry entry and the report, so a
 * change to either belongs in both places.
 */
#include "platform/simulated/SimulatedMacTexts.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "model/Fmt.h"

namespace orvel::SimulatedMacTexts {

namespace {

constexpr const char* kSerial = "F8Y21470AZ7Q1LXBJ";
// In bytes, header included. Passing it makes PowerLog::add drop the older half of the entries, so
// the log file, rewritten whole for each entry, stays bounded.
constexpr std::size_t kLogLimit = 1 << 20;

// The tool stand-ins: the same scripts as the machine-root fixtures, answering the fixed
// argument lists from the files in data/.
constexpr const char* kPmsetScript = R"SH(#!/bin/sh
# Stands in for pmset: answers "-g", "-g log" and "-g assertions" from the files in data/.
# A log line that begins with "@-N " is stamped with the time N seconds before now, so a
# stored log always describes the last hours.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
data=$here/../../data

stamp() {
    date -d "@$1" '+%Y-%m-%d %H:%M:%S %z' 2>/dev/null || date -r "$1" '+%Y-%m-%d %H:%M:%S %z'
}

log() {
    file=$data/pmset-log.txt
    [ -f "$file" ] || return 0
    if ! grep -q '^@-' "$file"; then
        cat "$file"
        return
    fi
    now=$(date +%s)
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            @-[0-9]*' '*)
                rest=${line#@-}
                printf '%s %s\n' "$(stamp $((now - ${rest%% *})))" "${rest#* }"
                ;;
            *) printf '%s\n' "$line" ;;
        esac
    done <"$file"
}

if [ $# -eq 1 ] && [ "$1" = -g ]; then
    cat "$data/pmset-g.txt"
elif [ $# -eq 2 ] && [ "$1" = -g ] && [ "$2" = log ]; then
    log
elif [ $# -eq 2 ] && [ "$1" = -g ] && [ "$2" = assertions ]; then
    cat "$data/pmset-assertions.txt"
else
    exit 1
fi
)SH";

// "$*" joins the arguments with spaces, so the same text passed as one quoted argument would match
// too; the count of 10 rules that out. A changed query in the reader has to be changed here as
// well, or the script exits with 1.
constexpr const char* kTopScript = R"SH(#!/bin/sh
# Stands in for top: answers only the energy query, two samples, from data/top.txt.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
if [ "$*" = "-l 2 -s 2 -stats pid,power,command -o power -n 12" ] && [ $# -eq 10 ]; then
    cat "$here/../../data/top.txt"
else
    exit 1
fi
)SH";

// Like the other two scripts it sits two folders below the machine's root, which is why ../../data
// reaches the data folder. Installing a script at another depth would break that path.
constexpr const char* kProfilerScript = R"SH(#!/bin/sh
# Stands in for system_profiler: answers only the power report, from data/.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
if [ $# -eq 1 ] && [ "$1" = SPPowerDataType ]; then
    cat "$here/../../data/system-profiler-power.txt"
else
    exit 1
fi
)SH";

// Paths are relative to the simulated Mac's folder. SimulatedMac::installTools writes each script
// there and then makes it executable.
constexpr std::array<ToolScript, 3> kTools{{
    {"usr/bin/pmset", kPmsetScript},
    {"usr/bin/top", kTopScript},
    {"usr/sbin/system_profiler", kProfilerScript},
}};

std::int64_t whole(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

std::int64_t secondsSinceEpoch(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

// "yyyy-MM-dd HH:mm:ss +zzzz" in local time, as the power log stamps its entries.
std::string logStamp(Date date) {
    // The offset is taken from this very moment, not from the present, so entries on either side
    // of a clock change each get their own.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch(date));
    const int offset = local.offsetFromUtc();
    // The sign is printed on its own, so the division works on the absolute value. An offset of
    // -12600 s gives 210 minutes and prints as -0330; without abs both halves would carry a minus.
    const int minutes = std::abs(offset) / 60;
    return (local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QStringLiteral(" %1%2%3")
                .arg(offset < 0 ? '-' : '+')
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0')))
        .toStdString();
}

// The text padded with spaces to `width`, as the tools line their columns up.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    // Longer text is kept whole and pushes the rest of its line to the right; nothing is cut off.
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// --- an XML property list in the layout ioreg -a prints (tabs, keys sorted) ---

// Writes the registry entry straight into a reused buffer: the entry is rebuilt every step,
// so it allocates nothing once the buffer has grown. Keys and strings are the writer's own
// constants (nothing to escape), and the caller gives the keys in sorted order.
class PlistWriter {
  public:
    // Starts the document at once, discarding what the buffer held. The buffer belongs to the
    // caller and must outlive the writer, which keeps a reference to it.
    explicit PlistWriter(std::string& out) : out_(out) {
        out_.clear();  // keeps the capacity
        out_.reserve(4096);
        text(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<array>\n");
    }
    // Closes the array and plist tags the constructor opened. Each dictionary must have been
    // closed before, since nothing here checks the nesting.
    void finish() { text("</array>\n</plist>\n"); }

    void openDict() {
        line("<dict>");
        ++depth_;
    }
    void closeDict() {
        --depth_;
        line("</dict>");
    }
    // A nested dictionary: its key goes at the parent's depth, just before the opening tag. The
    // parameter hides the method of the same name, hence this->key here and in the methods below.
    void openDict(std::string_view key) {
        this->key(key);
        openDict();
    }

    void integer(std::string_view key, std::int64_t value) {
        this->key(key);
        integer(value);
    }
    void boolean(std::string_view key, bool value) {
        this->key(key);
        line(value ? "<true/>" : "<false/>");
    }
    void string(std::string_view key, std::string_view value) {
        this->key(key);
        indent();
        text("<string>");
        text(value);
        text("</string>\n");
    }
    void integers(std::string_view key, std::initializer_list<std::int64_t> values) {
        this->key(key);
        line("<array>");
        ++depth_;
        // One argument picks the private overload, which writes a bare value without a key, as an
        // array element needs.
        for (const auto value : values) integer(value);
        --depth_;
        line("</array>");
    }

  private:
    void text(std::string_view s) { out_.append(s); }
    void indent() { out_.append(static_cast<std::size_t>(depth_), '\t'); }
    void line(std::string_view s) {
        indent();
        text(s);
        out_ += '\n';
    }
    void key(std::string_view key) {
        indent();
        text("<key>");
        text(key);
        text("</key>\n");
    }
    void integer(std::int64_t value) {
        // The longest 64-bit value, with its minus sign, takes 20 characters, so the conversion
        // cannot run out of room. to_chars writes no terminating zero, so the length comes from
        // the end pointer; it also ignores the locale, so no digit grouping can slip in.
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
        indent();
        text("<integer>");
        text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        text("</integer>\n");
    }

    std::string& out_;
    // Starts at 1 because the outer array tag is written without a tab, which puts the entry's
    // dictionary one tab in and its keys two.
    int depth_ = 1;
};

struct Process {
    std::int64_t pid;
    const char* name;
    double share;  // of the system load, as the monitor's energy impact sees it
};

// The order matters: energyTable adds the burst load to the element at index 4, so inserting a
// process above "Code Helper (Renderer)" would move the burst to another one. The shares add up to
// 0.715; the rest of the load belongs to no listed process.
constexpr std::array<Process, 11> kProcesses{{
    {2231, "Google Chrome", 0.24},
    {412, "WindowServer", 0.15},
    {0, "kernel_task", 0.10},
    {3187, "Slack Helper (Renderer)", 0.07},
    {2890, "Code Helper (Renderer)", 0.06},
    {1777, "Spotify", 0.035},
    {617, "coreaudiod", 0.03},
    {3350, "Terminal", 0.015},
    {511, "mds_stores", 0.01},
    {1190, "Finder", 0.004},
    {389, "bluetoothd", 0.001},
}};
constexpr double kImpactPerWatt = 8.6;

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the life of the
// program.
std::span<const ToolScript> toolScripts() {
    return kTools;
}

namespace {

constexpr std::int64_t kNoTime = 65535;  // the registry's "no estimate"

// The dictionary is written in both states; on battery it shrinks to a zero FamilyCode, so a
// reader cannot take its presence for an attached adapter.
void adapterDetails(PlistWriter& w, const BatteryPhysics::Gauge& g) {
    w.openDict("AdapterDetails");
    if (g.external) {
        w.integer("AdapterID", 0);
        // Voltage, current and watts have to agree: 20 V times 4.8 A is 96 W. A different
        // kAdapterWatts therefore calls for new numbers here and a new name below.
        w.integer("AdapterVoltage", 20000);
        w.integer("Current", 4800);
        w.string("Description", "pd charger");
        // The same 32 bits as the 0xe000400a in the report's charger section, here read as a
        // signed number.
        w.integer("FamilyCode", -536854518);
        w.boolean("IsWireless", false);
        w.string("Name", "96W USB-C Power Adapter");
        w.integer("PMUConfiguration", 4800);
        w.integer("UsbHvcHvcIndex", 3);
        w.integer("Watts", BatteryPhysics::kAdapterWatts);
    } else {
        w.integer("FamilyCode", 0);
    }
    w.closeDict();
}

void batteryData(PlistWriter& w, const BatteryPhysics::Gauge& g) {
    // Three cells in series share the pack's voltage. The integer division drops the remainder:
    // 11600 mV gives 3866, listed as 3865, 3867 and 3866, whose sum falls 2 mV short of the pack.
    const std::int64_t cell = g.millivolts / 3;
    // Depth of discharge mirrors the charge: 71 percent left gives 29 for each cell.
    const std::int64_t dod = 100 - g.percent;
    w.openDict("BatteryData");
    w.integer("AlgoChemID", 29795);
    w.integers("CellVoltage", {cell - 1, cell + 1, cell});
    w.integer("ChemID", 29795);
    w.integer("CycleCount", g.cycles);
    w.integer("DesignCapacity", whole(BatteryPhysics::kDesignMah));
    w.integer("FccComp1", whole(BatteryPhysics::kFullMah));
    w.integer("FccComp2", whole(BatteryPhysics::kFullMah));
    w.integer("MaxCapacity", 100);
    w.integers("PresentDOD", {dod, dod, dod});
    w.integers("Qmax", {5795, 5802, 5788});
    w.string("Serial", kSerial);
    w.integer("StateOfCharge", g.percent);
    w.integer("Voltage", g.millivolts);
    w.closeDict();
}

void powerTelemetry(PlistWriter& w, const BatteryPhysics::Gauge& g) {
    const std::int64_t powerIn = g.powerInMilliwatts;
    w.openDict("PowerTelemetryData");
    // What the adapter delivers beyond the system's load and the battery's charging. With 60000 mW
    // in, 10000 for the system and 45000 into the battery, 5000 is left as loss. A discharging
    // battery has negative power; clamping it to 0 keeps the subtraction from adding it to the
    // loss.
    w.integer("AdapterEfficiencyLoss", g.external
                                           ? powerIn - g.systemLoadMilliwatts -
                                                 std::max<std::int64_t>(g.batteryMilliwatts, 0)
                                           : 0);
    w.integer("BatteryPower", g.batteryMilliwatts);
    // Milliwatts divided by volts give milliamps: 60000 / 19.95 rounds to 3008. The divisor is the
    // 19950 mV reported below as SystemVoltageIn, so the two must change together.
    w.integer("SystemCurrentIn", g.external ? whole(powerIn / 19.95) : 0);
    w.integer("SystemLoad", g.systemLoadMilliwatts);
    w.integer("SystemPowerIn", powerIn);
    w.integer("SystemVoltageIn", g.external ? 19950 : 0);
    w.closeDict();
}

}  // namespace

// Rebuilds the whole entry from one gauge reading, so values that appear twice, such as the cycle
// count and the voltage, always agree. The calls stand in byte order of their keys, capitals
// before small letters, which puts "built-in" last; PlistWriter does not sort, so a new key has to
// go in at its right place.
void registryEntry(const BatteryPhysics::Gauge& g, std::string& out) {
    const std::int64_t toEmpty = g.minutesToEmpty.value_or(kNoTime);
    const std::int64_t toFull = g.minutesToFull.value_or(kNoTime);
    PlistWriter w(out);
    w.openDict();
    adapterDetails(w, g);
    // The average over about a minute goes here, while the momentary current is InstantAmperage
    // further down.
    w.integer("Amperage", g.averageMilliamps);
    w.integer("AppleRawBatteryVoltage", g.millivolts);
    w.integer("AppleRawCurrentCapacity", g.remainingMah);
    w.boolean("AppleRawExternalConnected", g.external);
    w.integer("AppleRawMaxCapacity", whole(BatteryPhysics::kFullMah));
    w.boolean("AtCriticalLevel", false);
    w.integer("AvgTimeToEmpty", toEmpty);
    w.integer("AvgTimeToFull", toFull);
    batteryData(w, g);
    w.boolean("BatteryInstalled", true);
    // A percentage, to be read against the MaxCapacity of 100 below; the charge in mAh is under
    // the AppleRaw keys.
    w.integer("CurrentCapacity", g.percent);
    w.integer("CycleCount", g.cycles);
    w.integer("DesignCapacity", whole(BatteryPhysics::kDesignMah));
    w.integer("DesignCycleCount9C", 1000);
    w.string("DeviceName", "bq40z651");
    w.boolean("ExternalChargeCapable", g.external);
    w.boolean("ExternalConnected", g.external);
    w.boolean("FullyCharged", g.fullyCharged);
    w.integer("InstantAmperage", g.milliamps);
    w.boolean("IsCharging", g.charging);
    w.integer("MaxCapacity", 100);
    w.integer("NominalChargeCapacity", whole(BatteryPhysics::kNominalMah));
    powerTelemetry(w, g);
    w.string("Serial", kSerial);
    // In hundredths of a degree: 31 °C is written as 3100, and the virtual temperature, 1.2
    // degrees lower, as 2980.
    w.integer("Temperature", whole(g.temperature * 100));
    // Follows the direction of the charge. With a full battery on the adapter charging is false,
    // so the time to empty is used, which is 65535 when the gauge gives none.
    w.integer("TimeRemaining", g.charging ? toFull : toEmpty);
    w.integer("VirtualTemperature", whole((g.temperature - 1.2) * 100));
    w.integer("Voltage", g.millivolts);
    w.boolean("built-in", true);
    w.closeDict();
    w.finish();
}

// The gauge counts minutes and the text is in seconds: 75 minutes become "4500". An empty result
// means there is no estimate, and SimulatedMac::writeEstimate then removes the file instead of
// writing an empty one.
std::string estimate(const BatteryPhysics::Gauge& g) {
    if (!g.minutesToEmpty) return {};
    return std::to_string(*g.minutesToEmpty * 60);
}

// Three lines depend on the power source: powernap, displaysleep and womp. The display timers of
// 10 and 2 minutes also appear in the report's power settings, in powerSettingsSection, and should
// match them.
std::string settings(bool ac) {
    std::string out =
        "System-wide power settings:\nCurrently in use:\n"
        " standby              1\n"
        " Sleep On Power Button 1\n"
        " hibernatefile        /var/vm/sleepimage\n";
    out += ac ? " powernap             1\n" : " powernap             0\n";
    out +=
        " networkoversleep     0\n"
        " disksleep            10\n"
        " sleep                1 (sleep prevented by coreaudiod, powerd)\n"
        " hibernatemode        3\n"
        " ttyskeepawake        1\n";
    out += ac ? " displaysleep         10\n" : " displaysleep         2\n";
    out +=
        " tcpkeepalive         1\n"
        " lowpowermode         0\n";
    out += ac ? " womp                 1\n" : " womp                 0\n";
    return out;
}

// The stamp is the moment of the call. SimulatedMac calls this at the start and when the power
// source changes, not on each step, so the stamp can lie well behind the simulated clock.
std::string assertions(Date now, bool ac) {
    std::string out = logStamp(now) + "\nAssertion status system-wide:\n";
    const std::pair<const char*, int> counts[] = {
        {"BackgroundTask", 0},
        {"ApplePushServiceTask", 0},
        {"UserIsActive", 1},
        {"PreventUserIdleDisplaySleep", 1},
        {"PreventSystemSleep", ac ? 1 : 0},
        {"ExternalMedia", 0},
        {"PreventUserIdleSystemSleep", 1},
        {"NetworkClientActive", 0},
    };
    // The names are padded to 30 characters so that the numbers stand in one column; the longest
    // name here has 27.
    for (const auto& [name, count] : counts)
        out += "   " + padded(name, 30) + ' ' + std::to_string(count) + '\n';
    out +=
        "Listed by owning process:\n"
        "   pid 362(powerd): [0x00001f870001a59d] 01:30:12 PreventUserIdleSystemSleep named: "
        "\"Powerd - Prevent "
        "sleep while display is on\"  \n"
        "   pid 617(coreaudiod): [0x0000174900019322] 00:41:45 PreventUserIdleSystemSleep named: "
        "\"com.apple.audio.context160.preventuseridlesleep\"  \n"
        "\tResources: audio-out BuiltInSpeakerDevice\n"
        "   pid 617(coreaudiod): [0x0000174900059323] 00:41:45 PreventUserIdleDisplaySleep named: "
        "\"com.apple.audio.context160.preventuseridledisplaysleep\"  \n"
        "\tResources: audio-out BuiltInSpeakerDevice\n";
    // Goes with the PreventSystemSleep value above, which is 1 under the same condition; changing
    // one alone would make the summary contradict the list.
    if (ac) {
        out +=
            "   pid 1423(backupd): [0x0000a1c2000195f0] 00:00:12 PreventSystemSleep named: \"Time "
            "Machine "
            "backup\"  \n";
    }
    out +=
        "   pid 412(WindowServer): [0x00044f2f00099212] 00:00:00 UserIsActive named: "
        "\"com.apple.iohideventsystem.queue.tickle serviceID:10000044a "
        "service:AppleMultitouchDevice "
        "product:Apple Internal Keyboard / Trackpad eventType:11\"  \n"
        "\tTimeout will fire in 600 secs Action=TimeoutActionRelease\n"
        "No kernel assertions.\n"
        "Idle sleep preventers: IODisplayWrangler\n";
    return out;
}

namespace {

std::string yesNo(bool value) {
    return value ? "Yes" : "No";
}

// The report's power settings: which source is in use is the only thing that moves.
std::string powerSettingsSection(bool external) {
    // The "Current Power Source" line appears once, under AC Power on the adapter and under
    // Battery Power otherwise; where it stands tells a reader which source is in use.
    return std::string(
               "    System Power Settings:\n\n"
               "      AC Power:\n"
               "          System Sleep Timer (Minutes): 1\n"
               "          Disk Sleep Timer (Minutes): 10\n"
               "          Display Sleep Timer (Minutes): 10\n"
               "          Sleep on Power Button: Yes\n"
               "          Wake on LAN: Yes\n") +
           (external ? "          Current Power Source: Yes\n" : "") +
           "          Hibernate Mode: 3\n"
           "          Low Power Mode: No\n"
           "          Prioritize Network Reachability Over Sleep: No\n"
           "      Battery Power:\n"
           "          System Sleep Timer (Minutes): 1\n"
           "          Disk Sleep Timer (Minutes): 10\n"
           "          Display Sleep Timer (Minutes): 2\n"
           "          Sleep on Power Button: Yes\n" +
           (external ? "" : "          Current Power Source: Yes\n") +
           "          Hibernate Mode: 3\n"
           "          Low Power Mode: No\n"
           "          Reduce Brightness: Yes\n\n";
}

std::string chargerSection(bool external, bool charging) {
    // On battery the charging argument is ignored, and the adapter's details are left out
    // altogether.
    if (!external) {
        return "      Connected: No\n"
               "      Charging: No\n\n";
    }
    return "      Connected: Yes\n"
           "      ID: 0x0000\n"
           "      Wattage (W): " +
           std::to_string(BatteryPhysics::kAdapterWatts) +
           "\n"
           "      Name: 96W USB-C Power Adapter\n"
           "      Family: 0xe000400a\n"
           "      Charging: " +
           yesNo(charging) + "\n\n";
}

}  // namespace

// Each part that varies comes from the inputs alone. SimulatedMac::writeReport relies on this to
// skip the work while they are unchanged, so a new varying figure has to join ReportInputs or the
// file would go stale. The maximum capacity is the nominal share of the design capacity: 5687 /
// 6249 rounds to 91 %.
std::string powerReport(const ReportInputs& in) {
    const bool charging = in.external && !in.fullyCharged;
    return "Power:\n\n"
           "    Battery Information:\n\n"
           "      Model Information:\n"
           "          Serial Number: " +
           std::string(kSerial) +
           "\n"
           "          Device Name: bq40z651\n"
           "          Firmware Version: 2103\n"
           "          Hardware Revision: 1\n"
           "          Cell Revision: 2764\n"
           "      Charge Information:\n"
           "          The battery’s charge is below the critical level.: No\n"
           "          Fully Charged: " +
           yesNo(in.fullyCharged) + "\n          Charging: " + yesNo(charging) +
           "\n          State of Charge (%): " + std::to_string(in.percent) +
           "\n      Health Information:\n          Cycle Count: " + std::to_string(in.cycles) +
           "\n          Condition: Normal\n          Maximum Capacity: " +
           std::to_string(whole(BatteryPhysics::kNominalMah / BatteryPhysics::kDesignMah * 100)) +
           " %\n\n" + powerSettingsSection(in.external) +
           "    Hardware Configuration:\n\n"
           "      UPS Installed: No\n\n"
           "    AC Charger Information:\n\n" +
           chargerSection(in.external, charging);
}

namespace {

// A copy of the process's identity with its impact, so the rows can be sorted twice while
// kProcesses keeps its order.
struct TableRow {
    std::int64_t pid;
    const char* name;
    double impact;
};

// One line of at most a buffer's width, as the tool prints it.
template <typename... Args>
void appendLine(std::string& out, const char* format, Args... args) {
    // snprintf returns the length the full text would have had, which may exceed the buffer. The
    // minimum keeps append within the 159 characters really stored; a negative result means an
    // error and adds nothing. The arguments pass through C varargs, so callers must match the
    // format exactly, hence their casts to long long and their use of c_str().
    char line[160];
    const int length = std::snprintf(line, sizeof line, format, args...);
    if (length > 0)
        out.append(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
}

// Starts one sample. The running and sleeping counts always add up to the 612 total, so 3 running
// leaves 609 sleeping. The remaining figures are fixed, and the column titles come last, directly
// above the rows.
void tableHeader(std::string& out, Date at, int running) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch(at));
    std::tm local{};
    // Fills the caller's own structure; plain localtime would share one between threads.
    localtime_r(&seconds, &local);
    appendLine(out, "Processes: 612 total, %d running, %d sleeping, 3012 threads \n", running,
               612 - running);
    char stamp[160];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S\n", &local);
    out.append(stamp, length);
    out +=
        "Load Avg: 2.41, 2.62, 2.70 \n"
        "CPU usage: 7.12% user, 5.9% sys, 86.97% idle \n"
        "SharedLibs: 612M resident, 104M data, 58M linkedit.\n"
        "MemRegions: 312345 total, 6012M resident, 312M private, 2841M shared.\n"
        "PhysMem: 15G used (2310M wired, 812M compressor), 412M unused.\n"
        "VM: 251T vsize, 4918M framework vsize, 0(0) swapins, 0(0) swapouts.\n"
        "Networks: packets: 8123412/9812M in, 4012341/1203M out.\n"
        "Disks: 3412341/62G read, 2412341/51G written.\n\n"
        "PID    POWER COMMAND\n";
}

}  // namespace

// Writes two samples, as the query's "-l 2" asks. The impacts appear in the second one, so a
// reader has to skip the first. Each call draws from the generator for each row, so the same seed
// gives the same tables only with the same sequence of calls.
void energyTable(Date now, double loadWatts, double burstWatts, std::mt19937& random,
                 std::string& out) {
    std::uniform_real_distribution<double> spread(0.7, 1.3);
    std::array<TableRow, kProcesses.size() + 1> rows;
    // Filled in the order of kProcesses, which the burst line below depends on; sorting must wait
    // until after it.
    for (std::size_t i = 0; i < kProcesses.size(); ++i) {
        const auto& p = kProcesses[i];
        rows[i] = {p.pid, p.name, p.share * loadWatts * kImpactPerWatt * spread(random)};
    }
    // A heavy task shows up in the renderer that runs it.
    if (burstWatts > 0) rows[4].impact += burstWatts * kImpactPerWatt;
    // The tool lists itself, with an impact between 0.77 and 1.43 whatever the load. It is the
    // twelfth row, filling the 12 that the query asks for.
    rows.back() = {26104, "top", 1.1 * spread(random)};

    out.clear();
    // The first sample has nothing to compare with, so its power column reads zero.
    tableHeader(out, now - std::chrono::seconds(2), 3);
    // With the powers all printed as 0.0 there is nothing to rank by, so this sample runs from the
    // highest pid down to 0.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.pid > b.pid; });
    for (const auto& r : rows)
        appendLine(out, "%-7lld0.0   %s\n", static_cast<long long>(r.pid), r.name);
    out += '\n';
    tableHeader(out, now, 2);
    // Ranks by the unrounded impact, burst included, as "-o power" asks.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.impact > b.impact; });
    for (const auto& r : rows) {
        // A full stop whatever the locale the toolkit set, as a Mac's tool prints it.
        const std::string power = Fmt::num(r.impact, 1);
        // The pid takes 7 columns and the power 6, the same widths as the fixed "0.0" and three
        // spaces in the first sample.
        appendLine(out, "%-7lld%-6s%s\n", static_cast<long long>(r.pid), power.c_str(), r.name);
    }
}

// header_ records where the fixed heading ends, and trimming never cuts before that point. Members
// are initialised in the order they are declared, so text_ has to be declared ahead of header_.
PowerLog::PowerLog()
    : text_(
          "PM ASL data store: /var/log/powermanagement\n"
          "Time stamp                Domain              \tMessage" +
          std::string(68, ' ') +
          "\tDuration  \tDelay     \n"
          "==========                ======              \t=======" +
          std::string(68, ' ') +
          "\t========  \t=====     \n"
          "UUID: 5D3A1C92-7E4B-4F0A-9C61-2B8E0D4F7A13\n"),
      header_(text_.size()) {}

// Appends at the end without sorting, so callers must add entries in time order. A message must be
// a single line, because trimming treats each newline as the end of an entry.
void PowerLog::add(Date at, std::string_view event, std::string_view message) {
    text_ += logStamp(at) + ' ' + padded(event, 20) + '\t';
    text_ += message;
    text_ += '\n';
    if (text_.size() > kLogLimit) {
        // Looks for the first line end past the middle of the entries and erases from the heading
        // through that newline, so the log resumes with a whole entry. Dropping half at once
        // leaves room for many more entries before the text has to be moved again.
        const std::size_t cut = text_.find('\n', header_ + (text_.size() - header_) / 2);
        if (cut != std::string::npos) text_.erase(header_, cut + 1 - header_);
    }
}

// The duration is written on entry, since the simulation already knows how long the sleep will
// last. The kinds of entry differ in spelling: "Using Batt" here but "Using BATT" on waking, and a
// charge with a percent sign in both but without one in powerSourceEntry, so a shared helper would
// alter the text.
std::string PowerLog::sleepEntry(bool ac, int percent, std::int64_t seconds) {
    return std::string("Entering Sleep state due to 'Clamshell Sleep':TCPKeepAlive=active ") +
           (ac ? "Using AC" : "Using Batt") + " (Charge:" + std::to_string(percent) + "%) " +
           std::to_string(seconds) + " secs";
}

std::string PowerLog::wakeEntry(bool ac, int percent) {
    return std::string(
               "Wake from Deep Idle [CDNVA] : due to smc.sysState.Wake(0x70070000) lid "
               "SMC.OutboxNotEmpty/UserActivity Assertion ") +
           (ac ? "Using AC" : "Using BATT") + " (Charge:" + std::to_string(percent) + "%)";
}

std::string PowerLog::powerSourceEntry(bool ac, int percent) {
    return std::string("Summary- [System: PrevIdle PrevDisp DeclUser kDisp] ") +
           (ac ? "Using AC" : "Using Batt") + "(Charge: " + std::to_string(percent) + ")";
}

// Logged by SimulatedMac right after the power source entry, and just when the adapter is plugged
// in.
const char* PowerLog::chimeEntry() {
    return "PID 35182(PowerChime) Created DisplayWake \"com.apple.chimeOnAttach\" 00:00:00  "
           "id:0x0xe00009748 "
           "[System: PrevIdle PrevDisp DeclUser DispWake kDisp]";
}

// Fills a fresh log with six hours of past, oldest entry first, working backwards from the present
// charge so that the levels join up with the simulation.
void PowerLog::addHistory(Date now, int nowPercent) {
    const double fullWh = BatteryPhysics::kFullMah * 11.5 / 1000;
    // Watts over watt-hours give the share lost per hour; times 100 for percent and over 3600 for
    // seconds makes the division by 36. Here 11 / 64.4 / 36 is about 0.0047 percent a second.
    const double percentPerSecond = 11.0 / fullWh / 36.0;  // at a typical 11 W
    // The Mac has been awake for 1800 s since the last wake, which costs 8.5 percent, rounded to
    // 9: a present 71 means 80 on waking. The sleep itself took one percent, so it began at 81.
    const int wakePercent = nowPercent + static_cast<int>(std::lround(1800 * percentPerSecond));
    const int sleepPercent = wakePercent + 1;
    // The 2100 s run from unplugging, 5400 s ago, to the sleep 3300 s ago and cost 10 percent, so
    // the example was unplugged at 91. A battery cannot have held more than 100, hence the cap.
    const int unplugPercent =
        std::min(100, sleepPercent + static_cast<int>(std::lround(2100 * percentPerSecond)));
    const auto ago = [now](int seconds) { return now - std::chrono::seconds(seconds); };

    add(ago(21600), "Start", "powerd process is started");
    add(ago(21600), "Assertions", "Summary- [System: No Assertions] Using AC(Charge: 54)");
    add(ago(19800), "Sleep",
        "Entering Sleep state due to 'Clamshell Sleep':TCPKeepAlive=active Using AC "
        "(Charge:57%) 3000 secs");
    add(ago(16800), "Wake",
        "Wake from Deep Idle [CDNVA] : due to smc.sysState.Wake(0x70070000) lid "
        "SMC.OutboxNotEmpty/UserActivity "
        "Assertion Using AC (Charge:66%)");
    // Records the adapter at the same charge as the unplugging that follows, so the change of
    // source shows between two neighbouring entries.
    add(ago(6300), "Assertions", powerSourceEntry(true, unplugPercent));
    add(ago(5400), "Assertions", powerSourceEntry(false, unplugPercent));
    // The stated 1500 s must equal the gap to the wake entry, 3300 - 1800; moving either entry
    // means changing the duration too.
    add(ago(3300), "Sleep", sleepEntry(false, sleepPercent, 1500));
    add(ago(1800), "Wake", wakeEntry(false, wakePercent));
    add(ago(1790), "Assertions", powerSourceEntry(false, wakePercent));
}

}  // namespace orvel::SimulatedMacTexts
