// A card-like sample used by the picture test and the benchmark.
#pragma once

#include "ui/Ui.h"

#include <QPushButton>

#include <cmath>

namespace orvel::ui::sample {

// One line of a card: title and optional hint on the left, value pushed to the right edge. The
// flexible spacer keeps the two sides at least 12 apart, and the infinite maxWidth makes the row
// take the width it is offered. Both sides share a first baseline, so a hint under the title does
// not shift the value.
inline View row(const QString& title, const QString& value, std::optional<QString> hint = {},
                Color valueColor = Color::primary) {
    Views left{text(title).font(Font::system(14))};
    // Only std::nullopt leaves the hint out; an empty string is still a value and would add an
    // empty line.
    if (hint) left.push_back(text(*hint).font(Font::system(12)).foreground(Color::secondary));
    return hstack(VAlign::firstTextBaseline, std::nullopt,
                  {vstack(HAlign::leading, 2, left), spacer(12),
                   text(value)
                       .font(Font::system(14, Weight::semibold).monospacedDigit())
                       .foreground(valueColor)
                       .multilineTextAlignment(TextAlignment::trailing)})
        .frame(FlexFrame{.maxWidth = kInfinity});
}

// A horizontal level bar. The fraction is clamped to 0..1, so out-of-range input draws an
// empty-looking or full bar instead of spilling over the track.
inline View bar(double fraction, Color c, qreal height = 8) {
    // The closure captures by value because it can run after bar() has returned, when the
    // parameters are gone.
    return geometryReader([=](QSizeF s) {
               // The fill is never narrower than it is high, so a small level still shows as a
               // round dot. At width 200 and height 8, 0.57 gives 114, while 0.01 gives 2 and is
               // raised to 8; a fraction of 0 also draws the dot.
               const qreal w = std::max(s.width() * std::clamp(fraction, 0.0, 1.0), height);
               return zstack(Alignment::leading(),
                             {capsule().fill(Color::primary.opacity(0.08)),
                              capsule().fill(gradientOf(c)).frame(w, height)});
           })
        .frame(std::nullopt, height);
}

// Wraps content in a titled, rounded panel. The order of modifiers matters: padding comes first,
// then the growing frame, then background and border, so the painted shape covers the whole
// stretched area and not just the content.
inline View card(const QString& title, const QString& icon, View content) {
    return environmentReader([=](const Environment& env) {
        // The scheme is read from the environment here because the card fill is picked by hand;
        // the other colors are passed on without looking at it.
        const bool dark = env.colorScheme() == ColorScheme::dark;
        return vstack(HAlign::leading, 10,
                      {hstack(VAlign::center, 6,
                              {image(icon)
                                   .font(Font::system(14, Weight::medium))
                                   .foreground(Color::secondary),
                               text(title).font(Font::system(16, Weight::semibold))})
                           .foreground(Color::primary)
                           .accessibilityHeading(),
                       content})
            .padding(EdgeInsets{11, 14, 11, 14})
            .frame(FlexFrame{.maxWidth = kInfinity,
                             .maxHeight = kInfinity,
                             .alignment = Alignment::topLeading()})
            .background(roundedRectangle(12).fill(dark ? Color::gray(0.155) : Color::white))
            .overlay(roundedRectangle(12).strokeBorder(Color::primary.opacity(0.13)));
    });
}

inline View bigStat(const QString& title, const QString& value, const QString& unit, Color c) {
    Views line{
        text(value).font(Font::system(21, Weight::semibold).monospacedDigit()).foreground(c)};
    // An empty unit must not become a child, since the stack would still put its spacing of 3 next
    // to an invisible text.
    if (!unit.isEmpty())
        line.push_back(
            text(unit).font(Font::system(13, Weight::medium)).foreground(Color::secondary));
    return vstack(HAlign::leading, 4,
                  {text(title).font(Font::system(12)).foreground(Color::secondary),
                   hstack(VAlign::firstTextBaseline, 3, line)})
        .frame(FlexFrame{.maxWidth = kInfinity, .alignment = Alignment::leading()});
}

// Builds 61 points 30 seconds apart, i = 0 to 60 inclusive, so they span 1800 seconds, the 30
// minutes named in the chart title. Each value is a slow sine around 6 plus a sawtooth from 0 to
// 1.5 that restarts every seven points, which keeps them between 3 and 10.5. There is no
// randomness, so each call gives the same series.
inline std::vector<ChartPoint> samplePoints() {
    std::vector<ChartPoint> pts;
    const double t0 = 1765880000;  // a fixed moment keeps pictures stable
    for (int i = 0; i <= 60; ++i)
        pts.push_back({t0 + i * 30.0, 6 + 3 * std::sin(i / 6.0) + (i % 7) * 0.25});
    return pts;
}

inline View chartCard(qreal height) {
    ChartSpec config;
    config.points = samplePoints();
    // The label spells out the rule's value as fixed text, so the number and the string have to be
    // changed together.
    config.rule = ChartRule{7.1, QStringLiteral("среднее 7,1 Вт")};
    // Zero decimals round the value to a whole number: 6.6 is labelled as 7.
    config.valueLabel = [](double v) { return QString::number(v, 'f', 0) + QStringLiteral(" Вт"); };
    // Equal minimum, ideal and maximum pin the chart to the given height; the card adds its
    // heading and padding on top of that.
    return card(QStringLiteral("Расход энергии · 30 мин"), QStringLiteral("chart.xyaxis.line"),
                chart(config).frame(
                    FlexFrame{.minHeight = height, .idealHeight = height, .maxHeight = height}));
}

// About eight cards in a grid, like the dashboard.
inline View dashboard(qreal width) {
    // Three columns leave two gaps of 10, hence the 20: a width of 920 gives columns of 300. It
    // must follow the grid spacing below, and a width under 20 would turn negative.
    const qreal c = (width - 20) / 3;
    auto runtime = card(QStringLiteral("Время работы"), QStringLiteral("clock"),
                        vstack(HAlign::leading, 8,
                               {bigStat(QStringLiteral("Осталось"), QStringLiteral("3:42"),
                                        QStringLiteral("ч"), Color::primary),
                                row(QStringLiteral("По расходу"), QStringLiteral("4 ч 10 мин")),
                                row(QStringLiteral("С отключения"), QStringLiteral("1 ч 05 мин"),
                                    QStringLiteral("с 12:40"))}));
    // The bar's 0.914 and the printed percentage are separate literals and have to be kept in
    // step.
    auto health = card(
        QStringLiteral("Здоровье"), QStringLiteral("heart"),
        vstack(HAlign::leading, 8,
               {bigStat(QStringLiteral("Ёмкость"), QStringLiteral("91,4"), QStringLiteral("%"),
                        Color::green),
                bar(0.914, Color::green), row(QStringLiteral("Циклы"), QStringLiteral("312"))}));
    // The power row passes std::nullopt for the hint just to reach the color argument behind it.
    auto live = card(QStringLiteral("Сейчас"), QStringLiteral("waveform.path.ecg"),
                     vstack(HAlign::leading, 6,
                            {row(QStringLiteral("Напряжение"), QStringLiteral("12,41 В")),
                             row(QStringLiteral("Ток"), QStringLiteral("−0,85 А")),
                             row(QStringLiteral("Мощность"), QStringLiteral("10,5 Вт"),
                                 std::nullopt, Color::orange)}));
    auto source = card(QStringLiteral("Питание"), QStringLiteral("powerplug"),
                       vstack(HAlign::leading, 6,
                              {row(QStringLiteral("Источник"), QStringLiteral("Аккумулятор")),
                               row(QStringLiteral("Адаптер"), QStringLiteral("—"))}));
    // The second title is far longer than its neighbours, which makes the row cope with text that
    // competes with the value for space.
    auto apps = card(
        QStringLiteral("Приложения"), QStringLiteral("app.badge"),
        vstack(HAlign::leading, 6,
               {row(QStringLiteral("Браузер"), QStringLiteral("18,2")),
                row(QStringLiteral("Редактор кода с очень длинным именем"), QStringLiteral("7,9")),
                row(QStringLiteral("Терминал"), QStringLiteral("1,1"))}));
    // Both rows want unlimited width, so they share the card side by side.
    auto settings = card(QStringLiteral("Энергосбережение"), QStringLiteral("leaf"),
                         hstack(VAlign::top, 16,
                                {row(QStringLiteral("Режим"), QStringLiteral("Обычный")),
                                 row(QStringLiteral("Сон дисплея"), QStringLiteral("10 мин"))}));
    auto identity = card(QStringLiteral("Компьютер"), QStringLiteral("laptopcomputer"),
                         vstack(HAlign::leading, 6,
                                {row(QStringLiteral("Модель"), QStringLiteral("MacBookPro18,3")),
                                 row(QStringLiteral("Изготовлен"), QStringLiteral("2022"))}));
    // The first row sets the column widths explicitly; the cards below have none of their own and
    // stretch to fit. The settings card spans two columns, so with columns of 300 it covers 610
    // including the gap.
    return grid({gridRow({runtime.frame(c, std::nullopt), chartCard(85).frame(c, std::nullopt),
                          health.frame(c, std::nullopt)}),
                 gridRow({source, apps, live}), gridRow({settings.gridCellColumns(2), identity})},
                Alignment::topLeading(), 10, 10);
}

// A small tile. The padding sits outside the growing frame but inside the background, so the tint
// reaches past the text on all sides.
inline View metric(const QString& title, const QString& value) {
    return vstack(HAlign::leading, 2,
                  {text(title).font(Font::system(12, Weight::medium)).foreground(Color::secondary),
                   text(value).font(Font::system(20, Weight::semibold).monospacedDigit())})
        .frame(FlexFrame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .padding(EdgeInsets{3, 9, 3, 9})
        .background(roundedRectangle(7).fill(Color::primary.opacity(0.055)));
}

// A real push button bridged into the tree.
inline View nativeButton(const QString& title) {
    // The title is both identity and button text. It is applied only in make, while update touches
    // just the style, so a new title needs a new widget. The button is created without a parent,
    // and its ownership goes to whoever calls make.
    return nativeView(NativeSpec{
        .identity = title,
        .make = [title](QObject*) -> QWidget* { return new QPushButton(title); },
        .update =
            [](QWidget* w, const NativeContext& c) {
                const bool dark = c.environment.colorScheme() == ColorScheme::dark;
                // Each update replaces the whole style sheet, so a change of color scheme takes
                // effect on an existing button. Qt may not paint a push button's background unless
                // a border is also set, so border:none is more than decoration.
                w->setStyleSheet(
                    dark ? "QPushButton{background:rgb(130,232,186);color:black;border:none;"
                           "border-radius:9px;font:600 15px 'Inter'}"
                         : "QPushButton{background:rgb(23,94,69);color:white;border:none;"
                           "border-radius:9px;font:600 15px 'Inter'}");
            },
        .sizeThatFits = [](const Proposal& p,
                           QWidget*) { return QSizeF(p.width.value_or(200), 40); }});
}

// A compact panel: header, charge, tiles, chart, a bridged button, footer.
inline View compactPanel() {
    // The close button has only an image, so the accessibility label gives it a name. Its action
    // is empty, like those in the footer.
    auto header = hstack(
        {label("Orvel", "battery.75percent").font(Font::system(16, Weight::semibold)), spacer(),
         button(
             image("xmark.circle.fill").foreground(Color::secondary), [] {}, ButtonStyle::plain)
             .accessibilityLabel("Закрыть")});
    // fixedSize keeps the large percentage whole when the longer text beside it runs short of
    // room.
    auto charge =
        hstack(VAlign::center, 12,
               {text("57%").font(Font::system(34, Weight::semibold).monospacedDigit()).fixedSize(),
                text("Разряжается · 3:42 до отключения")
                    .font(Font::subheadline())
                    .foreground(Color::secondary)});
    // Two flexible columns lay the four tiles out as two rows of two.
    auto tiles = lazyVGrid({GridItem::flexible(10), GridItem::flexible(10)}, HAlign::center, 6,
                           {metric("Осталось", "3 ч 42 мин"), metric("Расход сейчас", "10,5 Вт"),
                            metric("Здоровье батареи", "91,4%"), metric("Температура", "31,2 °C")});
    auto footer = hstack({text("Тема").font(Font::caption()).foreground(Color::secondary),
                          button(
                              "Системная", [] {}, ButtonStyle::bordered)
                              .font(Font::caption()),
                          spacer(),
                          button(
                              "Выйти", [] {}, ButtonStyle::borderless),
                          button(
                              "Справка", [] {}, ButtonStyle::link)});
    // Padding of 14 inside the fixed 394 by 406 frame leaves 366 by 378 for the content. The chart
    // keeps its ideal height but stays flexible in width, and the zero-minimum spacer takes up
    // spare height, pushing the button and footer down. The button's frame height of 40 matches
    // what its sizeThatFits reports. Clipping comes after the background so that the background's
    // corners are rounded too.
    return vstack(HAlign::leading, 6,
                  {header, vstack(HAlign::leading, 8, {charge, bar(0.57, Color::green, 5), tiles}),
                   chartCard(44).fixedSize(false, true), spacer(0),
                   nativeButton("Все показатели")
                       .frame(FlexFrame{.maxWidth = kInfinity})
                       .frame(std::nullopt, 40),
                   divider(), footer})
        .padding(14)
        .frame(394, 406, Alignment::topLeading())
        .background(Color::windowBackground)
        .clipShape(roundedRectangle(13));
}

}  // namespace orvel::ui::sample
