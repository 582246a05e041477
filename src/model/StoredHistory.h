#pragma once

// Orvel's longer record of power: the samples of the last days and a daily point of the
// battery's maximum capacity, as kept on disk by the history journal. Plain values; the
// journal and its writer live in the platform layer.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/SharedLog.h"
#include "sources/Date.h"

namespace orvel {

struct PowerSample;

// One power sample as stored: the model's sample and the power state it was taken in.
struct StoredSample {
    Date date;
    double watts = 0;
    std::int64_t percent = 0;
    bool externalConnected = false;
    bool operator==(const StoredSample&) const = default;
};

// The battery's maximum capacity on one day, with its design capacity, both in mAh.
struct CapacityPoint {
    Date date;
    std::int64_t maxCapacity = 0;
    std::int64_t designCapacity = 0;
    bool operator==(const CapacityPoint&) const = default;
};

// Both series, oldest first. Copies share what they hold: appending to the newest copy
// costs the same however long the history is.
struct StoredHistory {
    SharedLog<StoredSample> samples;
    SharedLog<CapacityPoint> capacity;
    StoredHistory detached() const { return {samples.detached(), capacity.detached()}; }
    bool operator==(const StoredHistory&) const = default;
};

using SharedHistory = std::shared_ptr<const StoredHistory>;

// How far back the samples and the capacity points are kept.
inline constexpr double sampleRetention = 7 * 86400.0;
inline constexpr double capacityRetention = 731 * 86400.0;

// The span the expanded power chart shows.
enum class ChartRange { minutes30, hours24, days7 };
inline constexpr std::array<ChartRange, 3> allChartRanges{ChartRange::minutes30,
                                                          ChartRange::hours24, ChartRange::days7};

// "30 мин", "24 ч", "7 дней"
std::string_view rangeLabel(ChartRange range);
double rangeSeconds(ChartRange range);

// The samples at the end of `samples` taken in the given power state without a change of
// state in between, within `window` seconds before `now`, as the model's samples.
std::vector<PowerSample> recentSamples(std::span<const StoredSample> samples,
                                       bool externalConnected, Date now, double window);

// The samples in [from, to] thinned to at most two per bucket of equal time: the lowest and
// the highest of each bucket, in the order they were taken, so no peak is lost.
std::vector<PowerSample> minMaxDownsample(std::span<const StoredSample> samples, Date from, Date to,
                                          int buckets);

// Whether `point` falls on another local calendar day than `last` (offset: the local
// time's offset from UTC in seconds).
bool isNewDay(Date last, Date point, std::int64_t utcOffsetSeconds);

}  // namespace orvel
