// The machine root parses its registry entry only when the bytes change: every change must
// still show, on any thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/MachineRoot.h"
#include "sources/BatteryReader.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

std::string entry(int percent) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>CurrentCapacity</key><integer>" + std::to_string(percent) + "</integer>"
           "<key>MaxCapacity</key><integer>100</integer></dict></plist>";
}

class MachineRootParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() /
               ("orvel-parse-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "ioreg");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path file() const { return root / "ioreg" / "AppleSmartBattery.plist"; }
    void writeInPlace(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    void replace(const std::string& text) const {
        std::ofstream(file().string() + ".new", std::ios::binary) << text;
        fs::rename(file().string() + ".new", file());
    }
    std::optional<std::int64_t> percent(const MachineRoot& machine) const {
        const auto s = BatteryReader::read(machine);
        return s ? std::optional<std::int64_t>(s->percent) : std::nullopt;
    }

    fs::path root;
};

TEST_F(MachineRootParseTest, EveryChangeShowsEvenWithTheSameSizeAndTime) {
    const MachineRoot machine(root);
    writeInPlace(entry(41));
    EXPECT_EQ(percent(machine), 41);
    EXPECT_EQ(percent(machine), 41);
    const auto written = fs::last_write_time(file());
    writeInPlace(entry(42));  // same size, and the same time below
    fs::last_write_time(file(), written);
    EXPECT_EQ(percent(machine), 42);
    replace(entry(43));
    EXPECT_EQ(percent(machine), 43);
    replace("not a plist");
    EXPECT_EQ(percent(machine), std::nullopt);
    replace(entry(43));
    EXPECT_EQ(percent(machine), 43);
    fs::remove(file());
    EXPECT_EQ(percent(machine), std::nullopt);
    writeInPlace(entry(43));
    EXPECT_EQ(percent(machine), 43);
}

TEST_F(MachineRootParseTest, ReadersOnManyThreadsSeeOnlyWholeEntries) {
    const MachineRoot machine(root);
    replace(entry(10));
    std::atomic<bool> done = false;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                const auto p = percent(machine);
                if (!p || *p < 10 || *p > 60) ++wrong;
            }
        });
    }
    for (int p = 11; p <= 60; ++p) {
        replace(entry(p));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(percent(machine), 60);
}

}  // namespace
}  // namespace orvel
