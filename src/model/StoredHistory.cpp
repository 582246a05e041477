/*
 * Turns stored power samples into the points a chart draws: either the unbroken tail of one power
 * state, or a time window thinned to its extremes. Both expect samples ordered oldest first and
 * return copies. No state is kept here; the current time and the UTC offset come in as arguments.
 */
#include "model/StoredHistory.h"

#include <algorithm>
#include <cmath>

#include "model/BatteryModel.h"

namespace orvel {

std::string_view rangeLabel(ChartRange range) {
    switch (range) {
        case ChartRange::minutes30:
            return "30 мин";
        case ChartRange::hours24:
            return "24 ч";
        case ChartRange::days7:
            return "7 дней";
    }
    // Reached only by a value outside the enum, which is treated as the shortest range, as in
    // rangeSeconds.
    return "30 мин";
}

double rangeSeconds(ChartRange range) {
    switch (range) {
        case ChartRange::minutes30:
            return 1800;
        case ChartRange::hours24:
            return 86400;
        case ChartRange::days7:
            return 7 * 86400.0;
    }
    return 1800;
}

std::vector<PowerSample> recentSamples(std::span<const StoredSample> samples,
                                       bool externalConnected, Date now, double window) {
    // Walks back from the newest sample and stops at the first that fails, so the result is empty
    // when the newest was taken in the other power state.
    auto first = samples.end();
    while (first != samples.begin()) {
        const StoredSample& s = *(first - 1);
        if (s.externalConnected != externalConnected) break;
        const double age = secondsBetween(s.date, now);
        // A sample from the future (a clock set back) cannot stand before this start.
        if (age > window || age < 0) break;
        --first;
    }
    std::vector<PowerSample> out;
    out.reserve(std::size_t(samples.end() - first));
    for (auto it = first; it != samples.end(); ++it)
        out.push_back(PowerSample{it->date, it->watts, it->percent});
    return out;
}

std::vector<PowerSample> minMaxDownsample(std::span<const StoredSample> samples, Date from, Date to,
                                          int buckets) {
    std::vector<PowerSample> out;
    const double span = secondsBetween(from, to);
    // An empty or reversed range ends here, before anything is divided by span.
    if (!(span > 0) || buckets < 1) return out;
    auto begin = std::lower_bound(samples.begin(), samples.end(), from,
                                  [](const StoredSample& s, Date d) { return s.date < d; });
    auto end = std::upper_bound(begin, samples.end(), to,
                                [](Date d, const StoredSample& s) { return d < s.date; });
    out.reserve(std::size_t(2 * buckets));
    auto it = begin;
    while (it != end) {
        // With a 60 s span and 6 buckets, a sample at 25 s falls in bucket 2; one exactly at `to`
        // computes 6 and is clamped to 5.
        const auto bucket = std::min<long long>(
            buckets - 1, (long long)(std::floor(secondsBetween(from, it->date) / span * buckets)));
        auto low = it;
        auto high = it;
        auto next = it;
        for (; next != end; ++next) {
            const auto b = std::min<long long>(
                buckets - 1,
                (long long)(std::floor(secondsBetween(from, next->date) / span * buckets)));
            if (b != bucket) break;
            // Strict comparisons keep the earliest of equal values, so a flat bucket leaves low ==
            // high and yields one point.
            if (next->watts < low->watts) low = next;
            if (next->watts > high->watts) high = next;
        }
        auto add = [&out](const StoredSample& s) {
            out.push_back(PowerSample{s.date, s.watts, s.percent});
        };
        if (low == high) {
            add(*low);
        } else if (low->date < high->date) {
            add(*low);
            add(*high);
        } else {
            add(*high);
            add(*low);
        }
        it = next;
    }
    return out;
}

bool isNewDay(Date last, Date point, std::int64_t utcOffsetSeconds) {
    auto day = [utcOffsetSeconds](Date d) {
        const auto s =
            std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count() +
            utcOffsetSeconds;
        // Division truncates toward zero, so negative seconds are shifted first: -1 gives day -1,
        // not day 0.
        return s >= 0 ? s / 86400 : (s - 86399) / 86400;
    };
    return day(point) != day(last);
}

}  // namespace orvel
