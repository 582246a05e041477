// Text, shapes, symbols and buttons.
#include "ui/Damage.h"
#include "ui/Nodes.h"
#include "ui/Pictures.h"
#include "ui/TextEngine.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvel::ui {

using namespace detail;

// ---------------------------------------------------------------------------
// Text

namespace detail {

// Text, shapes, symbols and buttons as layout nodes, with the functions that wrap each in a View.
// A node is first measured against a proposal, then drawn into the rectangle it was placed in,
// taking font, colour and enabled state from its environment. Beside its drawing, each gives a
// signature hashed from what the drawing depends on, with how far ink may pass the rectangle; a
// new input to a draw method therefore belongs in the matching signature too. Shapes try the
// stretched pictures first and paint the real path where that is refused. A button draws its own
// background, then its label, then its focus ring.
Font TextNode::effectiveFont(const Environment& env) {
    Font f = env.font();
    if (env.monospacedDigits()) f.monospacedDigits = true;
    return f;
}

// Measuring, the last baseline and drawing all ask for the same cached layout with the same
// effective font and line limit, so the lines measured are the lines drawn as long as the sizes
// passed agree.
QSizeF TextNode::sizeThatFits(const Proposal& p, LayoutContext&, const Environment& env) const {
    return cachedLayoutText(s_, effectiveFont(env), p.width, p.height, env.lineLimit())->size;
}

// The first line sits at the top whatever the width, so the unwrapped shaping is enough here and
// the size is ignored.
std::optional<qreal> TextNode::firstBaseline(QSizeF, LayoutContext&, const Environment& env) const {
    return shapeText(s_, effectiveFont(env))->ascent;
}

std::optional<qreal> TextNode::lastBaseline(QSizeF size, LayoutContext&,
                                            const Environment& env) const {
    auto r = cachedLayoutText(s_, effectiveFont(env), size.width(), size.height(), env.lineLimit());
    const qreal lh = r->shaped->lineHeight();
    // The last baseline is one line height for each line above it plus the ascent: 3 lines of
    // height 16 with ascent 12 give 2 * 16 + 12 = 44. The max keeps a layout without lines at one
    // line, where the unsigned 0 - 1 would wrap round.
    return qreal(std::max<size_t>(1, r->lines.size()) - 1) * lh + r->shaped->ascent;
}

void TextNode::draw(QPainter& p, const Placed& self, DrawContext&) const {
    const Environment& env = self.env;
    auto r = cachedLayoutText(s_, effectiveFont(env), self.rect.width(), self.rect.height(),
                              env.lineLimit());
    drawText(p, *r, self.rect, env.multilineTextAlignment(),
             env.foreground().resolve(env.colorScheme()));
}

DrawSignature TextNode::drawSignature(const Placed& self, const InteractionState&, bool) const {
    const Environment& env = self.env;
    Signature s;
    // The leading constant differs between the node types here, so nodes with like fields do not
    // hash alike. A missing line limit counts as -1, and the colour goes in resolved, so a change
    // of scheme shows only if it changes the colour.
    s.add(0x7Eu).add(s_).add(effectiveFont(env)).add(env.lineLimit().value_or(-1));
    s.add(int(env.multilineTextAlignment())).add(env.foreground().resolve(env.colorScheme()));
    // Glyphs may reach a little past the line box (accents, overhangs).
    return {s.value(), 0, 2};
}

}  // namespace detail

View text(const QString& s) {
    return View(std::make_shared<TextNode>(s));
}

// ---------------------------------------------------------------------------
// Shapes

namespace {

// Continuous ("squircle") corner: the curve starts 1.528 r from the corner
// and eases into the edges, unlike a circular arc.
void continuousRect(QPainterPath& path, const QRectF& r, qreal rad) {
    const qreal k = 1.52866483;
    // Two corners share each side, so a curve may use at most half of the shorter one. In a 40 x
    // 20 rectangle the limit is 10: radius 6 needs 9.17 and stays smooth, radius 7 needs 10.70 and
    // becomes a circular corner of radius 7. Shape::cornerReach repeats this test and must change
    // with it.
    const qreal limit = std::min(r.width(), r.height()) / 2;
    if (rad * k > limit) {
        // Too small for the smooth corner: fall back to the circular one.
        const qreal c = std::min(rad, limit);
        path.addRoundedRect(r, c, c);
        return;
    }
    const qreal l = r.left(), t = r.top(), ri = r.right(), b = r.bottom();
    auto P = [](qreal x, qreal y) { return QPointF(x, y); };
    // The outline runs clockwise from the top side, just past the top left corner.
    path.moveTo(l + k * rad, t);
    path.lineTo(ri - k * rad, t);
    // Each corner is three cubics. The first has its controls on the side it leaves, so there is
    // no kink where the straight part ends; the second makes the turn; the third is the first
    // mirrored, with the x and y offsets swapped. The other corners use the same offsets measured
    // from their own sides.
    path.cubicTo(P(ri - 1.08849323 * rad, t), P(ri - 0.86840689 * rad, t),
                 P(ri - 0.63149399 * rad, t + 0.07491100 * rad));
    path.cubicTo(P(ri - 0.37282392 * rad, t + 0.16905899 * rad),
                 P(ri - 0.16905899 * rad, t + 0.37282392 * rad),
                 P(ri - 0.07491100 * rad, t + 0.63149399 * rad));
    path.cubicTo(P(ri, t + 0.86840689 * rad), P(ri, t + 1.08849323 * rad), P(ri, t + k * rad));
    path.lineTo(ri, b - k * rad);
    path.cubicTo(P(ri, b - 1.08849323 * rad), P(ri, b - 0.86840689 * rad),
                 P(ri - 0.07491100 * rad, b - 0.63149399 * rad));
    path.cubicTo(P(ri - 0.16905899 * rad, b - 0.37282392 * rad),
                 P(ri - 0.37282392 * rad, b - 0.16905899 * rad),
                 P(ri - 0.63149399 * rad, b - 0.07491100 * rad));
    path.cubicTo(P(ri - 0.86840689 * rad, b), P(ri - 1.08849323 * rad, b), P(ri - k * rad, b));
    path.lineTo(l + k * rad, b);
    path.cubicTo(P(l + 1.08849323 * rad, b), P(l + 0.86840689 * rad, b),
                 P(l + 0.63149399 * rad, b - 0.07491100 * rad));
    path.cubicTo(P(l + 0.37282392 * rad, b - 0.16905899 * rad),
                 P(l + 0.16905899 * rad, b - 0.37282392 * rad),
                 P(l + 0.07491100 * rad, b - 0.63149399 * rad));
    path.cubicTo(P(l, b - 0.86840689 * rad), P(l, b - 1.08849323 * rad), P(l, b - k * rad));
    path.lineTo(l, t + k * rad);
    path.cubicTo(P(l, t + 1.08849323 * rad), P(l, t + 0.86840689 * rad),
                 P(l + 0.07491100 * rad, t + 0.63149399 * rad));
    path.cubicTo(P(l + 0.16905899 * rad, t + 0.37282392 * rad),
                 P(l + 0.37282392 * rad, t + 0.16905899 * rad),
                 P(l + 0.63149399 * rad, t + 0.07491100 * rad));
    path.cubicTo(P(l + 0.86840689 * rad, t), P(l + 1.08849323 * rad, t), P(l + k * rad, t));
    // The last curve already ends at the starting point; closing makes a stroke join there instead
    // of ending in two caps.
    path.closeSubpath();
}

// A stroke is centred on the outline, half of it outside the rectangle; strokeBorder moves the
// outline in so that the whole line stays inside.
enum class ShapeMode : std::uint8_t { fill, stroke, strokeBorder };

// One shape with one way of painting it. An empty paint_ means the foreground of the environment,
// looked up at drawing time and not when the view is made.
class ShapeNode final : public Node {
  public:
    ShapeNode(Shape s, ShapeMode m, std::optional<Paint> paint, StrokeStyle st)
        : shape_(s), mode_(m), paint_(std::move(paint)), stroke_(std::move(st)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
        // A shape has no size of its own: it takes what is proposed, and 10 in a direction left
        // open.
        return p.replacingUnspecified({10, 10});
    }
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override {
        const Paint paint = paint_ ? *paint_ : Paint(self.env.foreground());
        // The brush is made for the placed rectangle, and drawIn keeps it even when asked to paint
        // another one. That does no harm to a solid colour, the only kind passed on to the pieces.
        const QBrush brush = paint.brush(self.rect, self.env.colorScheme());
        auto drawIn = [&](QPainter& q, const QRectF& r) { drawShape(q, r, brush); };
        // A gradient or a dash changes along the sides: no piece stands for the others.
        if (brush.style() == Qt::SolidPattern && stroke_.dash.empty())
            if (const auto curve = shape_.cornerReach(self.rect)) {
                // A line widens the zone that may not be stretched. With strokeBorder, radius 8
                // and width 2, the outline moves in by 1 and its circular curve ends 9 from the
                // edge, within the 8 + 2 = 10 given here.
                const qreal corner = *curve + (mode_ == ShapeMode::fill ? 0 : stroke_.lineWidth);
                const qreal outside = mode_ == ShapeMode::stroke ? stroke_.lineWidth / 2 : 0;
                // The size is left out on purpose, since one picture serves all sizes. The dash is
                // known to be empty here and the colour is already resolved for the scheme, so
                // neither the dash nor the scheme needs adding.
                const std::uint64_t look = Signature()
                                               .add(int(shape_.kind()))
                                               .add(shape_.radius())
                                               .add(int(shape_.style()))
                                               .add(int(mode_))
                                               .add(stroke_.lineWidth)
                                               .add(brush.color())
                                               .value();
                std::optional<QRegion> only;
                // The area is in root coordinates while drawFromPieces wants device pixels, hence
                // the mapping. Without an area a null pointer is passed and no piece is skipped.
                if (dc.area) only = dc.rootToDevice.map(*dc.area);
                if (drawFromPieces(p, self.rect, corner, outside, look, drawIn,
                                   only ? &*only : nullptr))
                    return;
            }
        // Reached by gradients, dashes, circles and ellipses, and when the pieces were refused. A
        // refusal has drawn nothing, so the shape is not painted twice.
        drawIn(p, self.rect);
    }
    DrawSignature drawSignature(const Placed& self, const InteractionState&, bool) const override {
        Signature s;
        s.add(0x5Au).add(int(shape_.kind())).add(shape_.radius()).add(int(shape_.style()));
        // The paint is added unresolved, so the colour scheme has to go in beside it: the same
        // paint can give another colour in the other scheme.
        s.add(int(mode_)).add(int(self.env.colorScheme()));
        s.add(paint_ ? *paint_ : Paint(self.env.foreground()));
        s.add(stroke_.lineWidth).add(stroke_.dashPhase);
        for (qreal d : stroke_.dash) s.add(d);
        // Half of a centred line lies outside the rectangle; giving the full width leaves the
        // other half as a margin for antialiased edges. Fills and strokeBorder stay inside.
        return {s.value(), 0, mode_ == ShapeMode::stroke ? stroke_.lineWidth : 0};
    }

  private:
    void drawShape(QPainter& p, QRectF r, const QBrush& brush) const {
        if (mode_ == ShapeMode::fill) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shape_.path(r), brush);
            p.restore();
            return;
        }
        if (mode_ == ShapeMode::strokeBorder) {
            // A line of width 2 moves the outline in by 1, which puts the line's outer edge
            // exactly on the given rectangle.
            const qreal h = stroke_.lineWidth / 2;
            r = r.adjusted(h, h, -h, -h);
        }
        QPen pen(brush, stroke_.lineWidth);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        // A zero width would be divided by below, so such a line is drawn without its dash.
        if (!stroke_.dash.empty() && stroke_.lineWidth > 0) {
            QVector<qreal> d;
            for (qreal x : stroke_.dash)
                d.push_back(x / stroke_.lineWidth);  // Qt dashes are in widths
            // Qt wants dash patterns in pairs of dash and gap. A single dash of 6 on a line of
            // width 2 becomes 3 and then {3, 3}, as much gap as dash.
            if (d.size() % 2) d.push_back(d.back());
            pen.setDashPattern(d);
            // The offset is counted in line widths too, like the pattern.
            pen.setDashOffset(stroke_.dashPhase / stroke_.lineWidth);
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape_.path(r));
        p.restore();
    }

    Shape shape_;
    ShapeMode mode_;
    std::optional<Paint> paint_;
    StrokeStyle stroke_;
};

}  // namespace

// Builds the outline inside r. Radii are cut to half the shorter side, so a large radius on a
// small rectangle ends as a capsule and not as crossing arcs.
QPainterPath Shape::path(const QRectF& r) const {
    QPainterPath path;
    switch (kind_) {
        case Kind::rectangle:
            path.addRect(r);
            break;
        case Kind::roundedRectangle:
            if (style_ == CornerStyle::continuous) {
                continuousRect(path, r, radius_);
            } else {
                const qreal c = std::min(radius_, std::min(r.width(), r.height()) / 2);
                path.addRoundedRect(r, c, c);
            }
            break;
        case Kind::capsule: {
            const qreal c = std::min(r.width(), r.height()) / 2;
            path.addRoundedRect(r, c, c);
            break;
        }
        case Kind::circle: {
            // The circle takes the shorter side and is centred: in a 30 x 20 rectangle it is 20
            // across with 5 free on either side.
            const qreal d = std::min(r.width(), r.height());
            path.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
            break;
        }
        case Kind::ellipse:
            path.addEllipse(r);
            break;
    }
    return path;
}

// Tells how far from a corner the outline may still curve, which decides what drawFromPieces may
// stretch. It must agree with path(), or a curve would be stretched along with the sides. A 40 x
// 20 capsule gives 10.
std::optional<qreal> Shape::cornerReach(const QRectF& r) const {
    const qreal limit = std::min(r.width(), r.height()) / 2;
    switch (kind_) {
        case Kind::rectangle:
            // Zero is an answer, not a refusal: a rectangle has no curves and can be drawn from
            // pieces.
            return 0;
        case Kind::roundedRectangle: {
            const qreal k = style_ == CornerStyle::continuous ? 1.52866483 : 1;
            // The smooth corner gives way to the circular one where it does not fit.
            return radius_ * k > limit ? std::min(radius_, limit) : radius_ * k;
        }
        case Kind::capsule:
            return limit;
        case Kind::circle:
        case Kind::ellipse:
            // These outlines curve all the way round, so no part of them can be stretched and the
            // caller paints them directly.
            return std::nullopt;
    }
    return std::nullopt;
}

View Shape::fill(Paint p) const {
    return View(std::make_shared<ShapeNode>(*this, ShapeMode::fill, std::move(p), StrokeStyle{}));
}
View Shape::stroke(Paint p, StrokeStyle s) const {
    return View(std::make_shared<ShapeNode>(*this, ShapeMode::stroke, std::move(p), std::move(s)));
}
View Shape::strokeBorder(Paint p, StrokeStyle s) const {
    return View(
        std::make_shared<ShapeNode>(*this, ShapeMode::strokeBorder, std::move(p), std::move(s)));
}
// A shape used directly as a view is filled without a paint of its own, so it follows the
// foreground set around it.
Shape::operator View() const {
    return View(std::make_shared<ShapeNode>(*this, ShapeMode::fill, std::nullopt, StrokeStyle{}));
}

View::View(const Shape& s) : View(s.operator View()) {}
// A colour used as a view becomes a filled rectangle and so takes all the space proposed to it.
View::View(const Color& c) : View(rectangle().fill(c)) {}

Shape rectangle() {
    return Shape(Shape::Kind::rectangle);
}
Shape roundedRectangle(qreal r, CornerStyle s) {
    return Shape(Shape::Kind::roundedRectangle, r, s);
}
Shape capsule() {
    return Shape(Shape::Kind::capsule);
}
Shape circle() {
    return Shape(Shape::Kind::circle);
}
Shape ellipse() {
    return Shape(Shape::Kind::ellipse);
}

// ---------------------------------------------------------------------------
// Symbols

namespace {

// The desktop's symbol names mapped to Material Icons code points.
struct SymbolEntry {
    const char* name;
    // A single UTF-16 unit, because drawing turns the code into one QChar.
    char16_t code;
};
constexpr SymbolEntry kSymbols[] = {
    {"clock", 0xe8b5},                               // schedule
    {"leaf", 0xea35},                                // eco
    {"heart", 0xe87d},                               // favorite
    {"powerplug", 0xe63c},                           // power
    {"waveform.path.ecg", 0xeaa2},                   // monitor_heart
    {"chart.xyaxis.line", 0xe6e1},                   // show_chart
    {"app.badge", 0xe5c3},                           // apps
    {"laptopcomputer", 0xe31e},                      // laptop
    {"battery.75percent", 0xebd4},                   // battery_5_bar
    {"battery.0percent", 0xebdc},                    // battery_0_bar
    {"xmark.circle.fill", 0xe5c9},                   // cancel
    {"arrow.down.right.and.arrow.up.left", 0xf1cf},  // close_fullscreen
    {"circle", 0xe836},                              // radio_button_unchecked
    {"bolt.fill", 0xea0b},                           // bolt
    {"battery.100percent.bolt", 0xe1a3},             // battery_charging_full
    {"battery.100percent", 0xe1a4},                  // battery_full
    {"gearshape", 0xe8b8},                           // settings
    {"thermometer", 0xf076},                         // thermostat
    {"cpu", 0xe322},                                 // memory
    {"info.circle", 0xe88e},                         // info
    {"timer", 0xe425},                               // timer
};

// An exact, case-sensitive search. An unknown name gives no code, which the node draws as a ring
// and hasSymbol reports as false.
std::optional<char16_t> symbolCode(const QString& name) {
    for (const auto& e : kSymbols)
        if (name == QLatin1String(e.name)) return e.code;
    return std::nullopt;
}

// A symbol centred in a square of 1.2 times the font size, whatever is proposed. The code is
// looked up once, when the node is made.
class SymbolNode final : public Node {
  public:
    explicit SymbolNode(QString name) : name_(std::move(name)), code_(symbolCode(name_)) {}
    static qreal box(const Environment& env) { return env.font().size * 1.2; }
    QSizeF sizeThatFits(const Proposal&, LayoutContext&, const Environment& env) const override {
        const qreal b = box(env);
        return {b, b};
    }
    // With a font size of 10 the box is 12 high and the baseline lies at 6 + 3.6 = 9.6, which lets
    // a symbol line up with text beside it.
    std::optional<qreal> firstBaseline(QSizeF size, LayoutContext&,
                                       const Environment& env) const override {
        // The symbol's middle sits at the middle of capitals of the same font.
        return size.height() / 2 + env.font().size * 0.36;
    }
    std::optional<qreal> lastBaseline(QSizeF size, LayoutContext& c,
                                      const Environment& env) const override {
        return firstBaseline(size, c, env);
    }
    void draw(QPainter& p, const Placed& self, DrawContext&) const override {
        const QColor col = self.env.foreground().resolve(self.env.colorScheme());
        // The shorter side keeps the symbol square and centred if it was placed in an oblong
        // rectangle.
        const qreal b = std::min(self.rect.width(), self.rect.height());
        QRawFont f = symbolFont(b);
        if (!code_ || !f.isValid()) {
            // Unknown name: a plain ring keeps the layout honest.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(col, b * 0.09));
            p.drawEllipse(self.rect.center(), b * 0.36, b * 0.36);
            p.restore();
            return;
        }
        const QChar ch(*code_);
        quint32 g = 0;
        // Qt reads n as the room in g and writes back the number of glyphs, so it must start at 1.
        int n = 1;
        f.glyphIndexesForChars(&ch, 1, &g, &n);
        QPainterPath path = f.pathForGlyph(g);
        const QRectF box(self.rect.center().x() - b / 2, self.rect.center().y() - b / 2, b, b);
        // A glyph's path has its origin on the baseline, so it is moved down by the ascent's share
        // of the box: ascent 22 and descent 2 in a box of 12 give 12 * 22 / 24 = 11.
        path.translate(box.left(), box.top() + f.ascent() * b / (f.ascent() + f.descent()));
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(path, col);
        // Heavier weights are imitated by stroking the filled outline, with a width relative to
        // the box. Bold in a box of 20 takes a pen of 1.3, which thickens the glyph by 0.65 on
        // each side of its outline.
        qreal extra = 0;
        switch (self.env.font().weight) {
            case Weight::regular:
                break;
            case Weight::medium:
                extra = 0.025;
                break;
            case Weight::semibold:
                extra = 0.045;
                break;
            case Weight::bold:
                extra = 0.065;
                break;
        }
        if (extra > 0)
            p.strokePath(path, QPen(col, b * extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.restore();
    }
    DrawSignature drawSignature(const Placed& self, const InteractionState&, bool) const override {
        Signature s;
        s.add(0x5Bu).add(name_).add(int(self.env.font().weight));
        s.add(self.env.foreground().resolve(self.env.colorScheme()));
        // Glyph outlines and their weight stroke may poke out of the box.
        return {s.value(), 0, std::min(self.rect.width(), self.rect.height()) * 0.15};
    }

  private:
    // Must stay declared before code_: members are initialised in this order, and code_ is looked
    // up from name_.
    QString name_;
    std::optional<char16_t> code_;
};

}  // namespace

bool hasSymbol(const QString& name) {
    return symbolCode(name).has_value();
}

View image(const QString& systemName) {
    return View(std::make_shared<SymbolNode>(systemName));
}

View label(const QString& title, const QString& systemImage) {
    return hstack(VAlign::center, 6, {image(systemImage), text(title)});
}

// ---------------------------------------------------------------------------
// Buttons

namespace detail {

// Only bordered buttons take room around their label. The others are as large as the label, so
// their hover fill and focus ring are drawn beyond the rectangle.
EdgeInsets ButtonNode::insets() const {
    if (style_ == ButtonStyle::bordered) return {3, 9, 3, 9};
    return {};
}

QSizeF ButtonNode::sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const {
    const EdgeInsets in = insets();
    // The padding comes off the proposal and is added back to the result: 100 wide leaves 82 for
    // the label, and a label of 50 makes a button of 68. A direction left open stays open, and a
    // proposal smaller than the padding becomes 0, not negative.
    Proposal q = p;
    if (q.width) q.width = std::max<qreal>(0, *q.width - in.horizontal());
    if (q.height) q.height = std::max<qreal>(0, *q.height - in.vertical());
    QSizeF s = c.measure(label_, q, env);
    return {s.width() + in.horizontal(), s.height() + in.vertical()};
}

void ButtonNode::placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c,
                               const Environment& env, std::vector<ChildPlacement>& out) const {
    const EdgeInsets in = insets();
    Environment e = env;
    // The accent colour has to enter through the environment handed to the label, since that is
    // what the label draws with. Text and symbols take no size from the foreground, so measuring
    // without it in sizeThatFits gives the same size.
    if (style_ == ButtonStyle::link)
        e = c.derive(this, env, [](Environment& x) { x.setForeground(Color::accent); });
    QRectF inner(r.left() + in.leading, r.top() + in.top,
                 std::max<qreal>(0, r.width() - in.horizontal()),
                 std::max<qreal>(0, r.height() - in.vertical()));
    Proposal q = p;
    if (q.width) q.width = std::max<qreal>(0, *q.width - in.horizontal());
    if (q.height) q.height = std::max<qreal>(0, *q.height - in.vertical());
    QSizeF s = c.measure(label_, q, e);
    // A label larger than the inner rectangle gets a negative offset and sticks out equally on
    // both sides.
    QPointF o(inner.left() + (inner.width() - s.width()) / 2,
              inner.top() + (inner.height() - s.height()) / 2);
    out.push_back({label_, QRectF(o, s), e, q});
}

void ButtonNode::draw(QPainter& p, const Placed& self, DrawContext& dc) const {
    const bool hovered = dc.state.hovered == self.id;
    const bool pressed = dc.state.pressed == self.id;
    const bool focused = dc.state.focused == self.id;
    const bool enabled = self.env.isEnabled();
    const bool dark = self.env.colorScheme() == ColorScheme::dark;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied, not set, so that it adds to a fade already on the painter.
    if (!enabled) p.setOpacity(p.opacity() * 0.4);
    const QRectF r = self.rect;
    if (style_ == ButtonStyle::bordered) {
        // The outline lies half a unit inside, so its 0.5 wide line stays within the button's
        // rectangle.
        QPainterPath path = roundedRectangle(5).path(r.adjusted(0.5, 0.5, -0.5, -0.5));
        // Pressed is tested before hovered, since a button under the pointer is usually both.
        QColor fill = dark ? QColor(255, 255, 255,
                                    pressed   ? 64
                                    : hovered ? 52
                                              : 40)
                           : (pressed   ? QColor(222, 222, 222)
                              : hovered ? QColor(250, 250, 250)
                                        : QColor(255, 255, 255));
        // Must come before the face, which then covers all of it but the half unit showing below.
        if (!dark) {
            // A soft drop line under the light button, like the desktop's push buttons.
            p.fillPath(path.translated(0, 0.5), QColor(0, 0, 0, 30));
        }
        p.fillPath(path, fill);
        p.strokePath(path, QPen(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 38), 0.5));
    } else if (style_ == ButtonStyle::borderless && (hovered || pressed)) {
        p.fillPath(
            roundedRectangle(5).path(r.adjusted(-3, -1, 3, 1)),
            dark ? QColor(255, 255, 255, pressed ? 40 : 24) : QColor(0, 0, 0, pressed ? 26 : 14));
    }
    // Set after the background and before the label, so it dims the label. With a disabled
    // button's 0.4 a pressed plain one comes to 0.22.
    if (style_ == ButtonStyle::plain && pressed) p.setOpacity(p.opacity() * 0.55);
    if (style_ == ButtonStyle::link && pressed) p.setOpacity(p.opacity() * 0.7);
    self.drawChildren(p, dc);
    if (focused) {
        QColor ring = Color::accent.resolve(self.env.colorScheme());
        ring.setAlphaF(0.55f);
        // The dimming above is still on the painter; without this the ring would fade with a
        // disabled or pressed button.
        p.setOpacity(1);
        // The ring's line is centred 2 outside the button and reaches 2 + 1.25 = 3.25, within the
        // 4 given by drawSignature.
        p.strokePath(roundedRectangle(6).path(r.adjusted(-2, -2, 2, 2)), QPen(ring, 2.5));
    }
    p.restore();
}

}  // namespace detail

// Two signatures, one for the button's own drawing and one for what it does to its label. Hover
// and focus appear only in the first, because they leave the label's look alone.
DrawSignature ButtonNode::drawSignature(const Placed& self, const InteractionState& state,
                                        bool) const {
    Signature own;
    own.add(0xB7u).add(int(style_)).add(self.env.isEnabled()).add(int(self.env.colorScheme()));
    own.add(state.hovered == self.id).add(state.pressed == self.id).add(state.focused == self.id);
    // Pressed and disabled buttons dim their labels.
    Signature children;
    // These are the inputs that set the opacity in force when the label is drawn; another effect
    // on the label would have to be added here.
    children.add(0xB8u).add(int(style_)).add(self.env.isEnabled()).add(state.pressed == self.id);
    return {own.value(), children.value(), 4};  // the focus ring and hover fill reach out
}

View button(View labelView, std::function<void()> action, ButtonStyle style) {
    return View(std::make_shared<ButtonNode>(std::move(labelView), std::move(action), style));
}
View button(const QString& title, std::function<void()> action, ButtonStyle style) {
    return button(text(title), std::move(action), style);
}

}  // namespace orvel::ui
