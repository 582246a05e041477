#pragma once

#include <memory>
#include <optional>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"

#include "ScriptedMachine.h"

namespace orvel::testing {

// A laptop on its battery at 57 %: 5000 mAh by design, 4500 at most now (health 90 %), 4400 at
// the last full charge and 3000 left, 12 V, 9 W drawn, 321 cycles, 31.46 °C. It gives no
// current and no time estimate: a test that needs them sets them.
inline BatterySnapshot discharging() {
    BatterySnapshot s;
    s.percent = 57;
    s.designCapacity = 5000;
    s.nominalCapacity = 4500;
    s.fullChargeCapacity = 4400;
    s.remainingCapacity = 3000;
    s.voltage = 12;
    s.batteryPower = 9;
    s.systemLoad = 9;
    s.cycleCount = 321;
    s.temperature = 31.46;
    return s;
}

// A model on a hand-driven clock whose readers return nothing; tests publish what they need.
struct TestModel {
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<BatteryModel> model;

    explicit TestModel(const BatterySnapshot& first = BatterySnapshot(),
                       Platform platform = Platform::Mac) {
        Backend readers;
        readers.battery = [first] { return std::optional<BatterySnapshot>(first); };
        readers.settings = [] { return std::vector<PowerSetting>(); };
        readers.preventers = [] { return std::vector<std::string>(); };
        readers.session = [] { return std::optional<BatterySession>(); };
        readers.apps = [] { return std::vector<AppEnergy>(); };
        readers.identity = [] { return BatteryIdentity(); };
        readers.platform = platform;
        model = BatteryModel::create(runtime, readers);
    }

    BatteryModel& operator*() const { return *model; }
    BatteryModel* operator->() const { return model.get(); }

    Date now() const { return runtime->now(); }
};

}  // namespace orvel::testing
