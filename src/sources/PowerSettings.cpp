/*
 * Turns the text that pmset prints into titled setting rows and a list of process names. read()
 * and sleepPreventers() run the tool and pass its output to parse() and parsePreventers(), which
 * work on text alone and keep nothing between calls. A setting missing from the text still gets
 * its row, with a dash for its value.
 */
#include "sources/PowerSettings.h"

#include <map>
#include <unordered_set>

#include "sources/Shell.h"
#include "sources/Text.h"
#include "sources/Utf8.h"

namespace orvel::PowerSettings {

namespace {

const std::string absent = "—";

// Only the first character decides, so a value that does not start with '1' reads as off.
std::string switchValue(const std::string* value) {
    if (!value) return absent;
    return value->starts_with('1') ? "Вкл" : "Выкл";
}

// Reads just the leading digits, because parse() keeps the whole rest of the line as the value:
// "10 (sleep prevented by x)" gives "10 мин". No leading digits, or a number too large for 64
// bits, gives the dash.
std::string minutes(const std::string* value) {
    if (!value) return absent;
    std::size_t run = 0;
    while (run < value->size() && Text::isDigit((*value)[run])) ++run;
    if (run == 0) return absent;
    const auto n = Text::parseInt(std::string_view(*value).substr(0, run));
    if (!n) return absent;
    if (*n == 0) return "Никогда";
    return std::to_string(*n) + " мин";
}

}  // namespace

std::vector<PowerSetting> parse(std::string_view pmsetOutput) {
    std::map<std::string, std::string, std::less<>> table;
    Text::forEachLine(pmsetOutput, [&](std::string_view line) {
        std::string_view fields[2];
        // A line with a single word is skipped. The second field can still start with the spaces
        // that align the columns, hence the trim; a repeated key keeps its last value.
        if (Text::splitSpaces(line, fields, 2) == 2)
            table.insert_or_assign(std::string(fields[0]),
                                   std::string(Text::trimSpacesAndTabs(fields[1])));
    });
    const auto get = [&](std::string_view key) -> const std::string* {
        const auto it = table.find(key);
        return it == table.end() ? nullptr : &it->second;
    };
    const std::string* lowPower = get("lowpowermode");
    if (!lowPower) lowPower = get("powermode");
    const std::string* hibernate = get("hibernatemode");
    return {
        {"lowpowermode", "Режим энергосбережения", switchValue(lowPower)},
        {"displaysleep", "Сон дисплея", minutes(get("displaysleep"))},
        {"sleep", "Сон системы", minutes(get("sleep"))},
        {"disksleep", "Сон дисков", minutes(get("disksleep"))},
        {"powernap", "Power Nap", switchValue(get("powernap"))},
        {"tcpkeepalive", "Сеть во сне", switchValue(get("tcpkeepalive"))},
        {"hibernatemode", "Режим гибернации", hibernate ? *hibernate : absent},
    };
}

std::vector<PowerSetting> read(const Machine& machine) {
    const auto output = Shell::run(machine.toolPath("/usr/bin/pmset"), {"-g"});
    return output ? parse(*output) : std::vector<PowerSetting>();
}

// A line such as "pid 312(tool): PreventUserIdleSystemSleep" yields "tool"; a matching line
// without a parenthesised name or without "pid" yields nothing.
std::vector<std::string> parsePreventers(std::string_view assertionsOutput) {
    std::vector<std::string> names;
    std::unordered_set<std::string_view> seen;  // views into the output
    Text::forEachLine(assertionsOutput, [&](std::string_view line) {
        if (line.find("PreventUserIdle") == std::string_view::npos &&
            line.find("PreventSystemSleep") == std::string_view::npos)
            return;
        // First "(...)" with something inside and no ")" in it.
        auto open = line.find('(');
        while (open != std::string_view::npos && open + 1 < line.size() && line[open + 1] == ')')
            open = line.find('(', open + 1);
        if (open == std::string_view::npos || open + 1 >= line.size()) return;
        const auto close = line.find(')', open + 1);
        if (close == std::string_view::npos) return;
        if (line.find("pid") == std::string_view::npos) return;
        auto name = line.substr(open, close - open + 1);
        // For a name made only of parentheses the search returns npos, and min() keeps the prefix
        // within the view; npos + 1 then wraps to 0, so the suffix removed is empty.
        name.remove_prefix(std::min(name.find_first_not_of("()"), name.size()));
        name.remove_suffix(name.size() - (name.find_last_not_of("()") + 1));
        if (seen.insert(name).second) names.push_back(Utf8::outsideText(name));
    });
    return names;
}

std::optional<std::vector<std::string>> sleepPreventers(const Machine& machine) {
    const auto output = Shell::run(machine.toolPath("/usr/bin/pmset"), {"-g", "assertions"});
    // Empty output counts as absent, so an empty list means the tool answered and no line matched.
    if (!output || output->empty()) return std::nullopt;
    return parsePreventers(*output);
}

}  // namespace orvel::PowerSettings
