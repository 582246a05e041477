#pragma once

#include <memory>
#include <optional>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"

#include "ScriptedMachine.h"

namespace orvel::testing {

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
