#pragma once

#include <memory>
#include <optional>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"

#include "ScriptedMachine.h"

namespace orvel::testing {

using test::EmptyMachine;

// A model on a hand-driven clock whose readers return nothing; tests publish what they need.
struct TestModel {
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<BatteryModel> model;

    explicit TestModel(const BatterySnapshot& first = BatterySnapshot(),
                       Platform platform = Platform::Mac) {
        BatteryModel::Readers readers;
        readers.battery = [first](const Machine&) { return std::optional<BatterySnapshot>(first); };
        readers.settings = [](const Machine&) { return std::vector<PowerSetting>(); };
        readers.preventers = [](const Machine&) { return std::vector<std::string>(); };
        readers.session = [](const Machine&) { return std::optional<BatterySession>(); };
        readers.apps = [](const Machine&) { return std::vector<AppEnergy>(); };
        readers.identity = [](const Machine&) { return BatteryIdentity(); };
        model = BatteryModel::create(runtime, std::make_shared<EmptyMachine>(platform), readers);
    }

    BatteryModel& operator*() const { return *model; }
    BatteryModel* operator->() const { return model.get(); }

    Date now() const { return runtime->now(); }
};

}  // namespace orvel::testing
