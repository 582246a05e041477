// The history keeper on the application's runtime: its file written on a worker thread while
// the main thread goes on adding samples.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/history/HistoryKeeper.h"
#include "platform/runtime/QtRuntime.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class HistoryWriterThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvel-writer-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        path_ = dir_ / "history.journal";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path path_;
};

QCoreApplication& application() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "orvel_platform_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives for the whole test run
    }
    return *QCoreApplication::instance();
}

bool runEventsUntil(const std::function<bool()>& done) {
    application();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// On the application's runtime the file is written and compacted on a worker while samples
// keep coming on the main thread: ten hours of them after a full week, so that a compaction
// is set off every hour. Every sample is in the file once, in order, whole, and the history
// the model holds is the file's.
TEST_F(HistoryWriterThreadTest, SamplesComingWhileTheWorkerCompacts) {
    application();
    auto runtime = std::make_shared<QtRuntime>();
    // Whole milliseconds, as the file keeps them.
    const Date start = std::chrono::floor<std::chrono::milliseconds>(runtime->now());
    std::vector<StoredSample> expected;
    {
        auto journal = HistoryJournal::open(path_, start);
        ASSERT_TRUE(journal);
        for (double t = -sampleRetention + 60; t <= 0; t += 10) {
            expected.push_back(StoredSample{addSeconds(start, t), 6.5, 50, false});
            ASSERT_TRUE(journal->append(expected.back()));
        }
    }
    // No reading of its own: the samples are the test's.
    auto model = BatteryModel::create(runtime, Backend());
    auto keeper = HistoryKeeper::start(model, *runtime, std::make_shared<JournalLoad>(path_, true));
    ASSERT_TRUE(runEventsUntil([&] { return keeper->loaded(); }));
    ASSERT_TRUE(keeper->writing());

    std::vector<PowerSample> window;
    for (int i = 1; i <= 3600; ++i) {
        const Date at = addSeconds(start, 10.0 * i + 600);
        window.push_back({at, double(4 + i % 11), 50});
        if (window.size() > 180) window.erase(window.begin());
        expected.push_back(StoredSample{at, window.back().watts, 50, false});
        model->history.set(window);
    }
    const Date end = expected.back().date;
    const auto held = model->stored.get();
    keeper.reset();  // writes what is left
    runtime->waitForBackground();

    std::erase_if(expected, [end](const StoredSample& s) {
        return secondsBetween(s.date, end) > sampleRetention;
    });
    const JournalRead file = HistoryJournal::read(path_, end);
    EXPECT_EQ(file.status, JournalRead::Status::ok);
    EXPECT_EQ(file.dropped, 0u);
    EXPECT_EQ(file.fileBytes, file.wholeBytes);
    EXPECT_LE(file.records - file.history.samples.size(), 360u) << "compacted as it went";
    EXPECT_TRUE(file.history.samples == SharedLog<StoredSample>(expected));
    ASSERT_TRUE(held);
    auto shown = held->samples;
    shown.dropFront(std::size_t(std::find_if(shown.begin(), shown.end(),
                                             [end](const auto& s) {
                                                 return secondsBetween(s.date, end) <=
                                                        sampleRetention;
                                             }) -
                                shown.begin()));
    EXPECT_TRUE(shown == file.history.samples);
    EXPECT_LE(held->samples.size() - shown.size(), 360u) << "the model's copy is trimmed too";
}

}  // namespace
}  // namespace orvel
