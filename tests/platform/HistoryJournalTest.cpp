#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "platform/history/HistoryJournal.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const Date t0 = Date(std::chrono::seconds(1'800'000'000));

Date at(double seconds) {
    return addSeconds(t0, seconds);
}

// Watts that a float holds exactly, so a round trip compares equal.
StoredSample sample(int i, bool external = false) {
    return StoredSample{at(-1000 + i * 10.0), 4.25 + i, 80 - i, external};
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class HistoryJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvel-journal-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        path_ = dir_ / "orvel" / "history.journal";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A journal of five samples and two capacity points, closed.
    StoredHistory writeFive() {
        StoredHistory h;
        auto j = HistoryJournal::open(path_, t0);
        EXPECT_TRUE(j);
        for (int i = 0; i < 5; ++i) {
            h.samples.push_back(sample(i, i >= 3));
            EXPECT_TRUE(j->append(h.samples.back()));
        }
        h.capacity = {{at(-90000), 5100, 5200}, {at(-100), 5090, 5200}};
        for (const auto& p : h.capacity) EXPECT_TRUE(j->append(p));
        return h;
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(HistoryJournalTest, RoundTrip) {
    const StoredHistory written = writeFive();
    const JournalRead r = HistoryJournal::read(path_, t0);
    EXPECT_EQ(r.status, JournalRead::Status::ok);
    EXPECT_EQ(r.history, written);
    EXPECT_EQ(r.dropped, 0u);
    EXPECT_EQ(fs::file_size(path_), HistoryJournal::headerSize + 7 * HistoryJournal::recordSize);
    // Reopened for writing it holds the same and appends after it.
    auto j = HistoryJournal::open(path_, t0);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->history(), written);
    EXPECT_TRUE(j->append(sample(5)));
    EXPECT_EQ(HistoryJournal::read(path_, t0).history.samples.size(), 6u);
}

TEST_F(HistoryJournalTest, MissingJournalIsEmpty) {
    const JournalRead r = HistoryJournal::read(path_, t0);
    EXPECT_EQ(r.status, JournalRead::Status::missing);
    EXPECT_TRUE(r.history.samples.empty());
}

// A crash can stop the last write at any byte: only that record is lost, and the next
// append lines up after the ones before it.
TEST_F(HistoryJournalTest, FileCutAtEveryByteOfItsLastRecord) {
    StoredHistory written = writeFive();
    const std::string whole = bytesOf(path_);
    written.capacity.pop_back();  // the last record written
    for (std::size_t cut = 0; cut < HistoryJournal::recordSize; ++cut) {
        SCOPED_TRACE("bytes of the last record kept: " + std::to_string(cut));
        writeBytes(path_, whole.substr(0, whole.size() - HistoryJournal::recordSize + cut));
        const JournalRead r = HistoryJournal::read(path_, t0);
        EXPECT_EQ(r.status, JournalRead::Status::ok);
        EXPECT_EQ(r.history, written);

        auto j = HistoryJournal::open(path_, t0);
        ASSERT_TRUE(j);
        ASSERT_TRUE(j->append(sample(9)));
        j.reset();
        const JournalRead after = HistoryJournal::read(path_, t0);
        EXPECT_EQ(after.dropped, 0u);
        EXPECT_EQ(after.history.samples.size(), 6u);
        EXPECT_EQ(after.history.samples.back(), sample(9));
    }
}

TEST_F(HistoryJournalTest, CorruptMiddleRecordCostsOnlyItself) {
    const StoredHistory written = writeFive();
    std::string bytes = bytesOf(path_);
    bytes[HistoryJournal::headerSize + 2 * HistoryJournal::recordSize + 9] ^= 0x40;
    writeBytes(path_, bytes);

    const JournalRead r = HistoryJournal::read(path_, t0);
    EXPECT_EQ(r.dropped, 1u);
    auto expected = written;
    expected.samples.erase(expected.samples.begin() + 2);
    EXPECT_EQ(r.history, expected);

    // The writer compacts the bad record away.
    ASSERT_TRUE(HistoryJournal::open(path_, t0));
    const JournalRead again = HistoryJournal::read(path_, t0);
    EXPECT_EQ(again.dropped, 0u);
    EXPECT_EQ(again.history, expected);
}

TEST_F(HistoryJournalTest, ForeignFileIsIgnoredAndSetAside) {
    std::string otherVersion = HistoryJournal::header();
    otherVersion[8] = 2;
    std::string otherSize = HistoryJournal::header();
    otherSize[12] = 32;
    const std::string cases[] = {
        "temperature=41\nfan=on\n",
        std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\0'),
        "OVR",  // shorter than a header and not the start of ours
        otherVersion + std::string(48, 'x'),
        otherSize + std::string(64, '\0'),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 12));
        fs::remove_all(dir_);
        fs::create_directories(path_.parent_path());
        writeBytes(path_, bytes);
        EXPECT_EQ(HistoryJournal::read(path_, t0).status, JournalRead::Status::foreign);

        auto j = HistoryJournal::open(path_, t0);
        ASSERT_TRUE(j);
        EXPECT_TRUE(j->setAside());
        EXPECT_EQ(bytesOf(path_.string() + ".bad"), bytes);
        EXPECT_TRUE(j->append(sample(1)));
        EXPECT_EQ(HistoryJournal::read(path_, t0).history.samples.size(), 1u);
    }
}

// A FIFO in the journal's place would hold a reader until something wrote to it: it reads as
// no journal of ours at once, and the writer sets it aside and starts afresh.
TEST_F(HistoryJournalTest, FifoInItsPlaceReadsAsNoHistoryAtOnce) {
    fs::create_directories(path_.parent_path());
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    auto reading =
        std::async(std::launch::async, [this] { return HistoryJournal::read(path_, t0); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Lets the stuck reader go, so the test fails instead of hanging.
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "the read waited on the FIFO";
    }
    const JournalRead read = reading.get();
    EXPECT_EQ(read.status, JournalRead::Status::foreign);
    EXPECT_TRUE(read.history.samples.empty());

    auto j = HistoryJournal::open(path_, t0);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->setAside());
    EXPECT_TRUE(j->append(sample(1)));
    EXPECT_EQ(HistoryJournal::read(path_, t0).history.samples.size(), 1u);
}

TEST_F(HistoryJournalTest, HeaderCutShortIsAnEmptyJournal) {
    fs::create_directories(path_.parent_path());
    writeBytes(path_, HistoryJournal::header().substr(0, 5));
    EXPECT_EQ(HistoryJournal::read(path_, t0).status, JournalRead::Status::missing);
    auto j = HistoryJournal::open(path_, t0);
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->setAside());
    EXPECT_TRUE(j->append(sample(1)));
    EXPECT_EQ(HistoryJournal::read(path_, t0).history.samples.size(), 1u);
}

// Nine days of samples every 10 s: the file keeps seven days and stays under 2 MB; the
// capacity points of two years stay.
TEST_F(HistoryJournalTest, SizeIsBounded) {
    auto j = HistoryJournal::open(path_, t0);
    ASSERT_TRUE(j);
    const double days = 9;
    for (int d = 0; d < 700; d += 7)
        ASSERT_TRUE(j->append(CapacityPoint{at(-(700 - d) * 86400.0), 5200 - d, 5200}));
    for (double t = 0; t < days * 86400; t += 10)
        ASSERT_TRUE(j->append(StoredSample{at(t), 6.5, 50, false}));
    const Date end = at(days * 86400 - 10);
    EXPECT_LE(fs::file_size(path_), 2u * 1024 * 1024);
    const JournalRead r = HistoryJournal::read(path_, end);
    ASSERT_FALSE(r.history.samples.empty());
    EXPECT_LE(secondsBetween(r.history.samples.front().date, end), sampleRetention);
    EXPECT_GE(r.history.samples.size(), 60000u);
    EXPECT_EQ(r.history.capacity.size(), 100u);
    // Expired records linger an hour at most before the file is compacted.
    EXPECT_LE(r.records - r.history.samples.size() - r.history.capacity.size(), 360u);

    // A flood (one sample a second) is bounded by count as well.
    for (double t = 0; t < 10000; t += 1)
        ASSERT_TRUE(j->append(StoredSample{at(days * 86400 + t), 6.5, 50, false}));
    EXPECT_LE(j->history().samples.size(), HistoryJournal::maxSamples + 360);
    EXPECT_LE(fs::file_size(path_), 2u * 1024 * 1024);
}

TEST_F(HistoryJournalTest, ExpiredAndOutOfOrderRecordsAreLeftOut) {
    {
        auto j = HistoryJournal::open(path_, t0);
        ASSERT_TRUE(j);
        EXPECT_TRUE(j->append(StoredSample{at(-8 * 86400.0), 1, 50, false}));
        EXPECT_TRUE(j->append(StoredSample{at(-60), 2, 50, false}));
        // Behind the last one (a clock set back): not kept.
        EXPECT_FALSE(j->append(StoredSample{at(-120), 3, 50, false}));
        EXPECT_TRUE(j->append(CapacityPoint{at(-400 * 86400.0), 5000, 5200}));
    }
    const JournalRead r = HistoryJournal::read(path_, t0);
    ASSERT_EQ(r.history.samples.size(), 1u);
    EXPECT_EQ(r.history.samples[0].watts, 2);
    EXPECT_EQ(r.history.capacity.size(), 1u);
}

// One writer: a second one, in this process or another, is refused while the first holds
// the lock, and gets it once the first is gone.
TEST_F(HistoryJournalTest, TwoWriters) {
    auto first = HistoryJournal::open(path_, t0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(HistoryJournal::open(path_, t0));

    // Another process asks for the same lock the way a second Orvel does.
    const std::string otherProcess = "flock -n '" + path_.string() + ".lock' true";
    EXPECT_NE(std::system(otherProcess.c_str()), 0) << "the other process got the lock";

    EXPECT_TRUE(first->append(sample(1)));
    first.reset();
    EXPECT_EQ(std::system(otherProcess.c_str()), 0);
    auto second = HistoryJournal::open(path_, t0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->history().samples.size(), 1u);
}

// Another program writes to the journal behind the writer's back: whatever it did, the
// next append leaves a file of whole, valid records holding everything we appended, within
// the cap, and nothing written where the journal no longer is.
TEST_F(HistoryJournalTest, AnotherWriterNeverCostsOurRecords) {
    const fs::path victim = dir_ / "victim";
    struct Case {
        const char* name;
        std::function<void()> meddle;
    };
    const Case cases[] = {
        {"five foreign bytes appended",
         [&] { std::ofstream(path_, std::ios::binary | std::ios::app) << "12345"; }},
        {"a whole record's worth appended",
         [&] { std::ofstream(path_, std::ios::binary | std::ios::app) << std::string(24, 'x'); }},
        {"grown past the cap",
         [&] {
             std::ofstream(path_, std::ios::binary | std::ios::app)
                 << std::string(HistoryJournal::maxFileBytes + 300'000, '\0');
         }},
        {"cut in the middle of a record",
         [&] { fs::resize_file(path_, fs::file_size(path_) - 30); }},
        {"replaced by another file",
         [&] {
             writeBytes(dir_ / "other", HistoryJournal::header());
             fs::rename(dir_ / "other", path_);
         }},
        {"removed", [&] { fs::remove(path_); }},
        {"a link to a victim in its place",
         [&] {
             fs::remove(path_);
             fs::create_symlink(victim, path_);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(path_.parent_path());
        writeBytes(victim, "untouched");
        const StoredHistory five = writeFive();
        auto j = HistoryJournal::open(path_, t0);
        ASSERT_TRUE(j);
        ASSERT_TRUE(j->append(sample(5)));
        c.meddle();
        ASSERT_TRUE(j->append(sample(6)));
        ASSERT_TRUE(j->append(sample(7)));

        EXPECT_EQ(fs::status(path_).type(), fs::file_type::regular);
        EXPECT_EQ(fs::symlink_status(path_).type(), fs::file_type::regular);
        const auto size = fs::file_size(path_);
        EXPECT_LE(size, HistoryJournal::maxFileBytes);
        EXPECT_EQ((size - HistoryJournal::headerSize) % HistoryJournal::recordSize, 0u);
        const JournalRead r = HistoryJournal::read(path_, t0);
        EXPECT_EQ(r.status, JournalRead::Status::ok);
        EXPECT_EQ(r.dropped, 0u);
        ASSERT_EQ(r.history.samples.size(), 8u);
        EXPECT_EQ(r.history.samples.back().watts, sample(7).watts);
        EXPECT_EQ(r.history.capacity.size(), five.capacity.size());
        EXPECT_EQ(bytesOf(victim), "untouched");
    }
}

// The state folder is written in only when it is a folder of ours: a link to another folder
// is neither followed nor has its target's mode changed, and someone else's folder is only
// read. Our own folder left open to others is closed.
TEST_F(HistoryJournalTest, OnlyAFolderOfOursIsWrittenIn) {
    const fs::path elsewhere = dir_ / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> make;
        bool writes;
    };
    const Case cases[] = {
        {"our own folder, open to others",
         [&] {
             fs::create_directories(path_.parent_path());
             fs::permissions(path_.parent_path(), fs::perms(0755));
         },
         true},
        {"a link to another folder",
         [&] {
             fs::create_directories(elsewhere);
             fs::permissions(elsewhere, fs::perms(0755));
             fs::create_symlink(elsewhere, path_.parent_path());
         },
         false},
        {"someone else's folder",
         [&] {
             fs::create_directories(path_.parent_path());
             fs::permissions(path_.parent_path(), fs::perms(0755));
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(path_.parent_path().c_str(), 65534, 65534), 0);
             }
         },
         ::geteuid() != 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.make();
        auto j = HistoryJournal::open(path_, t0);
        EXPECT_EQ(bool(j), c.writes);
        if (j) {
            EXPECT_TRUE(j->append(sample(1)));
            EXPECT_EQ(fs::status(path_.parent_path()).permissions() & fs::perms::all,
                      fs::perms::owner_all);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
            EXPECT_FALSE(fs::exists(elsewhere / "history.journal"));
            EXPECT_FALSE(fs::exists(elsewhere / "history.journal.lock"));
        }
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all, fs::perms(0755));
        }
    }
}

// A journal written by an earlier build reads whole, and what it holds encodes to the very
// same bytes: the records' checksum is the standard CRC-32, as it was.
TEST(HistoryJournalFormat, AnEarlierJournalReadsAndEncodesTheSame) {
    const std::string bytes = bytesOf(fs::path(ORVEL_FIXTURES) / "journal" / "week-tail.journal");
    const JournalRead r = HistoryJournal::parse(bytes, t0);
    ASSERT_EQ(r.status, JournalRead::Status::ok);
    EXPECT_EQ(r.dropped, 0u);
    ASSERT_EQ(r.records, 7u);
    ASSERT_EQ(r.history.samples.size() + r.history.capacity.size(), r.records);
    std::string again = HistoryJournal::header();
    for (const auto& p : r.history.capacity) again += HistoryJournal::encode(p);
    for (const auto& s : r.history.samples) again += HistoryJournal::encode(s);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
}

TEST(HistoryJournalPaths, EachMachineHasItsOwnFileInsideTheFolder) {
    const fs::path dir = "/state/orvel";
    EXPECT_EQ(HistoryJournal::pathFor(dir, ""), dir / "history.journal");
    EXPECT_EQ(HistoryJournal::pathFor(dir, "simulated"), dir / "history-simulated.journal");
    const fs::path replay = HistoryJournal::pathFor(dir, "machine:/tmp/../../etc/x");
    EXPECT_EQ(replay.parent_path(), dir);
    EXPECT_EQ(replay.filename().string().size(), std::string("history-.journal").size() + 16);
    EXPECT_NE(replay, HistoryJournal::pathFor(dir, "machine:/tmp/other"));
    EXPECT_TRUE(HistoryJournal::pathFor("", "").empty());
}

TEST(HistoryJournalPaths, StateFolderFollowsXdgOnlyWhenAbsolute) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(HistoryJournal::stateDirectory(), fs::path("/x/state/orvel"));
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_NE(HistoryJournal::stateDirectory(), fs::path("relative/state/orvel"));
    if (saved)
        ::setenv("XDG_STATE_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace orvel
