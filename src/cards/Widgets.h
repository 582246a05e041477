#pragma once

// The card frame and the small widgets every card is built from.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "cards/Content.h"
#include "ui/View.h"

namespace orvel::cards {

// The view colour of a card tint.
ui::Color color(Tint tint);

// The frame of one dashboard card: an optional heading with its symbol, then the content,
// padded, filling the cell it is given, on a rounded background with a hairline border.
ui::View card(std::optional<QString> title, std::optional<QString> icon, ui::View content);
// The same with a small control at the trailing end of the heading.
ui::View card(const QString& title, const QString& icon, ui::View content, ui::View accessory);

// A label at the left and a value at the right, sharing the first baseline; read as one
// element: the title, then the value, then the hint.
ui::View row(const QString& title, const QString& value, std::optional<QString> hint = std::nullopt,
             const ui::Color& valueColor = ui::Color::primary);
ui::View row(const RowContent& content);

// A large number with a caption above it and an optional unit after it; read as the caption,
// then the number with its unit.
ui::View bigStat(const QString& title, const QString& value, const QString& unit = QString(),
                 const ui::Color& color = ui::Color::primary);
ui::View bigStat(const BigStatContent& stat);

// "11.76 В": the value and its unit as a reader says them.
QString withUnit(const QString& value, const QString& unit);

// A horizontal fill bar as wide as offered; the fill is never narrower than the bar is tall.
ui::View bar(double fraction, const ui::Color& color, qreal height = 8);
ui::View bar(const BarContent& content);

// Builds a view from the model in the environment; nothing when there is none.
ui::View withModel(std::function<ui::View(const BatteryModel&)> build);

// The view `make` draws for `key`, or the very same view value as the last time when `key` is
// equal to the last one's: a host's layout of it from its last pass then still serves.
template <class Key, class Make>
ui::View sameViewFor(std::optional<std::pair<Key, ui::View>>& last, Key key, Make make) {
    if (!last || !(last->first == key)) {
        ui::View v = make(key);
        last.emplace(std::move(key), std::move(v));
    }
    return last->second;
}

// Views made lately, by what they show: a card made anew keeps the rows that did not change
// as the same view values, whose layout from the last pass then still serves. Two
// generations of at most `limit` views each; UI thread.
template <class Key, class Hash, std::size_t limit = 128>
class RecentViews {
  public:
    template <class Make>
    ui::View get(const Key& key, Make make) {
        if (auto it = now_.find(key); it != now_.end()) return it->second;
        auto before = before_.find(key);
        ui::View v = before != before_.end() ? before->second : make(key);
        if (now_.size() >= limit) before_ = std::exchange(now_, {});
        now_.emplace(key, v);
        return v;
    }

  private:
    std::unordered_map<Key, ui::View, Hash> now_, before_;
};

// A card drawn from what `content` reads of the model, the same view value while that stays
// equal. UI thread: the last card of each kind is remembered per thread.
template <auto content, auto view>
ui::View sameContentView(const BatteryModel& m) {
    using Content = decltype(content(m));
    thread_local std::optional<std::pair<Content, ui::View>> last;
    return sameViewFor(last, content(m), view);
}

// Flexible frames with only a maximum (unbounded by default) on one or both axes.
ui::View fillWidth(const ui::View& v, ui::Alignment a = ui::Alignment::leading());
ui::View fillBoth(const ui::View& v, ui::Alignment a = ui::Alignment::topLeading());

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace orvel::cards
