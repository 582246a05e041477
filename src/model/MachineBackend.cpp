/*
 * Binds each battery and power reader to one machine as a callback. Each callback shares ownership
 * of the machine, which therefore outlives the caller's pointer, and reads it afresh when called.
 */
#include "model/MachineBackend.h"

namespace orvel {

Backend machineBackend(std::shared_ptr<const Machine> machine) {
    Backend b;
    b.battery = [machine] { return BatteryReader::read(*machine); };
    b.identity = [machine] { return BatteryIdentity::read(*machine); };
    b.session = [machine] { return PowerLog::currentSession(*machine); };
    b.apps = [machine] { return EnergyTop::sample(*machine); };
    b.settings = [machine] { return PowerSettings::read(*machine); };
    b.preventers = [machine] { return PowerSettings::sleepPreventers(*machine); };
    return b;
}

}  // namespace orvel
