#include <gtest/gtest.h>

#include "PrivateBus.h"

namespace orvel::test {
namespace {

// The harness the D-Bus tests stand on: a template comes up on the private bus, answers
// there, and its name goes when it is stopped.
TEST(PrivateBus, TemplateComesUpAnswersAndGoes) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    ASSERT_TRUE(bus.startTemplate("upower", "org.freedesktop.UPower"));
    const std::string version = bus.call(
        {"--dest", "org.freedesktop.UPower", "--object-path", "/org/freedesktop/UPower", "--method",
         "org.freedesktop.DBus.Properties.Get", "org.freedesktop.UPower", "DaemonVersion"});
    EXPECT_NE(version.find('\''), std::string::npos) << version;
    bus.stopTemplate("org.freedesktop.UPower");
    EXPECT_FALSE(bus.hasOwner("org.freedesktop.UPower"));
    EXPECT_FALSE(bus.startTemplate("no_such_template", "org.example.None"));
}

}  // namespace
}  // namespace orvel::test
