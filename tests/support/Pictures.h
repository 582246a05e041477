#pragma once

#include <QImage>

namespace orvel::testing {

// How many pixels of two pictures of one size differ, for "painted the same" checks.
inline int differingPixels(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < b.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < b.width(); ++x) differing += p[x] != q[x];
    }
    return differing;
}

}  // namespace orvel::testing
