/*
 * Runs the real StatusNotifierItem, TrayMenu and StatusController over a private D-Bus daemon, as
 * a desktop's panel host would use them. The item speaks on one connection; the fake watcher and
 * the tests' calls use another, so each call crosses the bus. Item and host share one thread, so
 * the event loop has to turn before the item can answer, and effects are awaited with spinUntil.
 * The watcher must be on the bus before launch, and its first registration supplies the name that
 * later calls go to.
 */
#include "shell/tray/StatusNotifier.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <climits>
#include <functional>
#include <memory>

#include "PrivateBus.h"
#include "TemporarySettings.h"
#include "model/ManualRuntime.h"
#include "shell/UserSettings.h"
#include "shell/panel/BatteryPanel.h"
#include "shell/tray/TrayMenu.h"

namespace orvel {

// A StatusNotifier watcher as a panel host runs it: it takes the items' registrations.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  public:
    // Appended to on each registration, repeats included, so a second entry shows that the item
    // registered again. The first entry is the address used by call().
    QStringList registered;

  public slots:
    // Exported through ExportAllSlots, so the slot's name is the D-Bus method name and, with the
    // class info's interface, must stay as the item calls it.
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
};

namespace {

// Checks the condition before the deadline, so one that already holds returns at once without
// handling events. The long limit costs time only when the condition never comes true.
bool spinUntil(const std::function<bool()>& done, int ms = 60000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Keeps just visibility and frame, in the controller's upward coordinates. placedByWindowSystem()
// is left at the base class's answer.
class RecordingPanel : public PanelWindow {
  public:
    void configure() override {}
    void setDismiss(std::function<void()>) override {}
    void host(PanelState&, BatteryModel&, std::function<void()>, std::function<void()>) override {}
    void setTheme(OrvelTheme) override {}
    bool isVisible() const override { return visible; }
    ScreenRect frame() const override { return rect; }
    void setFrame(const ScreenRect& f) override { rect = f; }
    void makeKeyAndOrderFront() override { visible = true; }
    void orderOut() override { visible = false; }

    bool visible = false;
    ScreenRect rect;
};

// Two screens side by side in the window system's coordinates: the main one with a 30-pixel
// top bar, a taller one on its right with a 40-pixel bar at the bottom.
class TwoScreens : public Desktop {
  public:
    // The connection is a handle to the shared one, while the menu is held by reference and must
    // outlive this desktop and its item.
    TwoScreens(QDBusConnection bus, TrayMenu& menu) : bus_(std::move(bus)), menu_(menu) {}

    std::vector<Screen> screens() const override {
        // Rectangles are written with y downward and turned over by the same flip that
        // panelOnScreen() uses to turn the panel back, so expectations can be written in window
        // system pixels.
        const ScreenFlip flip = desktopFlip();
        return {{flip.rect({0, 0, 1600, 1000}), flip.rect({0, 30, 1600, 970})},
                {flip.rect({1600, 0, 1920, 1080}), flip.rect({1600, 0, 1920, 1040})}};
    }
    ScreenPoint mouseLocation() const override { return {}; }
    // An empty subscription: presses outside are not reported here, so the panel changes through
    // Activate and the menu alone.
    Subscription monitorLocalMouseDown(std::function<void(const MouseDown&)>) override {
        return {};
    }
    Subscription monitorGlobalMouseDown(std::function<void()>) override { return {}; }
    void onScreenParametersChanged(std::function<void()>) override {}
    void onActiveSpaceChanged(std::function<void()>) override {}
    std::unique_ptr<StatusItem> makeStatusItem() override {
        auto made = std::make_unique<StatusNotifierItem>(bus_, menu_);
        item = made.get();
        return made;
    }
    std::unique_ptr<PanelWindow> makePanel() override {
        auto made = std::make_unique<RecordingPanel>();
        panel = made.get();
        return made;
    }

    StatusNotifierItem* item = nullptr;
    RecordingPanel* panel = nullptr;

  private:
    QDBusConnection bus_;
    TrayMenu& menu_;
};

class StatusNotifierTest : public TemporarySettingsTest {
  protected:
    // The XDG variables are set before the controller exists, so the autostart entry lands in the
    // temporary directory. Skipping when there is no daemon still runs TearDown, which therefore
    // has to cope with connections never made.
    void SetUp() override {
        TemporarySettingsTest::SetUp();
        if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", (config.path() + "/none").toUtf8());
        const QString address = QString::fromStdString(bus.address());
        // Two names give two separate connections to one daemon, so item and host are distinct
        // peers although they live in one process.
        itemBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("orvel-item")));
        hostBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("orvel-host")));
        ASSERT_TRUE(itemBus->isConnected() && hostBus->isConnected());
        // The object is exported before the name is claimed, so an item that reacts to the name's
        // appearance already finds the method to call.
        ASSERT_TRUE(hostBus->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(hostBus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        desktop = std::make_unique<TwoScreens>(*itemBus, menu);
        Backend readers;
        BatterySnapshot snap;
        snap.percent = 57;
        readers.battery = [snap] { return std::optional(snap); };
        readers.settings = [] { return std::vector<PowerSetting>{}; };
        readers.preventers = [] { return std::vector<std::string>{}; };
        readers.session = [] { return std::optional<BatterySession>{}; };
        readers.apps = [] { return std::vector<AppEnergy>{}; };
        readers.identity = [] { return BatteryIdentity{}; };
        controller = StatusController::create(*desktop, std::make_unique<PanelState>(), [&] {
            return BatteryModel::create(runtime, readers);
        });
        controller->launch();
        menu.onShowPanel([this] { controller->reopen(); });
        // Registration arrives through the event loop. Without it the test must stop, since call()
        // takes the first entry of the list.
        ASSERT_TRUE(spinUntil([&] { return !watcher.registered.isEmpty(); }))
            << "the item never registered with the watcher";
    }
    // The controller goes first, because the item it took works on the item connection and refers
    // to the menu. The connections are closed by name after that, so the next test can open new
    // ones under the same names.
    void TearDown() override {
        controller.reset();
        desktop.reset();
        if (hostBus) {
            hostBus->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            QDBusConnection::disconnectFromBus(QStringLiteral("orvel-host"));
        }
        if (itemBus) QDBusConnection::disconnectFromBus(QStringLiteral("orvel-item"));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }

    // A call from the host to the item, waited for while the item's loop runs.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(watcher.registered.first(), path, interface, method);
        m.setArguments(args);
        // A blocking call would stop the loop of the very thread the item answers on, and no reply
        // could come. Sending without waiting and then spinning lets the item handle the request.
        QDBusPendingCall pending = hostBus->asyncCall(m);
        spinUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }
    QDBusMessage activate(int x, int y) {
        return call(QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"),
                    {x, y});
    }
    // Get wraps its value in a D-Bus variant, which is unwrapped here. An error reply gives an
    // invalid QVariant, so the caller's comparison fails.
    QVariant property(const QString& name) {
        const QDBusMessage reply =
            call(QStringLiteral("/StatusNotifierItem"),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // The flip is its own inverse, so it also turns the controller's frame back into downward
    // pixels.
    QRect panelOnScreen() {
        const ScreenRect r = desktopFlip().rect(desktop->panel->rect);
        return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
    }

    // Members are destroyed in reverse order, so the daemon, declared first, outlives the
    // connections, and the watcher and menu outlive the desktop and controller that use them.
    test::PrivateBus bus;
    QTemporaryDir config;
    FakeWatcher watcher;
    TrayMenu menu;
    std::unique_ptr<QDBusConnection> itemBus, hostBus;
    std::unique_ptr<TwoScreens> desktop;
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<StatusController> controller;
};

// The click point stands in for the item's position and picks the screen. The right screen's work
// area ends at 1040, so the panel's bottom is 1040 − 5 = 1035 and its y 1035 − 406 = 629. Its
// right edge is 12 past the click: 3012 − 394 = 2618.
TEST_F(StatusNotifierTest, ActivateAnchorsThePanelAtTheClicksScreenAndEdge) {
    EXPECT_EQ(watcher.registered, QStringList{desktop->item->serviceName()});

    // On the right screen, in its bottom bar: the panel stands above the bar.
    ASSERT_EQ(activate(3000, 1060).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(spinUntil([&] { return desktop->panel->visible; }));
    EXPECT_EQ(panelOnScreen(), QRect(2618, 629, 394, 406));

    // A click in the main screen's top bar while compact: the dashboard, hanging below it.
    activate(1500, 15);
    // On the main screen the bar ends at 30, so the top is 30 + 5 = 35, and x = 1500 + 12 − 1150 =
    // 362. The panel has moved screens and changed mode in one click.
    ASSERT_TRUE(spinUntil([&] { return *controller->state().expanded; }));
    EXPECT_EQ(panelOnScreen(), QRect(362, 35, 1150, 765));

    activate(1500, 15);
    EXPECT_TRUE(spinUntil([&] { return !desktop->panel->visible; }));
}

TEST_F(StatusNotifierTest, TheItemShowsTheGlyphTheToolTipAndItsMenu) {
    const auto tip = qdbus_cast<SniToolTip>(property(QStringLiteral("ToolTip")));
    EXPECT_EQ(tip.title, QStringLiteral("Orvel · 57%"));
    // Hosts hand the tip's text to screen readers: the panel's phrase.
    EXPECT_EQ(tip.text, QStringLiteral("Заряд 57%, работа от аккумулятора"));
    const auto pixmaps = qdbus_cast<SniPixmaps>(property(QStringLiteral("IconPixmap")));
    ASSERT_EQ(pixmaps.size(), 2);
    EXPECT_EQ(pixmaps[0].width, 22);
    // Four bytes a pixel with no row padding: 22 × 22 × 4 = 1936. The loop below relies on it,
    // stepping by 4 from alpha to alpha.
    EXPECT_EQ(pixmaps[0].bytes.size(), 22 * 22 * 4);
    // Some pixel of the glyph is drawn, in network byte order: alpha first.
    bool drawn = false;
    for (qsizetype i = 0; i < pixmaps[0].bytes.size(); i += 4) drawn |= pixmaps[0].bytes[i] != 0;
    EXPECT_TRUE(drawn);
    EXPECT_EQ(property(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
              QStringLiteral("/MenuBar"));

    // Parent 0 is the menu's root, depth −1 asks for the whole tree and the empty list for all
    // properties. The reply holds a revision first, so the layout is argument 1.
    const QDBusMessage reply =
        call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
             QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto layout = qdbus_cast<DBusMenuLayout>(reply.arguments().value(1));
    // What a host shows: the items not hidden (the charge limit's, without a limit here).
    QStringList labels;
    for (const QDBusVariant& child : layout.children) {
        const auto item = qdbus_cast<DBusMenuLayout>(child.variant());
        // In this protocol a property at its default may be left out, so a missing visible has to
        // be read as true. The separator has no label and shows up as an empty string.
        if (item.properties.value(QStringLiteral("visible"), true).toBool())
            labels << item.properties.value(QStringLiteral("label")).toString();
    }
    EXPECT_EQ(labels, (QStringList{"Показать панель", "Запускать при входе", "Уведомления",
                                   QString(), "Выйти"}));
}

// The ends to choose are a submenu: a host finds its items under it, and a click on one asks
// for that end.
TEST_F(StatusNotifierTest, TheChargeLimitsEndsAreASubmenuWhoseItemsAsk) {
    std::vector<std::pair<bool, std::optional<std::int64_t>>> asked;
    // Installed after launch, so the menu has to pick the limit up when its layout is asked for.
    // The first function supplies the state to show, the second receives the user's choice.
    menu.onChargeLimit(
        [] {
            return std::optional(cards::ChargeLimitSwitch{
                "Ограничивать заряд до 80\u00a0%", true, false, true, 80, {60, 70, 80, 90}});
        },
        [&asked](bool on, std::optional<std::int64_t> end) {
            asked.push_back({on, end});
        });
    const QDBusMessage reply =
        call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
             QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto layout = qdbus_cast<DBusMenuLayout>(reply.arguments().value(1));
    std::optional<DBusMenuLayout> ends;
    QStringList labels;
    for (const QDBusVariant& child : layout.children) {
        const auto item = qdbus_cast<DBusMenuLayout>(child.variant());
        labels << item.properties.value(QStringLiteral("label")).toString();
        // This property marks the item whose children form a submenu. Unlike the test above,
        // labels are gathered without looking at visible, so a hidden entry would break the
        // comparison.
        if (item.properties.value(QStringLiteral("children-display")) == QStringLiteral("submenu"))
            ends = item;
    }
    EXPECT_EQ(labels,
              (QStringList{"Показать панель", "Запускать при входе", "Уведомления",
                           "Ограничивать заряд до 80\u00a0%", "Порог заряда", QString(), "Выйти"}));
    ASSERT_TRUE(ends);
    QStringList endLabels, checked;
    std::vector<int> ids;
    for (const QDBusVariant& child : ends->children) {
        const auto item = qdbus_cast<DBusMenuLayout>(child.variant());
        endLabels << item.properties.value(QStringLiteral("label")).toString();
        if (item.properties.value(QStringLiteral("toggle-state")).toInt() == 1)
            checked << endLabels.back();
        ids.push_back(item.id);
    }
    EXPECT_EQ(endLabels, (QStringList{"60\u00a0%", "70\u00a0%", "80\u00a0%", "90\u00a0%"}));
    EXPECT_EQ(checked, QStringList{"80\u00a0%"});
    // The click below uses ids[1], so a wrong count has to stop the test here.
    ASSERT_EQ(ids.size(), 4u);
    // The top level's ids do not move for the submenu's.
    for (int id : ids) EXPECT_GT(id, int(layout.children.size()));

    // Event takes the id, the event's name, a variant of data and a timestamp. The second id
    // belongs to 70, so the expected request is on with end 70, although 80 was the checked one.
    call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
         QStringLiteral("Event"),
         {ids[1], QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))), 0u});
    ASSERT_TRUE(spinUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, (std::vector<std::pair<bool, std::optional<std::int64_t>>>{{true, 70}}));
}

TEST_F(StatusNotifierTest, MenuClicksShowThePanelAndSwitchAutostartAndNotifications) {
    // The ids 1, 2 and 3 belong to the first three entries of the menu, in the order the layout
    // test lists them, so reordering the menu breaks these clicks.
    const auto click = [&](int id) {
        return call(
            QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
            QStringLiteral("Event"),
            {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))), 0u});
    };
    const QString entry = config.path() + "/autostart/app.orvel.Orvel.desktop";

    click(1);
    EXPECT_TRUE(spinUntil([&] { return desktop->panel->visible; }));

    click(2);
    // The autostart switch is a file: turning it on creates the entry and turning it off removes
    // it. The action's check mark has to agree each time.
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(entry); }));
    EXPECT_TRUE(menu.autostartAction()->isChecked());
    click(2);
    EXPECT_TRUE(spinUntil([&] { return !QFile::exists(entry); }));
    EXPECT_FALSE(menu.autostartAction()->isChecked());

    EXPECT_TRUE(notificationsEnabled());
    click(3);
    EXPECT_TRUE(spinUntil([&] { return !notificationsEnabled(); }));
    EXPECT_EQ(storedSetting(QStringLiteral("notifications")).toString(), QStringLiteral("false"));
    EXPECT_FALSE(menu.notificationsAction()->isChecked());
}

// Any program on the session bus may call the item with anything: every answer stays the
// size of the menu, a click point off every screen opens the panel on one, and the item takes its
// name back when it loses it.
TEST_F(StatusNotifierTest, HostileCallsGetBoundedAnswersAndTheItemStays) {
    const QString menuPath = QStringLiteral("/MenuBar");
    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    QList<int> hugeIds;
    // Multiples of 7 become 3, so the list names 3 some 142,858 times over, never names 0 or 7,
    // and runs far past the menu's ids. A reply built per requested id would be huge and full of
    // repeats.
    for (int i = 0; i < 1'000'000; ++i) hugeIds.append(i % 7 == 0 ? 3 : i);
    // The whole panel must lie on a single screen; one straddling the border at x 1600 fits
    // neither rectangle and fails.
    const auto screensHold = [&](const QRect& panel) {
        for (const QRect& screen : {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1920, 1080)})
            if (screen.contains(panel)) return true;
        return false;
    };
    // Sending and checking are split so that the loop can make sure a proper reply came before a
    // check reads its arguments.
    struct Case {
        const char* name;
        std::function<QDBusMessage()> call;
        std::function<void(const QDBusMessage&)> check;
    };
    const Case cases[] = {
        {"a million ids asked for their properties",
         [&] {
             return call(menuPath, dbusmenu, QStringLiteral("GetGroupProperties"),
                         {QVariant::fromValue(hugeIds), QStringList{}});
         },
         [&](const QDBusMessage& reply) {
             const auto items = qdbus_cast<DBusMenuItems>(reply.arguments().value(0));
             QList<int> ids;
             for (const auto& item : items) ids << item.first;
             // Each item asked for, once: the menu's seven (the charge limit's two hidden
             // here) but 7, which the list never names.
             EXPECT_EQ(ids, (QList<int>{1, 2, 3, 4, 5, 6}));
         }},
        {"a million ids about to be shown",
         [&] {
             return call(menuPath, dbusmenu, QStringLiteral("AboutToShowGroup"),
                         {QVariant::fromValue(hugeIds)});
         },
         [&](const QDBusMessage& reply) {
             EXPECT_LE(reply.arguments().value(0).value<QList<int>>().size(), 6);
             EXPECT_LE(reply.arguments().value(1).value<QList<int>>().size(), 6);
         }},
        {"a click at the smallest coordinates", [&] { return activate(INT_MIN, INT_MIN); },
         [&](const QDBusMessage&) {
             ASSERT_TRUE(spinUntil([&] { return desktop->panel->visible; }));
             EXPECT_TRUE(screensHold(panelOnScreen())) << panelOnScreen().x();
             // A second click there makes it the dashboard, a third closes it.
             activate(INT_MIN, INT_MIN);
             activate(INT_MIN, INT_MIN);
             // Waiting for the panel to hide puts the cycle back at its start, so the next click
             // case opens it afresh.
             EXPECT_TRUE(spinUntil([&] { return !desktop->panel->visible; }));
         }},
        {"a click at the largest coordinates", [&] { return activate(INT_MAX, INT_MAX); },
         [&](const QDBusMessage&) {
             ASSERT_TRUE(spinUntil([&] { return desktop->panel->visible; }));
             EXPECT_TRUE(screensHold(panelOnScreen())) << panelOnScreen().x();
             // A second click there makes it the dashboard, a third closes it.
             activate(INT_MAX, INT_MAX);
             activate(INT_MAX, INT_MAX);
             EXPECT_TRUE(spinUntil([&] { return !desktop->panel->visible; }));
         }},
        {"the item's own name released",
         [&] {
             const QString name = desktop->item->serviceName();
             // Released on the item's own connection, since the bus lets just the owner give a
             // name up. The GetId call then only supplies the reply the loop expects; it may
             // block, because the daemon answers it and not this thread's item.
             EXPECT_TRUE(itemBus->unregisterService(name));
             return hostBus->call(QDBusMessage::createMethodCall(
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
         },
         [&](const QDBusMessage&) {
             const QString name = desktop->item->serviceName();
             // Both conditions are needed: the name can be back on the bus before the watcher has
             // been told, and the second registration is what makes a host show the item again.
             EXPECT_TRUE(spinUntil([&] {
                 return hostBus->interface()->isServiceRegistered(name).value() &&
                        watcher.registered.size() >= 2;
             }));
             EXPECT_EQ(watcher.registered.last(), name);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply = c.call();
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        c.check(reply);
        // The item is still there for the hosts.
        EXPECT_TRUE(
            hostBus->interface()->isServiceRegistered(desktop->item->serviceName()).value());
        // Reading a property after each case proves that the item still answers under its first
        // registered name, which owning the name alone would not show.
        EXPECT_EQ(property(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), menuPath);
    }
}

}  // namespace
}  // namespace orvel

#include "StatusNotifierTest.moc"
