/*
 * Runs the system's top tool and turns its last table into a list of processes with their power
 * figures, in the order printed; a failed run gives an empty list.
 */
#include "sources/EnergyTop.h"

#include "sources/Shell.h"
#include "sources/Text.h"
#include "sources/Utf8.h"

namespace orvel::EnergyTop {

std::vector<AppEnergy> parse(std::string_view output) {
    // The last process table, starting with the rest of its header line.
    if (const auto header = output.rfind("PID "); header != std::string_view::npos)
        output.remove_prefix(header + 4);

    std::vector<AppEnergy> apps;
    bool headerSkipped = false;
    Text::forEachLine(output, [&](std::string_view line) {
        // Without a "PID " match nothing was cut, yet the first line is still dropped.
        if (!headerSkipped) {
            headerSkipped = true;
            return;
        }
        std::string_view fields[3];
        if (Text::splitSpaces(line, fields, 3) < 3) return;
        const auto pid = Text::parseInt(fields[0]);
        if (!pid) return;
        const auto power = Text::parseDouble(fields[1]);
        // The negated test also drops NaN, which a plain `<= 0.05` would let through.
        if (!power || !(*power > 0.05)) return;
        const auto name = Text::trimSpacesAndTabs(fields[2]);
        if (name == "top") return;
        apps.push_back(AppEnergy{*pid, Utf8::outsideText(name), *power});
    });
    return apps;
}

std::vector<AppEnergy> sample(const Machine& machine) {
    // The limit of 12 rows applies before parse filters them, so fewer may come back.
    const auto output = Shell::run(
        machine.toolPath("/usr/bin/top"),
        {"-l", "2", "-s", "2", "-stats", "pid,power,command", "-o", "power", "-n", "12"});
    return output ? parse(*output) : std::vector<AppEnergy>();
}

}  // namespace orvel::EnergyTop
