#include "shell/tray/StatusNotifier.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "PrivateBus.h"
#include "TemporarySettings.h"
#include "model/ManualRuntime.h"
#include "shell/panel/BatteryPanel.h"
#include "shell/tray/TrayMenu.h"

namespace orvel {

// A StatusNotifier watcher as a panel host runs it: it takes the items' registrations.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  public:
    QStringList registered;

  public slots:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
};

namespace {

bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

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
    TwoScreens(QDBusConnection bus, TrayMenu& menu) : bus_(std::move(bus)), menu_(menu) {}

    std::vector<Screen> screens() const override {
        const ScreenFlip flip = desktopFlip();
        return {{flip.rect({0, 0, 1600, 1000}), flip.rect({0, 30, 1600, 970})},
                {flip.rect({1600, 0, 1920, 1080}), flip.rect({1600, 0, 1920, 1040})}};
    }
    ScreenPoint mouseLocation() const override { return {}; }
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

class NoMachine : public Machine {
  public:
    std::optional<PropertySet> batteryProperties() const override { return std::nullopt; }
    double timeRemainingEstimate() const override { return -1; }
    std::optional<std::string> hwModel() const override { return std::nullopt; }
    std::string toolPath(std::string_view fixed) const override { return std::string(fixed); }
};

class StatusNotifierTest : public TemporarySettingsTest {
  protected:
    void SetUp() override {
        TemporarySettingsTest::SetUp();
        if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", (config.path() + "/none").toUtf8());
        const QString address = QString::fromStdString(bus.address());
        itemBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("orvel-item")));
        hostBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("orvel-host")));
        ASSERT_TRUE(itemBus->isConnected() && hostBus->isConnected());
        ASSERT_TRUE(hostBus->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(hostBus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        desktop = std::make_unique<TwoScreens>(*itemBus, menu);
        BatteryModel::Readers readers;
        BatterySnapshot snap;
        snap.percent = 57;
        readers.battery = [snap](const Machine&) { return std::optional(snap); };
        readers.settings = [](const Machine&) { return std::vector<PowerSetting>{}; };
        readers.preventers = [](const Machine&) { return std::vector<std::string>{}; };
        readers.session = [](const Machine&) { return std::optional<BatterySession>{}; };
        readers.apps = [](const Machine&) { return std::vector<AppEnergy>{}; };
        readers.identity = [](const Machine&) { return BatteryIdentity{}; };
        controller = StatusController::create(*desktop, std::make_unique<PanelState>(), [&] {
            return BatteryModel::create(runtime, std::make_shared<NoMachine>(), readers);
        });
        controller->launch();
        menu.onShowPanel([this] { controller->reopen(); });
        ASSERT_TRUE(spinUntil([&] { return !watcher.registered.isEmpty(); }))
            << "the item never registered with the watcher";
    }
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
        QDBusPendingCall pending = hostBus->asyncCall(m);
        spinUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }
    QDBusMessage activate(int x, int y) {
        return call(QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"),
                    {x, y});
    }
    QVariant property(const QString& name) {
        const QDBusMessage reply =
            call(QStringLiteral("/StatusNotifierItem"),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QRect panelOnScreen() {
        const ScreenRect r = desktopFlip().rect(desktop->panel->rect);
        return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
    }

    test::PrivateBus bus;
    QTemporaryDir config;
    FakeWatcher watcher;
    TrayMenu menu;
    std::unique_ptr<QDBusConnection> itemBus, hostBus;
    std::unique_ptr<TwoScreens> desktop;
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<StatusController> controller;
};

TEST_F(StatusNotifierTest, ActivateAnchorsThePanelAtTheClicksScreenAndEdge) {
    EXPECT_EQ(watcher.registered, QStringList{desktop->item->serviceName()});

    // On the right screen, in its bottom bar: the panel stands above the bar.
    ASSERT_EQ(activate(3000, 1060).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(spinUntil([&] { return desktop->panel->visible; }));
    EXPECT_EQ(panelOnScreen(), QRect(2618, 629, 394, 406));

    // A click in the main screen's top bar while compact: the dashboard, hanging below it.
    activate(1500, 15);
    ASSERT_TRUE(spinUntil([&] { return *controller->state().expanded; }));
    EXPECT_EQ(panelOnScreen(), QRect(362, 35, 1150, 765));

    activate(1500, 15);
    EXPECT_TRUE(spinUntil([&] { return !desktop->panel->visible; }));
}

TEST_F(StatusNotifierTest, TheItemShowsTheGlyphTheToolTipAndItsMenu) {
    const auto tip = qdbus_cast<SniToolTip>(property(QStringLiteral("ToolTip")));
    EXPECT_EQ(tip.title, QStringLiteral("Orvel · 57%"));
    const auto pixmaps = qdbus_cast<SniPixmaps>(property(QStringLiteral("IconPixmap")));
    ASSERT_EQ(pixmaps.size(), 2);
    EXPECT_EQ(pixmaps[0].width, 22);
    EXPECT_EQ(pixmaps[0].bytes.size(), 22 * 22 * 4);
    // Some pixel of the glyph is drawn, in network byte order: alpha first.
    bool drawn = false;
    for (qsizetype i = 0; i < pixmaps[0].bytes.size(); i += 4) drawn |= pixmaps[0].bytes[i] != 0;
    EXPECT_TRUE(drawn);
    EXPECT_EQ(property(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
              QStringLiteral("/MenuBar"));

    const QDBusMessage reply =
        call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
             QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto layout = qdbus_cast<DBusMenuLayout>(reply.arguments().value(1));
    QStringList labels;
    for (const QDBusVariant& child : layout.children) {
        const auto item = qdbus_cast<DBusMenuLayout>(child.variant());
        labels << item.properties.value(QStringLiteral("label")).toString();
    }
    EXPECT_EQ(labels, (QStringList{"Показать панель", "Запускать при входе", "Уведомления",
                                   QString(), "Выйти"}));
}

TEST_F(StatusNotifierTest, MenuClicksShowThePanelAndSwitchAutostartAndNotifications) {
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
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(entry); }));
    EXPECT_TRUE(menu.autostartAction()->isChecked());
    click(2);
    EXPECT_TRUE(spinUntil([&] { return !QFile::exists(entry); }));
    EXPECT_FALSE(menu.autostartAction()->isChecked());

    EXPECT_TRUE(notificationsEnabled());
    click(3);
    EXPECT_TRUE(spinUntil([&] { return !notificationsEnabled(); }));
    EXPECT_FALSE(QSettings("Orvel", "Orvel").value("notifications").toBool());
    EXPECT_FALSE(menu.notificationsAction()->isChecked());
}

}  // namespace
}  // namespace orvel

#include "StatusNotifierTest.moc"
