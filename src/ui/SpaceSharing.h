// Sharing a length among items that each take what they like of it.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvel::ui::detail {

// Shares `available` along an axis: every item gets its minimum, then the
// free space goes to the least flexible first, in equal shares of what is
// left. `measure(i, offer)` answers the length item i takes for an offer.
// Spacers (optional flags) come last and only take what the others leave,
// except that they share equally with items that are unboundedly flexible.
// Items are read through accessors, so callers keep them where they like; no
// allocation unless there are more than a few dozen.
template <class Min, class Max, class Measure, class IsSpacer>
void shareSpace(qreal available, size_t n, Min&& minOf, Max&& maxOf, Measure&& measure,
                IsSpacer&& spacer) {
    size_t local[32];
    std::vector<size_t> heap;
    size_t* order = local;
    if (n > 32) {
        heap.resize(n);
        order = heap.data();
    }
    for (size_t i = 0; i < n; ++i) order[i] = i;
    auto before = [&](size_t a, size_t b) {
        if (spacer(a) != spacer(b)) return spacer(b);
        return (maxOf(a) - minOf(a)) < (maxOf(b) - minOf(b));
    };
    // A stable insertion sort: a handful of items, and no scratch buffer.
    for (size_t k = 1; k < n; ++k) {
        const size_t x = order[k];
        size_t j = k;
        for (; j > 0 && before(x, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = x;
    }
    size_t spacersLeft = 0;
    for (size_t i = 0; i < n; ++i) spacersLeft += spacer(i) ? 1 : 0;
    qreal remaining = available;
    for (size_t i = 0; i < n; ++i) remaining -= minOf(i);
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        const size_t left = n - k;
        size_t divisor = left;
        if (!spacer(i) && !std::isinf(maxOf(i))) divisor = left - spacersLeft;
        if (spacer(i)) --spacersLeft;
        const qreal share = remaining > 0 ? remaining / qreal(std::max<size_t>(1, divisor)) : 0;
        const qreal got = measure(i, minOf(i) + share);
        if (!std::isinf(got) && !std::isinf(remaining)) remaining -= (got - minOf(i));
    }
}

// The same over vectors, answering every item's length.
template <class Measure>
std::vector<qreal> allocate(qreal available, const std::vector<qreal>& mins,
                            const std::vector<qreal>& maxs, Measure&& measure,
                            const std::vector<bool>& spacers = {}) {
    std::vector<qreal> out(mins.size(), 0);
    shareSpace(
        available, mins.size(), [&](size_t i) { return mins[i]; },
        [&](size_t i) { return maxs[i]; },
        [&](size_t i, qreal offer) { return out[i] = measure(i, offer); },
        [&](size_t i) { return i < spacers.size() && spacers[i]; });
    return out;
}

}  // namespace orvel::ui::detail
