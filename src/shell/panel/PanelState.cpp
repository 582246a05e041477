/*
 * Turns the stored theme name and the desktop's preference into the light or dark scheme in force.
 * A theme with a scheme of its own decides alone; the system theme defers to SystemAppearance,
 * which keeps the portal's last answer and falls back to the palette without one. Portal signals
 * and palette events both end in update(), which publishes only a real change.
 */
#include "shell/panel/PanelState.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QSettings>

namespace orvel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
// A running portal answers within a few milliseconds; never hold the start-up longer.
constexpr int portalTimeoutMs = 150;

QSettings settings() {
    // QSettings cannot be copied, so the object must be built directly in the return statement.
    return QSettings(QString::fromLatin1(settingsOrganisation),
                     QString::fromLatin1(settingsApplication));
}

}  // namespace

// These texts are stored as well as shown: after a change of wording, a choice saved under the old
// text is no longer recognised and reads as dark.
QString rawValue(OrvelTheme theme) {
    switch (theme) {
        case OrvelTheme::dark:
            return QStringLiteral("Тёмная");
        case OrvelTheme::light:
            return QStringLiteral("Светлая");
        case OrvelTheme::system:
            return QStringLiteral("Системная");
    }
    return {};
}

std::optional<OrvelTheme> themeFromRawValue(const QString& text) {
    // Compares with rawValue instead of a second table, so reading and writing stay inverse to
    // each other.
    for (OrvelTheme theme : allThemes)
        if (text == rawValue(theme)) return theme;
    return std::nullopt;
}

int themeIndex(OrvelTheme theme) {
    for (std::size_t i = 0; i < allThemes.size(); ++i)
        if (allThemes[i] == theme) return int(i);
    // A value outside allThemes gets the index of the first entry, dark.
    return 0;
}

std::optional<ColorScheme> native(OrvelTheme theme) {
    return scheme(theme);
}

std::optional<ColorScheme> scheme(OrvelTheme theme) {
    switch (theme) {
        case OrvelTheme::dark:
            return ColorScheme::dark;
        case OrvelTheme::light:
            return ColorScheme::light;
        case OrvelTheme::system:
            return std::nullopt;
    }
    return std::nullopt;
}

ColorScheme resolvedScheme(OrvelTheme theme, ColorScheme desktop) {
    // A dark theme on a light desktop stays dark; the system theme on the same desktop gives
    // light.
    return scheme(theme).value_or(desktop);
}

ColorScheme resolvedScheme(OrvelTheme theme) {
    // A fixed theme returns before instance() is reached, so it needs neither the session bus nor
    // the application object.
    if (auto fixed = scheme(theme)) return *fixed;
    return *SystemAppearance::instance().scheme;
}

OrvelTheme themeFromStoredValue(const QVariant& value) {
    // Only text counts: a list or a number that happens to convert is not a stored name.
    if (value.typeId() != QMetaType::QString) return OrvelTheme::dark;
    return themeFromRawValue(value.toString()).value_or(OrvelTheme::dark);
}

OrvelTheme storedTheme() {
    // A key never written comes back as an invalid QVariant, which fails the type test and gives
    // dark.
    return themeFromStoredValue(settings().value(QString::fromLatin1(appearanceKey)));
}

void storeTheme(OrvelTheme theme) {
    settings().setValue(QString::fromLatin1(appearanceKey), rawValue(theme));
}

PanelState::PanelState() = default;

// --- SystemAppearance

SystemAppearance::SystemAppearance(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    // Subscribes before reading: a change that falls between the two still arrives as a signal,
    // while the reverse order would lose it.
    if (bus_.isConnected()) {
        // Takes the whole message: Qt 6.4 would not connect a slot with a QDBusVariant
        // parameter to a sender given by its well-known name.
        bus_.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"),
                     this, SLOT(settingChanged(QDBusMessage)));
        portal_ = readPortal();
    }
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    // Set directly instead of through update(), so construction emits no schemeChanged.
    scheme.set(portal_.value_or(fromPalette(QGuiApplication::palette())));
}

Subscription SystemAppearance::onLaterChange(QObject* receiver, std::function<void()> redraw) {
    QPointer<QObject> target(receiver);
    // The first delivery is taken as the current scheme and swallowed. The flag sits behind a
    // shared pointer so that the const closure can clear it and its copies agree on it.
    return scheme.stream().sink([target, redraw = std::move(redraw),
                                 first = std::make_shared<bool>(true)](const ColorScheme&) {
        if (std::exchange(*first, false) || !target) return;
        // Queued even on the same thread, where redraw then runs only after the code that set the
        // scheme has returned.
        QMetaObject::invokeMethod(
            target,
            [target, redraw] {
                if (target) redraw();
            },
            Qt::QueuedConnection);
    });
}

SystemAppearance& SystemAppearance::instance() {
    // Owned by the application object; made anew should that one be replaced.
    static QPointer<SystemAppearance> shared;
    if (!shared)
        shared = new SystemAppearance(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *shared;
}

std::optional<ColorScheme> SystemAppearance::fromPortalValue(const QVariant& value) {
    // A 1 sent by Read arrives as a variant inside a variant: two rounds leave the number, which
    // gives dark. After four rounds a value still wrapped fails the conversion below and counts as
    // no preference.
    QVariant inner = value;
    // Read wraps the value in one variant more than ReadOne does.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (number == 1) return ColorScheme::dark;
    if (number == 2) return ColorScheme::light;
    return std::nullopt;
}

ColorScheme SystemAppearance::fromPalette(const QPalette& palette) {
    // The limit itself counts as light: a window grey of 127 out of 255 is about 0.498 and dark,
    // 128 is about 0.502 and light.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark
                                                              : ColorScheme::light;
}

std::optional<ColorScheme> SystemAppearance::readPortal() {
    // Ask only a portal that already runs: starting one on demand can take seconds.
    auto* daemon = bus_.interface();
    // A failed query yields false here, so it is treated like a portal that is not running.
    if (!daemon || !daemon->isServiceRegistered(portalService).value()) return std::nullopt;
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        auto call =
            QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
        call << appearanceGroup << colorSchemeKey;
        // Blocks the calling thread for at most the timeout. A timeout has a different error name
        // from an unknown method, so it ends the search without a second wait.
        const QDBusMessage reply = bus_.call(call, QDBus::Block, portalTimeoutMs);
        // Any answer ends the search, even one that states no preference; the caller then uses the
        // palette.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return fromPortalValue(reply.arguments().constFirst());
        // An older portal has no ReadOne; any other failure will not mend on a retry.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return std::nullopt;
    }
    return std::nullopt;
}

void SystemAppearance::settingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The signal reports every portal setting as group, key and value. The count is tested first
    // so that the indexes below stay in range.
    if (args.size() < 3 || args[0].toString() != appearanceGroup ||
        args[1].toString() != colorSchemeKey)
        return;
    // A change to no preference clears the stored answer, and update() then goes by the palette
    // again.
    portal_ = fromPortalValue(args[2]);
    update();
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange)
        update();
    // The event is only observed: passing it to the base class lets the application handle it as
    // usual.
    return QObject::eventFilter(watched, event);
}

// The palette is read afresh on each call, but has no effect while the portal states a preference.
// The scheme is set before the signal goes out, so a slot that reads it finds the new value.
void SystemAppearance::update() {
    const ColorScheme next = portal_.value_or(fromPalette(QGuiApplication::palette()));
    if (next == *scheme) return;
    scheme.set(next);
    emit schemeChanged(next);
}

}  // namespace orvel
