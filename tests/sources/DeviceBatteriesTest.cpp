/*
 * Checks how a flat list of power devices is split into laptop batteries and peripherals, and
 * which of their figures survive. Two builders make a laptop battery with energies and a gadget
 * with a bare percentage; deviceBatteriesFromDevices sorts them into two lists, and the tests read
 * the entries back. Figures that are impossible or only stand in for something unknown must come
 * out absent, not as zero. The last test covers the functions that turn the daemon's number codes
 * into enums.
 */
#include "sources/DeviceBatteries.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "sources/PowerDevices.h"

namespace orvel {
namespace {

using State = PowerDevice::State;

// The percentage follows from the energies: 30 of 50 gives 60. full must not be 0, or the
// percentage is no finite number. powerSupply is left at its default, which is what makes the
// result count as the laptop's own.
PowerDevice laptop(std::string name, double energy, double full, std::optional<double> design) {
    PowerDevice d;
    d.name = std::move(name);
    d.kind = PowerDevice::Kind::Battery;
    d.state = State::Discharging;
    d.energy = energy;
    d.energyFull = full;
    d.energyFullDesign = design;
    d.percentage = energy / full * 100;
    return d;
}

// powerSupply is false and the kind is Other, so the split has to go by deviceKind. The percentage
// is optional because a device may report none.
PowerDevice gadget(std::string name, DeviceKind kind, std::optional<double> percent,
                   State state = State::Discharging) {
    PowerDevice d;
    d.name = std::move(name);
    d.kind = PowerDevice::Kind::Other;
    d.deviceKind = kind;
    d.powerSupply = false;
    d.percentage = percent;
    d.state = state;
    return d;
}

TEST(DeviceBatteries, LaptopBatteriesAndPeripheralsAreToldApart) {
    PowerDevice ac;
    ac.name = "AC";
    ac.kind = PowerDevice::Kind::LinePower;
    ac.online = true;
    // Apart from the present flag it is a plausible battery, with a full energy of 50, so that
    // flag alone must keep it out.
    PowerDevice absent = laptop("BAT1", 0, 50, 60);
    absent.present = false;
    // A device's battery the kernel reports with the Device scope: a battery, but no laptop's.
    PowerDevice hid = laptop("hid-0005:046D:B025.0004-battery", 1, 2, std::nullopt);
    hid.powerSupply = false;
    // The model becomes the name shown, while the id stays the device's own name.
    hid.model = "MX Master 3";
    // A node the source could not name the kind of, holding no battery.
    PowerDevice other;
    other.name = "ucsi-source-psy";
    other.powerSupply = false;
    // The mouse comes before the hid battery here but after it in the result, so peripherals are
    // not left in input order. The combined DisplayDevice is handed over apart from the list and
    // must not turn up as a second laptop battery.
    PowerDevices devices{{gadget("mouse_1", DeviceKind::mouse, 45), laptop("BAT0", 30, 50, 60), ac,
                          absent, hid, other},
                         laptop("DisplayDevice", 30, 50, 60),
                         true};
    const DeviceBatteries b = deviceBatteriesFromDevices(devices);
    ASSERT_EQ(b.laptop.size(), 1u);
    EXPECT_EQ(b.laptop[0].id, "BAT0");
    ASSERT_EQ(b.peripherals.size(), 2u);
    EXPECT_EQ(b.peripherals[0].id, "hid-0005:046D:B025.0004-battery");
    EXPECT_EQ(b.peripherals[0].kind, DeviceKind::unknown);
    EXPECT_EQ(b.peripherals[0].name, "MX Master 3");
    // 1 of 2 in energy, from the laptop builder: 50 %.
    EXPECT_EQ(b.peripherals[0].percent, 50);
    EXPECT_EQ(b.peripherals[1].id, "mouse_1");
    EXPECT_EQ(b.peripherals[1].kind, DeviceKind::mouse);
}

// What a peripheral's charge is shown as: a percentage only where it is one.
TEST(DeviceBatteries, APeripheralsChargeIsAbsentUnlessTold) {
    // NaN fails every ordered comparison, so a check that only rejects values below 0 or above 100
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::optional<double> percentage;
        State state;
        std::optional<ChargeLevel> level;
        std::optional<double> percent;
    };
    // A charge of 0 is ambiguous, and the state settles it: with Unknown it means nothing was
    // told, with Empty it is a real 0. 180 is dropped, not clamped to 100. Where a coarse level is
    // given, the level is kept and the percentage goes.
    const Case cases[] = {
        {"a percentage", 45, State::Discharging, std::nullopt, 45},
        {"0 of a device that tells nothing", 0, State::Unknown, std::nullopt, std::nullopt},
        {"0 of an empty device", 0, State::Empty, std::nullopt, 0},
        {"above 100", 180, State::Discharging, std::nullopt, std::nullopt},
        {"not a number", nan, State::Discharging, std::nullopt, std::nullopt},
        {"none at all", std::nullopt, State::Charging, std::nullopt, std::nullopt},
        // The daemon's stand-in percentage for a coarse level is no measurement.
        {"a coarse level", 55, State::Discharging, ChargeLevel::normal, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerDevice d = gadget("headset_0", DeviceKind::headset, c.percentage, c.state);
        d.level = c.level;
        const auto b = deviceBatteriesFromDevices(PowerDevices{{d}, std::nullopt, std::nullopt});
        ASSERT_EQ(b.peripherals.size(), 1u);
        // Comparing optionals keeps an absent charge apart from a charge of 0, which is the point
        // of this test.
        EXPECT_EQ(b.peripherals[0].percent, c.percent);
        EXPECT_EQ(b.peripherals[0].level, c.level);
    }
}

TEST(DeviceBatteries, EachLaptopBatterysHealthAndCyclesWhereKnown) {
    struct Case {
        const char* what;
        PowerDevice device;
        std::optional<double> percent, health;
        std::optional<std::int64_t> cycles;
    };
    // 20 of 40 is a charge of 50 %, and 40 of the design's 50 is a health of 80 %.
    PowerDevice worn = laptop("BAT0", 20, 40, 50);
    worn.cycles = 312;
    // 10 of 40 still gives 25 %, but without a design capacity there is nothing to measure health
    // against.
    PowerDevice noDesign = laptop("BAT1", 10, 40, std::nullopt);
    noDesign.cycles = 0;                             // the daemon's "unknown"
    PowerDevice gauge = laptop("BAT2", 10, 80, 40);  // twice its design: a fault of the gauge
    // With no percentage reported, it is worked out from the energies: 10 of 80 is 12.5 %.
    gauge.percentage = std::nullopt;
    // Ten million cycles is beyond any real battery, so the count is expected to be dropped, as
    // the health of 80 / 40 = 200 % is.
    gauge.cycles = 10'000'000;
    const Case cases[] = {
        {"worn", worn, 50, 80, 312},
        {"no design capacity", noDesign, 25, std::nullopt, std::nullopt},
        {"an impossible health, a percentage from energy", gauge, 12.5, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto b =
            deviceBatteriesFromDevices(PowerDevices{{c.device}, std::nullopt, std::nullopt});
        ASSERT_EQ(b.laptop.size(), 1u);
        EXPECT_EQ(b.laptop[0].percent, c.percent);
        EXPECT_EQ(b.laptop[0].healthPercent, c.health);
        EXPECT_EQ(b.laptop[0].cycles, c.cycles);
    }
}

// A name from another program is shown, never obeyed: no terminal escapes, no broken text.
TEST(DeviceBatteries, NamesAreCleanText) {
    PowerDevice d = gadget("kbd", DeviceKind::keyboard, 80);
    // The model holds an escape sequence that clears a terminal and a byte, 0xff, that cannot
    // occur in UTF-8.
    d.model = "K380\x1b[2J\xff";
    d.vendor = "Logitech";
    const auto b = deviceBatteriesFromDevices(PowerDevices{{d}, std::nullopt, std::nullopt});
    ASSERT_EQ(b.peripherals.size(), 1u);
    EXPECT_EQ(b.peripherals[0].name.find('\x1b'), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check. It
    // also shows that the vendor is not put in front of a model.
    EXPECT_EQ(b.peripherals[0].name.rfind("K380", 0), 0u);
    // With the model gone, the vendor serves as the name.
    d.model.clear();
    EXPECT_EQ(deviceBatteriesFromDevices(PowerDevices{{d}, std::nullopt, std::nullopt})
                  .peripherals[0]
                  .name,
              "Logitech");
}

TEST(DeviceBatteries, TheDaemonsCodes) {
    struct Kind {
        std::int64_t type;
        DeviceKind kind;
    };
    // The codes reach past both ends: -1 is below the range and 29 is just above the last one
    // known here. An unmapped type is the value unknown, unlike the two functions below, which
    // return an empty optional.
    for (const Kind& k :
         {Kind{-1, DeviceKind::unknown}, Kind{2, DeviceKind::unknown}, Kind{3, DeviceKind::ups},
          Kind{5, DeviceKind::mouse}, Kind{6, DeviceKind::keyboard},
          Kind{12, DeviceKind::gamingInput}, Kind{17, DeviceKind::headset},
          Kind{28, DeviceKind::bluetoothGeneric}, Kind{29, DeviceKind::unknown}})
        EXPECT_EQ(deviceKindFromDaemonType(k.type), k.kind) << k.type;

    struct Level {
        std::int64_t code;
        std::optional<ChargeLevel> level;
    };
    // 0 and 1 both mean that no coarse level is given, so a device with either one keeps its
    // percentage.
    for (const Level& l :
         {Level{0, std::nullopt}, Level{1, std::nullopt}, Level{3, ChargeLevel::low},
          Level{4, ChargeLevel::critical}, Level{6, ChargeLevel::normal},
          Level{7, ChargeLevel::high}, Level{8, ChargeLevel::full}, Level{9, std::nullopt}})
        EXPECT_EQ(chargeLevelFromDaemon(l.code), l.level) << l.code;

    struct Warning {
        std::int64_t code;
        std::optional<DeviceWarning> warning;
    };
    // Absent and none differ: 0 and 6 tell nothing about a warning, while 1 and 2 say that there
    // is none. 4 and 5 both come out as critical.
    for (const Warning& w : {Warning{0, std::nullopt}, Warning{1, DeviceWarning::none},
                             Warning{2, DeviceWarning::none}, Warning{3, DeviceWarning::low},
                             Warning{4, DeviceWarning::critical},
                             Warning{5, DeviceWarning::critical}, Warning{6, std::nullopt}})
        EXPECT_EQ(warningFromDaemon(w.code), w.warning) << w.code;
}

}  // namespace
}  // namespace orvel
