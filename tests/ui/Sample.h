// A card-like sample used by the picture test and the benchmark.
#pragma once

#include "ui/Ui.h"

namespace orvel::ui::sample {

inline View row(const QString& title, const QString& value, std::optional<QString> hint = {},
                Color valueColor = Color::primary) {
  Views left{text(title).font(Font::system(14))};
  if (hint) left.push_back(text(*hint).font(Font::system(12)).foreground(Color::secondary));
  return hstack(VAlign::firstTextBaseline, std::nullopt,
                {vstack(HAlign::leading, 2, left), spacer(12),
                 text(value)
                     .font(Font::system(14, Weight::semibold).monospacedDigit())
                     .foreground(valueColor)
                     .multilineTextAlignment(TextAlignment::trailing)})
      .frame(FlexFrame{.maxWidth = kInfinity});
}

inline View bar(double fraction, Color c, qreal height = 8) {
  return geometryReader([=](QSizeF s) {
           const qreal w = std::max(s.width() * std::clamp(fraction, 0.0, 1.0), height);
           return zstack(Alignment::leading(),
                         {capsule().fill(Color::primary.opacity(0.08)),
                          capsule().fill(gradientOf(c)).frame(w, height)});
         })
      .frame(std::nullopt, height);
}

inline View card(const QString& title, const QString& icon, View content) {
  return environmentReader([=](const Environment& env) {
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
        .frame(FlexFrame{.maxWidth = kInfinity, .maxHeight = kInfinity,
                         .alignment = Alignment::topLeading()})
        .background(roundedRectangle(12).fill(dark ? Color::gray(0.155) : Color::white))
        .overlay(roundedRectangle(12).strokeBorder(Color::primary.opacity(0.13)));
  });
}

inline View bigStat(const QString& title, const QString& value, const QString& unit, Color c) {
  Views line{text(value).font(Font::system(21, Weight::semibold).monospacedDigit()).foreground(c)};
  if (!unit.isEmpty())
    line.push_back(text(unit).font(Font::system(13, Weight::medium)).foreground(Color::secondary));
  return vstack(HAlign::leading, 4,
                {text(title).font(Font::system(12)).foreground(Color::secondary),
                 hstack(VAlign::firstTextBaseline, 3, line)})
      .frame(FlexFrame{.maxWidth = kInfinity, .alignment = Alignment::leading()});
}

inline std::vector<ChartPoint> samplePoints() {
  std::vector<ChartPoint> pts;
  const double t0 = 1765880000;  // a fixed moment keeps pictures stable
  for (int i = 0; i <= 60; ++i)
    pts.push_back({t0 + i * 30.0, 6 + 3 * std::sin(i / 6.0) + (i % 7) * 0.25});
  return pts;
}

inline View chartCard(qreal height) {
  ChartSpec spec;
  spec.points = samplePoints();
  spec.rule = ChartRule{7.1, QStringLiteral("среднее 7,1 Вт")};
  spec.valueLabel = [](double v) { return QString::number(v, 'f', 0) + QStringLiteral(" Вт"); };
  return card(QStringLiteral("Расход энергии · 30 мин"), QStringLiteral("chart.xyaxis.line"),
              chart(spec).frame(FlexFrame{.minHeight = height, .idealHeight = height,
                                          .maxHeight = height}));
}

// About eight cards in a grid, like the dashboard.
inline View dashboard(qreal width) {
  const qreal c = (width - 20) / 3;
  auto runtime = card(QStringLiteral("Время работы"), QStringLiteral("clock"),
                      vstack(HAlign::leading, 8,
                             {bigStat(QStringLiteral("Осталось"), QStringLiteral("3:42"),
                                      QStringLiteral("ч"), Color::primary),
                              row(QStringLiteral("По расходу"), QStringLiteral("4 ч 10 мин")),
                              row(QStringLiteral("С отключения"), QStringLiteral("1 ч 05 мин"),
                                  QStringLiteral("с 12:40"))}));
  auto health = card(QStringLiteral("Здоровье"), QStringLiteral("heart"),
                     vstack(HAlign::leading, 8,
                            {bigStat(QStringLiteral("Ёмкость"), QStringLiteral("91,4"),
                                     QStringLiteral("%"), Color::green),
                             bar(0.914, Color::green),
                             row(QStringLiteral("Циклы"), QStringLiteral("312"))}));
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
  auto apps = card(QStringLiteral("Приложения"), QStringLiteral("app.badge"),
                   vstack(HAlign::leading, 6,
                          {row(QStringLiteral("Браузер"), QStringLiteral("18,2")),
                           row(QStringLiteral("Редактор кода с очень длинным именем"),
                               QStringLiteral("7,9")),
                           row(QStringLiteral("Терминал"), QStringLiteral("1,1"))}));
  auto settings = card(QStringLiteral("Энергосбережение"), QStringLiteral("leaf"),
                       hstack(VAlign::top, 16,
                              {row(QStringLiteral("Режим"), QStringLiteral("Обычный")),
                               row(QStringLiteral("Сон дисплея"), QStringLiteral("10 мин"))}));
  auto identity = card(QStringLiteral("Компьютер"), QStringLiteral("laptopcomputer"),
                       vstack(HAlign::leading, 6,
                              {row(QStringLiteral("Модель"), QStringLiteral("MacBookPro18,3")),
                               row(QStringLiteral("Изготовлен"), QStringLiteral("2022"))}));
  return grid({gridRow({runtime.frame(c, std::nullopt), chartCard(85).frame(c, std::nullopt),
                        health.frame(c, std::nullopt)}),
               gridRow({source, apps, live}),
               gridRow({settings.gridCellColumns(2), identity})},
              Alignment::topLeading(), 10, 10);
}

}  // namespace orvel::ui::sample
