// Geometry vocabulary of the view layer: proposals, alignments, edges, anchors.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <limits>
#include <optional>

namespace orvel::ui {

inline constexpr qreal kInfinity = std::numeric_limits<qreal>::infinity();

// What a parent offers a child, per axis:
//   nullopt      - unspecified: answer with your ideal size;
//   finite value - the space there is (0 asks for the minimum);
//   kInfinity    - as much as you like (asks for the maximum).
// A child may answer with any size; the parent decides what to do with it.
struct Proposal {
    std::optional<qreal> width;
    std::optional<qreal> height;

    static Proposal unspecified() { return {}; }
    static Proposal zero() { return {0.0, 0.0}; }
    static Proposal infinity() { return {kInfinity, kInfinity}; }
    static Proposal exactly(QSizeF s) { return {s.width(), s.height()}; }

    // Unspecified axes replaced by `s`.
    QSizeF replacingUnspecified(QSizeF s) const {
        return {width.value_or(s.width()), height.value_or(s.height())};
    }
    friend bool operator==(const Proposal&, const Proposal&) = default;
};

enum class Axis : std::uint8_t { horizontal, vertical };

enum class HAlign : std::uint8_t { leading, center, trailing };
enum class VAlign : std::uint8_t { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Alignment {
    HAlign h = HAlign::center;
    VAlign v = VAlign::center;
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
    static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
    static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
    static constexpr Alignment bottom() { return {HAlign::center, VAlign::bottom}; }
    static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
    static constexpr Alignment topTrailing() { return {HAlign::trailing, VAlign::top}; }
    static constexpr Alignment bottomLeading() { return {HAlign::leading, VAlign::bottom}; }
    static constexpr Alignment bottomTrailing() { return {HAlign::trailing, VAlign::bottom}; }
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// A point in unit coordinates of a rectangle (0,0 top-leading; 1,1 bottom-trailing).
struct UnitPoint {
    qreal x = 0.5;
    qreal y = 0.5;
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    QPointF in(const QRectF& r) const { return {r.x() + x * r.width(), r.y() + y * r.height()}; }
};

enum class Edge : std::uint8_t {
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    horizontal = leading | trailing,
    vertical = top | bottom,
    all = 15,
};
constexpr Edge operator|(Edge a, Edge b) {
    return Edge(std::uint8_t(a) | std::uint8_t(b));
}
constexpr bool has(Edge set, Edge e) {
    return (std::uint8_t(set) & std::uint8_t(e)) != 0;
}

struct EdgeInsets {
    qreal top = 0, leading = 0, bottom = 0, trailing = 0;
    static EdgeInsets of(Edge edges, qreal v) {
        return {has(edges, Edge::top) ? v : 0, has(edges, Edge::leading) ? v : 0,
                has(edges, Edge::bottom) ? v : 0, has(edges, Edge::trailing) ? v : 0};
    }
    qreal horizontal() const { return leading + trailing; }
    qreal vertical() const { return top + bottom; }
};

enum class TextAlignment : std::uint8_t { leading, center, trailing };

// Offset of a child of length `child` inside `space` for an alignment.
inline qreal alignOffset(HAlign a, qreal space, qreal child) {
    switch (a) {
        case HAlign::leading:
            return 0;
        case HAlign::center:
            return (space - child) / 2;
        case HAlign::trailing:
            return space - child;
    }
    return 0;
}

}  // namespace orvel::ui
