/*
 * Checks how Autostart turns starting at login on and off through desktop entries on disk, and how
 * it reads and writes the text of such an entry. The fixture points the XDG variables into a fresh
 * folder before each test, so an Autostart has to be made inside the test body, which autostart()
 * does. Tests put a user's or a system-wide entry in place, call setEnabled or isEnabled, and look
 * at the files that result. The environment test sets the variables itself because it checks the
 * fallbacks, and the last two tests work on plain strings.
 */
#include "shell/tray/Autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is a temporary, so it is closed and the text is on disk
// when the statement ends.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A home of its own: XDG_CONFIG_HOME and XDG_CONFIG_DIRS point into a fresh folder.
class AutostartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        root = fs::temp_directory_path() /
               ("orvel-autostart-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // Nothing creates etc1, so finding the entry in etc2 shows that the search goes on past a
        // folder without one.
        setenv("XDG_CONFIG_DIRS",
               ((root / "etc1").string() + ":" + (root / "etc2").string()).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        fs::remove_all(root);
    }

    Autostart autostart() {
        auto found = Autostart::fromEnvironment();
        EXPECT_TRUE(found.has_value());
        return *found;
    }
    fs::path user() { return root / "config/autostart/app.orvel.Orvel.desktop"; }
    fs::path system() { return root / "etc2/autostart/app.orvel.Orvel.desktop"; }

    fs::path root;
};

TEST_F(AutostartTest, OnWritesTheUserEntryAndOffRemovesIt) {
    Autostart a = autostart();
    EXPECT_EQ(a.userEntry(), user());
    EXPECT_FALSE(a.isEnabled());

    ASSERT_TRUE(a.setEnabled(true, "/usr/bin/orvel"));
    EXPECT_TRUE(a.isEnabled());
    const std::string text = read(user());
    // Searching backwards from position 0 can only match at the very start, so 0 means the text
    // begins with the group header.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nExec=/usr/bin/orvel\n"), std::string::npos);
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
    // Nothing is left beside it from the write.
    EXPECT_EQ(std::distance(fs::directory_iterator(user().parent_path()), {}), 1);

    ASSERT_TRUE(a.setEnabled(false, "/usr/bin/orvel"));
    EXPECT_FALSE(a.isEnabled());
    EXPECT_FALSE(fs::exists(user()));
    // Off when already off is no failure.
    EXPECT_TRUE(a.setEnabled(false, "/usr/bin/orvel"));
}

TEST_F(AutostartTest, ASystemWideEntryIsTurnedOffByAHiddenUserEntry) {
    write(system(), "[Desktop Entry]\nType=Application\nName=Orvel\nExec=orvel\n");
    Autostart a = autostart();
    EXPECT_TRUE(a.isEnabled());

    ASSERT_TRUE(a.setEnabled(false, "/usr/bin/orvel"));
    EXPECT_FALSE(a.isEnabled());
    // The system-wide file has to stay as it is, so off is a user entry of the same file name that
    // hides it. Deleting the user entry would let the system-wide one count again.
    EXPECT_TRUE(entryIsHidden(read(user())));
    EXPECT_TRUE(fs::exists(system()));

    ASSERT_TRUE(a.setEnabled(true, "/usr/bin/orvel"));
    EXPECT_TRUE(a.isEnabled());
    EXPECT_FALSE(entryIsHidden(read(user())));
}

TEST_F(AutostartTest, AnUnwritableFolderFailsAndChangesNothing) {
    // A plain file where the folder belongs makes the write fail whatever the user's rights are;
    // permission bits would not stop root.
    write(root / "config/autostart", "a file where the folder should be");
    Autostart a = autostart();
    EXPECT_FALSE(a.setEnabled(true, "/usr/bin/orvel"));
    EXPECT_FALSE(a.isEnabled());
}

TEST_F(AutostartTest, AFifoInPlaceOfAnEntryIsNoEntryAndHoldsNothing) {
    fs::create_directories(user().parent_path());
    ASSERT_EQ(::mkfifo(user().c_str(), 0600), 0);
    write(system(), "[Desktop Entry]\nType=Application\nExec=orvel\n");
    Autostart a = autostart();
    // Opening a FIFO for reading waits until a writer comes, so the question is asked on another
    // thread. The future's destructor joins that thread, and a stuck read would therefore hang the
    // test even after a failure is reported.
    auto answer = std::async(std::launch::async, [&a] { return a.isEnabled(); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked read go so the test can end.
        std::ofstream(user()) << "";
        FAIL() << "reading the entry waited on the FIFO";
    }
    // The user's entry is unreadable, so the system-wide one decides.
    EXPECT_TRUE(answer.get());
}

TEST(AutostartEnvironment, RelativeOrMissingFoldersFallBackToTheHome) {
    const char* savedHome = std::getenv("HOME");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    unsetenv("XDG_CONFIG_DIRS");
    auto a = Autostart::fromEnvironment();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->userEntry(), fs::path("/home/someone/.config/autostart/app.orvel.Orvel.desktop"));
    // With no home and only a relative XDG_CONFIG_HOME there is no folder left to use, so nothing
    // is made.
    unsetenv("HOME");
    EXPECT_FALSE(Autostart::fromEnvironment());
    unsetenv("XDG_CONFIG_HOME");
    if (savedHome) setenv("HOME", home.c_str(), 1);
}

TEST(AutostartEntry, HiddenIsReadFromTheMainGroupOnly) {
    const struct {
        const char* text;
        bool hidden;
    } cases[] = {
        {"[Desktop Entry]\nHidden=true\n", true},
        {"[Desktop Entry]\nHidden = true \n", true},
        {"[Desktop Entry]\nHidden=false\n", false},
        {"[Desktop Entry]\n# Hidden=true\n", false},
        {"[Desktop Entry]\nName=x\n[Desktop Action quit]\nHidden=true\n", false},
        {"Hidden=true\n[Desktop Entry]\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(entryIsHidden(c.text), c.hidden);
    }
}

// A path is one argument of Exec whatever it holds: a space, a quote or a dollar sign never
// splits it or reaches a shell.
TEST(AutostartEntry, TheProgramIsQuotedAsOneExecArgument) {
    // Two layers of escaping add up. Quoting puts a backslash before a quote, a backtick, a dollar
    // sign or a backslash, then the entry's string rules double every backslash. So $ gets two
    // backslashes before it and one backslash in the path becomes four. A percent sign is doubled
    // because Exec uses it for field codes.
    const struct {
        std::string program;
        std::optional<std::string> exec;
    } cases[] = {
        {"/usr/bin/orvel", "/usr/bin/orvel"},
        {"/opt/my apps/orvel", "\"/opt/my apps/orvel\""},
        {"/tmp/a\"b", "\"/tmp/a\\\\\"b\""},
        {"/tmp/$HOME`x`", "\"/tmp/\\\\$HOME\\\\`x\\\\`\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
        {"/tmp/100%", "/tmp/100%%"},
        {"/tmp/a;rm -rf ~", "\"/tmp/a;rm -rf ~\""},
        {"/tmp/new\nline", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(Autostart::execArgument(c.program), c.exec);
    }
    EXPECT_FALSE(Autostart::entryText("/tmp/new\nline", false));
}

}  // namespace
}  // namespace orvel
