#include "cards/Widgets.h"

#include "ui/Layout.h"

#include <algorithm>
#include <cmath>

namespace orvel::cards {

using namespace orvel::ui;

Color color(Tint tint) {
    switch (tint) {
        case Tint::Primary:
            return Color::primary;
        case Tint::Secondary:
            return Color::secondary;
        case Tint::Accent:
            return Color::accent;
        case Tint::Red:
            return Color::red;
        case Tint::Orange:
            return Color::orange;
        case Tint::Green:
            return Color::green;
        case Tint::Blue:
            return Color::blue;
    }
    return Color::primary;
}

namespace {

View heading(const QString& title, const QString& icon) {
    return hstack(VAlign::center, 6,
                  {image(icon).font(Font::system(14, Weight::medium)).foreground(Color::secondary),
                   text(title).font(Font::system(16, Weight::semibold))})
        .foreground(Color::primary)
        .accessibilityLabel(title)
        .accessibilityHeading();
}

}  // namespace

QString withUnit(const QString& value, const QString& unit) {
    return unit.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

View fillWidth(const View& v, Alignment a) {
    FlexFrame f;
    f.maxWidth = kInfinity;
    f.alignment = a;
    return v.frame(f);
}

View fillBoth(const View& v, Alignment a) {
    FlexFrame f;
    f.maxWidth = kInfinity;
    f.maxHeight = kInfinity;
    f.alignment = a;
    return v.frame(f);
}

namespace {

View cardFrame(Views stack) {
    const Color background = Color::adaptive(Color::white, Color::gray(0.155));
    return fillBoth(
               vstack(HAlign::leading, 10, std::move(stack)).padding(EdgeInsets{11, 14, 11, 14}))
        .background(roundedRectangle(12).fill(background))
        .overlay(
            roundedRectangle(12).strokeBorder(Color::primary.opacity(0.13), StrokeStyle{1, {}, 0}));
}

}  // namespace

View card(std::optional<QString> title, std::optional<QString> icon, View content) {
    Views stack;
    if (title) stack.push_back(heading(*title, icon.value_or("circle")));
    stack.push_back(std::move(content));
    return cardFrame(std::move(stack));
}

namespace {

// The heading and a control at its trailing end on one line when both fit at their ideal
// widths; else the control goes under the heading, which then never wraps beside it.
View headingWith(View title, View accessory) {
    constexpr qreal gap = 8;
    constexpr qreal rowGap = 6;
    auto oneLine = [](QSizeF t, QSizeF a, std::optional<qreal> width) {
        return !width || t.width() + gap + a.width() <= *width + 1e-9;
    };
    CustomLayout layout;
    layout.sizeThatFits = [oneLine](const Proposal& p, LayoutSubviews& sv) {
        const std::optional<qreal> width =
            p.width && std::isfinite(*p.width) ? p.width : std::nullopt;
        const QSizeF t = sv.sizeThatFits(0, Proposal{});
        const QSizeF a = sv.sizeThatFits(1, Proposal{});
        if (oneLine(t, a, width))
            // The heading's own height: a control a little taller overhangs it rather
            // than move the content.
            return QSizeF(width.value_or(t.width() + gap + a.width()), t.height());
        const QSizeF wrapped = sv.sizeThatFits(0, Proposal{width, std::nullopt});
        return QSizeF(*width, wrapped.height() + rowGap + a.height());
    };
    layout.placeSubviews = [oneLine](const QRectF& b, const Proposal&, LayoutSubviews& sv) {
        const QSizeF t = sv.sizeThatFits(0, Proposal{});
        const QSizeF a = sv.sizeThatFits(1, Proposal{});
        if (oneLine(t, a, b.width())) {
            sv.place(0, QPointF(b.left(), b.center().y()), UnitPoint::leading(), Proposal{});
            sv.place(1, QPointF(b.right(), b.center().y()), UnitPoint::trailing(), Proposal{});
            return;
        }
        const Proposal wide{b.width(), std::nullopt};
        sv.place(0, b.topLeft(), UnitPoint::topLeading(), wide);
        sv.place(1, b.bottomRight(), UnitPoint::bottomTrailing(), Proposal{});
    };
    return customLayout(std::move(layout), {std::move(title), std::move(accessory)});
}

}  // namespace

View card(const QString& title, const QString& icon, View content, View accessory) {
    return cardFrame({headingWith(heading(title, icon), std::move(accessory)), std::move(content)});
}

View row(const QString& title, const QString& value, std::optional<QString> hint,
         const Color& valueColor) {
    Views label{text(title).font(Font::system(14))};
    if (hint) label.push_back(text(*hint).font(Font::system(12)).foreground(Color::secondary));
    return hstack(VAlign::firstTextBaseline, std::nullopt,
                  {vstack(HAlign::leading, 2, std::move(label)), spacer(12),
                   text(value)
                       .font(Font::system(14, Weight::semibold).monospacedDigit())
                       .foreground(valueColor)
                       .multilineTextAlignment(TextAlignment::trailing)})
        .accessibilityElement(title, value, hint.value_or(QString()));
}

View row(const RowContent& content) {
    return row(qs(content.title), qs(content.value),
               content.hint ? std::optional<QString>(qs(*content.hint)) : std::nullopt,
               color(content.valueColor));
}

View bigStat(const QString& title, const QString& value, const QString& unit, const Color& color) {
    Views number{
        text(value).font(Font::system(21, Weight::semibold).monospacedDigit()).foreground(color)};
    if (!unit.isEmpty())
        number.push_back(
            text(unit).font(Font::system(13, Weight::medium)).foreground(Color::secondary));
    return fillWidth(vstack(HAlign::leading, 4,
                            {text(title).font(Font::system(12)).foreground(Color::secondary),
                             hstack(VAlign::firstTextBaseline, 3, std::move(number))}))
        .accessibilityElement(title, withUnit(value, unit));
}

View bigStat(const BigStatContent& stat) {
    return bigStat(qs(stat.title), qs(stat.value), qs(stat.unit), color(stat.color));
}

View bar(double fraction, const Color& fill, qreal height) {
    const double share = clampedFraction(fraction);
    return geometryReader([share, fill, height](QSizeF size) {
               const qreal width = std::max(size.width() * share, height);
               return zstack(Alignment::leading(),
                             {capsule().fill(Color::primary.opacity(0.08)),
                              capsule().fill(gradientOf(fill)).frame(width, height)});
           })
        .frame(std::nullopt, height);
}

View bar(const BarContent& content) {
    return bar(content.fraction, color(content.color), content.height);
}

View withModel(std::function<View(const BatteryModel&)> build) {
    return environmentReader([build = std::move(build)](const Environment& env) {
        const auto model = env.object<BatteryModel>();
        return model ? build(*model) : emptyView();
    });
}

}  // namespace orvel::cards
