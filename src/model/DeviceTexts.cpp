/*
 * Maps the fields of a device reading to Russian words and joins them into titles and phrases. The
 * two name functions turn enum values into words, the title and charge functions build on them,
 * and the spoken phrase is put together from the title, charge and charging texts. A missing
 * charge or charging state travels as an absent optional, so each caller picks its own wording for
 * it. Nothing here keeps state.
 */
#include "model/DeviceTexts.h"

#include "model/Fmt.h"

namespace orvel {

std::string deviceKindName(DeviceKind kind) {
    // There is no default label: the unknown kind, and a value outside the enumerators, leave the
    // switch and get the general word after it.
    switch (kind) {
        case DeviceKind::unknown:
            break;
        case DeviceKind::ups:
            return "ИБП";
        case DeviceKind::monitor:
            return "Монитор";
        case DeviceKind::mouse:
            return "Мышь";
        case DeviceKind::keyboard:
            return "Клавиатура";
        case DeviceKind::pda:
            return "КПК";
        case DeviceKind::phone:
            return "Телефон";
        case DeviceKind::mediaPlayer:
            return "Плеер";
        case DeviceKind::tablet:
            return "Планшет";
        case DeviceKind::computer:
            return "Компьютер";
        case DeviceKind::gamingInput:
            return "Геймпад";
        case DeviceKind::pen:
            return "Стилус";
        case DeviceKind::touchpad:
            return "Тачпад";
        case DeviceKind::modem:
            return "Модем";
        case DeviceKind::network:
            return "Сетевое устройство";
        case DeviceKind::headset:
            return "Гарнитура";
        case DeviceKind::speakers:
            return "Колонка";
        case DeviceKind::headphones:
            return "Наушники";
        case DeviceKind::video:
            return "Видеоустройство";
        case DeviceKind::otherAudio:
            return "Аудиоустройство";
        case DeviceKind::remoteControl:
            return "Пульт";
        case DeviceKind::printer:
            return "Принтер";
        case DeviceKind::scanner:
            return "Сканер";
        case DeviceKind::camera:
            return "Камера";
        case DeviceKind::wearable:
            return "Часы или браслет";
        case DeviceKind::toy:
            return "Игрушка";
        case DeviceKind::bluetoothGeneric:
            return "Bluetooth-устройство";
    }
    return "Устройство";
}

std::string chargeLevelName(ChargeLevel level) {
    switch (level) {
        case ChargeLevel::critical:
            return "критический";
        case ChargeLevel::low:
            return "низкий";
        case ChargeLevel::normal:
            return "средний";
        case ChargeLevel::high:
            return "высокий";
        case ChargeLevel::full:
            return "полный";
    }
    // Reached only by a value that matches no enumerator; the return keeps the function defined
    // for it.
    return "";
}

std::string deviceTitle(const DeviceBattery& device) {
    const std::string kind = deviceKindName(device.kind);
    if (device.name.empty()) return kind;
    // A device of no known kind is best named by its model alone.
    if (device.kind == DeviceKind::unknown) return device.name;
    return kind + " " + device.name;
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test,
// and 8 is the prefix's length. An id without the prefix is kept whole. An id that is the bare
// prefix, or empty, ends up empty and takes the general word below, so the title is never blank.
std::string laptopBatteryTitle(const DeviceBattery& battery) {
    // The daemon names its object after the kernel's node: "battery_BAT0" is BAT0.
    std::string id = battery.id.rfind("battery_", 0) == 0 ? battery.id.substr(8) : battery.id;
    if (id.empty()) id = "Аккумулятор";
    return battery.name.empty() ? id : id + " · " + battery.name;
}

std::optional<std::string> deviceChargeText(const DeviceBattery& device) {
    // An exact percentage wins over the coarse level when a device has both. It is shown without
    // decimals: 44.6 becomes "45%", and the tie 62.5 goes to the even "62%".
    if (device.percent) return Fmt::num(*device.percent, 0) + "%";
    if (device.level) return chargeLevelName(*device.level);
    return std::nullopt;
}

std::optional<std::string> deviceChargingText(const DeviceBattery& device) {
    switch (device.charging) {
        case DeviceCharging::charging:
            return "заряжается";
        case DeviceCharging::full:
            return "заряжен";
        case DeviceCharging::waiting:
            return "ждёт зарядки";
        case DeviceCharging::empty:
            return "разряжен";
        // Both states give no text, so the spoken phrase ends after the charge instead of
        // announcing them.
        case DeviceCharging::discharging:
        case DeviceCharging::unknown:
            break;
    }
    return std::nullopt;
}

std::string deviceSpoken(const DeviceBattery& device) {
    // The fallback word completes "заряд", so a device that tells no charge still yields a full
    // sentence.
    std::string out =
        deviceTitle(device) + ", заряд " + deviceChargeText(device).value_or("неизвестен");
    if (const auto charging = deviceChargingText(device)) out += ", " + *charging;
    return out;
}

}  // namespace orvel
