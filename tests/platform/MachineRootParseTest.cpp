// The machine root parses its registry entry only when the bytes change: every change must
// still show, on any thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/replayed/MachineRoot.h"
#include "sources/BatteryReader.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Builds the smallest entry these tests need. With a maximum of 100 the current capacity reads
// directly as the percentage, and any two-digit value gives a file of the same size.
std::string entry(int percent) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>CurrentCapacity</key><integer>" +
           std::to_string(percent) +
           "</integer>"
           "<key>MaxCapacity</key><integer>100</integer></dict></plist>";
}

// Sets up a machine folder that holds only the registry directory. The file itself is left to each
// test, because its absence is one of the states under test.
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
    // Truncates and rewrites the same file, so a reader running at that moment could see it empty
    // or half written.
    void writeInPlace(const std::string& text) const {
        std::ofstream(file(), std::ios::binary) << text;
    }
    // Writes a neighbouring file and renames it over the old one. On POSIX the rename is atomic,
    // so a concurrent reader gets either the old entry or the new one, never a part. The temporary
    // name lies in the same directory because a rename cannot cross file systems.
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

// One machine object lives through all the steps, so whatever it remembers from one read is
// carried into the next. Every change has to come through, including to and from states with no
// valid entry.
TEST_F(MachineRootParseTest, EveryChangeShowsEvenWithTheSameSizeAndTime) {
    const MachineRoot machine(root);
    writeInPlace(entry(41));
    EXPECT_EQ(percent(machine), 41);
    // A second read of unchanged bytes must give the same answer as the first.
    EXPECT_EQ(percent(machine), 41);
    const auto written = fs::last_write_time(file());
    writeInPlace(entry(42));  // same size, and the same time below
    // Puts the old time back. 41 and 42 have equally long entries, so neither size nor time
    // reveals this change, only the content does.
    fs::last_write_time(file(), written);
    EXPECT_EQ(percent(machine), 42);
    replace(entry(43));
    EXPECT_EQ(percent(machine), 43);
    replace("not a plist");
    EXPECT_EQ(percent(machine), std::nullopt);
    // The same entry as before the broken one: the failure must not stick, nor must it hide that
    // the content is valid again.
    replace(entry(43));
    EXPECT_EQ(percent(machine), 43);
    fs::remove(file());
    EXPECT_EQ(percent(machine), std::nullopt);
    writeInPlace(entry(43));
    EXPECT_EQ(percent(machine), 43);
}

TEST_F(MachineRootParseTest, ReadersOnManyThreadsSeeOnlyWholeEntries) {
    // Shared by all three readers, so what it remembers between reads is used from several threads
    // at once.
    const MachineRoot machine(root);
    // The file must exist before the readers start, or their first read would count as wrong.
    replace(entry(10));
    std::atomic<bool> done = false;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                const auto p = percent(machine);
                // Only entries from 10 to 60 are ever written, so an absent value or one outside
                // that range means a torn or mixed read.
                if (!p || *p < 10 || *p > 60) ++wrong;
            }
        });
    }
    for (int p = 11; p <= 60; ++p) {
        replace(entry(p));
        // Spreads the 50 replacements out so that the readers get to run between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong, 0);
    // After the last replacement the final value must show, not one remembered from an earlier
    // read.
    EXPECT_EQ(percent(machine), 60);
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The entry wrapped in `depth` levels of arrays or of registry children.
std::string nested(int depth, const std::string& open, const std::string& close) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) text += open;
    text +=
        "<dict><key>CurrentCapacity</key><integer>57</integer><key>MaxCapacity</key><integer>100</"
        "integer>"
        "<key>IOObjectClass</key><string>AppleSmartBattery</string></dict>";
    for (int i = 0; i < depth; ++i) text += close;
    return text + "</plist>";
}

// Feeds the plist function text directly, without a file. Deep nesting has to be refused by a
// check ahead of the parser, since a parser that recurses could run out of stack on it.
TEST(BatteryPropertiesFromPlist, NestingIsBoundedBeforeTheParserSeesIt) {
    const std::string child = "<dict><key>IORegistryEntryChildren</key><array>";
    const std::string childEnd = "</array></dict>";
    struct Case {
        const char* what;
        std::string text;
        bool parsed;
    };
    // Each registry child adds a dict and an array, so six of them plus the entry's own dict make
    // 13 levels, which is accepted. 64 arrays plus that dict make 65, which is not. Self-closing
    // elements add no depth, tags with attributes do, and the unclosed dicts show that the check
    // cannot rely on finding matching ends.
    const Case cases[] = {
        {"an entry among registry children, as a dump nests it", nested(6, child, childEnd), true},
        {"empty arrays and dicts beside it do not count",
         nested(2, "<array><array/><dict/>", "</array>"), true},
        {"64 levels of arrays", nested(64, "<array>", "</array>"), false},
        {"200 000 levels of arrays", nested(200000, "<array>", "</array>"), false},
        {"200 000 levels of dicts, never closed", repeated("<dict>", 200000), false},
        {"attributes on the opening tags", nested(100000, "<array x=\"1\">", "</array>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto properties = batteryPropertiesFromPlist(c.text);
        EXPECT_EQ(properties.has_value(), c.parsed);
        // Accepted text must also lead to the entry itself: 57 shows that it was found at the
        // bottom of the nesting.
        if (c.parsed && properties) {
            const auto s = BatteryReader::build(*properties, nullptr);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->percent, 57);
        }
    }
}

TEST(BatteryPropertiesFromPlist, ManyKeysParseInLinearTimeAndTheLastOfADuplicateHolds) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (int i = 0; i < 100000; ++i)
        text += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    // k5 was already added with the value 5 and appears here again with -5, so the later value has
    // to win.
    text +=
        "<key>CurrentCapacity</key><integer>12</integer><key>MaxCapacity</key><integer>100</"
        "integer>"
        "<key>k5</key><integer>-5</integer></dict></plist>";
    // Quadratic insertion took half a minute here, minutes under a sanitizer: the test's time
    // limit catches it (a timed assertion would fail on a busy machine instead).
    const auto properties = batteryPropertiesFromPlist(text);
    // Guards the dereferences below, which need a parsed result.
    ASSERT_TRUE(properties);
    EXPECT_EQ(*properties->find("k99999")->get<std::int64_t>(), 99999);
    EXPECT_EQ(*properties->find("k5")->get<std::int64_t>(), -5);
    EXPECT_EQ(BatteryReader::build(*properties, nullptr)->percent, 12);
}

TEST_F(MachineRootParseTest, ARegistryFilePastTheCapIsNoEntryAndOneAtItIs) {
    const MachineRoot machine(root);
    std::string padded = entry(33);
    // Pads the entry with spaces between two tags, where they do not change the content, until the
    // file is exactly at the cap. The subtraction is unsigned, so the cap must stay larger than
    // the bare entry.
    padded.insert(padded.find("<dict>"), MachineRoot::kMaxEntryBytes - padded.size(), ' ');
    replace(padded);
    EXPECT_EQ(percent(machine), 33);
    // One more space takes the file a single byte over the cap. The entry is otherwise still
    // valid, so only its size can be the reason for no reading.
    padded.insert(padded.find("<dict>"), 1, ' ');
    replace(padded);
    EXPECT_EQ(percent(machine), std::nullopt);
}

}  // namespace
}  // namespace orvel
