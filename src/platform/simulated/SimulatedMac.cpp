#include "platform/simulated/SimulatedMac.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <climits>
#include <cstdio>

#include "platform/runtime/TextFile.h"

namespace orvel {

namespace {

namespace Texts = SimulatedMacTexts;

// Seconds between process samples: the energy list is sampled far less often than that.
constexpr double kTopPeriod = 15;
constexpr double kLongGap = 30;  // a tick this late means the host was asleep
constexpr int kLowPercent = 5;   // the simulated user plugs in here

// Where the machine's folder goes: memory-backed when the system offers such a place, so a
// step rewrites no disk blocks (on a disk, every replace-by-rename also forces a write-out).
// The tools run from the folder, so a place mounted without execution will not do.
QString scratchTemplate() {
    const auto usable = [](const QString& path) {
        struct statvfs fs {};
        const QFileInfo info(path);
        return !path.isEmpty() && info.isDir() && info.isWritable() &&
               ::statvfs(QFile::encodeName(path).constData(), &fs) == 0 && !(fs.f_flag & ST_NOEXEC);
    };
    QString base;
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

SimulatedMac::SimulatedMac(Options options)
    : options_(options),
      battery_(options.seed),
      topRandom_(options.seed ^ 0x5bd1e995u),
      dir_(scratchTemplate()),
      now_(options.start.value_or(
          std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()))) {
    lastWall_ = std::chrono::system_clock::now();
    if (dir_.isValid()) {
        rootNative_ = QFile::encodeName(dir_.path()).toStdString();
        root_ = std::make_unique<MachineRoot>(std::filesystem::path(rootNative_));
        createRoot();
    }
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    // Stepping faster than the readers poll would only write files nobody reads.
    timer_.setInterval(kStepPeriod);
    if (options_.runTimer && root_) timer_.start();
}

SimulatedMac::~SimulatedMac() = default;

std::optional<PropertySet> SimulatedMac::batteryProperties() const {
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
    for (const char* sub : {"ioreg", "sysctl", "usr/bin", "usr/sbin", "data"}) root.mkpath(sub);
    installTools();
    writeFile("sysctl/hw.model", Texts::kModel);
    seedHistory();
    writeSettings();
    writeAssertions();
    writeAll();
}

void SimulatedMac::installTools() {
    const QDir root(dir_.path());
    for (const auto& [path, script] : Texts::toolScripts()) {
        if (writeFile(path, script)) {
            QFile::setPermissions(root.filePath(path), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadGroup |
                                                           QFile::ExeGroup | QFile::ReadOther |
                                                           QFile::ExeOther);
        }
    }
}

// The simulation opens an hour and a half into a stretch on battery, with one sleep behind
// it, so the session figures have something to show from the first second.
void SimulatedMac::seedHistory() {
    battery_.startOnBattery(0.71);
    log_.addHistory(now_, battery_.percent());
    writeLog();
}

void SimulatedMac::advance(double seconds) {
    battery_.advance(seconds, [this](double dt) { afterAwakeStep(dt); });
}

// The clock moves on, and the simulated user plugs in when planned or when the battery runs
// low, or plugs and unplugs on the demo's cycle.
void SimulatedMac::afterAwakeStep(double dt) {
    now_ += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(dt));
    sinceTop_ += dt;
    sincePlugToggle_ += dt;
    awake_ += dt;
    const bool plugInDue = options_.plugInAfter && !plannedPlugInDone_ &&
                           awake_ >= static_cast<double>(options_.plugInAfter->count());
    if (plugInDue) plannedPlugInDone_ = true;

    const bool external = battery_.state().external;
    if (!external && (plugInDue || battery_.percent() <= kLowPercent)) {
        setExternalConnected(true);
    } else if (options_.plugCycle.count() > 0 && sincePlugToggle_ >= options_.plugCycle.count()) {
        setExternalConnected(!external);
    }
}

void SimulatedMac::step(double seconds) {
    if (!root_ || !(seconds > 0)) return;
    advance(seconds);
    writeAll();
}

void SimulatedMac::sleep(double seconds) {
    if (!root_ || !(seconds > 0)) return;
    const bool external = battery_.state().external;
    logEntry(now_, "Sleep",
             Texts::PowerLog::sleepEntry(external, battery_.percent(), std::llround(seconds)));
    battery_.sleep(seconds);
    now_ += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    sinceTop_ = kTopPeriod;
    logEntry(now_, "Wake", Texts::PowerLog::wakeEntry(external, battery_.percent()));
    writeAll();
}

void SimulatedMac::setExternalConnected(bool connected) {
    sincePlugToggle_ = 0;
    if (!root_ || connected == battery_.state().external) return;
    battery_.setExternal(connected);
    logEntry(now_, "Assertions", Texts::PowerLog::powerSourceEntry(connected, battery_.percent()));
    if (connected) logEntry(now_, "Assertions", Texts::PowerLog::chimeEntry());
    writeSettings();
    writeAssertions();
    writeAll();
}

void SimulatedMac::tick() {
    const Date wall = std::chrono::system_clock::now();
    const double elapsed = secondsBetween(lastWall_, wall);
    lastWall_ = wall;
    if (elapsed <= 0) return;  // the clock was set back
    // The host slept: so did the simulated Mac.
    if (elapsed > kLongGap) {
        sleep(elapsed);
    } else {
        step(elapsed);
    }
}

void SimulatedMac::logEntry(Date at, std::string_view event, std::string_view message) {
    log_.add(at, event, message);
    writeLog();
}

bool SimulatedMac::writeFile(std::string_view relativePath, std::string_view bytes) {
    // Readers run on other threads and in the tool processes: they must never see half a
    // file. No fsync: the folder is scratch, and syncing on every step would keep the disk
    // busy. The path on the stack: this runs on every step.
    char target[PATH_MAX];
    const int length = std::snprintf(target, sizeof target, "%s/%.*s", rootNative_.c_str(),
                                     static_cast<int>(relativePath.size()), relativePath.data());
    if (length < 0 || length >= static_cast<int>(sizeof target)) return false;
    return replaceFile(target, bytes, {.durable = false, .mode = 0666});
}

void SimulatedMac::writeAll() {
    writeBattery();
    writeReport();
    if (sinceTop_ >= kTopPeriod) writeTop();
}

void SimulatedMac::writeBattery() {
    const BatteryPhysics::Gauge gauge = battery_.gauge();
    Texts::registryEntry(gauge, batteryText_);
    // The two buffers trade places, so neither is ever shared and both keep their capacity.
    if (batteryText_ != lastBattery_ && writeFile("ioreg/AppleSmartBattery.plist", batteryText_)) {
        lastBattery_.swap(batteryText_);
    }
    writeEstimate(gauge);
}

// The system's own estimate moves in whole minutes and is absent on the adapter.
void SimulatedMac::writeEstimate(const BatteryPhysics::Gauge& gauge) {
    const std::string estimate = Texts::estimate(gauge);
    if (estimate == lastEstimate_) return;
    const bool done = estimate.empty()
                          ? QFile::remove(QDir(dir_.path()).filePath("ioreg/time-remaining"))
                          : writeFile("ioreg/time-remaining", estimate);
    if (done) lastEstimate_ = estimate;
}

void SimulatedMac::writeTop() {
    sinceTop_ = 0;
    const auto& s = battery_.state();
    Texts::energyTable(now_, s.loadWatts, s.burstWatts, topRandom_, topText_);
    writeFile("data/top.txt", topText_);
}

void SimulatedMac::writeSettings() {
    writeFile("data/pmset-g.txt", Texts::settings(battery_.state().external));
}

void SimulatedMac::writeAssertions() {
    writeFile("data/pmset-assertions.txt", Texts::assertions(now_, battery_.state().external));
}

void SimulatedMac::writeReport() {
    const auto& s = battery_.state();
    // The report only shows whole percents and flags: most steps leave it as it is.
    const Texts::ReportInputs inputs{s.external, s.fullyCharged, battery_.percent(), s.cycles};
    if (inputs == lastReportInputs_) return;
    const std::string out = Texts::powerReport(inputs);
    if (out != lastReport_ && writeFile("data/system-profiler-power.txt", out)) lastReport_ = out;
    if (lastReport_ == out) lastReportInputs_ = inputs;
}

void SimulatedMac::writeLog() {
    if (root_) writeFile("data/pmset-log.txt", log_.text());
}

}  // namespace orvel
