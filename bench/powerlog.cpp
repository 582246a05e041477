// The power log parser against the floor of any line-by-line reader: finding the line ends.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "sources/PowerLog.h"

namespace {

// A log of `lines` entries shaped like the tool's: mostly entries without a power source, with
// stretches on AC and on battery, sleeps and wakes, and the odd long line.
std::string makeLog(int lines) {
    // The seed is constant, so every run parses the same bytes and timings can be compared between
    // runs.
    std::mt19937 random(42);
    std::string log =
        "Time stamp                Domain              Message                                "
        "                                   Duration  Delay\n"
        "==========                ======              =======                                "
        "                                   ========  =====\n";
    long long t = 1'700'000'000;
    int charge = 90;
    bool battery = false;
    // A stamp takes 25 characters and its terminator, which fits in the 32 bytes.
    char stamp[32];
    for (int i = 0; i < lines; ++i) {
        t += 1 + random() % 120;
        // Splits the running seconds into a day count and a time of day. The starting
        // 1'700'000'000 gives day 19675 and second 80000, which prints as 2025-08-20 22:13:20.
        // Month and day of month both move on with the day count, so the next day prints as
        // 2025-09-21 and the dates are not in calendar order.
        const long long day = t / 86400, sec = t % 86400;
        // Stamps stay inside one plausible month; the parser only reads their shape.
        std::snprintf(stamp, sizeof stamp, "2025-%02lld-%02lld %02lld:%02lld:%02lld +0100",
                      1 + day % 12, 1 + day % 28, sec / 3600, sec / 60 % 60, sec % 60);
        // Drawn before the switch, so it names the source held before case 0 can flip it. On
        // battery the two spellings alternate at random, so the parser meets both.
        const std::string source =
            battery ? (random() % 2 ? "Using Batt" : "Using BATT") : "Using AC";
        const std::string pct = "(Charge:" + std::to_string(charge) + "%)";
        // Cases 0 to 3 name a power source and the other twelve outcomes do not, so about a
        // quarter of the entries carry a reading.
        switch (random() % 16) {
            case 0:
                // Flipped before the line is written, so the summary states the new source. That
                // is why this case builds the source text again instead of using the one above.
                // Here the charge follows the source without a space, as in "Using
                // Batt(Charge:90%)".
                battery = !battery;
                log += std::string(stamp) +
                       " Assertions          \tSummary- [System: PrevIdle DeclUser kDisp] " +
                       (battery ? "Using Batt" : "Using AC") + pct + "          \n";
                break;
            case 1:
                log += std::string(stamp) +
                       " Sleep               \tEntering Sleep state due to 'Maintenance Sleep':"
                       "TCPKeepAlive=active " +
                       source + " " + pct + " " + std::to_string(random() % 4000) + " secs    \n";
                break;
            case 2:
                // The text of this entry was built earlier and still shows the charge before the
                // decrement. Nothing raises the charge again, so it falls from 90 and stays at 5
                // for the rest of the log.
                if (battery && charge > 5) --charge;
                log += std::string(stamp) +
                       " DarkWake            \tDarkWake from Deep Idle [CDNP] : due to "
                       "SMC.OutboxNotEmpty smc.70070000 wifibt/ " +
                       source + " " + pct + " 7 secs    \n";
                break;
            case 3:
                log +=
                    std::string(stamp) +
                    " Wake                \tDarkWake to FullWake from Deep Idle [CDNVA] : due to "
                    "UserActivity Assertion " +
                    source + " " + pct + " 1 secs    \n";
                break;
            case 4:
                log += std::string(stamp) +
                       " Kernel Client Acks  \tDelays to Wake notifications: [Codec Output driver "
                       "is slow(msg: SetState to 1)(77 ms)] [RTBuddy(GFX) driver is slow(msg: "
                       "SetState to 2)(101 ms)] "
                       "[AppleConvergedIPCOLYBTControl driver is slow(msg: SetState to 1)(131 ms)] "
                       "          \n";
                break;
            case 5:
            case 6:
            case 7:
                log += std::string(stamp) +
                       " Assertions          \tPID 445(mDNSResponder) Released MaintenanceWake "
                       "\"mDNSResponder:maintenance\" 00:00:00  id:0x0xd000081bd [System: PrevIdle "
                       "PushSrvc kCPU]  \n";
                break;
            case 8:
                // This entry has a second date in mid-line, shaped like a stamp but without a
                // zone.
                log += std::string(stamp) +
                       " Wake Requests       \t[*process=dasd request=SleepService deltaSecs=960 "
                       "wakeAt=2025-02-07 07:16:07 "
                       "info=\"com.apple.dasd:501:com.apple.duetexpertd\"]           \n";
                break;
            case 9:
                log += std::string(stamp) +
                       " WakeTime            \tWakeTime: 0.329 sec                                 "
                       "                       \t          \n";
                break;
            default:
                log += std::string(stamp) +
                       " com.apple.sleepservices.sessionStarted\tSleepService: window begins with "
                       "cap time=180 secs                         \t          \n";
                break;
        }
    }
    return log;
}

const std::string& log200k() {
    // Built on the first call and then shared, so both benchmarks read the same bytes.
    static const std::string log = makeLog(200'000);
    return log;
}

void Parse(benchmark::State& state) {
    // Fetched before the loop, which keeps building the log out of the timed part.
    const std::string& log = log200k();
    // The parse result is a temporary, so destroying it is timed along with the parsing.
    for (auto _ : state) benchmark::DoNotOptimize(orvel::PowerLog::parse(log));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(log.size()));
}

// Walks the log from newline to newline with memchr and does nothing else with the bytes, so the
// gap between its throughput and that of Parse is the cost of understanding the lines.
void LineEndsOnly(benchmark::State& state) {
    const std::string& log = log200k();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = log.data();
        const char* const end = p + log.size();
        while (p < end) {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            // Text after the last newline would not be counted; the generated log ends with one,
            // so the loop normally ends by reaching the end.
            if (!nl) break;
            p = static_cast<const char*>(nl) + 1;
            ++lines;
        }
        // Without a use of the count the compiler could drop the whole scan.
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(log.size()));
}

BENCHMARK(LineEndsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
