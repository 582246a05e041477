// Declarative views: immutable values built by free functions and modifiers.
//
//   View v = vstack(HAlign::leading, 10, {
//       text("Заряд").font(Font::system(13, Weight::semibold)).foreground(Color::secondary),
//       hstack(VAlign::firstTextBaseline, 3, {text("57"), text("%")}),
//       spacer(),
//   }).padding(14).frame(FlexFrame{.maxWidth = kInfinity, .alignment = Alignment::topLeading});
//
// A View is a shared pointer to an immutable node: copying is cheap and a
// value can be reused anywhere in a tree. Modifiers return a new View that
// wraps the old one. Layout results never live in the views (see Layout.h).
//
// Layout protocol: a parent proposes a size (Proposal: per axis unspecified /
// a length / infinity), the child answers with the size it wants, then the
// parent places the child in a rectangle. Stacks give every child its minimum
// first, then share the free space, least flexible child first.
#pragma once

#include "ui/Color.h"
#include "ui/Environment.h"
#include "ui/Font.h"
#include "ui/Geometry.h"

#include <QPainterPath>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace orvel::ui {

class Node;
class View;
using Views = std::vector<View>;

// Flexible frame; unset fields leave the child's own behaviour on that axis.
struct FlexFrame {
    std::optional<qreal> minWidth{}, idealWidth{}, maxWidth{};
    std::optional<qreal> minHeight{}, idealHeight{}, maxHeight{};
    Alignment alignment = Alignment::center();
};

struct StrokeStyle {
    qreal lineWidth = 1;
    std::vector<qreal> dash{};  // on/off lengths in points; empty = solid
    qreal dashPhase = 0;
};

enum class CornerStyle : std::uint8_t { circular, continuous };

// A resolution-independent outline filling the rectangle it is given.
class Shape {
  public:
    enum class Kind : std::uint8_t { rectangle, roundedRectangle, capsule, circle, ellipse };
    Shape() = default;
    Shape(Kind k, qreal radius = 0, CornerStyle s = CornerStyle::continuous)
        : kind_(k), radius_(radius), style_(s) {}

    QPainterPath path(const QRectF& r) const;
    // How far from r's corners the outline of path(r) curves (straight between); none for a
    // shape that curves all along.
    std::optional<qreal> cornerReach(const QRectF& r) const;

    View fill(Paint p) const;                              // filled, fills the offered space
    View stroke(Paint p, StrokeStyle s = {}) const;        // centred on the edge
    View strokeBorder(Paint p, StrokeStyle s = {}) const;  // inside the edge
    operator View() const;                                 // filled with the foreground

    Kind kind() const { return kind_; }
    qreal radius() const { return radius_; }
    CornerStyle style() const { return style_; }

  private:
    Kind kind_ = Kind::rectangle;
    qreal radius_ = 0;
    CornerStyle style_ = CornerStyle::continuous;
};

Shape rectangle();
Shape roundedRectangle(qreal cornerRadius, CornerStyle s = CornerStyle::continuous);
Shape capsule();  // circular ends, as a capsule has
Shape circle();
Shape ellipse();

enum class ButtonStyle : std::uint8_t { plain, bordered, borderless, link };

// What an element is to assistive technologies.
enum class AccessibilityRole : std::uint8_t {
    text,
    heading,
    button,
    chart,
    list,
    listItem,
    native
};

class View {
  public:
    View();  // the empty view: takes no space, draws nothing
    explicit View(std::shared_ptr<const Node> n);
    View(const Color& c);  // a colour fills the space offered
    View(const Shape& s);  // filled with the foreground

    const Node* node() const { return n_.get(); }
    const std::shared_ptr<const Node>& shared() const { return n_; }

    // --- Layout modifiers --------------------------------------------------
    View padding(qreal all = 16) const;
    View padding(Edge edges, qreal amount = 16) const;
    View padding(EdgeInsets insets) const;
    // Fixed frame: a given axis is exactly that long; the child is proposed it.
    View frame(std::optional<qreal> width, std::optional<qreal> height,
               Alignment a = Alignment::center()) const;
    View frame(const FlexFrame& f) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    // Columns a cell takes inside a grid row.
    View gridCellColumns(int n) const;

    // --- Drawing modifiers -------------------------------------------------
    View background(View v, Alignment a = Alignment::center()) const;
    View overlay(View v, Alignment a = Alignment::center()) const;
    View clipShape(Shape s) const;
    View opacity(qreal f) const;
    // Uniform scale about an anchor of the frame; layout is unchanged (drawing
    // and hit testing are transformed).
    View scaleEffect(qreal s, UnitPoint anchor = UnitPoint::center()) const;

    // --- Environment modifiers (apply to everything below) -----------------
    View font(const Font& f) const;
    View foreground(const Color& c) const;
    View lineLimit(std::optional<int> n) const;
    View multilineTextAlignment(TextAlignment a) const;
    View monospacedDigit() const;
    View colorScheme(ColorScheme s) const;
    View disabled(bool d = true) const;
    View environment(std::function<void(Environment&)> change) const;
    template <class T>
    View environmentObject(std::shared_ptr<T> o) const {
        return environment([o](Environment& e) { e.setObject<T>(o); });
    }

    // --- Interaction and accessibility -------------------------------------
    View help(const QString& tooltip) const;
    View accessibilityLabel(const QString& label) const;
    View accessibilityValue(const QString& value) const;
    View accessibilityHeading() const;  // the header trait
    View accessibilityHidden() const;
    // The whole subtree read as one element: its label, then its value, then the hint (a row
    // reads "Осталось, 4 ч 43 мин"). Texts below are not read apart; buttons still are.
    View accessibilityElement(const QString& label, const QString& value = {},
                              const QString& hint = {},
                              AccessibilityRole role = AccessibilityRole::text) const;
    // An element whose children are the elements below it (a list and its items).
    View accessibilityContainer(const QString& label, AccessibilityRole role) const;
    // The control below takes keyboard focus when a change took away the one that held it
    // (the button that replaced the one pressed).
    View defaultFocus() const;

  private:
    std::shared_ptr<const Node> n_;
};

// --- Building blocks ------------------------------------------------------
inline constexpr qreal kDefaultSpacing = 8;

View emptyView();
View text(const QString& s);  // verbatim; wraps, truncates with "…" at the line limit
View vstack(HAlign a, std::optional<qreal> spacing, Views children);
View vstack(Views children);
View hstack(VAlign a, std::optional<qreal> spacing, Views children);
View hstack(Views children);
View zstack(Alignment a, Views children);
View zstack(Views children);
View spacer(std::optional<qreal> minLength = std::nullopt);  // default minimum 8
View divider();

// A symbol image by the desktop's symbol name ("clock", "leaf", ...), sized by
// the font in the environment and drawn in the foreground colour.
View image(const QString& systemName);
// Symbol followed by the text (centre-aligned).
View label(const QString& title, const QString& systemImage);
bool hasSymbol(const QString& systemName);

View button(View labelView, std::function<void()> action,
            ButtonStyle style = ButtonStyle::bordered);
View button(const QString& title, std::function<void()> action,
            ButtonStyle style = ButtonStyle::bordered);

// Grid: rows made by gridRow; a bare view among the rows spans all columns.
View gridRow(Views cells, std::optional<VAlign> alignment = std::nullopt);
View grid(Views rows, Alignment a = Alignment::center(),
          std::optional<qreal> horizontalSpacing = std::nullopt,
          std::optional<qreal> verticalSpacing = std::nullopt);

struct GridItem {
    enum class Kind : std::uint8_t { fixed, flexible };
    Kind kind = Kind::flexible;
    qreal minimum = 10;
    qreal maximum = kInfinity;
    std::optional<qreal> spacing{};  // after this column
    std::optional<HAlign> alignment{};
    static GridItem flexible(qreal min = 10, qreal max = kInfinity) {
        return {Kind::flexible, min, max, std::nullopt, std::nullopt};
    }
    static GridItem fixed(qreal w) { return {Kind::fixed, w, w, std::nullopt, std::nullopt}; }
};
View lazyVGrid(std::vector<GridItem> columns, HAlign alignment, std::optional<qreal> rowSpacing,
               Views cells);

template <class Range, class F>
Views forEach(const Range& r, F&& make) {
    Views out;
    for (const auto& x : r) out.push_back(make(x));
    return out;
}

// Children built for the size offered (placed at the top-leading corner).
View geometryReader(std::function<View(QSizeF)> content);
// Children built when the environment is known (colour scheme, objects, ...).
View environmentReader(std::function<View(const Environment&)> content);
// The first child whose ideal height fits the offered height; the last one
// when none fits. Only the vertical axis is checked.
View viewThatFits(Views candidates);
// The same for candidates each no taller than the one before: the search starts from the one
// chosen last time (`lastChosen`, kept by the caller from pass to pass), so a pass where nothing
// moved measures two candidates, not every one before the first that fits.
View viewThatFits(Views candidates, std::shared_ptr<std::size_t> lastChosen);
// The same for `count` candidates made by `candidate(i)` when first measured, the same content
// drawn at decreasing `scales` (one per candidate), whose height divided by its scale never
// grows along the list: a candidate before one that fits and that is taller than the room by
// that bound alone is not measured, nor made.
View viewThatFits(std::size_t count, std::function<View(std::size_t)> candidate,
                  std::shared_ptr<std::size_t> lastChosen, std::vector<qreal> scales);

}  // namespace orvel::ui
