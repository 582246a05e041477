// The panel as assistive technologies walk it: the host's accessible tree in both modes,
// read through Qt's accessibility interfaces as a screen reader's bridge reads it, and Tab
// moving through the controls in reading order.

#include "shell/panel/OrvelPanel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>

#include "../support/TestModel.h"
#include "TemporarySettings.h"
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
    static BatterySnapshot discharging() {
        BatterySnapshot s;
        s.percent = 57;
        s.designCapacity = 5000;
        s.nominalCapacity = 4500;
        s.fullChargeCapacity = 4400;
        s.remainingCapacity = 3000;
        s.voltage = 11.76;
        s.amperage = -0.8;
        s.batteryPower = 9;
        s.systemLoad = 9;
        s.cycleCount = 321;
        s.designCycles = 1000;
        s.temperature = 31.46;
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
                if (e.id == host.focusedElement()) return e.name;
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

    TestModel m{discharging()};
    PanelState state;
    Environment env;
    HostingView host{[this] {
        return orvelPanel(
            state, [] {}, [] {});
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
        tree, {
                  {0, QAccessible::StaticText, "Orvel"},
                  {0, QAccessible::Button, "Закрыть"},
                  {0, QAccessible::StaticText, "57%"},
                  {0, QAccessible::StaticText, "Осталось", "4 ч 43 мин"},
                  {0, QAccessible::StaticText, "Расход сейчас", "9.0 Вт"},
                  {0, QAccessible::StaticText, "Здоровье батареи", "90.0%"},
                  {0, QAccessible::StaticText, "Температура", "31.5 °C"},
                  {0, QAccessible::Heading, "Расход энергии · 30 мин"},
                  {0, QAccessible::Chart, "Расход энергии · 30 мин", "",
                   "Расход энергии за 30 мин: сейчас 9.0 Вт, в среднем 9.9 Вт, от 8.5 до 12.2 Вт"},
                  {0, QAccessible::Button, "Все показатели"},
                  {0, QAccessible::StaticText, "Тема"},
                  {0, QAccessible::Grouping, "Тема оформления"},
                  {1, QAccessible::RadioButton, "Тёмная"},
                  {1, QAccessible::RadioButton, "Светлая"},
                  {1, QAccessible::RadioButton, "Системная"},
              });
    // Titles and values are never read apart.
    for (const Read& r : tree) {
        EXPECT_NE(r.name, "4 ч 43 мин");
        EXPECT_NE(r.name, "9.0 Вт");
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
    expectInOrder(tree,
                  {
                      {0, QAccessible::Button, "Свернуть"},
                      {0, QAccessible::Button, "Закрыть"},
                      {0, QAccessible::StaticText, "Осталось", "4 ч 43 мин"},
                      {0, QAccessible::Heading, "Время работы"},
                      {0, QAccessible::Heading, "Расход энергии · 30 мин"},
                      {0, QAccessible::Grouping, "Период графика"},
                      {1, QAccessible::RadioButton, "30 мин"},
                      {1, QAccessible::RadioButton, "7 дней"},
                      {0, QAccessible::Chart, "Расход энергии · 30 мин", "", "Собираю данные…"},
                      {0, QAccessible::Heading, "Здоровье аккумулятора"},
                      {0, QAccessible::StaticText, "макс. ёмкость", "90.0%"},
                      {0, QAccessible::StaticText, "Циклы перезарядки", "321 из 1000"},
                      {0, QAccessible::Heading, "Источник питания"},
                      {0, QAccessible::StaticText, "Источник", "Аккумулятор"},
                      {0, QAccessible::Heading, "Приложения"},
                      {0, QAccessible::List, "Приложения"},
                      {1, QAccessible::ListItem, "Safari", "31.5"},
                      {1, QAccessible::ListItem, "Mail", "2.2"},
                      {0, QAccessible::Heading, "Мощность и ток"},
                      {0, QAccessible::StaticText, "Напряжение", "11.76 В"},
                      {0, QAccessible::StaticText, "Ток", "-0.80 А"},
                      {0, QAccessible::StaticText, "Мощность разряда", "9.0 Вт"},
                      {0, QAccessible::Heading, "Энергосбережение"},
                      {0, QAccessible::StaticText, "Сон дисплея", "2 мин"},
                      {0, QAccessible::Button, "Открыть настройки аккумулятора"},
                      {0, QAccessible::Heading, "Устройство"},
                      {0, QAccessible::Grouping, "Тема оформления"},
                      {0, QAccessible::Button, "Выйти"},
                  });
    // Every card is reachable by its heading.
    QStringList headings;
    for (const Read& r : tree)
        if (r.role == QAccessible::Heading) headings << r.name;
    EXPECT_EQ(headings.size(), 8) << headings.join(", ").toStdString();
}

TEST_F(PanelAccessibility, HintsAreReadAfterTheValue) {
    BatteryModel& model = *m;
    model.session.set(BatterySession{addSeconds(m.now(), -3600), 91, 0, 0});
    open(true, {1150, 765});
    for (const Read& r : readerView(host))
        if (r.name == "Отключён от сети") {
            EXPECT_FALSE(r.value.isEmpty());
            EXPECT_EQ(r.description, "заряд был 91%");
            return;
        }
    ADD_FAILURE() << "no session row";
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
        {false, {394, 406}, {"Закрыть", "Все показатели", "Светлая", "Закрыть"}},
        {true,
         {1150, 765},
         {"Свернуть", "Закрыть", "30 мин", "Открыть настройки аккумулятора", "Светлая", "Выйти",
          "Свернуть"}},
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
    tabThrough(3);
    ASSERT_EQ(focusedName(), "Тёмная");
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &right);
    EXPECT_EQ(focusedName(), "Светлая");
    EXPECT_EQ(state.theme.get(), OrvelTheme::light);
    // Tab from the group leaves it: it does not walk the other radios.
    EXPECT_EQ(tabThrough(1), QStringList{"Закрыть"});
}

}  // namespace
}  // namespace orvel
