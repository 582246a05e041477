#pragma once

#include <chrono>
#include <memory>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"
#include "platform/simulated/SimulatedMac.h"

namespace orvel {

// A simulated Mac and the model reading it on one manual clock, so that simulated time
// passes as fast as it can be computed: the machine steps, the model's timers fire, and its
// posted actions and background reads run in the order the clock gives them. Everything the
// model holds afterwards it read at a simulated moment. Main thread only.
class SimulatedTime {
  public:
    // The Mac must be built without its own timer; the clock starts at the Mac's time and the
    // model takes its first reading there.
    explicit SimulatedTime(std::shared_ptr<SimulatedMac> mac);

    SimulatedTime(const SimulatedTime&) = delete;
    SimulatedTime& operator=(const SimulatedTime&) = delete;

    // Lets that much awake time pass.
    void pass(std::chrono::milliseconds duration);
    // Shows the details, as the expanded panel does, and lets the reads that starts finish.
    void showDetails();

    const std::shared_ptr<BatteryModel>& model() const { return model_; }
    const SimulatedMac& mac() const { return *mac_; }
    Date now() const { return runtime_->now(); }

  private:
    // Runs what the model posted and its background reads until nothing is left.
    void settle();

    std::shared_ptr<SimulatedMac> mac_;
    std::shared_ptr<ManualRuntime> runtime_;
    std::shared_ptr<BatteryModel> model_;
};

}  // namespace orvel
