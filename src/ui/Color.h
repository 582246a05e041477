// Colours that adapt to the colour scheme, and paints (colour or gradient).
#pragma once

#include "ui/Geometry.h"

#include <QColor>

#include <cstdint>
#include <variant>
#include <vector>

class QBrush;

namespace orvel::ui {

enum class ColorScheme : std::uint8_t { light, dark };

// A colour with a light and a dark variant, resolved when drawn. All named
// colours live in one table in Color.cpp.
class Color {
  public:
    Color() = default;  // clear
    Color(QColor both) : light_(both), dark_(both) {}
    Color(QColor light, QColor dark) : light_(light), dark_(dark) {}

    static Color rgb(qreal r, qreal g, qreal b, qreal a = 1.0);  // sRGB components 0..1
    static Color gray(qreal white, qreal a = 1.0);               // sRGB grey by white level
    static Color adaptive(Color light, Color dark);

    static const Color red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink,
        brown, grayColor, accent, primary, secondary, tertiary, white, black, clear,
        windowBackground, separator, controlBackground;

    Color opacity(qreal f) const;  // multiplies alpha
    QColor resolve(ColorScheme s) const { return s == ColorScheme::dark ? dark_ : light_; }
    friend bool operator==(const Color&, const Color&) = default;

  private:
    QColor light_{0, 0, 0, 0};
    QColor dark_{0, 0, 0, 0};
};

struct GradientStop {
    Color color;
    qreal location = 0;  // 0..1
};

// Runs between two unit points of the filled shape's bounds.
struct LinearGradient {
    std::vector<GradientStop> stops{};
    UnitPoint start = UnitPoint::top();
    UnitPoint end = UnitPoint::bottom();
};

// The one subtle gradient derived from a single colour (`Color::gradient`).
struct StandardGradient {
    Color color;
};

// What fills or strokes a shape.
struct Paint {
    std::variant<Color, LinearGradient, StandardGradient> v;
    Paint() : v(Color()) {}
    Paint(Color c) : v(c) {}
    Paint(LinearGradient g) : v(std::move(g)) {}
    Paint(StandardGradient g) : v(g) {}
    // A brush for filling `bounds` in the given scheme, with an extra opacity.
    QBrush brush(const QRectF& bounds, ColorScheme s, qreal opacity = 1.0) const;
};

inline Paint gradientOf(const Color& c) {
    return StandardGradient{c};
}

}  // namespace orvel::ui
