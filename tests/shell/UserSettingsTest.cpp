/*
 * Checks how choices are read from and written to the user's settings file, with real files in a
 * temporary folder. The fixture takes the path from the code under test and creates only the
 * folder around it, so a test decides what stands at the path itself. Two tests compare the
 * results with QSettings and with a file written by hand. The last one plants a different kind of
 * object at the path for each case, then reads and writes on other threads with a time limit, so a
 * call that blocks is noticed.
 */
#include "shell/UserSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "TemporarySettings.h"
#include "shell/panel/PanelState.h"
#include "shell/tray/TrayMenu.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string.
std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class UserSettingsTest : public TemporarySettingsTest {
  protected:
    void SetUp() override {
        // Must come first: it sets XDG_CONFIG_HOME to the temporary folder, and the path asked for
        // next has to lie inside it.
        TemporarySettingsTest::SetUp();
        file_ = userSettingsFile();
        // A fatal check, because the tests delete and overwrite this file: with a path outside the
        // temporary folder the test body must not run.
        ASSERT_EQ(file_, fs::path(dir_.path().toStdString()) / "Orvel" / "Orvel.conf");
        fs::create_directories(file_.parent_path());
        victim_ = fs::path(dir_.path().toStdString()) / "victim";
    }
    // victim_ is what planted links point to. It is not created here, so a link to it dangles
    // unless the case makes it first.
    fs::path file_, victim_;
};

// What the toolkit's own settings wrote reads back the same, and what we write it reads: a
// file a user had keeps working either way.
TEST_F(UserSettingsTest, ReadsAndWritesWhatTheToolkitDoes) {
    // Texts the INI format has to quote or escape: a comma separates list items, a leading @ marks
    // a typed value, and bare outer spaces would be trimmed.
    const QVariant values[] = {
        QStringLiteral("Светлая"),  QStringLiteral("a, b"),      QStringLiteral("@at"),
        QStringLiteral(" padded "), QStringLiteral("q\"uo\\te"), QStringLiteral("tab\there"),
    };
    for (const QVariant& v : values) {
        SCOPED_TRACE(v.toString().toStdString());
        // The temporary QSettings is destroyed at the end of the statement, which flushes the
        // value to disk before it is read back.
        QSettings(QStringLiteral("Orvel"), QStringLiteral("Orvel")).setValue("key", v);
        EXPECT_EQ(storedSetting(QStringLiteral("key")), v);
        // Without this removal the second half could pass on the value the toolkit has just
        // written.
        fs::remove(file_);
        ASSERT_TRUE(storeSetting(QStringLiteral("key"), v));
        EXPECT_EQ(QSettings(QStringLiteral("Orvel"), QStringLiteral("Orvel")).value("key"), v);
        fs::remove(file_);
    }
    QSettings(QStringLiteral("Orvel"), QStringLiteral("Orvel"))
        .setValue("list", QStringList{QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_EQ(storedSetting(QStringLiteral("list")).typeId(), QMetaType::QStringList);
    // Storing another key must also leave the list above intact, which the last check confirms.
    ASSERT_TRUE(storeSetting(QStringLiteral("on"), false));
    EXPECT_EQ(storedSetting(QStringLiteral("on")).toString(), QStringLiteral("false"));
    EXPECT_EQ(storedSetting(QStringLiteral("list")).toStringList(),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

// A changed key is replaced on its own line, and a new one goes after the last entry of [General],
// before the blank line. The key of the same name in [Group] and the comment stay as they were.
TEST_F(UserSettingsTest, WritingKeepsTheFilesOtherLines) {
    std::ofstream(file_)
        << "; mine\n[General]\nother=1\nappearance=Тёмная\n\n[Group]\nappearance=x\n";
    ASSERT_TRUE(storeSetting(QStringLiteral("appearance"), QStringLiteral("Светлая")));
    ASSERT_TRUE(storeSetting(QStringLiteral("notifications"), false));
    EXPECT_EQ(bytesOf(file_),
              "; mine\n[General]\nother=1\nappearance=Светлая\nnotifications=false\n\n[Group]\n"
              "appearance=x\n");
    EXPECT_EQ(storedTheme(), OrvelTheme::light);
    EXPECT_FALSE(notificationsEnabled());
}

// Whatever stands at the settings path that is not a small regular file of ours: reading it
// takes no time and finds nothing stored (a FIFO never blocks, a huge file is not read), and
// a choice is not written through it or over it.
TEST_F(UserSettingsTest, OnlyASmallRegularFileOfOursIsReadOrWritten) {
    const std::string stored = "[General]\nappearance=Светлая\nnotifications=false\n";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool read;   // the stored light theme is seen
        bool write;  // a new choice is written
    };
    const Case cases[] = {
        {"a regular file of ours", [&] { std::ofstream(file_) << stored; }, true, true},
        {"nothing there", [] {}, false, true},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }, false, false},
        {"a file of 100 MB",
         [&] {
             // The valid settings stay at the start and the file is then extended to 104,857,600
             // bytes. A reader that took just the beginning would see the light theme, so getting
             // the default shows that the whole file was refused.
             std::ofstream(file_) << stored;
             fs::resize_file(file_, 100u << 20);
         },
         false, false},
        {"a link to a file",
         [&] {
             std::ofstream(victim_) << stored;
             fs::create_symlink(victim_, file_);
         },
         true, false},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(victim_.c_str(), 0600), 0);
             fs::create_symlink(victim_, file_);
         },
         false, false},
        {"a link to nothing", [&] { fs::create_symlink(victim_, file_); }, false, false},
        {"a folder", [&] { fs::create_directory(file_); }, false, false},
        {"someone else's file",
         [&] {
             std::ofstream(file_) << stored;
             // Only root can give a file away. For an ordinary user the file remains their own, so
             // the write is expected to succeed there.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0);
             }
         },
         true, ::geteuid() != 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. remove_all deletes a link itself, not its target,
        // and accepts a path where nothing stands.
        fs::remove_all(file_);
        fs::remove_all(victim_);
        c.plant();
        const auto typeBefore = fs::symlink_status(file_).type();
        // Only a regular victim is read, since opening a FIFO here would block the test itself. An
        // empty text means there is nothing to compare later.
        const std::string victimBefore =
            fs::is_regular_file(fs::symlink_status(victim_)) ? bytesOf(victim_) : "";

        auto reading = std::async(std::launch::async, [] { return storedTheme(); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // The future's destructor waits for its thread, so a reader stuck on a FIFO has to be
            // released before FAIL returns. Opening the write end wakes it and closing gives it
            // end of file; O_NONBLOCK keeps this open from waiting in turn.
            for (const fs::path& p : {file_, victim_}) {
                const int writer = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
            }
            FAIL() << "the read waited on the file";
        }
        // With nothing stored the theme is dark and notifications are on, so the planted light
        // theme and false differ from both defaults.
        EXPECT_EQ(reading.get(), c.read ? OrvelTheme::light : OrvelTheme::dark);
        EXPECT_EQ(notificationsEnabled(), !c.read);

        auto writing = std::async(std::launch::async, [] {
            return storeSetting(QStringLiteral("appearance"), QStringLiteral("Системная"));
        });
        ASSERT_EQ(writing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(writing.get(), c.write);
        if (c.write) {
            EXPECT_EQ(fs::symlink_status(file_).type(), fs::file_type::regular);
            EXPECT_EQ(storedTheme(), OrvelTheme::system);
            EXPECT_EQ(notificationsEnabled(), !c.read) << "the other choice is kept";
        } else {
            EXPECT_EQ(fs::symlink_status(file_).type(), typeBefore);
        }
        if (!victimBefore.empty()) {
            EXPECT_EQ(bytesOf(victim_), victimBefore);
        }
        // No leftover of this name may remain, whether the write succeeded or was refused.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file_.string() + ".new")));
    }
}

}  // namespace
}  // namespace orvel
