/*
 * Defines the named colours as light and dark pairs and turns paints into Qt brushes.
 * Color::opacity acts on both variants, and the scheme picks one only at resolve, which
 * Paint::brush calls for the colours it uses. The brush's extra opacity goes into the alpha of the
 * resolved colour or of each gradient stop, through the same helper as Color::opacity.
 */
#include "ui/Color.h"

#include <QBrush>
#include <QLinearGradient>

#include <algorithm>

namespace orvel::ui {

namespace {
QColor c8(int r, int g, int b, qreal a = 1.0) {
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}
// Multiplies the alpha already there instead of replacing it: 0.5 scaled by 0.5 gives 0.25. The
// clamp keeps a factor above 1 or below 0 from leaving the range setAlphaF accepts.
QColor scaled(QColor c, qreal f) {
    c.setAlphaF(float(std::clamp(c.alphaF() * f, 0.0, 1.0)));
    return c;
}
}  // namespace

Color Color::rgb(qreal r, qreal g, qreal b, qreal a) {
    return Color(QColor::fromRgbF(float(r), float(g), float(b), float(a)));
}
Color Color::gray(qreal white, qreal a) {
    return rgb(white, white, white, a);
}
// Each argument gives only its own side; the dark variant of `light` and the light variant of
// `dark` are dropped.
Color Color::adaptive(Color light, Color dark) {
    return Color(light.light_, dark.dark_);
}

Color Color::opacity(qreal f) const {
    return Color(scaled(light_, f), scaled(dark_, f));
}

// The desktop's system colours, light and dark variants.
const Color Color::red{c8(255, 59, 48), c8(255, 69, 58)};
const Color Color::orange{c8(255, 149, 0), c8(255, 159, 10)};
const Color Color::yellow{c8(255, 204, 0), c8(255, 214, 10)};
const Color Color::green{c8(40, 205, 65), c8(50, 215, 75)};
const Color Color::mint{c8(0, 199, 190), c8(102, 212, 207)};
const Color Color::teal{c8(89, 173, 196), c8(106, 196, 220)};
const Color Color::cyan{c8(85, 190, 240), c8(90, 200, 245)};
const Color Color::blue{c8(0, 122, 255), c8(10, 132, 255)};
const Color Color::indigo{c8(88, 86, 214), c8(94, 92, 230)};
const Color Color::purple{c8(175, 82, 222), c8(191, 90, 242)};
const Color Color::pink{c8(255, 45, 85), c8(255, 55, 95)};
const Color Color::brown{c8(162, 132, 94), c8(172, 142, 104)};
const Color Color::grayColor{c8(142, 142, 147), c8(152, 152, 157)};
// Copied during static initialisation, which runs top to bottom in a source file, so blue has to
// be defined above this line.
const Color Color::accent = Color::blue;
const Color Color::primary{c8(0, 0, 0), c8(255, 255, 255)};
// Hierarchical styles: the primary colour at reduced opacity.
const Color Color::secondary{c8(0, 0, 0, 0.5), c8(255, 255, 255, 0.55)};
const Color Color::tertiary{c8(0, 0, 0, 0.26), c8(255, 255, 255, 0.25)};
const Color Color::white{c8(255, 255, 255)};
const Color Color::black{c8(0, 0, 0)};
const Color Color::clear{};
const Color Color::windowBackground{c8(236, 236, 236), c8(50, 50, 50)};
const Color Color::separator{c8(0, 0, 0, 0.1), c8(255, 255, 255, 0.1)};
const Color Color::controlBackground{c8(255, 255, 255), c8(30, 30, 30)};

QBrush Paint::brush(const QRectF& b, ColorScheme s, qreal opacity) const {
    if (auto* c = std::get_if<Color>(&v)) return QBrush(scaled(c->resolve(s), opacity));
    auto gradient = [&](UnitPoint from, UnitPoint to) {
        QLinearGradient g(from.in(b), to.in(b));
        return g;
    };
    if (auto* lg = std::get_if<LinearGradient>(&v)) {
        QLinearGradient g = gradient(lg->start, lg->end);
        // QGradient ignores a stop outside 0..1, so a location such as 1.2 is moved to the edge.
        for (const auto& st : lg->stops)
            g.setColorAt(std::clamp(st.location, 0.0, 1.0), scaled(st.color.resolve(s), opacity));
        return QBrush(g);
    }
    // Standard gradient: a touch lighter at the top, the colour itself at the bottom.
    const QColor base = std::get<StandardGradient>(v).color.resolve(s);
    // Each channel goes 22% of the way to white: 0 becomes 0.22, 0.5 becomes 0.61 and 1 stays 1.
    QColor top = QColor::fromRgbF(float(base.redF() + (1 - base.redF()) * 0.22),
                                  float(base.greenF() + (1 - base.greenF()) * 0.22),
                                  float(base.blueF() + (1 - base.blueF()) * 0.22), base.alphaF());
    QLinearGradient g = gradient(UnitPoint::top(), UnitPoint::bottom());
    g.setColorAt(0, scaled(top, opacity));
    g.setColorAt(1, scaled(base, opacity));
    return QBrush(g);
}

}  // namespace orvel::ui
