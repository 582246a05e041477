/*
 * Checks how small text files are replaced whole and read back, on real files in the temp
 * directory. A replacement goes through a neighbour named with ".new", which must be gone after
 * success, and a failure must leave the old content in place.
 */
#include "platform/runtime/TextFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, named by process and test so that parallel runs
// do not meet, and removes it afterwards.
class ReplaceFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvel-textfile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ReplaceFileTest, ReplacesTheContentAndLeavesNothingBeside) {
    const fs::path file = dir_ / "state";
    for (const bool durable : {true, false}) {
        // The lengths go up and down, and the second round starts over the 100000 bytes of the
        // first, so a tail left from longer content would show.
        for (const std::string& text :
             {std::string("first\n"), std::string(), std::string(100000, 'x')}) {
            ASSERT_TRUE(replaceFile(file.c_str(), text, {.durable = durable}));
            EXPECT_EQ(readTextFile(file), text);
            EXPECT_FALSE(fs::exists(file.string() + ".new"));
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask keeps the bits of group and others: 0600 gives 0, while 0644 would give 044.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "private unless asked otherwise";
}

// Someone who can plant a link where the new content is written must not get it written
// through the link; and a write that cannot happen leaves the old file as it was.
TEST_F(ReplaceFileTest, NeverWritesThroughALinkAndKeepsTheOldFileOnFailure) {
    const fs::path file = dir_ / "state";
    const fs::path elsewhere = dir_ / "elsewhere";
    ASSERT_TRUE(replaceFile(file.c_str(), "old"));
    std::ofstream(elsewhere) << "untouched";
    fs::create_symlink(elsewhere, file.string() + ".new");
    EXPECT_FALSE(replaceFile(file.c_str(), "new"));
    EXPECT_EQ(readTextFile(file), "old");
    EXPECT_EQ(readTextFile(elsewhere), "untouched");

    // A missing parent directory is a failure, and is not created on the way.
    EXPECT_FALSE(replaceFile((dir_ / "missing" / "state").c_str(), "new"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(ReadTrimmedText, BlankOrUnreadableIsAbsent) {
    const fs::path file =
        fs::temp_directory_path() / ("orvel-trimmed-" + std::to_string(::getpid()));
    struct Case {
        std::string bytes;
        std::optional<std::string> read;
    };
    // White space goes from both ends, and a text of nothing else counts as absent, just like an
    // empty or missing file.
    for (const Case& c : {Case{" MacBookPro18,3\n", "MacBookPro18,3"}, Case{" \n\t", std::nullopt},
                          Case{"", std::nullopt}}) {
        std::ofstream(file, std::ios::trunc) << c.bytes;
        EXPECT_EQ(readTrimmedText(file, 64), c.read) << c.bytes;
    }
    fs::remove(file);
    EXPECT_EQ(readTrimmedText(file, 64), std::nullopt);
}

}  // namespace
}  // namespace orvel
