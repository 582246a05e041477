/*
 * Plays a MacBook by keeping a small physical model in state_ and printing it as the files and
 * tool scripts of a scratch folder, which a MachineRoot reads back. The constructor seeds a past
 * and fills the folder; after that tick, or a caller using step and sleep, moves simulated time
 * on. Both change state_ first and write afterwards, so the battery entry and the report describe
 * one moment. Plugging in or out goes through setExternalConnected, which also logs the change.
 * Without a scratch folder root_ stays null, and step and sleep do nothing.
 */
#include "platform/SimulatedMac.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "model/Fmt.h"

namespace orvel {

namespace {

// A 14-inch MacBook Pro with a battery a year and a half old.
constexpr double kDesignMah = 6249;
// Appears only in the output: the report shows 5687 / 6249 = 91 % as the maximum capacity. The
// model itself charges and drains against kFullMah.
constexpr double kNominalMah = 5687;
// The 100 % mark of the model: the percentage, the cell voltage and the end of charging are all
// reckoned from it. 71 % is about 3977 mAh.
constexpr double kFullMah = 5602;
// Inner resistance, which separates the voltage under current from the resting one. Charging at
// 2.9 A raises the pack by 2.9 × 0.07 = 0.2 V; a discharge lowers it, because its current is
// negative.
constexpr double kPackOhms = 0.07;
constexpr double kFastChargeAmps = 2.9;
constexpr double kSleepWatts = 0.7;
// The share of the adapter's power that is put to use. writeBattery divides by it, so the power
// drawn comes out above the power used.
constexpr double kAdapterEfficiency = 0.97;
// Must agree with the adapter's name in writeBattery and writeReport, where the wattage is spelled
// out as text and does not follow this constant.
constexpr int kAdapterWatts = 96;
// Seconds between process samples: the energy list is sampled far less often than that.
constexpr double kTopPeriod = 15;
constexpr double kLongGap = 30;  // a tick this late means the host was asleep
constexpr int kLowPercent = 5;   // the simulated user plugs in here
constexpr qsizetype kLogLimit = 1 << 20;
// Goes into both the battery entry and the power report, so the two sources name the same battery.
constexpr const char* kSerial = "F8Y21470AZ7Q1LXBJ";
constexpr const char* kModel = "MacBookPro18,3";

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

// The joined arguments are compared as one string, and the count of ten rules out the same text
// passed with other word breaks, such as one quoted argument. A reader that changes its query has
// to be matched here, or it gets exit status 1.
constexpr const char* kTopScript = R"SH(#!/bin/sh
# Stands in for top: answers only the energy query, two samples, from data/top.txt.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
if [ "$*" = "-l 2 -s 2 -stats pid,power,command -o power -n 12" ] && [ $# -eq 10 ]; then
    cat "$here/../../data/top.txt"
else
    exit 1
fi
)SH";

// Installed in usr/sbin, which like usr/bin lies two levels below the root, so the same relative
// path leads to data/.
constexpr const char* kProfilerScript = R"SH(#!/bin/sh
# Stands in for system_profiler: answers only the power report, from data/.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
if [ $# -eq 1 ] && [ "$1" = SPPowerDataType ]; then
    cat "$here/../../data/system-profiler-power.txt"
else
    exit 1
fi
)SH";

// Open-circuit voltage of one cell by state of charge (0..1).
double cellVoltage(double soc) {
    // Must stay sorted by charge, start at 0 and end at 1, because the search below takes the
    // first entry that is not below the clamped charge. Between entries the voltage runs in a
    // straight line: at 0.5 it is 3.77 + 0.09 × 0.5 = 3.815 V.
    static constexpr std::array<std::pair<double, double>, 8> table{{
        {0.00, 3.30},
        {0.05, 3.55},
        {0.10, 3.62},
        {0.20, 3.69},
        {0.40, 3.77},
        {0.60, 3.86},
        {0.80, 4.00},
        {1.00, 4.22},
    }};
    soc = std::clamp(soc, 0.0, 1.0);
    // Starts at the second entry so that a lower neighbour exists; a charge of exactly 0 falls
    // into the first interval and gives 3.30 V.
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (soc <= table[i].first) {
            const auto [s0, v0] = table[i - 1];
            const auto [s1, v1] = table[i];
            return v0 + (v1 - v0) * (soc - s0) / (s1 - s0);
        }
    }
    return table.back().second;
}

// Rounds to the nearest whole number, where a plain cast would cut 2.9 down to 2. Halves go away
// from zero, so charging and discharging currents round alike.
std::int64_t whole(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

// --- an XML property list in the layout ioreg -a prints (tabs, keys sorted) ---

// Writes the registry entry straight into a reused buffer: the entry is rebuilt every step,
// so it allocates nothing once the buffer has grown. Keys and strings are the writer's own
// constants (nothing to escape), and the caller gives the keys in sorted order.
class PlistWriter {
  public:
    // The caller owns the buffer, which must outlive the writer and loses its former text here.
    // The array opened in this header is why depth_ starts at 1. Each openDict needs its
    // closeDict, and finish comes last, as it closes the array without looking at the depth.
    explicit PlistWriter(std::string& out) : out_(out) {
        out_.clear();  // keeps the capacity
        out_.reserve(4096);
        text(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<array>\n");
    }
    void finish() { text("</array>\n</plist>\n"); }

    void openDict() {
        line("<dict>");
        ++depth_;
    }
    void closeDict() {
        --depth_;
        line("</dict>");
    }
    void openDict(std::string_view key) {
        // The parameter hides the method of the same name, so the call needs this->.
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
        // The longest 64-bit value, sign included, takes 20 characters, so the conversion cannot
        // run out of room. It adds no terminating zero, hence the view with an explicit length.
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
        indent();
        text("<integer>");
        text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        text("</integer>\n");
    }

    std::string& out_;
    int depth_ = 1;
};

// Borrows the bytes without copying: the view holds only as long as the array lives and is not
// changed.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

std::int64_t secondsSinceEpoch(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

// "yyyy-MM-dd HH:mm:ss +zzzz" in local time, as the power log stamps its entries.
QByteArray logStamp(Date date) {
    // The offset belongs to this instant, not to the present, so entries on either side of a clock
    // change each carry their own.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch(date));
    const int offset = local.offsetFromUtc();
    // The sign is taken off first and printed separately. An offset of -12600 s gives 210 minutes,
    // which prints as -0330.
    const int minutes = std::abs(offset) / 60;
    return (local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QStringLiteral(" %1%2%3")
                .arg(offset < 0 ? '-' : '+')
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0')))
        .toUtf8();
}

struct Process {
    std::int64_t pid;
    const char* name;
    double share;  // of the system load, as the monitor's energy impact sees it
};

// The order matters: writeTop adds the heavy task's load to the entry at index 4. The shares add
// up to 0.715, so the list accounts for only part of the load.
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

// Where the machine's folder goes: memory-backed when the system offers such a place, so a
// step rewrites no disk blocks (on a disk, every replace-by-rename also forces a write-out).
// The tools run from the folder, so a place mounted without execution will not do.
QString scratchTemplate() {
    // The emptiness test covers an unset environment variable. statvfs is asked because the
    // permission bits of a folder do not tell whether its file system refuses to run programs.
    const auto usable = [](const QString& path) {
        struct statvfs fs {};
        const QFileInfo info(path);
        return !path.isEmpty() && info.isDir() && info.isWritable() &&
               ::statvfs(QFile::encodeName(path).constData(), &fs) == 0 && !(fs.f_flag & ST_NOEXEC);
    };
    QString base;
    // The first usable place wins, so the user's own runtime folder goes before the shared one;
    // the temporary folder is the last resort.
    for (const QString& candidate :
         {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
        if (usable(candidate)) {
            base = candidate;
            break;
        }
    }
    if (base.isEmpty()) base = QDir::tempPath();
    return base + QStringLiteral("/orvel-simulated-mac-XXXXXX");
}

}  // namespace

SimulatedMac::SimulatedMac() : SimulatedMac(Options{}) {}

// One seed feeds two generators, so the process list can draw numbers without shifting the
// sequence that drives the load. Simulated time starts at the given date or at the present whole
// second, and from then on moves only by the lengths passed to advance and sleep.
SimulatedMac::SimulatedMac(Options options)
    : options_(options),
      random_(options.seed),
      topRandom_(options.seed ^ 0x5bd1e995u),
      dir_(scratchTemplate()),
      now_(options.start.value_or(
          std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()))) {
    // Wall time is tracked apart from now_, because the simulation may start at another date; a
    // tick uses only the difference between two wall readings.
    lastWall_ = std::chrono::system_clock::now();
    if (dir_.isValid()) {
        rootNative_ = QFile::encodeName(dir_.path()).toStdString();
        // Has to exist before createRoot runs: writeLog does nothing while root_ is null, so the
        // seeded log would not reach its file.
        root_ = std::make_unique<MachineRoot>(std::filesystem::path(rootNative_));
        createRoot();
    }
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    // Stepping faster than the readers poll would only write files nobody reads.
    timer_.setInterval(kStepPeriod);
    // Without the timer time stands still until the caller uses step or sleep, which makes the run
    // independent of the wall clock.
    if (options_.runTimer && root_) timer_.start();
}

SimulatedMac::~SimulatedMac() = default;

std::optional<PropertySet> SimulatedMac::batteryProperties() const {
    // Answers come from the written files rather than from state_, so a change shows only once it
    // has been written.
    return root_ ? root_->batteryProperties() : std::nullopt;
}

double SimulatedMac::timeRemainingEstimate() const {
    return root_ ? root_->timeRemainingEstimate() : -1;
}

std::optional<std::string> SimulatedMac::hwModel() const {
    return root_ ? root_->hwModel() : std::nullopt;
}

std::string SimulatedMac::toolPath(std::string_view fixedPath) const {
    return root_ ? root_->toolPath(fixedPath) : std::string();
}

QString SimulatedMac::rootPath() const {
    return root_ ? dir_.path() : QString();
}

void SimulatedMac::createRoot() {
    QDir root(dir_.path());
    // writeFile creates no folders, so these must be there before the first write.
    for (const char* sub : {"ioreg", "sysctl", "usr/bin", "usr/sbin", "data"}) root.mkpath(sub);
    const std::pair<const char*, const char*> tools[] = {
        {"usr/bin/pmset", kPmsetScript},
        {"usr/bin/top", kTopScript},
        {"usr/sbin/system_profiler", kProfilerScript},
    };
    for (const auto& [path, script] : tools) {
        // writeFile leaves a new file without execute permission, so it is granted here. Writing a
        // tool again would replace the file and lose the permission.
        if (writeFile(path, script)) {
            QFile::setPermissions(root.filePath(path), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadGroup |
                                                           QFile::ExeGroup | QFile::ReadOther |
                                                           QFile::ExeOther);
        }
    }
    writeFile("sysctl/hw.model", kModel);
    // Comes before the other writers, because they print state_, and this call sets its charge and
    // power source.
    seedHistory();
    writeSettings();
    writeAssertions();
    writeAll();
}

// The simulation opens an hour and a half into a stretch on battery, with one sleep behind
// it, so the session figures have something to show from the first second.
void SimulatedMac::seedHistory() {
    state_.external = false;
    state_.chargeMah = 0.71 * kFullMah;
    settle();

    // Energy of a full pack at a nominal 11.5 V: 5602 × 11.5 / 1000 = 64.4 Wh.
    const double fullWh = kFullMah * 11.5 / 1000;
    // Watts over watt-hours is a fraction per hour, and 100 / 3600 = 1 / 36 makes it percent per
    // second: 11 / 64.4 / 36 = 0.0047.
    const double percentPerSecond = 11.0 / fullWh / 36.0;  // at a typical 11 W
    const int nowPercent = percent();
    // The history is reckoned backwards from the present charge so that it joins up with it. From
    // 71 % now, the 1800 s since waking add 9 for 80 %, the sleep adds 1 for 81 %, and the 2100 s
    // before it add 10, so the unplugging was at 91 %. These spans must match the ages of the
    // entries below.
    const int wakePercent = nowPercent + static_cast<int>(std::lround(1800 * percentPerSecond));
    const int sleepPercent = wakePercent + 1;
    const int unplugPercent =
        std::min(100, sleepPercent + static_cast<int>(std::lround(2100 * percentPerSecond)));
    const auto ago = [this](int seconds) { return now_ - std::chrono::seconds(seconds); };

    log_ =
        "PM ASL data store: /var/log/powermanagement\n"
        "Time stamp                Domain              \tMessage" +
        QByteArray(68, ' ') +
        "\tDuration  \tDelay     \n"
        "==========                ======              \t=======" +
        QByteArray(68, ' ') +
        "\t========  \t=====     \n"
        "UUID: 5D3A1C92-7E4B-4F0A-9C61-2B8E0D4F7A13\n";
    // Marks where the entries begin; logEntry keeps everything before it when it shortens the log.
    logHeader_ = log_.size();
    // Entries are appended as given, so they have to be added oldest first. The sleep lengths in
    // the messages match the gaps to the wake entries: 19800 - 16800 = 3000 s, and later 3300 -
    // 1800 = 1500 s.
    logEntry(ago(21600), "Start", "powerd process is started");
    logEntry(ago(21600), "Assertions", "Summary- [System: No Assertions] Using AC(Charge: 54)");
    logEntry(ago(19800), "Sleep",
             "Entering Sleep state due to 'Clamshell Sleep':TCPKeepAlive=active Using AC "
             "(Charge:57%) 3000 secs");
    logEntry(ago(16800), "Wake",
             "Wake from Deep Idle [CDNVA] : due to smc.sysState.Wake(0x70070000) lid "
             "SMC.OutboxNotEmpty/UserActivity "
             "Assertion Using AC (Charge:66%)");
    logEntry(
        ago(6300), "Assertions",
        QStringLiteral("Summary- [System: PrevIdle PrevDisp DeclUser kDisp] Using AC(Charge: %1)")
            .arg(unplugPercent));
    logEntry(
        ago(5400), "Assertions",
        QStringLiteral("Summary- [System: PrevIdle PrevDisp DeclUser kDisp] Using Batt(Charge: %1)")
            .arg(unplugPercent));
    logEntry(ago(3300), "Sleep",
             QStringLiteral("Entering Sleep state due to 'Clamshell Sleep':TCPKeepAlive=active "
                            "Using Batt (Charge:%1%) 1500 secs")
                 .arg(sleepPercent));
    logEntry(
        ago(1800), "Wake",
        QStringLiteral("Wake from Deep Idle [CDNVA] : due to smc.sysState.Wake(0x70070000) lid "
                       "SMC.OutboxNotEmpty/UserActivity Assertion Using BATT (Charge:%1%)")
            .arg(wakePercent));
    logEntry(
        ago(1790), "Assertions",
        QStringLiteral("Summary- [System: PrevIdle PrevDisp DeclUser kDisp] Using Batt(Charge: %1)")
            .arg(wakePercent));
}

// Puts the derived quantities (current, voltage, averages) in line with the charge and load.
void SimulatedMac::settle() {
    const double soc = state_.chargeMah / kFullMah;
    const double watts = state_.loadWatts + state_.burstWatts;
    if (state_.external) {
        state_.amperage = state_.fullyCharged ? 0 : chargeCurrent();
    } else {
        // Uses the resting voltage, as the loaded one depends on the very current sought. At 71 %
        // and 10.5 W that is 10.5 / 11.81 = 0.89 A, and the line after lowers the pack by 0.06 V
        // to 11.75 V.
        state_.amperage = -watts / (3 * cellVoltage(soc));
    }
    state_.voltage = 3 * cellVoltage(soc) + state_.amperage * kPackOhms;
    // The average starts over from the present current. Otherwise a minute of charging would still
    // colour the time to empty just after unplugging.
    state_.averageAmperage = state_.amperage;
}

int SimulatedMac::percent() const {
    // The flag decides before the charge does, so it must be cleared when the adapter goes, or the
    // figure would stay at 100 during the discharge.
    if (state_.fullyCharged) return 100;
    // Rounding shows 100 a little before charging ends: 5574 of 5602 mAh is 99.5 %, while
    // fullyCharged is set only at the full 5602.
    return std::clamp(static_cast<int>(std::lround(state_.chargeMah / kFullMah * 100)), 0, 100);
}

// What the charger pushes into the battery: constant current to 80 %, then a taper.
double SimulatedMac::chargeCurrent() const {
    const double soc = state_.chargeMah / kFullMah;
    if (soc < 0.8) return kFastChargeAmps;
    // The current falls in a line from 2.37 A at 80 % through 1.31 A at 90 % to 0.25 A at 100 %.
    // The 0.25 A floor is what lets the charge reach the full mark instead of creeping towards it.
    return 0.25 + (kFastChargeAmps - 0.25) * std::max(0.0, 1 - (soc - 0.8) / 0.2) * 0.8;
}

void SimulatedMac::advance(double seconds) {
    std::normal_distribution<double> jitter(0, 1);
    std::uniform_real_distribution<double> unit(0, 1);
    while (seconds > 0) {
        // Time runs in slices of at most a second: 2.5 s becomes 1, 1 and 0.5. A long step thus
        // still notices the low charge or a due plug change within a second, and the smoothing
        // below works with small fractions.
        const double dt = std::min(seconds, 1.0);
        seconds -= dt;
        auto& s = state_;

        // The load wanders around 10.5 W within 6..18 W; now and then a heavy task runs.
        s.loadWatts += 0.25 * jitter(random_) * std::sqrt(dt) + 0.01 * (10.5 - s.loadWatts) * dt;
        // The pull above closes 1 % of the gap to 10.5 W per second. Its random part grows with
        // the square root of the slice, as a random walk does, so shorter slices do not change how
        // far the load strays. The clamp cuts off the rare long excursion.
        s.loadWatts = std::clamp(s.loadWatts, 6.0, 18.0);
        if (s.burstLeft > 0) {
            s.burstLeft -= dt;
            if (s.burstLeft <= 0) s.burstWatts = 0;
        } else if (unit(random_) < dt / 300) {
            // A task starts on average once in 300 quiet seconds, adds 6 to 14 W and lasts 8 to 40
            // s. None begins while another runs.
            s.burstWatts = 6 + 8 * unit(random_);
            s.burstLeft = 8 + 32 * unit(random_);
        }
        const double watts = s.loadWatts + s.burstWatts;

        double soc = s.chargeMah / kFullMah;
        if (s.external) {
            s.amperage = s.fullyCharged ? 0 : chargeCurrent();
            // Ampere-seconds over 3.6 are milliampere-hours: 2.9 A for one second adds 0.81 mAh.
            s.chargeMah += s.amperage * dt / 3.6;
            if (s.chargeMah >= kFullMah) {
                s.chargeMah = kFullMah;
                s.fullyCharged = true;
                // Cleared within the same slice, so the voltage computed below no longer carries
                // the rise from charging.
                s.amperage = 0;
            }
        } else {
            // Takes the voltage left by the slice before, which already includes the drop under
            // load, so voltage and current need not be solved for together.
            s.amperage = -watts / s.voltage;
            const double used = -s.amperage * dt / 3.6;
            s.chargeMah = std::max(0.0, s.chargeMah - used);
            s.dischargedMah += used;
            // Partial discharges add up: two of 50 % each make one cycle, whatever charging lies
            // between. The remainder is carried over to the next cycle.
            if (s.dischargedMah >= kFullMah) {
                s.dischargedMah -= kFullMah;
                ++s.cycles;
            }
        }
        soc = s.chargeMah / kFullMah;
        // Follows the charge update, so the voltage belongs to the new charge. It still uses the
        // current found above, whose sign decides between a rise and a drop.
        s.voltage = 3 * cellVoltage(soc) + s.amperage * kPackOhms;
        // The system takes its load from the battery at whatever voltage the pack has now.
        if (!s.external) s.amperage = -watts / s.voltage;
        // A running average with a time constant of one minute: each second closes 1/60 of the
        // gap, so after a change of load about 63 % of it shows within a minute.
        s.averageAmperage += (s.amperage - s.averageAmperage) * std::min(1.0, dt / 60);

        const double chargeHeat = s.amperage > 0 ? 0.12 * s.amperage * s.voltage : 0;
        // The temperature the pack tends to: 25.5 + 0.5 × 10.5 = 30.75 °C on battery at 10.5 W.
        // Charging at 2.9 A and 12 V adds 0.12 × 34.8 = 4.2 degrees. The line below approaches it
        // over about four minutes.
        const double target = 25.5 + 0.5 * watts + chargeHeat;
        s.temperature += (target - s.temperature) * std::min(1.0, dt / 240);

        now_ += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(dt));
        sinceTop_ += dt;
        sincePlugToggle_ += dt;
        // Counts only time run through here; sleep leaves it alone, so the planned plug-in is due
        // after that much awake time.
        awake_ += dt;
        const bool plugInDue = options_.plugInAfter && !plannedPlugInDone_ &&
                               awake_ >= static_cast<double>(options_.plugInAfter->count());
        // Spent even when the adapter is already connected, so the plan cannot fire later in the
        // run.
        if (plugInDue) plannedPlugInDone_ = true;

        // Plugging in for a low charge or by plan comes before the regular cycle, so one slice
        // changes the source at most once. The call logs and writes with now_ as it stands in this
        // slice, which stamps the change at its own moment even inside a long step. A plugCycle of
        // zero turns the cycle off.
        if (!s.external && (plugInDue || percent() <= kLowPercent)) {
            setExternalConnected(true);
        } else if (options_.plugCycle.count() > 0 &&
                   sincePlugToggle_ >= options_.plugCycle.count()) {
            setExternalConnected(!s.external);
        }
    }
}

void SimulatedMac::step(double seconds) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // lengths.
    if (!root_ || !(seconds > 0)) return;
    advance(seconds);
    writeAll();
}

void SimulatedMac::sleep(double seconds) {
    if (!root_ || !(seconds > 0)) return;
    const auto source = [this] {
        return state_.external ? QStringLiteral("Using AC") : QStringLiteral("Using Batt");
    };
    // Logged before the charge and the clock move, so the entry shows the time and the percentage
    // at falling asleep. The wake entry below is made after both have moved.
    logEntry(now_, "Sleep",
             QStringLiteral("Entering Sleep state due to 'Clamshell Sleep':TCPKeepAlive=active %1 "
                            "(Charge:%2%) %3 secs")
                 .arg(source())
                 .arg(percent())
                 .arg(whole(seconds)));
    auto& s = state_;
    if (s.external) {
        if (!s.fullyCharged) {
            // The whole sleep counts at the current of its first moment, capped at full: from 50
            // %, 1800 s at 2.9 A add 1450 mAh and lead to 76 %.
            s.chargeMah += chargeCurrent() * seconds / 3.6;
            if (s.chargeMah >= kFullMah) {
                s.chargeMah = kFullMah;
                s.fullyCharged = true;
            }
        }
    } else {
        // At 0.7 W and 11.5 V an hour takes 61 mAh, about 1 %. The floor keeps a very long sleep
        // from driving the charge below zero.
        s.chargeMah = std::max(0.0, s.chargeMah - kSleepWatts / s.voltage * seconds / 3.6);
    }
    // It wakes cool, at an ordinary load.
    s.temperature = std::min(s.temperature, 27.0);
    s.burstWatts = 0;
    s.burstLeft = 0;
    // Current, voltage and average still date from before the sleep, so they are derived anew from
    // the changed charge and load.
    settle();
    now_ += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    // Makes the writeAll below refresh the process list at once, whose times would otherwise lie
    // before the sleep.
    sinceTop_ = kTopPeriod;
    logEntry(
        now_, "Wake",
        QStringLiteral("Wake from Deep Idle [CDNVA] : due to smc.sysState.Wake(0x70070000) lid "
                       "SMC.OutboxNotEmpty/UserActivity Assertion %1 (Charge:%2%)")
            .arg(s.external ? QStringLiteral("Using AC") : QStringLiteral("Using BATT"))
            .arg(percent()));
    writeAll();
}

void SimulatedMac::setExternalConnected(bool connected) {
    // Comes before the early return, so even a call that changes nothing restarts the wait for the
    // next cycle change.
    sincePlugToggle_ = 0;
    if (!root_ || connected == state_.external) return;
    state_.external = connected;
    // Needed on both ways. On battery the flag would hold percent() at 100, and on the adapter a
    // pack that is really full gets it back in the next slice.
    state_.fullyCharged = false;
    // Turns the current and the average to the new direction before anything is written.
    settle();
    logPowerSource();
    if (connected) {
        logEntry(now_, "Assertions",
                 "PID 35182(PowerChime) Created DisplayWake \"com.apple.chimeOnAttach\" 00:00:00  "
                 "id:0x0xe00009748 "
                 "[System: PrevIdle PrevDisp DeclUser DispWake kDisp]");
    }
    // These two files hang on the power source, so they are written at the start and here but not
    // by writeAll.
    writeSettings();
    writeAssertions();
    writeAll();
}

void SimulatedMac::tick() {
    const Date wall = std::chrono::system_clock::now();
    const double elapsed = secondsBetween(lastWall_, wall);
    // Moved on before the checks, so after the clock was set back the next tick measures from the
    // new time rather than waiting for the old one to return.
    lastWall_ = wall;
    if (elapsed <= 0) return;  // the clock was set back
    // The host slept: so did the simulated Mac.
    if (elapsed > kLongGap) {
        sleep(elapsed);
    } else {
        step(elapsed);
    }
}

void SimulatedMac::logEntry(Date at, std::string_view event, const QString& message) {
    log_ += logStamp(at) + ' ' +
            QByteArray(event.data(), static_cast<qsizetype>(event.size())).leftJustified(20) +
            '\t' + message.toUtf8() + '\n';
    // A demo left running for days keeps only the newer half of its log, as the system
    // rotates its own.
    if (log_.size() > kLogLimit) {
        // Looks for the first line end past the middle of the entries and cuts from the header up
        // to and including it, so the log goes on with a whole line.
        const qsizetype cut = log_.indexOf('\n', logHeader_ + (log_.size() - logHeader_) / 2);
        if (cut > 0) log_.remove(logHeader_, cut + 1 - logHeader_);
    }
    writeLog();
}

void SimulatedMac::logPowerSource() {
    logEntry(now_, "Assertions",
             QStringLiteral("Summary- [System: PrevIdle PrevDisp DeclUser kDisp] %1(Charge: %2)")
                 .arg(state_.external ? QStringLiteral("Using AC") : QStringLiteral("Using Batt"))
                 .arg(percent()));
}

bool SimulatedMac::writeFile(std::string_view relativePath, std::string_view bytes) {
    // Readers run on other threads and in the tool processes: they must never see half a
    // file, so each one is written aside and renamed over the old. No fsync: the folder is
    // scratch, and syncing on every step would keep the disk busy. Plain calls on stack
    // paths: this runs on every step.
    char target[PATH_MAX];
    char aside[PATH_MAX];
    const int length = std::snprintf(target, sizeof target, "%s/%.*s", rootNative_.c_str(),
                                     static_cast<int>(relativePath.size()), relativePath.data());
    // Leaves room for the four characters of .new and the terminating zero. It also turns away a
    // path that snprintf had to shorten, as that returns the full length it needed.
    if (length < 0 || length + 4 >= static_cast<int>(sizeof aside)) return false;
    std::memcpy(aside, target, static_cast<std::size_t>(length));
    // Copies five bytes to take the terminating zero along. The name is fixed for each target, so
    // two writes of the same file must not overlap.
    std::memcpy(aside + length, ".new", 5);
    const int fd = ::open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = true;
    // write may take only part of the bytes, so the loop goes on from where it stopped. A call
    // interrupted by a signal is repeated, while another error ends the attempt.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            written = false;
        }
    }
    if (::close(fd) != 0) written = false;
    // Renamed only once all bytes are written and the file is closed. On failure the old file
    // stays in place and the half-made one is removed.
    if (!written || ::rename(aside, target) != 0) {
        ::unlink(aside);
        return false;
    }
    return true;
}

void SimulatedMac::writeAll() {
    writeBattery();
    writeReport();
    if (sinceTop_ >= kTopPeriod) writeTop();
}

void SimulatedMac::writeBattery() {
    const auto& s = state_;
    const int pct = percent();
    const bool charging = s.external && !s.fullyCharged;
    const std::int64_t millivolts = whole(s.voltage * 1000);
    const std::int64_t milliamps = whole(s.amperage * 1000);
    const std::int64_t averageMilliamps = whole(s.averageAmperage * 1000);
    const double watts = s.loadWatts + s.burstWatts;
    // Volts times amperes times 1000 is milliwatts, with the sign of the current: positive into
    // the battery, negative out of it.
    const std::int64_t batteryPower = whole(s.voltage * s.amperage * 1000);
    const std::int64_t systemLoad = whole(watts * 1000);
    // The adapter carries the load and the charging, plus its loss. With a load of 10 W and 34.8 W
    // into the battery it draws 44.8 / 0.97 = 46.19 W; the loss reported further down is the 1.39
    // W left over.
    const std::int64_t powerIn =
        s.external
            ? whole((watts + std::max(0.0, s.voltage * s.amperage)) / kAdapterEfficiency * 1000)
            : 0;
    const std::int64_t remainingMah = whole(s.chargeMah);

    std::int64_t toEmpty = 65535;
    // Below 50 mA the quotient would be huge or divide by zero, so the 65535 that means no figure
    // stays. The cap at 65534 keeps a real figure apart from it. At 1000 mA, 3977 mAh last 239
    // minutes.
    if (!s.external && averageMilliamps < -50) {
        toEmpty = std::min<std::int64_t>(65534, whole(s.chargeMah / -averageMilliamps * 60));
    }
    std::int64_t toFull = 65535;
    if (charging) {
        const double soc = s.chargeMah / kFullMah;
        const double taperMah = kFullMah * std::min(0.2, 1 - soc);
        const double fastMah = std::max(0.0, 0.8 * kFullMah - s.chargeMah);
        // The current sinks to 0.25 A at full, so the mean of now and then serves for the rest of
        // the taper: at 90 %, 560 mAh at 0.78 A take 43 minutes.
        const double taperAmps = (chargeCurrent() + 0.25) / 2;
        // Adds the hours of both phases. At 50 %, 1681 mAh at 2.9 A take 0.58 h, and the taper's
        // 1120 mAh at an assumed mean of 1.3 A take 0.86 h, together 86 minutes. The floor of 1
        // avoids reporting zero while still charging.
        toFull =
            std::max<std::int64_t>(1, whole((fastMah / (kFastChargeAmps * 1000) +
                                             taperMah / ((soc < 0.8 ? 1.3 : taperAmps) * 1000)) *
                                            60));
    }

    // Whole millivolts, so the three cells may add up to slightly less than the pack: 11500 mV
    // gives 3832, 3834 and 3833, or 11499.
    const std::int64_t cell = millivolts / 3;
    const std::int64_t dod = 100 - pct;
    // Keys from here on stand in byte order, capitals before small letters, which is why built-in
    // comes last. A new key has to go in its place, as the writer does not sort.
    PlistWriter w(batteryText_);
    w.openDict();
    w.openDict("AdapterDetails");
    if (s.external) {
        w.integer("AdapterID", 0);
        w.integer("AdapterVoltage", 20000);
        w.integer("Current", 4800);
        w.string("Description", "pd charger");
        w.integer("FamilyCode", -536854518);
        w.boolean("IsWireless", false);
        w.string("Name", "96W USB-C Power Adapter");
        w.integer("PMUConfiguration", 4800);
        w.integer("UsbHvcHvcIndex", 3);
        w.integer("Watts", kAdapterWatts);
    } else {
        w.integer("FamilyCode", 0);
    }
    w.closeDict();
    w.integer("Amperage", averageMilliamps);
    w.integer("AppleRawBatteryVoltage", millivolts);
    w.integer("AppleRawCurrentCapacity", remainingMah);
    w.boolean("AppleRawExternalConnected", s.external);
    w.integer("AppleRawMaxCapacity", whole(kFullMah));
    w.boolean("AtCriticalLevel", false);
    w.integer("AvgTimeToEmpty", toEmpty);
    w.integer("AvgTimeToFull", toFull);
    w.openDict("BatteryData");
    w.integer("AlgoChemID", 29795);
    w.integers("CellVoltage", {cell - 1, cell + 1, cell});
    w.integer("ChemID", 29795);
    w.integer("CycleCount", s.cycles);
    w.integer("DesignCapacity", whole(kDesignMah));
    w.integer("FccComp1", whole(kFullMah));
    w.integer("FccComp2", whole(kFullMah));
    w.integer("MaxCapacity", 100);
    w.integers("PresentDOD", {dod, dod, dod});
    w.integers("Qmax", {5795, 5802, 5788});
    w.string("Serial", kSerial);
    w.integer("StateOfCharge", pct);
    w.integer("Voltage", millivolts);
    w.closeDict();
    w.boolean("BatteryInstalled", true);
    w.integer("CurrentCapacity", pct);
    w.integer("CycleCount", s.cycles);
    w.integer("DesignCapacity", whole(kDesignMah));
    w.integer("DesignCycleCount9C", 1000);
    w.string("DeviceName", "bq40z651");
    w.boolean("ExternalChargeCapable", s.external);
    w.boolean("ExternalConnected", s.external);
    w.boolean("FullyCharged", s.fullyCharged);
    w.integer("InstantAmperage", milliamps);
    w.boolean("IsCharging", charging);
    w.integer("MaxCapacity", 100);
    w.integer("NominalChargeCapacity", whole(kNominalMah));
    w.openDict("PowerTelemetryData");
    w.integer("AdapterEfficiencyLoss",
              s.external ? powerIn - systemLoad - std::max<std::int64_t>(batteryPower, 0) : 0);
    w.integer("BatteryPower", batteryPower);
    // Milliwatts over volts is milliamperes: 46186 / 19.95 = 2315. The 19.95 V is the same input
    // voltage as the 19950 mV given below.
    w.integer("SystemCurrentIn", s.external ? whole(powerIn / 19.95) : 0);
    w.integer("SystemLoad", systemLoad);
    w.integer("SystemPowerIn", powerIn);
    w.integer("SystemVoltageIn", s.external ? 19950 : 0);
    w.closeDict();
    w.string("Serial", kSerial);
    w.integer("Temperature", whole(s.temperature * 100));
    // On the adapter with a full battery neither time applies, so 65535 goes out here too.
    w.integer("TimeRemaining", charging ? toFull : toEmpty);
    w.integer("VirtualTemperature", whole((s.temperature - 1.2) * 100));
    w.integer("Voltage", millivolts);
    w.boolean("built-in", true);
    w.closeDict();
    w.finish();
    // The two buffers trade places, so neither is ever shared and both keep their capacity.
    if (batteryText_ != lastBattery_ && writeFile("ioreg/AppleSmartBattery.plist", batteryText_)) {
        // Reached only after a successful write, so a failed one is tried again on the next step
        // even if the text stays the same. The old text now in batteryText_ is cleared by the next
        // writer.
        lastBattery_.swap(batteryText_);
    }

    // The system's own estimate moves in whole minutes and is absent on the adapter.
    char digits[24];
    // A length of zero stands for no estimate. Otherwise the minutes are written as seconds, 239
    // becoming 14340.
    const std::size_t length =
        toEmpty == 65535
            ? 0
            : static_cast<std::size_t>(
                  std::to_chars(std::begin(digits), std::end(digits), toEmpty * 60).ptr - digits);
    if (std::string_view(digits, length) !=
        std::string_view(lastEstimate_.constData(),
                         static_cast<std::size_t>(lastEstimate_.size()))) {
        // Having no estimate is expressed by the file being gone, not by an empty one.
        // lastEstimate_ follows only when the change succeeded, so a failure is repeated next
        // time.
        const std::string_view estimate(digits, length);
        const bool done = estimate.empty()
                              ? QFile::remove(QDir(dir_.path()).filePath("ioreg/time-remaining"))
                              : writeFile("ioreg/time-remaining", estimate);
        if (done)
            lastEstimate_ = QByteArray(estimate.data(), static_cast<qsizetype>(estimate.size()));
    }
}

void SimulatedMac::writeTop() {
    sinceTop_ = 0;
    std::uniform_real_distribution<double> spread(0.7, 1.3);
    const double watts = state_.loadWatts;
    struct Row {
        std::int64_t pid;
        const char* name;
        double impact;
    };
    // One row more than the table for top itself, which makes twelve, the number the query asks
    // for.
    std::array<Row, kProcesses.size() + 1> rows;
    for (std::size_t i = 0; i < kProcesses.size(); ++i) {
        const auto& p = kProcesses[i];
        // The spread varies each figure by up to 30 % either way. It draws from topRandom_, so the
        // number of lists written has no effect on the load.
        rows[i] = {p.pid, p.name, p.share * watts * kImpactPerWatt * spread(topRandom_)};
    }
    // A heavy task shows up in the renderer that runs it.
    if (state_.burstWatts > 0) rows[4].impact += state_.burstWatts * kImpactPerWatt;
    rows.back() = {26104, "top", 1.1 * spread(topRandom_)};

    std::string& out = topText_;
    out.clear();
    char line[160];
    // snprintf returns the length it would have needed, so a longer line is cut to the 159
    // characters the buffer really holds. Zero or an error adds nothing.
    const auto append = [&](int length) {
        if (length > 0)
            out.append(line,
                       std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    };
    const auto header = [&](Date at, int running) {
        const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch(at));
        std::tm local{};
        localtime_r(&seconds, &local);
        append(std::snprintf(line, sizeof line,
                             "Processes: 612 total, %d running, %d sleeping, 3012 threads \n",
                             running, 612 - running));
        append(static_cast<int>(std::strftime(line, sizeof line, "%Y/%m/%d %H:%M:%S\n", &local)));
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
    };

    // The first sample has nothing to compare with, so its power column reads zero.
    header(now_ - std::chrono::seconds(2), 3);
    // The first sample has no power to sort by and goes by process number, highest first. The
    // second sort below orders by impact, as the query requests.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.pid > b.pid; });
    for (const auto& r : rows)
        append(std::snprintf(line, sizeof line, "%-7lld0.0   %s\n", static_cast<long long>(r.pid),
                             r.name));
    out += '\n';
    header(now_, 2);
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.impact > b.impact; });
    for (const auto& r : rows) {
        // A full stop whatever the locale the toolkit set, as a Mac's tool prints it.
        const std::string power = Fmt::num(r.impact, 1);
        // The columns are 7 and 6 characters wide, matching the heading that the header lambda
        // prints.
        append(std::snprintf(line, sizeof line, "%-7lld%-6s%s\n", static_cast<long long>(r.pid),
                             power.c_str(), r.name));
    }
    writeFile("data/top.txt", out);
}

void SimulatedMac::writeSettings() {
    const bool ac = state_.external;
    QByteArray out =
        "System-wide power settings:\nCurrently in use:\n"
        " standby              1\n"
        " Sleep On Power Button 1\n"
        " hibernatefile        /var/vm/sleepimage\n";
    // This line, the display sleep and the womp line differ between adapter and battery; the
    // remaining settings are the same on both.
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
    writeFile("data/pmset-g.txt", view(out));
}

void SimulatedMac::writeAssertions() {
    QByteArray out = logStamp(now_) + "\nAssertion status system-wide:\n";
    const std::pair<const char*, int> counts[] = {
        {"BackgroundTask", 0},
        {"ApplePushServiceTask", 0},
        {"UserIsActive", 1},
        {"PreventUserIdleDisplaySleep", 1},
        {"PreventSystemSleep", state_.external ? 1 : 0},
        {"ExternalMedia", 0},
        {"PreventUserIdleSystemSleep", 1},
        {"NetworkClientActive", 0},
    };
    // Padding the names to 30 characters lines the counts up in one column.
    for (const auto& [name, count] : counts)
        out += "   " + QByteArray(name).leftJustified(30) + ' ' + QByteArray::number(count) + '\n';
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
    // Goes with the PreventSystemSleep count above, which is 1 only on the adapter: the count and
    // this entry must change together.
    if (state_.external) {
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
    writeFile("data/pmset-assertions.txt", view(out));
}

void SimulatedMac::writeReport() {
    const auto& s = state_;
    const bool charging = s.external && !s.fullyCharged;
    // The report only shows whole percents and flags: most steps leave it as it is.
    const ReportInputs inputs{s.external, s.fullyCharged, percent(), s.cycles};
    // Anything newly shown in the report that can change during a run has to be added to these
    // inputs, or the report would keep its old value.
    if (inputs == lastReportInputs_) return;
    const auto yesNo = [](bool value) { return QByteArray(value ? "Yes" : "No"); };
    QByteArray out =
        "Power:\n\n"
        "    Battery Information:\n\n"
        "      Model Information:\n"
        "          Serial Number: " +
        QByteArray(kSerial) +
        "\n"
        "          Device Name: bq40z651\n"
        "          Firmware Version: 2103\n"
        "          Hardware Revision: 1\n"
        "          Cell Revision: 2764\n"
        "      Charge Information:\n"
        "          The battery’s charge is below the critical level.: No\n"
        "          Fully Charged: " +
        yesNo(s.fullyCharged) +
        "\n"
        "          Charging: " +
        yesNo(charging) +
        "\n"
        "          State of Charge (%): " +
        QByteArray::number(percent()) +
        "\n"
        "      Health Information:\n"
        "          Cycle Count: " +
        QByteArray::number(static_cast<qlonglong>(s.cycles)) +
        "\n"
        "          Condition: Normal\n"
        "          Maximum Capacity: " +
        QByteArray::number(whole(kNominalMah / kDesignMah * 100)) +
        " %\n\n"
        "    System Power Settings:\n\n"
        "      AC Power:\n"
        "          System Sleep Timer (Minutes): 1\n"
        "          Disk Sleep Timer (Minutes): 10\n"
        "          Display Sleep Timer (Minutes): 10\n"
        "          Sleep on Power Button: Yes\n"
        "          Wake on LAN: Yes\n" +
        (s.external ? "          Current Power Source: Yes\n" : "") +
        "          Hibernate Mode: 3\n"
        "          Low Power Mode: No\n"
        "          Prioritize Network Reachability Over Sleep: No\n"
        "      Battery Power:\n"
        "          System Sleep Timer (Minutes): 1\n"
        "          Disk Sleep Timer (Minutes): 10\n"
        "          Display Sleep Timer (Minutes): 2\n"
        "          Sleep on Power Button: Yes\n" +
        (s.external ? "" : "          Current Power Source: Yes\n") +
        "          Hibernate Mode: 3\n"
        "          Low Power Mode: No\n"
        "          Reduce Brightness: Yes\n\n"
        "    Hardware Configuration:\n\n"
        "      UPS Installed: No\n\n"
        "    AC Charger Information:\n\n";
    if (s.external) {
        out +=
            "      Connected: Yes\n"
            "      ID: 0x0000\n"
            "      Wattage (W): " +
            QByteArray::number(kAdapterWatts) +
            "\n"
            "      Name: 96W USB-C Power Adapter\n"
            "      Family: 0xe000400a\n"
            "      Charging: " +
            yesNo(charging) + "\n\n";
    } else {
        out +=
            "      Connected: No\n"
            "      Charging: No\n\n";
    }
    if (out != lastReport_ && writeFile("data/system-profiler-power.txt", view(out)))
        lastReport_ = out;
    // The inputs are remembered only when the file holds this text. After a failed write they stay
    // old, so the next step builds and writes the report again.
    if (lastReport_ == out) lastReportInputs_ = inputs;
}

void SimulatedMac::writeLog() {
    // The whole log is written anew for each entry, since writeFile replaces files and cannot
    // append. The size limit in logEntry keeps that bounded.
    if (root_) writeFile("data/pmset-log.txt", view(log_));
}

}  // namespace orvel
