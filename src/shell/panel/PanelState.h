#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

#include "model/Published.h"

class QPalette;

namespace orvel {

// The panel's appearance choice. The raw value is the switch label and the stored text.
enum class OrvelTheme { dark, light, system };

inline constexpr std::array<OrvelTheme, 3> allThemes{OrvelTheme::dark, OrvelTheme::light,
                                                     OrvelTheme::system};

QString rawValue(OrvelTheme theme);
// Exact match only: letter case matters, anything else is no theme.
std::optional<OrvelTheme> themeFromRawValue(const QString& text);
// Position in allThemes.
int themeIndex(OrvelTheme theme);

enum class ColorScheme { light, dark };

// The window appearance and the content's colour scheme of a theme; absent for `system`,
// which inherits the desktop's.
std::optional<ColorScheme> native(OrvelTheme theme);
std::optional<ColorScheme> scheme(OrvelTheme theme);
// The scheme a theme comes to, given the desktop's.
ColorScheme resolvedScheme(OrvelTheme theme, ColorScheme desktop);
// The same with the desktop's current preference (SystemAppearance).
ColorScheme resolvedScheme(OrvelTheme theme);

// Where the choice is kept: QSettings("Orvel", "Orvel"), key "appearance".
inline constexpr const char* settingsOrganisation = "Orvel";
inline constexpr const char* settingsApplication = "Orvel";
inline constexpr const char* appearanceKey = "appearance";

// The stored choice; anything but one of the three texts (nothing, another type, another
// word, another letter case) gives dark.
OrvelTheme themeFromStoredValue(const QVariant& value);
OrvelTheme storedTheme();
// Writes the choice; only the appearance switch calls this, right after setting `theme`.
void storeTheme(OrvelTheme theme);

// Whether the panel shows the dashboard, and the chosen appearance. Main thread only.
class PanelState {
  public:
    PanelState();
    PanelState(const PanelState&) = delete;
    PanelState& operator=(const PanelState&) = delete;

    Signal objectWillChange;
    Published<bool> expanded{objectWillChange, false};
    Published<OrvelTheme> theme{objectWillChange, storedTheme()};
};

// The desktop's light or dark preference: the freedesktop settings portal's colour scheme
// where a portal runs and states one, else the lightness of the application palette's window
// colour. Follows changes of either.
class SystemAppearance : public QObject {
    Q_OBJECT
  public:
    // Reads the portal on `bus` when it is connected and the portal is running.
    explicit SystemAppearance(const QDBusConnection& bus, QObject* parent = nullptr);
    // The one for the session bus, made on first use (needs the application object).
    static SystemAppearance& instance();

    Signal objectWillChange;
    Published<ColorScheme> scheme{objectWillChange, ColorScheme::dark};

    // The portal's color-scheme value (possibly wrapped in variants): 1 dark, 2 light;
    // 0 (no preference) or anything else gives nothing.
    static std::optional<ColorScheme> fromPortalValue(const QVariant& value);
    static ColorScheme fromPalette(const QPalette& palette);

    // Calls `redraw` on `receiver`'s thread after each later change of the scheme (not for the
    // current one), for as long as the receiver lives.
    Subscription onLaterChange(QObject* receiver, std::function<void()> redraw);

  signals:
    void schemeChanged(orvel::ColorScheme scheme);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void settingChanged(const QDBusMessage& message);

  private:
    std::optional<ColorScheme> readPortal();
    void update();

    QDBusConnection bus_;
    std::optional<ColorScheme> portal_;
};

}  // namespace orvel
