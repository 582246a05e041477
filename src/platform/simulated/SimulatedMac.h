#pragma once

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

#include "platform/replayed/MachineRoot.h"
#include "platform/simulated/BatteryPhysics.h"
#include "platform/simulated/SimulatedMacTexts.h"
#include "sources/Date.h"
#include "sources/Machine.h"

namespace orvel {

// A live machine root for a simulated MacBook Pro: its battery (BatteryPhysics) drains, charges
// and warms up, and its registry entry, estimate and tool outputs (SimulatedMacTexts) are kept
// current in a private temporary folder. Reads go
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

    bool externalConnected() const { return battery_.state().external; }
    Date now() const { return now_; }

  private:
    void createRoot();
    void installTools();
    void seedHistory();
    void advance(double seconds);
    void afterAwakeStep(double seconds);
    void writeAll();
    void writeBattery();
    void writeEstimate(const BatteryPhysics::Gauge& gauge);
    void writeTop();
    void writeSettings();
    void writeAssertions();
    void writeReport();
    void writeLog();
    void logEntry(Date at, std::string_view event, std::string_view message);
    void tick();
    bool writeFile(std::string_view relativePath, std::string_view bytes);

    Options options_;
    BatteryPhysics battery_;
    // Apart, so how often the table is sampled leaves the battery's path alone.
    std::mt19937 topRandom_;
    QTemporaryDir dir_;
    std::unique_ptr<MachineRoot> root_;
    QTimer timer_;
    Date now_;
    Date lastWall_;
    double sincePlugToggle_ = 0;
    double awake_ = 0;  // seconds stepped since the start
    bool plannedPlugInDone_ = false;
    double sinceTop_ = 1e9;
    SimulatedMacTexts::PowerLog log_;
    std::string rootNative_;   // the folder's path as the file system spells it
    std::string batteryText_;  // the entry being written; only lastBattery_ is kept
    std::string lastBattery_;
    std::string topText_;
    std::string lastEstimate_;
    std::string lastReport_;
    SimulatedMacTexts::ReportInputs lastReportInputs_;
};

}  // namespace orvel
