/*
 * Builds the pieces the cards share: the frame with its heading, rows, large figures, bars and the
 * wrappers that fetch the model. Overloads that take a content value convert its strings and
 * tints, then call the overload that draws. Headings, row labels, captions and whole content rows
 * go through per-thread caches, so equal input gets the same view value back. A cached view is not
 * rebuilt, so everything its builder depends on has to be in the key.
 */
#include "cards/Widgets.h"

#include "cards/Cards.h"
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
    // The switch has no default, so a value outside its cases ends here instead of running off the
    // end of the function.
    return Color::primary;
}

namespace {

std::size_t mixed(std::size_t h, std::size_t v) {
    // The shifts apply to h alone, so the order of the parts counts: a title and value swapped
    // generally hash differently.
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

using TwoTexts = std::pair<QString, QString>;
struct TwoTextsHash {
    std::size_t operator()(const TwoTexts& t) const {
        return mixed(qHash(t.first), qHash(t.second));
    }
};

View heading(const QString& title, const QString& icon) {
    thread_local RecentViews<TwoTexts, TwoTextsHash, 32> recent;
    return recent.get({title, icon}, [](const TwoTexts& k) {
        const auto& [title, icon] = k;
        return hstack(
                   VAlign::center, 6,
                   {image(icon).font(Font::system(14, Weight::medium)).foreground(Color::secondary),
                    text(title).font(Font::system(16, Weight::semibold))})
            .foreground(Color::primary)
            .accessibilityLabel(title)
            .accessibilityHeading();
    });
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
    // The padding lies inside the filling frame and the background outside it, so the colour and
    // the border cover the whole cell, not just the content.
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
    // An icon without a title is ignored; a title without an icon gets a circle.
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
        // Without a width there is nothing to overflow, so one line is chosen. The small tolerance
        // absorbs rounding: a heading of 100 and a control of 40 need 148, so they share a line at
        // 148 and split at 147.
        return !width || t.width() + gap + a.width() <= *width + 1e-9;
    };
    CustomLayout layout;
    layout.sizeThatFits = [oneLine](const Proposal& p, LayoutSubviews& sv) {
        // An infinite width counts as none; otherwise it would be returned as the heading's own
        // width.
        const std::optional<qreal> width =
            p.width && std::isfinite(*p.width) ? p.width : std::nullopt;
        const QSizeF t = sv.sizeThatFits(0, Proposal{});
        const QSizeF a = sv.sizeThatFits(1, Proposal{});
        if (oneLine(t, a, width))
            // The heading's own height: a control a little taller overhangs it rather
            // than move the content.
            return QSizeF(width.value_or(t.width() + gap + a.width()), t.height());
        // Reached only with a width, since oneLine() is true without one; that makes the
        // dereference below valid. The title is measured again at the full width, where it may
        // take several lines.
        const QSizeF wrapped = sv.sizeThatFits(0, Proposal{width, std::nullopt});
        return QSizeF(*width, wrapped.height() + rowGap + a.height());
    };
    layout.placeSubviews = [oneLine](const QRectF& b, const Proposal&, LayoutSubviews& sv) {
        // Placement repeats the test used for sizing, now against the real bounds. The two have to
        // agree, or two lines would be placed in the height of one.
        const QSizeF t = sv.sizeThatFits(0, Proposal{});
        const QSizeF a = sv.sizeThatFits(1, Proposal{});
        if (oneLine(t, a, b.width())) {
            // Both are centred on the same line, so a control 24 tall beside a heading 20 tall
            // overhangs it by 2 above and below.
            sv.place(0, QPointF(b.left(), b.center().y()), UnitPoint::leading(), Proposal{});
            sv.place(1, QPointF(b.right(), b.center().y()), UnitPoint::trailing(), Proposal{});
            return;
        }
        const Proposal wide{b.width(), std::nullopt};
        sv.place(0, b.topLeft(), UnitPoint::topLeading(), wide);
        // Pinned to the bottom while the title is pinned to the top: the gap between them comes
        // from the height sizeThatFits reported.
        sv.place(1, b.bottomRight(), UnitPoint::bottomTrailing(), Proposal{});
    };
    return customLayout(std::move(layout), {std::move(title), std::move(accessory)});
}

}  // namespace

View card(const QString& title, const QString& icon, View content, View accessory) {
    return cardFrame({headingWith(heading(title, icon), std::move(accessory)), std::move(content)});
}

namespace {

// A row's title and hint: kept while only its value changes.
View rowLabel(const QString& title, const std::optional<QString>& hint) {
    // The second text of the key marks a present hint with a plus: no hint gives an empty text, an
    // empty hint gives "+", and "abc" gives "+abc".
    thread_local RecentViews<TwoTexts, TwoTextsHash> recent;
    // No hint and an empty one are told apart: the hint's text is drawn even when empty.
    return recent.get({title, hint ? QLatin1Char('+') + *hint : QString()}, [&](const TwoTexts&) {
        Views label{text(title).font(Font::system(14))};
        if (hint) label.push_back(text(*hint).font(Font::system(12)).foreground(Color::secondary));
        return vstack(HAlign::leading, 2, std::move(label));
    });
}

}  // namespace

View row(const QString& title, const QString& value, std::optional<QString> hint,
         const Color& valueColor) {
    // Only the label is cached here; the value and the row around it are made on each call. The
    // overload taking a RowContent keeps the whole row.
    return hstack(VAlign::firstTextBaseline, std::nullopt,
                  {rowLabel(title, hint), spacer(12),
                   text(value)
                       .font(Font::system(14, Weight::semibold).monospacedDigit())
                       .foreground(valueColor)
                       .multilineTextAlignment(TextAlignment::trailing)})
        .accessibilityElement(title, value, hint.value_or(QString()));
}

namespace {

struct RowHash {
    std::size_t operator()(const RowContent& r) const {
        const std::hash<std::string> h;
        // An absent hint adds a fixed 1. A clash with another row's hash costs only time, as the
        // map also compares the keys.
        return mixed(mixed(mixed(h(r.title), h(r.value)), r.hint ? h(*r.hint) : 1),
                     std::size_t(r.valueColor));
    }
};

struct BigStatHash {
    std::size_t operator()(const BigStatContent& s) const {
        const std::hash<std::string> h;
        return mixed(mixed(mixed(h(s.title), h(s.value)), h(s.unit)), std::size_t(s.color));
    }
};

}  // namespace

View row(const RowContent& content) {
    thread_local RecentViews<RowContent, RowHash> recent;
    // On a miss, the inner row() can still find its label in the cache of rowLabel(), so a new
    // value rebuilds only part of the row.
    return recent.get(content, [](const RowContent& c) {
        return row(qs(c.title), qs(c.value),
                   c.hint ? std::optional<QString>(qs(*c.hint)) : std::nullopt,
                   color(c.valueColor));
    });
}

View bigStat(const QString& title, const QString& value, const QString& unit, const Color& color) {
    Views number{
        text(value).font(Font::system(21, Weight::semibold).monospacedDigit()).foreground(color)};
    if (!unit.isEmpty())
        number.push_back(
            text(unit).font(Font::system(13, Weight::medium)).foreground(Color::secondary));
    // The caption is cached apart from the number, so it stays the same view while the value
    // changes. The key's second text is left empty: a caption has only its title, and the pair
    // type is reused for its hash.
    thread_local RecentViews<TwoTexts, TwoTextsHash, 32> titles;
    const View caption = titles.get({title, {}}, [](const TwoTexts& k) {
        return text(k.first).font(Font::system(12)).foreground(Color::secondary);
    });
    return fillWidth(vstack(HAlign::leading, 4,
                            {caption, hstack(VAlign::firstTextBaseline, 3, std::move(number))}))
        .accessibilityElement(title, withUnit(value, unit));
}

View bigStat(const BigStatContent& stat) {
    thread_local RecentViews<BigStatContent, BigStatHash, 32> recent;
    return recent.get(stat, [](const BigStatContent& s) {
        return bigStat(qs(s.title), qs(s.value), qs(s.unit), color(s.color));
    });
}

View bar(double fraction, const Color& fill, qreal height) {
    const double share = clampedFraction(fraction);
    return geometryReader([share, fill, height](QSizeF size) {
               // With 200 wide and 8 tall, a share of 0.5 gives 100, while 0.01 gives 2 and is
               // raised to 8. A share of zero therefore still draws a round dot.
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
    // The closure owns build, since it may run after this call has returned.
    return environmentReader([build = std::move(build)](const Environment& env) {
        const auto model = env.object<BatteryModel>();
        return model ? build(*model) : emptyView();
    });
}

View cardView(CardKind kind, const CardSlot& slot) {
    // Both arguments are captured by value for the same reason: a reference to slot could dangle
    // by the time the view is built.
    return withModel([kind, slot](const BatteryModel& m) { return cardView(kind, slot, m); });
}

}  // namespace orvel::cards
