/*
 * Checks how the text printed by top is turned into a list of apps with their power use.
 * EnergyTop::parse looks for the last table headed "PID ", skips that header line and reads each
 * later line as a pid, a power and a name. Lines that do not fit are dropped without failing the
 * rest.
 */
#include "sources/EnergyTop.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// The text above each sample's table. It holds no "PID ", so it cannot be taken for a header.
const char* const summary =
    "Processes: 612 total, 3 running, 609 sleeping, 2874 threads \n"
    "2025/11/02 13:20:57\n"
    "Load Avg: 2.41, 2.63, 2.70 \n"
    "CPU usage: 6.89% user, 5.51% sys, 87.58% idle \n"
    "PhysMem: 15G used (2380M wired, 1024M compressor), 178M unused.\n"
    "\n";

TEST(EnergyTop, ReadsOnlyTheLastSampleInTheMonitorsOrder) {
    // The first sample has figures that must not leak into the result: kernel_task at 99.0 and
    // WindowServer, which the second one lacks.
    const std::string output = std::string(summary) +
                               "PID    POWER COMMAND\n"
                               "0      99.0  kernel_task\n"
                               "77     50.0  WindowServer\n" +
                               summary +
                               "PID    POWER COMMAND\n"
                               "412    23.5  Google Chrome Helper (Renderer)\n"
                               "0      8.1   kernel_task\n"
                               "903    0.06  Finder\n"
                               "904    0.05  Dock\n"
                               "905    0.0   launchd\n"
                               "906    3.2   top\n"
                               "907    1.5   topaz\n";
    // The rows keep their printed order: topaz at 1.5 comes after Finder at 0.06, so nothing is
    // sorted again. 0.06 stays while 0.05 and 0.0 go. top itself is left out by its whole name, as
    // topaz remains.
    const std::vector<AppEnergy> expected = {
        {412, "Google Chrome Helper (Renderer)", 23.5},
        {0, "kernel_task", 8.1},
        {903, "Finder", 0.06},
        {907, "topaz", 1.5},
    };
    EXPECT_EQ(EnergyTop::parse(output), expected);
}

// Spaces alone separate the columns, yet tabs inside a name are folded into single spaces. One
// space after the power yields no row, while several yield a row with an empty name.
TEST(EnergyTop, RowShapes) {
    const struct {
        const char* what;
        const char* row;
        std::vector<AppEnergy> expected;
    } cases[] = {
        {"one space between columns", "12 1.5 Mail", {{12, "Mail", 1.5}}},
        {"many spaces between columns", "12      1.5      Mail", {{12, "Mail", 1.5}}},
        {"leading spaces", "   12 1.5 Mail", {{12, "Mail", 1.5}}},
        {"tabs around the name trimmed, runs inside one space",
         "12 1.5 \t Visual  Studio\tCode \t",
         {{12, "Visual Studio Code", 1.5}}},
        {"header continuation is no row", "COMMAND 1.5 Mail", {}},
        {"pid with a fraction", "12.5 1.5 Mail", {}},
        {"power not a number", "12 high Mail", {}},
        {"power with a unit", "12 1.5W Mail", {}},
        {"exponent power", "12 2e1 Mail", {{12, "Mail", 20}}},
        {"two fields only", "12 1.5", {}},
        {"two fields and a trailing space", "12 1.5 ", {}},
        {"tab is no separator", "12\t1.5\tMail", {}},
        {"pid too large", "99999999999999999999 1.5 Mail", {}},
        {"name of spaces only is kept empty", "12 1.5    ", {{12, "", 1.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The header is needed: the first line of the table is skipped, so a row on its own would
        // be lost.
        EXPECT_EQ(EnergyTop::parse(std::string("PID POWER COMMAND\n") + c.row + "\n"), c.expected);
    }
}

TEST(EnergyTop, NoTableNoApps) {
    EXPECT_TRUE(EnergyTop::parse("").empty());
    EXPECT_TRUE(EnergyTop::parse("PID    POWER COMMAND\n").empty());
    EXPECT_TRUE(EnergyTop::parse("\n\n\n").empty());
    // Without any "PID " the whole text is the table, its first line the header.
    EXPECT_EQ(EnergyTop::parse("header\n5 2.0 Safari\n"),
              (std::vector<AppEnergy>{{5, "Safari", 2.0}}));
    // The only line is taken for the header, which leaves no rows.
    EXPECT_TRUE(EnergyTop::parse("5 2.0 Safari\n").empty());
}

}  // namespace
}  // namespace orvel
