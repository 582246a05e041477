// A supply read from its uevent file must give what its attribute files give, and a uevent
// the kernel could not fill must not hide the files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "platform/linux/LinuxMachine.h"
#include "sources/BatteryReader.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kDumps = fs::path(ORVEL_FIXTURES) / "captures" / "linux-sysfs";

// Gives each test an empty scratch tree that stands in for the file system root. The test name and
// process id in the path keep tests running in parallel apart, and the tree is removed both before
// and after, in case an earlier run with the same id left one behind.
class LinuxUeventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() /
               ("orvel-uevent-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // Binary mode keeps line endings exactly as given, which the cases with a carriage return
        // or a missing final newline depend on. The temporary stream closes at the end of the
        // statement, so the file is complete before anything reads it.
        std::ofstream(file, std::ios::binary) << text;
    }

    fs::path root;
};

struct DumpSupply {
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;  // uevent key, value as captured
};

// The uevent lines of a capture (with whatever prompt, udevadm or quote prefix it carries),
// one supply per POWER_SUPPLY_NAME.
std::vector<DumpSupply> ueventSupplies(const fs::path& dump) {
    std::vector<DumpSupply> supplies;
    // Runs parallel to the supplies and tells whether each has had its name line yet.
    std::vector<bool> named;
    std::ifstream in(dump);
    // The pattern is searched for, not matched against the whole line, so text in front of the key
    // is skipped. The value is everything after the first equals sign up to the end of the line.
    const std::regex uevent("POWER_SUPPLY_([A-Z0-9_]+)=(.*)$");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, m, uevent)) continue;
        const bool name = m[1] == "NAME";
        // udev sorts the keys, so the name may come anywhere in its supply's block.
        if (supplies.empty() || (name && named.back())) {
            supplies.push_back({"BAT0", {}});
            named.push_back(false);
        }
        if (name) {
            supplies.back().name = m[2];
            named.back() = true;
        } else {
            supplies.back().properties.emplace_back(m[1], m[2]);
        }
    }
    return supplies;
}

// Turns a uevent key into the name of its attribute file, for example CHARGE_NOW into charge_now.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    return text;
}

// Writes every captured supply twice, once as single attribute files and once as one uevent file,
// in two separate trees. Both must give the same supplies, the same attributes and the same
// battery reading, so the captures themselves serve as the expected values.
TEST_F(LinuxUeventTest, EveryRealUeventReadsAsItsAttributeFiles) {
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(kDumps)) {
        if (entry.path().extension() != ".txt") continue;
        const auto supplies = ueventSupplies(entry.path());
        if (supplies.empty()) continue;  // a per-file dump
        SCOPED_TRACE(entry.path().filename().string());
        fs::remove_all(root);
        const fs::path files = root / "files", uevents = root / "uevents";
        for (const auto& supply : supplies) {
            const fs::path dir = "sys/class/power_supply/" + supply.name;
            bool typed = false;
            std::string uevent = "POWER_SUPPLY_NAME=" + supply.name + "\n";
            for (const auto& [key, value] : supply.properties) {
                write(files / dir / lower(key), value + "\n");
                uevent += "POWER_SUPPLY_" + key + "=" + value + "\n";
                typed = typed || key == "TYPE";
            }
            // Kernels that leave the type out of the uevent still have its file.
            if (!typed) {
                // A supply that reports being online is taken for a mains adapter and anything
                // else for a battery. The type goes into both trees, since the uevent tree has no
                // other place to find it.
                const std::string type =
                    uevent.find("_ONLINE=") != std::string::npos ? "Mains" : "Battery";
                write(files / dir / "type", type + "\n");
                write(uevents / dir / "type", type + "\n");
            }
            write(uevents / dir / "uevent", uevent);
        }
        const auto fromFiles = readPowerSupplies(files);
        const auto fromUevents = readPowerSupplies(uevents);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the size
        // of the first.
        ASSERT_EQ(fromFiles.size(), fromUevents.size());
        for (std::size_t i = 0; i < fromFiles.size(); ++i) {
            EXPECT_EQ(fromFiles[i].name, fromUevents[i].name);
            EXPECT_EQ(fromFiles[i].attributes, fromUevents[i].attributes) << fromFiles[i].name;
            // Equal attributes alone would also hold if both sides lacked the type, so its
            // presence is checked on its own.
            EXPECT_TRUE(fromUevents[i].attributes.count("type")) << fromFiles[i].name;
        }
        EXPECT_EQ(BatteryReader::read(LinuxMachine(files)),
                  BatteryReader::read(LinuxMachine(uevents)));
        ++compared;
    }
    // Without this floor the test would pass having compared nothing, for example if the folder
    // held no usable captures or the pattern stopped matching.
    EXPECT_GE(compared, 15);
}

// The attribute files always say 60 while most usable uevents say 50, so the percentage shows
// which source was used. Expecting 60 means the uevent was rejected as a whole, not merged with
// the files.
TEST_F(LinuxUeventTest, AnUnusableUeventFallsBackToTheFiles) {
    struct Case {
        const char* what;
        std::optional<std::string> uevent;  // absent: no uevent file
        std::optional<std::int64_t> percent;
    };
    // Where the uevent has charges but no capacity, 1000 of 4000 gives 25, so the capacity file
    // must not fill the gap. The type is the exception: it is taken from its own file when the
    // uevent lacks it. The text cut short ends in "5" without a newline; trusting it would report
    // 5 percent.
    const Case cases[] = {
        {"complete",
         "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=50\n", 50},
        {"padded value",
         "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY= 50 \r\n", 50},
        {"type only in its file", "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_CAPACITY=50\n", 50},
        {"property without data left out",
         "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\n"
         "POWER_SUPPLY_CHARGE_NOW=1000\nPOWER_SUPPLY_CHARGE_FULL=4000\n",
         25},
        {"other keys ignored",
         "DEVTYPE=power_supply\nPOWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\n"
         "POWER_SUPPLY_CAPACITY_LEVEL=Low\nPOWER_SUPPLY_CAPACITY=50\n",
         50},
        {"empty: a property failed", "", 60},
        {"cut short", "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=5",
         60},
        {"no name line", "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=50\n", 60},
        {"no uevent file", std::nullopt, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        const fs::path dir = root / "sys/class/power_supply/BAT0";
        write(dir / "type", "Battery\n");
        write(dir / "capacity", "60\n");
        if (c.uevent) write(dir / "uevent", *c.uevent);
        const auto s = BatteryReader::read(LinuxMachine(root));
        // Turns a missing reading into an empty optional, so a reader that finds no battery fails
        // the comparison instead of being dereferenced.
        EXPECT_EQ(s ? std::optional(s->percent) : std::nullopt, c.percent);
    }
}

// Differs from an empty or missing uevent in that the path exists and the failure comes only on
// reading.
TEST_F(LinuxUeventTest, AnUnreadableUeventFallsBackToTheFiles) {
    const fs::path dir = root / "sys/class/power_supply/BAT0";
    write(dir / "type", "Battery\n");
    write(dir / "capacity", "60\n");
    fs::create_directories(dir / "uevent");  // opens, but every read fails
    const auto s = BatteryReader::read(LinuxMachine(root));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 60);
}

}  // namespace
}  // namespace orvel
