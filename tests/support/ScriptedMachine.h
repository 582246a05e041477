/*
 * Lets tests drive a BatteryModel with prepared readings and simulated time. A shared Script holds
 * what each reader returns and counts the calls; scriptedReaders() wraps it into a Backend, and
 * ModelHarness joins that with a ManualRuntime. A test may change the script at any moment, and
 * the next call of a reader sees the change. create() has to run before the model is used.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"

namespace orvel::test {

// The two power figures differ on purpose: onBattery(80, 10) gives a battery power of 10 and a
// system load of 110, so a model that picks the wrong one shows a wrong number.
inline BatterySnapshot onBattery(std::int64_t percent, double watts) {
    BatterySnapshot s;
    s.percent = percent;
    s.batteryPower = watts;
    s.systemLoad = watts + 100;  // never the figure used on battery
    return s;
}

inline BatterySnapshot onAdapter(std::int64_t percent, double load) {
    BatterySnapshot s;
    s.percent = percent;
    s.externalConnected = true;
    s.systemLoad = load;
    s.batteryPower = -load - 100;  // never the figure used on the adapter
    return s;
}

// What each reader returns, read at the moment it is called, and how often it was called.
struct Script {
    std::optional<BatterySnapshot> reading = onBattery(80, 10);
    std::optional<BatterySession> session;
    std::vector<AppEnergy> apps;
    std::vector<PowerSetting> settings{{"lowpowermode", "Режим энергосбережения", "Выкл."}};
    std::vector<std::string> preventers{"caffeinate"};
    BatteryIdentity identity{"F5D1", "bq40z651", "0b00", "Норма", "Mac14,2"};

    int batteryCalls = 0;
    int sessionCalls = 0;
    int appsCalls = 0;
    int settingsCalls = 0;
    int preventersCalls = 0;
    int identityCalls = 0;
};

// Each lambda holds its own shared_ptr, so the script lives as long as the backend does, and the
// fields are read at the call, not when the backend is built.
inline Backend scriptedReaders(const std::shared_ptr<Script>& s) {
    Backend r;
    r.battery = [s] {
        ++s->batteryCalls;
        return s->reading;
    };
    r.session = [s] {
        ++s->sessionCalls;
        return s->session;
    };
    r.apps = [s] {
        ++s->appsCalls;
        return s->apps;
    };
    r.settings = [s] {
        ++s->settingsCalls;
        return s->settings;
    };
    r.preventers = [s] {
        ++s->preventersCalls;
        return s->preventers;
    };
    r.identity = [s] {
        ++s->identityCalls;
        return s->identity;
    };
    return r;
}

struct ModelHarness {
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<Script> script = std::make_shared<Script>();
    // Null until create() is called, which leaves room to adjust the script before the model
    // exists.
    std::shared_ptr<BatteryModel> model;

    void create(Platform platform = Platform::Mac) {
        Backend backend = scriptedReaders(script);
        backend.platform = platform;
        model = BatteryModel::create(runtime, std::move(backend));
    }

    // One 2-second tick with the reading the script holds then.
    void tick() { runtime->advanceAndRun(std::chrono::seconds(2)); }
    void ticks(int n) {
        // Time moves in n separate steps: ticks(3) advances 6 seconds in three runs, not in one
        // jump.
        for (int i = 0; i < n; ++i) tick();
    }
};

}  // namespace orvel::test
