/*
 * Checks how the panel's theme is stored, read back and resolved to a dark or light scheme, and
 * how the desktop's own preference is found. The settings tests redirect QSettings to a temporary
 * folder, plant a value there and then build a PanelState, which takes its theme from the settings
 * as it is constructed. The desktop tests feed SystemAppearance from two sources: the application
 * palette, and a small portal object served on a private dbus-daemon. The palette is shared by the
 * whole process, so the fixtures that change it put the default back in TearDown.
 */
#include "shell/panel/PanelState.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace orvel {
namespace {

// Points the user's settings at a fresh folder for each test.
class PanelStateSettings : public ::testing::Test {
  protected:
    // setPath affects only QSettings objects created afterwards, so it has to run before a test
    // builds a PanelState or stores a value. GoogleTest makes a new fixture for each test, and
    // with it a new folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    // On Unix the native format keeps settings in organisation/application.conf under the user
    // path.
    QString settingsFile() const { return dir_.filePath(QStringLiteral("Orvel/Orvel.conf")); }
    // The QSettings object is destroyed on return, which flushes the value before the test builds
    // its PanelState.
    void store(const QVariant& value) {
        QSettings settings(QStringLiteral("Orvel"), QStringLiteral("Orvel"));
        settings.setValue(QStringLiteral("appearance"), value);
    }
    // Plants raw bytes, including ones QSettings would not write itself. The folder is made first
    // because QFile does not create directories, and opening with WriteOnly replaces what an
    // earlier call wrote. A failed ASSERT leaves only this helper, not the calling test.
    void writeFile(const QByteArray& contents) {
        QDir(dir_.path()).mkpath(QStringLiteral("Orvel"));
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTemporaryDir dir_;
};

TEST_F(PanelStateSettings, NothingStoredIsDarkAndNothingIsWritten) {
    PanelState state;
    EXPECT_FALSE(*state.expanded);
    EXPECT_EQ(*state.theme, OrvelTheme::dark);
    EXPECT_FALSE(QFile::exists(settingsFile()));
    // Changing the state alone does not store it either; writing the choice is a separate step.
    state.theme.set(OrvelTheme::light);
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

TEST_F(PanelStateSettings, StoredValueChoosesTheTheme) {
    struct Case {
        const char* name;
        QVariant stored;
        OrvelTheme expected;
    };
    // Names must match exactly: case, "ё" and trailing spaces all count, and anything else falls
    // back to dark. The number 2 is not taken as an index either, though system stands at index 2.
    const Case cases[] = {
        {"dark", QStringLiteral("Тёмная"), OrvelTheme::dark},
        {"light", QStringLiteral("Светлая"), OrvelTheme::light},
        {"system", QStringLiteral("Системная"), OrvelTheme::system},
        {"empty", QString(), OrvelTheme::dark},
        {"lower case", QStringLiteral("светлая"), OrvelTheme::dark},
        {"wrong case of dark", QStringLiteral("тёмная"), OrvelTheme::dark},
        {"upper case", QStringLiteral("СИСТЕМНАЯ"), OrvelTheme::dark},
        {"e for yo", QStringLiteral("Темная"), OrvelTheme::dark},
        {"trailing space", QStringLiteral("Светлая "), OrvelTheme::dark},
        {"English", QStringLiteral("light"), OrvelTheme::dark},
        {"a number", 2, OrvelTheme::dark},
        {"a list holding a name", QStringList{QStringLiteral("Светлая")}, OrvelTheme::dark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is stored before PanelState is built, since that is when it is read. The
        // direct call to themeFromStoredValue below checks the same mapping without QSettings in
        // between.
        store(c.stored);
        PanelState state;
        EXPECT_EQ(*state.theme, c.expected);
        EXPECT_EQ(themeFromStoredValue(c.stored), c.expected);
    }
}

TEST_F(PanelStateSettings, ReadsTheFileAsWrittenByHand) {
    // QSettings reads keys that have no group from the [General] section. The next two files hold
    // a key with an invalid value and text that is no settings file at all; both must end in dark,
    // not in an error.
    writeFile("[General]\nappearance=Системная\n");
    EXPECT_EQ(*PanelState().theme, OrvelTheme::system);
    writeFile("[General]\nappearance=@Invalid()\n");
    EXPECT_EQ(*PanelState().theme, OrvelTheme::dark);
    writeFile("garbage \xff\xfe\n[[[");
    EXPECT_EQ(*PanelState().theme, OrvelTheme::dark);
}

TEST_F(PanelStateSettings, StoredChoiceSurvivesARestartAsPlainText) {
    storeTheme(OrvelTheme::light);
    // A newly built PanelState stands for the restart, as it has only the settings to go by.
    EXPECT_EQ(*PanelState().theme, OrvelTheme::light);
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares bytes, so the name has to be in the file as readable UTF-8 and not as escapes.
    EXPECT_TRUE(file.readAll().contains(QStringLiteral("appearance=Светлая").toUtf8()));

    storeTheme(OrvelTheme::system);
    EXPECT_EQ(*PanelState().theme, OrvelTheme::system);
    EXPECT_EQ(storedTheme(), OrvelTheme::system);
}

TEST(OrvelThemeCases, RawValuesOrderAndSchemes) {
    // An ASSERT, because the lines below index three entries. The order matters too: themeIndex
    // must give each theme's place in this list.
    ASSERT_EQ(allThemes.size(), 3u);
    EXPECT_EQ(allThemes[0], OrvelTheme::dark);
    EXPECT_EQ(allThemes[1], OrvelTheme::light);
    EXPECT_EQ(allThemes[2], OrvelTheme::system);
    EXPECT_EQ(rawValue(OrvelTheme::dark), QStringLiteral("Тёмная"));
    EXPECT_EQ(rawValue(OrvelTheme::light), QStringLiteral("Светлая"));
    EXPECT_EQ(rawValue(OrvelTheme::system), QStringLiteral("Системная"));
    for (std::size_t i = 0; i < allThemes.size(); ++i) {
        EXPECT_EQ(themeFromRawValue(rawValue(allThemes[i])), allThemes[i]);
        EXPECT_EQ(themeIndex(allThemes[i]), int(i));
    }
    // The raw mapping reports an unknown or null name as nullopt; the fallback to dark belongs to
    // themeFromStoredValue.
    EXPECT_EQ(themeFromRawValue(QStringLiteral("Dark")), std::nullopt);
    EXPECT_EQ(themeFromRawValue(QString()), std::nullopt);

    EXPECT_EQ(scheme(OrvelTheme::dark), ColorScheme::dark);
    EXPECT_EQ(scheme(OrvelTheme::light), ColorScheme::light);
    // System has no scheme of its own: nullopt leaves the choice to the desktop.
    EXPECT_EQ(scheme(OrvelTheme::system), std::nullopt);
    EXPECT_EQ(native(OrvelTheme::dark), ColorScheme::dark);
    EXPECT_EQ(native(OrvelTheme::light), ColorScheme::light);
    EXPECT_EQ(native(OrvelTheme::system), std::nullopt);
}

TEST(OrvelThemeCases, ResolvesAgainstTheDesktop) {
    struct Case {
        OrvelTheme theme;
        ColorScheme desktop;
        ColorScheme expected;
    };
    // Each fixed theme is paired with the opposite desktop, so letting the desktop through by
    // mistake would fail. System must return the desktop's scheme unchanged.
    const Case cases[] = {
        {OrvelTheme::dark, ColorScheme::light, ColorScheme::dark},
        {OrvelTheme::light, ColorScheme::dark, ColorScheme::light},
        {OrvelTheme::system, ColorScheme::dark, ColorScheme::dark},
        {OrvelTheme::system, ColorScheme::light, ColorScheme::light},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolvedScheme(c.theme, c.desktop), c.expected)
            << rawValue(c.theme).toStdString() << " on " << int(c.desktop);
}

TEST(PanelStateObservable, SubscribersSeeTheNewThemeBeforeItIsStored) {
    PanelState state;
    std::vector<OrvelTheme> delivered;
    int willChange = 0;
    OrvelTheme heldDuringDelivery = OrvelTheme::system;
    auto onWill = state.objectWillChange.add([&] { ++willChange; });
    // The callback records both the value it is handed and the value the state holds at that
    // moment. On a change the two differ, so a subscriber has to use its argument: reading the
    // state back would give the old theme.
    auto onTheme = state.theme.stream().sink([&](const OrvelTheme& t) {
        delivered.push_back(t);
        heldDuringDelivery = *state.theme;
    });
    ASSERT_EQ(delivered.size(), 1u);  // the current value, at once
    const OrvelTheme before = *state.theme;
    state.theme.set(OrvelTheme::light);
    EXPECT_EQ(willChange, 1);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered.back(), OrvelTheme::light);
    // During delivery the state still held the previous theme; the new one is in place only once
    // set() returns.
    EXPECT_EQ(heldDuringDelivery, before);
    EXPECT_EQ(*state.theme, OrvelTheme::light);
}

// --- The desktop's preference

TEST(SystemAppearancePortal, ColorSchemeValues) {
    struct Case {
        const char* name;
        QVariant value;
        std::optional<ColorScheme> expected;
    };
    // Each call adds one D-Bus variant layer, so a value wrapped twice has two layers to remove
    // before the number is reached.
    const auto wrap = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    // 1 means dark and 2 light; 0, unknown numbers and values that are not numbers give nullopt,
    // so that the palette can decide.
    const Case cases[] = {
        {"dark", QVariant(1u), ColorScheme::dark},
        {"light", QVariant(2u), ColorScheme::light},
        {"no preference", QVariant(0u), std::nullopt},
        {"unknown number", QVariant(7u), std::nullopt},
        {"ReadOne wraps once", wrap(QVariant(1u)), ColorScheme::dark},
        {"Read wraps twice", wrap(wrap(QVariant(2u))), ColorScheme::light},
        {"signed", QVariant(1), ColorScheme::dark},
        {"not a number", QVariant(QStringLiteral("dark")), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemAppearance::fromPortalValue(c.value), c.expected);
    }
}

class SystemAppearancePalette : public ::testing::Test {
  protected:
    // A default QPalette clears the override, so later tests do not inherit this one's colours.
    void TearDown() override { QGuiApplication::setPalette(QPalette()); }
    static QPalette withWindow(QColor color) {
        QPalette palette;
        palette.setColor(QPalette::Window, color);
        return palette;
    }
};

TEST_F(SystemAppearancePalette, WithoutAPortalFollowsThePalette) {
    // Set before SystemAppearance is built, because its first scheme is checked without any
    // further change.
    QGuiApplication::setPalette(withWindow(QColor(0x20, 0x20, 0x20)));
    // A bus that is not connected stands for a desktop without a session bus.
    SystemAppearance appearance(QDBusConnection(QStringLiteral("orvel-no-bus")));
    EXPECT_EQ(*appearance.scheme, ColorScheme::dark);
    EXPECT_EQ(resolvedScheme(OrvelTheme::system, *appearance.scheme), ColorScheme::dark);

    std::vector<ColorScheme> seen;
    auto token = appearance.scheme.stream().sink([&](const ColorScheme& s) { seen.push_back(s); });
    // No events are processed before the checks, so the new scheme must arrive while setPalette is
    // still running. The stream then holds two entries: dark from subscribing and light from this
    // change.
    QGuiApplication::setPalette(withWindow(QColor(0xf4, 0xf4, 0xf4)));
    EXPECT_EQ(*appearance.scheme, ColorScheme::light);
    EXPECT_EQ(seen, (std::vector<ColorScheme>{ColorScheme::dark, ColorScheme::light}));

    // Another light palette is no change.
    QGuiApplication::setPalette(withWindow(QColor(0xe0, 0xe0, 0xe0)));
    EXPECT_EQ(seen.size(), 2u);
}

// --- Against a settings portal on a private bus

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// A portal of today: answers ReadOne with the value in one variant.
class CurrentPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    explicit CurrentPortal(uint value) : value_(value) {}
  public slots:
    // Slots are exported under their own names, so this name and signature are the D-Bus method
    // itself; renaming it would hide it from the client.
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        // Any other setting is answered with 0, "no preference", so a client that asks for the
        // wrong key ends up with the palette's scheme and fails the test.
        if (group != kGroup || key != kKey) return QDBusVariant(QVariant(0u));
        return QDBusVariant(QVariant(value_));
    }

  private:
    // Fixed for the portal's lifetime: announce() does not change it. After a signal the client
    // must use the value it carries, as a fresh read would still return the old one.
    uint value_;
};

// An older portal: only Read, with the value wrapped twice.
class OlderPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    explicit OlderPortal(uint value) : value_(value) {}
  public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group != kGroup || key != kKey) return QDBusVariant(QVariant(0u));
        // The outer variant is the method's return type and the inner one is the extra layer, so 1
        // arrives as a variant holding a variant holding 1.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(value_))));
    }

  private:
    uint value_;
};

// Starts a dbus-daemon for each test, so the result does not depend on the desktop's real session
// bus or portal.
class SystemAppearanceBus : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip or a failed ASSERT in SetUp keeps the test body from running, but TearDown still
        // runs, so it has to cope with a bus and thread that never started.
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        // Without forking, the daemon stays this QProcess's child and can be killed in TearDown.
        // It prints its address on standard output.
        bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus_.waitForStarted(5000));
        QByteArray line;
        const QDeadlineTimer deadline(5000);
        // The address may arrive in pieces, so reading goes on until the newline. It gives up
        // after 5 seconds, or as soon as 200 ms pass without output.
        while (!line.contains('\n') && !deadline.hasExpired() && bus_.waitForReadyRead(200))
            line += bus_.readAllStandardOutput();
        address_ = QString::fromUtf8(line).trimmed();
        ASSERT_FALSE(address_.isEmpty());
        QGuiApplication::setPalette(withWindow(QColor(0xf4, 0xf4, 0xf4)));  // light desktop
    }

    void TearDown() override {
        // The thread has to finish before the portal object living in it is deleted from here, and
        // a QThread must not be destroyed while it runs.
        if (portalThread_.isRunning()) {
            portalThread_.quit();
            portalThread_.wait();
        }
        delete portal_;
        // Qt keeps connections by name. If these stayed registered, the next test's connectToBus
        // would get back the connection to this test's dead daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("orvel-test-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("orvel-test-client"));
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished(2000);
        }
        QGuiApplication::setPalette(QPalette());
    }

    static QPalette withWindow(QColor color) {
        QPalette palette;
        palette.setColor(QPalette::Window, color);
        return palette;
    }

    // Serves `portal` from a thread of its own: the client's call blocks the main thread.
    void servePortal(QObject* portal) {
        // Takes ownership: TearDown deletes the portal. It is recorded first so that a failed
        // ASSERT below does not leak it.
        portal_ = portal;
        portalThread_.start();
        portal->moveToThread(&portalThread_);
        QDBusConnection server = serverConnection();
        ASSERT_TRUE(server.isConnected());
        // The object is registered before the service name, so once a client can find the name
        // there is already something to answer it.
        ASSERT_TRUE(server.registerObject(kPortalPath, portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(kPortal));
    }

    // The first call connects; later calls with the same name return that same connection. The
    // signal in announce() is therefore sent by the connection that owns the portal's service
    // name.
    QDBusConnection serverConnection() {
        return QDBusConnection::connectToBus(address_, QStringLiteral("orvel-test-portal"));
    }
    QDBusConnection clientConnection() {
        return QDBusConnection::connectToBus(address_, QStringLiteral("orvel-test-client"));
    }

    void announce(uint value) {
        auto signal =
            QDBusMessage::createSignal(kPortalPath, kSettings, QStringLiteral("SettingChanged"));
        // The value is wrapped once, as the signal's third argument is a variant.
        signal << kGroup << kKey << QVariant::fromValue(QDBusVariant(QVariant(value)));
        ASSERT_TRUE(serverConnection().send(signal));
    }

    // Bus signals reach the client through the event loop, so this keeps it turning for up to 3
    // seconds, with a short sleep to avoid spinning. The condition runs many times and must have
    // no side effects; its last evaluation still counts a change that came right at the deadline.
    static bool waitFor(const std::function<bool()>& condition) {
        const QDeadlineTimer deadline(3000);
        while (!condition() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return condition();
    }

    QProcess bus_;
    QString address_;
    QThread portalThread_;
    QObject* portal_ = nullptr;
};

TEST_F(SystemAppearanceBus, PortalPreferenceWinsOverThePaletteAndFollowsChanges) {
    servePortal(new CurrentPortal(1));
    SystemAppearance appearance(clientConnection());
    EXPECT_EQ(*appearance.scheme, ColorScheme::dark);  // the palette says light

    std::vector<ColorScheme> signalled;
    // Unlike the stream, a Qt signal does not deliver the current value on connecting, so only the
    // two announced changes are expected below.
    QObject::connect(&appearance, &SystemAppearance::schemeChanged,
                     [&](ColorScheme s) { signalled.push_back(s); });
    // Waiting after each announcement keeps the changes apart and makes their order certain.
    announce(2);
    ASSERT_TRUE(waitFor([&] { return *appearance.scheme == ColorScheme::light; }));
    announce(1);
    ASSERT_TRUE(waitFor([&] { return *appearance.scheme == ColorScheme::dark; }));
    EXPECT_EQ(signalled, (std::vector<ColorScheme>{ColorScheme::light, ColorScheme::dark}));

    // "No preference" hands the choice back to the palette.
    announce(0);
    // The scheme was dark just before, so light here can only come from the light palette set in
    // SetUp.
    ASSERT_TRUE(waitFor([&] { return *appearance.scheme == ColorScheme::light; }));
}

TEST_F(SystemAppearanceBus, OlderPortalIsReadThroughRead) {
    servePortal(new OlderPortal(1));
    SystemAppearance appearance(clientConnection());
    // Dark contradicts the light palette, so the value must have come through Read, the only
    // method this portal has.
    EXPECT_EQ(*appearance.scheme, ColorScheme::dark);
}

TEST_F(SystemAppearanceBus, NoPortalOnTheBusFallsBackToThePalette) {
    SystemAppearance appearance(clientConnection());
    EXPECT_EQ(*appearance.scheme, ColorScheme::light);
    // Here the bus works but nobody owns the portal's name; the palette must then be followed
    // later on as well, not just read once.
    QGuiApplication::setPalette(withWindow(QColor(0x1e, 0x1e, 0x1e)));
    EXPECT_EQ(*appearance.scheme, ColorScheme::dark);
}

}  // namespace
}  // namespace orvel

#include "PanelStateTest.moc"
