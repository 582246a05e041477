// The power daemon's properties of a device, as a hostile or broken daemon might send them:
// each record of the input is a property (one of the daemon's names) with a value of any
// D-Bus type. Decoding never fails, every text it keeps obeys the rule for outside text, and
// the reading made of it holds no impossible figure.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <QVariantMap>

#include "platform/linux/PowerDaemon.h"
#include "sources/Utf8.h"

namespace {

constexpr const char* kNames[] = {
    "Type",         "PowerSupply", "IsPresent",        "Online",     "State",    "Percentage",
    "Energy",       "EnergyFull",  "EnergyFullDesign", "EnergyRate", "Voltage",  "Temperature",
    "ChargeCycles", "TimeToEmpty", "TimeToFull",       "Vendor",     "Model",    "Serial",
    "Technology",   "OnBattery",   "NativePath",       "IconName",   "Capacity", "Luminosity",
};

struct Reader {
    std::string_view in;
    bool take(void* out, std::size_t n) {
        if (in.size() < n) return false;
        std::memcpy(out, in.data(), n);
        in.remove_prefix(n);
        return true;
    }
};

template <typename T>
QVariant number(Reader& r) {
    T v{};
    if (!r.take(&v, sizeof v)) return {};
    return QVariant::fromValue(v);
}

void checkText(const std::string& text) {
    if (orvel::Utf8::outsideText(text) != text) std::abort();
    if (orvel::Utf8::decode(text) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{std::string_view(reinterpret_cast<const char*>(data), size)};
    QVariantMap properties;
    std::uint8_t key = 0, type = 0;
    while (r.take(&key, 1) && r.take(&type, 1)) {
        const QString name = QString::fromLatin1(kNames[key % std::size(kNames)]);
        QVariant value;
        switch (type % 8) {
            case 0:
                value = number<double>(r);
                break;
            case 1:
                value = number<qlonglong>(r);
                break;
            case 2:
                value = number<quint32>(r);
                break;
            case 3:
                value = number<qint32>(r);
                break;
            case 4: {
                std::uint8_t b = 0;
                if (r.take(&b, 1)) value = QVariant(b % 2 == 1);
                break;
            }
            case 5: {
                std::uint16_t length = 0;
                r.take(&length, sizeof length);
                const auto n = std::min<std::size_t>(length, r.in.size());
                value = QString::fromUtf8(r.in.data(), static_cast<qsizetype>(n));
                r.in.remove_prefix(n);
                break;
            }
            case 6:
                value = number<quint64>(r);
                break;
            default:
                break;  // no value at all
        }
        properties.insert(name, value);
    }
    const orvel::PowerDevice device = orvel::powerDeviceFromProperties(
        QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0"), properties);
    for (const auto* text : {&device.vendor, &device.model, &device.serial, &device.technology})
        checkText(*text);
    orvel::PowerDevices devices;
    devices.devices.push_back(device);
    // Whatever the daemon says, the reading holds only what a battery can be.
    if (const auto s = orvel::snapshotFromDevices(devices))
        if (s->percent < 0 || s->percent > 100 || !std::isfinite(s->voltage) ||
            (s->amperage && !std::isfinite(*s->amperage)) || !std::isfinite(s->batteryPower))
            std::abort();
    const auto id = orvel::identityFromDevices(devices, std::string("Model\x1b[31m"));
    checkText(id.model);
    return 0;
}
