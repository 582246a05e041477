#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/MachineRoot.h"
#include "sources/Date.h"
#include "sources/Machine.h"

namespace orvel {

// A live machine root for a simulated MacBook Pro: it drains on battery at a wandering load,
// charges on the adapter (fast to 80 %, slower after), warms up with load, and keeps its
// registry entry, estimate and tool outputs in a private temporary folder current. Reads go
// through a MachineRoot over that folder, so the real reading path runs.
//
// The simulation runs on the thread that created the object (a timer every kStepPeriod);
// the Machine methods may be called from any thread, since every file is replaced atomically.
class SimulatedMac final : public Machine {
  public:
    struct Options {
        // Plug in and unplug every so often so a demo shows both states; zero: stay as started.
        std::chrono::seconds plugCycle{0};
        // The simulation's random numbers; the same seed gives the same machine.
        std::uint32_t seed = std::random_device{}();
        // Tests drive the simulation with step() alone.
        bool runTimer = true;
        // Where the simulated clock starts; unset: now.
        std::optional<Date> start;
        // The simulated user plugs the adapter in once this much awake time has passed.
        std::optional<std::chrono::seconds> plugInAfter;
    };

    // How often the timer advances the simulation and rewrites what changed.
    static constexpr std::chrono::milliseconds kStepPeriod{2000};

    SimulatedMac();
    explicit SimulatedMac(Options options);
    ~SimulatedMac() override;

    SimulatedMac(const SimulatedMac&) = delete;
    SimulatedMac& operator=(const SimulatedMac&) = delete;

    std::optional<PropertySet> batteryProperties() const override;
    double timeRemainingEstimate() const override;
    std::optional<std::string> hwModel() const override;
    std::string toolPath(std::string_view fixedPath) const override;

    // The folder that stands for the simulated Mac; empty when it could not be created.
    QString rootPath() const;

    // Advances the simulation by that many seconds of awake time and writes what changed.
    void step(double seconds);
    // The Mac sleeps that long: a little charge is lost and the log gets a sleep and a wake.
    void sleep(double seconds);
    // Plugs the adapter in or pulls it out; the log records the new power source.
    void setExternalConnected(bool connected);

    bool externalConnected() const { return state_.external; }
    Date now() const { return now_; }

  private:
    struct State {
        bool external = false;
        bool fullyCharged = false;
        double chargeMah = 0;
        double loadWatts = 10;    // what the system draws
        double burstWatts = 0;    // a short heavy task on top
        double burstLeft = 0;     // seconds
        double temperature = 31;  // °C
        double amperage = 0;      // A, negative while discharging
        double averageAmperage = 0;
        double voltage = 11.6;
        double dischargedMah = 0;  // towards the next cycle
        std::int64_t cycles = 187;
    };

    void createRoot();
    void seedHistory();
    void advance(double seconds);
    void settle();
    int percent() const;
    double chargeCurrent() const;
    void writeAll();
    void writeBattery();
    void writeTop();
    void writeSettings();
    void writeAssertions();
    void writeReport();
    void writeLog();
    void logEntry(Date at, std::string_view event, const QString& message);
    void logPowerSource();
    void tick();
    bool writeFile(std::string_view relativePath, std::string_view bytes);

    Options options_;
    std::mt19937 random_;
    std::mt19937
        topRandom_;  // apart, so how often the table is sampled leaves the battery's path alone
    QTemporaryDir dir_;
    std::unique_ptr<MachineRoot> root_;
    QTimer timer_;
    Date now_;
    Date lastWall_;
    double sincePlugToggle_ = 0;
    double awake_ = 0;  // seconds stepped since the start
    bool plannedPlugInDone_ = false;
    double sinceTop_ = 1e9;
    State state_;
    QByteArray log_;
    qsizetype logHeader_ = 0;
    std::string rootNative_;   // the folder's path as the file system spells it
    std::string batteryText_;  // the entry being written; only lastBattery_ is kept
    std::string lastBattery_;
    std::string topText_;
    QByteArray lastEstimate_;
    QByteArray lastReport_;
    struct ReportInputs {
        bool external = false;
        bool fullyCharged = false;
        int percent = -1;
        std::int64_t cycles = -1;
        bool operator==(const ReportInputs&) const = default;
    };
    ReportInputs lastReportInputs_;
};

}  // namespace orvel
