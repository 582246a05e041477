// The panel as assistive technologies walk it: the host's accessible tree in both modes,
// read through Qt's accessibility interfaces as a screen reader's bridge reads it (every tile
// and row one phrase with its value), Tab moving through the controls in reading order, and
// focus kept across expanding and collapsing.

#include "shell/panel/OrvelPanel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include "../support/TestModel.h"
#include "TemporarySettings.h"
#include "cards/CardTable.h"
#include "shell/panel/ThemeSwitch.h"
#include "ui/Hosting.h"

namespace orvel {
namespace {

using namespace orvel::ui;
using testing::TestModel;

// One element as a reader meets it, with its depth under the host.
struct Read {
    int depth = 0;
    QAccessible::Role role = QAccessible::NoRole;
    QString name, value, description;
    bool checked = false;
};

void walk(QAccessibleInterface* iface, int depth, std::vector<Read>& out) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* c = iface->child(i);
        if (!c || c->state().invisible) continue;
        EXPECT_EQ(iface->indexOfChild(c), i) << c->text(QAccessible::Name).toStdString();
        EXPECT_EQ(c->parent(), iface) << c->text(QAccessible::Name).toStdString();
        out.push_back({depth, c->role(), c->text(QAccessible::Name), c->text(QAccessible::Value),
                       c->text(QAccessible::Description), bool(c->state().checked)});
        walk(c, depth + 1, out);
    }
}

std::vector<Read> readerView(HostingView& host) {
    std::vector<Read> out;
    walk(QAccessible::queryAccessibleInterface(&host), 0, out);
    return out;
}

std::string show(const Read& r) {
    return std::to_string(r.depth) + " role " + std::to_string(int(r.role)) + " \"" +
           r.name.toStdString() + "\" = \"" + r.value.toStdString() + "\" (" +
           r.description.toStdString() + ")";
}

// Expected elements, in reading order; others may stand between them.
struct Expect {
    int depth;
    QAccessible::Role role;
    const char* name;
    const char* value = "";
    const char* description = "";
};

void expectInOrder(const std::vector<Read>& got, const std::vector<Expect>& want) {
    size_t at = 0;
    for (const Expect& w : want) {
        const auto matches = [&](const Read& r) {
            return r.depth == w.depth && r.role == w.role && r.name == QString::fromUtf8(w.name) &&
                   r.value == QString::fromUtf8(w.value) &&
                   r.description == QString::fromUtf8(w.description);
        };
        while (at < got.size() && !matches(got[at])) ++at;
        if (at == got.size()) {
            std::string all;
            for (const Read& r : got) all += show(r) + "\n";
            ADD_FAILURE() << "missing, or out of reading order: " << w.name << " = " << w.value
                          << "\nthe tree:\n"
                          << all;
            return;
        }
        ++at;
    }
}

class PanelAccessibility : public TemporarySettingsTest {
  protected:
    // The shared reading with the figures the spoken rows name: a current, a design cycle
    // count and the system's estimate.
    static BatterySnapshot reading() {
        BatterySnapshot s = testing::discharging();
        s.voltage = 11.76;
        s.amperage = -0.8;
        s.designCycles = 1000;
        s.timeToEmpty = 283;
        return s;
    }

    void SetUp() override {
        TemporarySettingsTest::SetUp();
        env.setObject<BatteryModel>(m.model);
        host.setEnvironment(env);
    }

    void open(bool expanded, QSize size) {
        state.expanded.set(expanded);
        host.resize(size);
        host.show();
        host.rebuildNow();
    }

    // The name of what has keyboard focus: the host's focused element or a bridged control.
    QString focusedName() {
        QWidget* w = QApplication::focusWidget();
        if (w == &host) {
            for (const auto& e : host.accessibleElements())
                if (e.id == host.focusedElement()) return spokenName(e);
            return {};
        }
        return w ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) : QString();
    }
    QStringList tabThrough(int presses) {
        QStringList out;
        for (int i = 0; i < presses; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget()
                                                                : static_cast<QWidget*>(&host),
                                    &tab);
            out << focusedName();
        }
        return out;
    }

    // A key pressed and let go on what has focus (a push button takes Space as it is let go).
    void press(Qt::Key key) {
        QPointer<QWidget> target = QApplication::focusWidget();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        if (target) QApplication::sendEvent(target, &up);
    }

    TestModel m{reading()};
    PanelState state;
    Environment env;
    // Expanding and collapsing as the panel window does it: the state flips, the window takes
    // the other size and the content is laid out at once.
    HostingView host{[this] {
        return orvelPanel(
            state,
            [this] {
                state.expanded.set(!state.expanded.get());
                host.resize(state.expanded.get() ? QSize(1150, 765) : QSize(394, 406));
            },
            [] {});
    }};
};

TEST_F(PanelAccessibility, CompactPanelReadsTitleWithValueTheChartAndTheThemeRadios) {
    m->history.set({PowerSample{addSeconds(m.now(), -120), 8.5, 57},
                    PowerSample{addSeconds(m.now(), -60), 12.25, 57},
                    PowerSample{addSeconds(m.now(), -10), 9, 57}});
    state.theme.set(OrvelTheme::light);
    open(false, {394, 406});
    const auto tree = readerView(host);
    expectInOrder(
        tree,
        {
            {0, QAccessible::StaticText, "Orvel"},
            {0, QAccessible::Button, "Закрыть"},
            {0, QAccessible::StaticText, "Заряд 57%, работа от аккумулятора, осталось 4 ч 43 мин"},
            {0, QAccessible::StaticText, "Осталось: 4 ч 43 мин"},
            {0, QAccessible::StaticText, "Расход сейчас: 9.0 Вт"},
            {0, QAccessible::StaticText, "Здоровье батареи: 90.0%"},
            {0, QAccessible::StaticText, "Температура: 31.5 °C"},
            {0, QAccessible::Heading, "Расход энергии · 30 мин"},
            {0, QAccessible::Chart,
             "Расход энергии за 30 мин: сейчас 9.0 Вт, в среднем 9.9 Вт, от 8.5 до 12.2 Вт"},
            {0, QAccessible::Button, "Все показатели"},
            {0, QAccessible::StaticText, "Тема"},
            {0, QAccessible::Grouping, "Тема оформления"},
            {1, QAccessible::RadioButton, "Тёмная"},
            {1, QAccessible::RadioButton, "Светлая"},
            {1, QAccessible::RadioButton, "Системная"},
        });
    // Titles and values are never read apart, nor is the figure left to a value readers skip.
    for (const Read& r : tree) {
        EXPECT_NE(r.name, "4 ч 43 мин");
        EXPECT_NE(r.name, "Осталось");
        EXPECT_NE(r.name, "57%");
        if (r.role == QAccessible::StaticText || r.role == QAccessible::Chart) {
            EXPECT_EQ(r.value, "") << r.name.toStdString();
        }
    }
    QStringList checked;
    for (const Read& r : tree)
        if (r.role == QAccessible::RadioButton && r.checked) checked << r.name;
    EXPECT_EQ(checked, QStringList{"Светлая"});
}

TEST_F(PanelAccessibility, ExpandedPanelReadsCardsUnderTheirHeadingsAndTheAppsAsAList) {
    m->apps.set({AppEnergy{1, "Safari", 31.5}, AppEnergy{2, "Mail", 2.25}});
    m->settings.set({PowerSetting{"displaysleep", "Сон дисплея", "2 мин"}});
    open(true, {1150, 765});
    const auto tree = readerView(host);
    expectInOrder(tree, {
                            {0, QAccessible::Button, "Свернуть"},
                            {0, QAccessible::Button, "Закрыть"},
                            {0, QAccessible::StaticText,
                             "Заряд 57%, работа от аккумулятора, осталось 4 ч 43 мин"},
                            {0, QAccessible::StaticText, "Осталось: 4 ч 43 мин"},
                            {0, QAccessible::Heading, "Время работы"},
                            {0, QAccessible::Heading, "Расход энергии · 30 мин"},
                            {0, QAccessible::Grouping, "Период графика"},
                            {1, QAccessible::RadioButton, "30 мин"},
                            {1, QAccessible::RadioButton, "7 дней"},
                            {0, QAccessible::Chart, "Расход энергии · 30 мин: Собираю данные…"},
                            {0, QAccessible::Heading, "Здоровье аккумулятора"},
                            {0, QAccessible::StaticText, "макс. ёмкость: 90.0%"},
                            {0, QAccessible::StaticText, "Циклы перезарядки: 321 из 1000"},
                            {0, QAccessible::Heading, "Источник питания"},
                            {0, QAccessible::StaticText, "Источник: Аккумулятор"},
                            {0, QAccessible::Heading, "Приложения"},
                            {0, QAccessible::List, "Приложения"},
                            {1, QAccessible::ListItem, "Safari: 31.5"},
                            {1, QAccessible::ListItem, "Mail: 2.2"},
                            {0, QAccessible::Heading, "Мощность и ток"},
                            {0, QAccessible::StaticText, "Напряжение: 11.76 В"},
                            {0, QAccessible::StaticText, "Ток: -0.80 А"},
                            {0, QAccessible::StaticText, "Мощность разряда: 9.0 Вт"},
                            {0, QAccessible::Heading, "Энергосбережение"},
                            {0, QAccessible::StaticText, "Сон дисплея: 2 мин"},
                            {0, QAccessible::Button, "Открыть настройки аккумулятора"},
                            {0, QAccessible::Heading, "Устройство"},
                            {0, QAccessible::Grouping, "Тема оформления"},
                            {0, QAccessible::Button, "Выйти"},
                        });
    // Every card of the table is reachable by its heading, in the dashboard's order.
    QStringList headings;
    for (const Read& r : tree)
        if (r.role == QAccessible::Heading) headings << r.name;
    QStringList fromTable;
    for (const auto& row : cards::dashboardRows(cards::DashboardLayout::wide))
        for (cards::CardKind kind : row)
            fromTable << QString::fromStdString(cards::cardEntry(kind).listing(*m).title);
    EXPECT_EQ(headings, fromTable);
}

// Each device's battery is one phrase: its kind and name, its charge or coarse level, and
// whether it charges; in the compact line and in the power-source card alike.
TEST_F(PanelAccessibility, EachDeviceIsReadAsOnePhrase) {
    DeviceBattery mouse;
    mouse.id = "mouse_dev_1";
    mouse.kind = DeviceKind::mouse;
    mouse.name = "MX Master 3";
    mouse.percent = 45;
    mouse.charging = DeviceCharging::charging;
    DeviceBattery headset;
    headset.id = "headset_dev_2";
    headset.kind = DeviceKind::headset;
    headset.level = ChargeLevel::high;
    m->deviceBatteries.set({{}, {mouse, headset}});

    open(false, {394, 406});
    auto tree = readerView(host);
    expectInOrder(tree, {
                            {0, QAccessible::StaticText,
                             "Заряд 57%, работа от аккумулятора, осталось 4 ч 43 мин"},
                            {0, QAccessible::StaticText, "Осталось: 4 ч 43 мин"},
                            {0, QAccessible::StaticText, "Мышь MX Master 3, заряд 45%, заряжается"},
                            {0, QAccessible::StaticText, "Гарнитура, заряд высокий"},
                            {0, QAccessible::Button, "Все показатели"},
                        });

    open(true, {1150, 765});
    tree = readerView(host);
    expectInOrder(tree, {
                            {0, QAccessible::Heading, "Источник питания"},
                            {0, QAccessible::StaticText, "Источник: Аккумулятор"},
                            {0, QAccessible::Heading, "Устройства"},
                            {0, QAccessible::StaticText, "Мышь MX Master 3, заряд 45%, заряжается"},
                            {0, QAccessible::StaticText, "Гарнитура, заряд высокий"},
                            {0, QAccessible::Heading, "Приложения"},
                        });
    // No part of a device's phrase is read on its own.
    for (const Read& r : tree) {
        EXPECT_NE(r.name, "45%");
        EXPECT_NE(r.name, "Мышь MX Master 3");
        EXPECT_NE(r.name, "высокий");
    }
}

TEST_F(PanelAccessibility, HintsAreReadAfterTheValueInTheSamePhrase) {
    BatteryModel& model = *m;
    model.session.set(BatterySession{addSeconds(m.now(), -3600), 91, 0, 0});
    open(true, {1150, 765});
    for (const Read& r : readerView(host))
        if (r.name.startsWith("Отключён от сети")) {
            EXPECT_TRUE(
                r.name.contains(QRegularExpression("^Отключён от сети: \\S.*, заряд был 91%$")))
                << r.name.toStdString();
            EXPECT_EQ(r.description, "");
            return;
        }
    ADD_FAILURE() << "no session row";
}

TEST_F(PanelAccessibility, ThePanelIsNamedByItsPhraseInEveryState) {
    // What a reader hears of the summary, and what the panel window is called as it opens.
    struct Case {
        const char* what;
        std::function<void(BatterySnapshot&)> reading;
        const char* phrase;
    };
    const Case cases[] = {
        {"on battery", [](BatterySnapshot&) {},
         "Заряд 57%, работа от аккумулятора, осталось 4 ч 43 мин"},
        {"charging",
         [](BatterySnapshot& s) {
             s.externalConnected = true;
             s.isCharging = true;
             s.timeToEmpty.reset();
             s.timeToFull = 70;
         },
         "Заряд 57%, заряжается, до полной зарядки 1 ч 10 мин"},
        {"full",
         [](BatterySnapshot& s) {
             s.percent = 100;
             s.externalConnected = true;
             s.fullyCharged = true;
             s.timeToEmpty.reset();
         },
         "Заряд 100%, полностью заряжен"},
        {"on power, not charging, no time known",
         [](BatterySnapshot& s) {
             s.externalConnected = true;
             s.timeToEmpty.reset();
         },
         "Заряд 57%, подключён к сети, не заряжается"},
    };
    for (const Case& c : cases) {
        BatterySnapshot s = reading();
        c.reading(s);
        m->snap.set(s);
        EXPECT_EQ(spokenSummary(*m), c.phrase) << c.what;
        open(false, {394, 406});
        bool found = false;
        for (const Read& r : readerView(host)) found |= r.name == c.phrase;
        EXPECT_TRUE(found) << c.what;
    }
}

TEST_F(PanelAccessibility, TabVisitsEveryControlInReadingOrderAndWraps) {
    // The theme and chart-range radios are one stop each, at the chosen one, as a radio
    // group is.
    struct Case {
        bool expanded;
        QSize size;
        QStringList order;
    };
    const Case cases[] = {
        {false,
         {394, 406},
         {"Закрыть", "Расход энергии · 30 мин: Собираю данные…", "Все показатели", "Светлая",
          "Закрыть"}},
        {true,
         {1150, 765},
         // Opened expanded from the compact panel's "Закрыть": focus is on "Свернуть", the
         // button in its place. The range switch heads the chart's card.
         {"Закрыть", "30 мин", "Расход энергии · 30 мин: Собираю данные…",
          "Открыть настройки аккумулятора", "Светлая", "Выйти", "Свернуть", "Закрыть"}},
    };
    state.theme.set(OrvelTheme::light);
    for (const Case& c : cases) {
        open(c.expanded, c.size);
        QApplication::setActiveWindow(&host);
        host.setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(tabThrough(int(c.order.size())), c.order) << c.expanded;
        host.setFocus(Qt::OtherFocusReason);
    }
}

TEST_F(PanelAccessibility, ArrowsPickAThemeInsideTheRadioGroup) {
    open(false, {394, 406});
    QApplication::setActiveWindow(&host);
    host.setFocus(Qt::OtherFocusReason);
    tabThrough(4);
    ASSERT_EQ(focusedName(), "Тёмная");
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &right);
    EXPECT_EQ(focusedName(), "Светлая");
    EXPECT_EQ(state.theme.get(), OrvelTheme::light);
    // Tab from the group leaves it: it does not walk the other radios.
    EXPECT_EQ(tabThrough(1), QStringList{"Закрыть"});
}

TEST_F(PanelAccessibility, FocusGoesToTheButtonThatReplacesThePressedOne) {
    // Return and Space both press, "Все показатели" (a bridged push button) and "Свернуть" (one
    // of the host's own) alike; the panel is rebuilt at once, as the window resizes.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        state.expanded.set(false);
        open(false, {394, 406});
        QApplication::setActiveWindow(&host);
        host.setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(tabThrough(3).last(), "Все показатели");

        press(key);
        host.rebuildNow();
        ASSERT_TRUE(state.expanded.get()) << key;
        EXPECT_EQ(focusedName(), "Свернуть") << key;
        // Tab goes on from the top of the dashboard.
        EXPECT_EQ(tabThrough(1), QStringList{"Закрыть"}) << key;
        tabThrough(6);
        ASSERT_EQ(focusedName(), "Свернуть");

        press(key);
        host.rebuildNow();
        ASSERT_FALSE(state.expanded.get()) << key;
        EXPECT_EQ(focusedName(), "Все показатели") << key;
    }
}

TEST_F(PanelAccessibility, TheChartIsATabStopWithItsFiguresAndShowsWhereFocusIs) {
    m->history.set({PowerSample{addSeconds(m.now(), -120), 8.5, 57},
                    PowerSample{addSeconds(m.now(), -10), 12.25, 57}});
    open(false, {394, 406});
    QApplication::setActiveWindow(&host);
    host.setFocus(Qt::OtherFocusReason);
    const QImage unfocused = host.grab().toImage();
    // Its figures, not its heading: the latest and the range (two samples make no average).
    ASSERT_EQ(tabThrough(2).last(), "Расход энергии за 30 мин: сейчас 12.2 Вт, от 8.5 до 12.2 Вт");
    // Readers find it focused.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    ASSERT_NE(root->focusChild(), nullptr);
    EXPECT_EQ(root->focusChild()->role(), QAccessible::Chart);
    EXPECT_TRUE(root->focusChild()->state().focused);
    // The chart wears a focus ring, as a focused button does.
    EXPECT_NE(host.grab().toImage(), unfocused);
}

TEST_F(PanelAccessibility, FlatReviewFindsEachCharacterOfAPhraseInsideItsElement) {
    open(false, {394, 406});
    QAccessibleInterface* tile = nullptr;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(QAccessible::Name) == "Осталось: 4 ч 43 мин")
            tile = root->child(i);
    ASSERT_NE(tile, nullptr);
    QAccessibleTextInterface* text = tile->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, -1), "Осталось: 4 ч 43 мин");
    const QRect whole = tile->rect();
    QRect previous;
    for (int i = 0; i < text->characterCount(); ++i) {
        const QRect r = text->characterRect(i);
        EXPECT_FALSE(r.isEmpty()) << i;
        EXPECT_TRUE(whole.contains(r)) << i;
        if (i > 0) {
            EXPECT_GE(r.left(), previous.right() + 1) << "in reading order, apart " << i;
        }
        EXPECT_EQ(text->offsetAtPoint(r.center()), i);
        previous = r;
    }
    EXPECT_TRUE(text->characterRect(text->characterCount()).isEmpty());
}

}  // namespace
}  // namespace orvel
