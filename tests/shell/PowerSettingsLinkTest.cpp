/*
 * Checks how powerSettingsLauncher picks a settings program: a lookup passed in by the test plays
 * the installed programs, and the result pairs the path found with its arguments, or is nullopt.
 */
#include "shell/panel/PowerSettingsLink.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(PowerSettingsLink, FirstInstalledDesktopSettingsProgram) {
    // The list is captured by value because the returned lookup outlives the parameter.
    const auto only = [](QStringList present) {
        return [present](const QString& program) {
            return present.contains(program) ? "/usr/bin/" + program : QString();
        };
    };
    // Both programs are present, so the launcher's own order of preference decides.
    EXPECT_EQ(powerSettingsLauncher(only({"gnome-control-center", "xfce4-power-manager-settings"})),
              (SettingsLauncher{"/usr/bin/gnome-control-center", {"power"}}));
    EXPECT_EQ(powerSettingsLauncher(only({"systemsettings"})),
              (SettingsLauncher{"/usr/bin/systemsettings", {"kcm_powerdevilprofilesconfig"}}));
    EXPECT_EQ(powerSettingsLauncher(only({"mate-power-preferences"})),
              (SettingsLauncher{"/usr/bin/mate-power-preferences", {}}));
    EXPECT_EQ(powerSettingsLauncher(only({})), std::nullopt);
}

}  // namespace
}  // namespace orvel
