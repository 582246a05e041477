#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../support/ScriptedMachine.h"
#include "platform/history/HistoryKeeper.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::ModelHarness;
using test::onAdapter;
using test::onBattery;

class HistoryKeeperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvel-keeper-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        path_ = dir_ / "history.journal";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A model on the harness whose earlier samples come from the journal, with its keeper on
    // the same load. Its writes are left to the harness's background work.
    std::shared_ptr<HistoryKeeper> start(ModelHarness& h, bool write = true) {
        auto readers = test::scriptedReaders(h.script);
        auto runtime = h.runtime;
        auto load = std::make_shared<JournalLoad>(path_, write);
        readers.pastSamples =
            journalPastSamples(load, readers.battery, [runtime] { return runtime->now(); });
        h.model = BatteryModel::create(h.runtime, std::move(readers));
        auto keeper = HistoryKeeper::start(h.model, *h.runtime, load);
        h.runtime->completeAllBackground();
        h.runtime->runPosted();
        return keeper;
    }

    fs::path dir_;
    fs::path path_;
};

// What one run samples is in the chart of the next at once, in its power state only.
TEST_F(HistoryKeeperTest, SamplesSurviveARestart) {
    ModelHarness first;
    first.script->reading = onBattery(70, 8);
    auto keeper = start(first);
    ASSERT_TRUE(keeper->writing());
    first.ticks(60);  // two minutes
    const auto sampled = first.model->history.get();
    ASSERT_GE(sampled.size(), 10u);
    ASSERT_TRUE(first.model->stored.get());
    EXPECT_EQ(first.model->stored.get()->samples.size(), sampled.size());
    keeper.reset();
    const Date stopped = first.runtime->now();

    ModelHarness second;
    second.runtime = std::make_shared<ManualRuntime>(addSeconds(stopped, 30));
    second.script->reading = onBattery(69, 8);
    auto again = start(second);
    const auto& history = second.model->history.get();
    ASSERT_EQ(history.size(), sampled.size() + 1);  // plus the first reading of this start
    EXPECT_EQ(history.front(), sampled.front());
    EXPECT_EQ(second.model->stored.get()->samples.size(), sampled.size() + 1);

    // On the adapter the battery's samples do not belong in the chart.
    again.reset();
    ModelHarness third;
    third.runtime = std::make_shared<ManualRuntime>(addSeconds(stopped, 60));
    third.script->reading = onAdapter(69, 20);
    auto plugged = start(third);
    EXPECT_EQ(third.model->history.get().size(), 1u);
    // The stored record keeps both states.
    EXPECT_EQ(third.model->stored.get()->samples.size(), sampled.size() + 2);
}

TEST_F(HistoryKeeperTest, OneCapacityPointADay) {
    ModelHarness h;
    BatterySnapshot s = onBattery(70, 8);
    s.nominalCapacity = 5100;
    s.designCapacity = 5200;
    h.script->reading = s;
    auto keeper = start(h);
    h.ticks(30);
    ASSERT_EQ(h.model->stored.get()->capacity.size(), 1u);
    EXPECT_EQ(h.model->stored.get()->capacity[0].maxCapacity, 5100);
    h.runtime->sleep(std::chrono::hours(24));
    s.nominalCapacity = 5090;
    h.script->reading = s;
    h.ticks(3);
    const auto& points = h.model->stored.get()->capacity;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].maxCapacity, 5090);
    h.runtime->completeAllBackground();  // the writes
    EXPECT_EQ(HistoryJournal::read(path_, h.runtime->now()).history.capacity, points);
}

// A second process reads and shows the history but leaves the file to the first.
TEST_F(HistoryKeeperTest, SecondProcessOnlyReads) {
    ModelHarness first;
    auto writer = start(first);
    first.ticks(10);
    first.runtime->completeAllBackground();  // the writes
    const auto bytes = fs::file_size(path_);

    ModelHarness second;
    second.runtime = std::make_shared<ManualRuntime>(first.runtime->now());
    auto reader = start(second);
    EXPECT_FALSE(reader->writing());
    EXPECT_TRUE(reader->loaded());
    second.ticks(10);
    EXPECT_EQ(fs::file_size(path_), bytes);
    EXPECT_GT(second.model->stored.get()->samples.size(), first.model->history.get().size());
}

// The model's earlier samples and the keeper's history come from one read of the journal:
// whichever of the two runs first reads it, and the other holds the same even when the file
// is gone by then.
TEST_F(HistoryKeeperTest, JournalIsReadOnceForTheModelAndTheKeeper) {
    for (const bool keeperFirst : {false, true}) {
        SCOPED_TRACE(keeperFirst ? "the keeper first" : "the model's reader first");
        fs::remove_all(dir_);
        ModelHarness first;
        first.script->reading = onBattery(70, 8);
        auto writer = start(first);
        first.ticks(60);
        const auto sampled = first.model->history.get();
        writer.reset();

        ModelHarness h;
        h.runtime = std::make_shared<ManualRuntime>(addSeconds(first.runtime->now(), 30));
        h.script->reading = onBattery(69, 8);
        auto readers = test::scriptedReaders(h.script);
        auto load = std::make_shared<JournalLoad>(path_, true);
        auto runtime = h.runtime;
        readers.pastSamples =
            journalPastSamples(load, readers.battery, [runtime] { return runtime->now(); });
        h.model = BatteryModel::create(h.runtime, std::move(readers));
        const std::size_t pastTask = h.runtime->backgroundCount() - 1;
        auto keeper = HistoryKeeper::start(h.model, *h.runtime, load);
        const std::size_t keeperTask = h.runtime->backgroundCount() - 1;

        h.runtime->completeBackground(keeperFirst ? keeperTask : pastTask);
        fs::remove(path_);
        h.runtime->completeBackground(keeperFirst ? pastTask : keeperTask - 1);
        h.runtime->runPosted();

        ASSERT_TRUE(keeper->loaded());
        ASSERT_EQ(h.model->history.get().size(), sampled.size() + 1);
        EXPECT_EQ(h.model->history.get().front(), sampled.front());
        EXPECT_EQ(h.model->stored.get()->samples.size(), sampled.size() + 1);
    }
}

TEST(MergePastSamples, SecondSourceFillsOnlyTheGaps) {
    const Date t0 = Date(std::chrono::seconds(1'800'000'000));
    auto s = [t0](double at, double w) { return PowerSample{addSeconds(t0, at), w, 50}; };
    const std::vector<PowerSample> journal{s(0, 1), s(10, 1), s(600, 1)};
    const std::vector<PowerSample> daemon{s(-120, 2), s(5, 2), s(300, 2), s(590, 2)};
    const auto merged = mergePastSamples(journal, daemon);
    std::vector<double> at;
    for (const auto& p : merged) at.push_back(secondsBetween(t0, p.date));
    EXPECT_EQ(at, (std::vector<double>{-120, 0, 10, 300, 600}));
}

}  // namespace
}  // namespace orvel
