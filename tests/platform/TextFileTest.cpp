#include "platform/runtime/TextFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace orvel {
namespace {

namespace fs = std::filesystem;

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
        for (const std::string& text :
             {std::string("first\n"), std::string(), std::string(100000, 'x')}) {
            ASSERT_TRUE(replaceFile(file.c_str(), text, {.durable = durable}));
            EXPECT_EQ(readTextFile(file), text);
            EXPECT_FALSE(fs::exists(file.string() + ".new"));
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "private unless asked otherwise";
}

// Whatever waits at the aside path (a link to a victim, a hard link to one, a FIFO, a stale
// temporary) is replaced by a new file of our own: the victim keeps its content, the open
// never blocks; and a write that cannot happen leaves the old file as it was.
TEST_F(ReplaceFileTest, WhatWaitsAtTheAsidePathIsNeverWrittenThrough) {
    const fs::path file = dir_ / "state";
    const fs::path aside = file.string() + ".new";
    const fs::path victim = dir_ / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a symbolic link", [&] { fs::create_symlink(victim, aside); }},
        {"a hard link", [&] { fs::create_hard_link(victim, aside); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(aside.c_str(), 0600), 0); }},
        {"a stale temporary", [&] { std::ofstream(aside) << "half a write"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(replaceFile(file.c_str(), "old"));
        std::ofstream(victim, std::ios::trunc) << "untouched";
        c.plant();
        EXPECT_TRUE(replaceFile(file.c_str(), "new"));
        EXPECT_EQ(readTextFile(file), "new");
        EXPECT_EQ(readTextFile(victim), "untouched");
        EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        struct stat info {};
        ASSERT_EQ(::stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);
    }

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
