// The Linux session's state file as this boot reads it: whatever the bytes, a session it
// keeps lies in this boot and holds charges of 0–100 %. Each input is read as it is and after
// this boot's line, so the checks behind the boot's identity are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/LinuxSession.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr double kSinceBoot = 86400;

const orvel::SessionClocks& clocks() {
    static const orvel::SessionClocks c{[] { return 1000.0; }, [] { return std::string("boot-1"); },
                                        [] { return kSinceBoot; },
                                        [] { return orvel::Date(std::chrono::seconds(kNow)); }};
    return c;
}

void check(std::string_view text) {
    const auto kept = orvel::parseKeptSession(text, clocks());
    if (!kept) return;
    const auto at = std::chrono::duration_cast<std::chrono::seconds>(
                        kept->session.unpluggedAt.time_since_epoch())
                        .count();
    const auto slack = orvel::sessionClockSlack;
    if (at < kNow - static_cast<std::int64_t>(kSinceBoot) - slack || at > kNow + slack)
        std::abort();
    if (kept->session.sleepPercentDrop < 0 || kept->session.sleepPercentDrop > 100) std::abort();
    if (kept->session.startPercent &&
        (*kept->session.startPercent < 0 || *kept->session.startPercent > 100))
        std::abort();
    if (kept->suspendedAtUnplug < 0 || kept->suspendedAtUnplug > 1000 + slack) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input);
    check("boot boot-1\n" + std::string(input));
    return 0;
}
