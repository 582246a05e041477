#pragma once

// How the panel and the notices name a device's battery and its charge, in Russian.

#include <optional>
#include <string>

#include "sources/DeviceBatteries.h"

namespace orvel {

// "Мышь", "Клавиатура", "Гарнитура", ...; "Устройство" for a kind the source does not tell.
std::string deviceKindName(DeviceKind kind);

// "низкий", "высокий", ...: the coarse level as it follows "заряд".
std::string chargeLevelName(ChargeLevel level);

// The kind and the name: "Мышь MX Master 3"; the kind alone without a name.
std::string deviceTitle(const DeviceBattery& device);

// A laptop battery: the kernel's name and its model, "BAT0 · LNV-45N1".
std::string laptopBatteryTitle(const DeviceBattery& battery);

// "45%", or the coarse level, "высокий"; absent when the device tells neither.
std::optional<std::string> deviceChargeText(const DeviceBattery& device);

// "заряжается", "заряжен", "ждёт зарядки"; absent while it runs on its battery or the source
// does not say.
std::optional<std::string> deviceChargingText(const DeviceBattery& device);

// The device in one phrase, as a screen reader says it: "Мышь MX Master 3, заряд 45%,
// заряжается"; "Клавиатура K380, заряд неизвестен".
std::string deviceSpoken(const DeviceBattery& device);

}  // namespace orvel
