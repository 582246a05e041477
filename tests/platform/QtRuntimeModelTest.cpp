/*
 * Runs QtRuntime on a real Qt event loop with real worker threads, first alone and then under a
 * BatteryModel. The tests never enter exec(): posted calls, timers and background results arrive
 * only while runUntil pumps the loop, so a plain check made before pumping shows what happened
 * synchronously. runUntil returns false at its limit, which fails an ASSERT_TRUE, and some tests
 * use that same false on purpose as a wait of fixed length. SlowReaders stands in for the battery
 * sources and counts the calls and the threads they ran on.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "model/BatteryModel.h"
#include "platform/runtime/QtRuntime.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

QCoreApplication& app() {
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // these must be static and not locals of this call.
        static int argc = 1;
        static char name[] = "orvel_platform_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives for the whole test run
    }
    return *QCoreApplication::instance();
}

// Runs the event loop until done() holds or the limit passes.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    app();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // done() is asked before the clock, so a condition that already holds returns true without
        // processing any event, even with a tiny limit.
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

TEST(QtRuntime, PostsLaterAndHandsBackgroundResultsToTheMainThread) {
    app();
    auto runtime = std::make_shared<QtRuntime>();
    const auto mainThread = std::this_thread::get_id();

    bool posted = false;
    runtime->post([&] { posted = true; });
    // The loop has not run yet, so a true flag here would mean post() had called the function
    // directly.
    EXPECT_FALSE(posted);

    std::vector<int> results;
    std::atomic<int> offMain{0};
    for (int i = 0; i < 6; ++i) {
        runtime->background(
            [i, mainThread, &offMain] {
                if (std::this_thread::get_id() != mainThread) ++offMain;
                // Later jobs sleep less, 30 ms for i = 0 down to 5 ms for i = 5, so they may
                // finish out of order. The test therefore counts results and does not check their
                // order.
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - i)));
                return std::vector<int>(1000, i);  // a result big enough to be torn
            },
            [&, mainThread](std::vector<int> r) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                EXPECT_EQ(r.size(), 1000u);
                // results has no lock because this callback runs on the main thread only; offMain
                // is touched by the workers and has to be atomic.
                results.push_back(r.back());
            });
    }
    ASSERT_TRUE(runUntil([&] { return posted && results.size() == 6; }));
    EXPECT_EQ(offMain.load(), 6);
}

TEST(QtRuntime, RepeatingTimersFireOnTheMainThread) {
    app();
    auto runtime = std::make_shared<QtRuntime>();
    int fired = 0;
    auto timer = runtime->startRepeating(10ms, [&] { ++fired; });
    EXPECT_EQ(timer->period(), 10ms);
    ASSERT_TRUE(runUntil([&] { return fired >= 3; }));
}

TEST(QtRuntime, OneWakeFromTheBusIsDeliveredOnce) {
    app();
    auto runtime = std::make_shared<QtRuntime>();
    int woke = 0;
    // The runtime lives on this thread, so invokeMethod calls the slot directly and woke can be
    // checked without pumping the loop.
    runtime->onWake([&] { ++woke; });
    // logind announces the start of a sleep with true and the wake with false.
    QMetaObject::invokeMethod(runtime.get(), "prepareForSleep", Q_ARG(bool, true));
    EXPECT_EQ(woke, 0);
    QMetaObject::invokeMethod(runtime.get(), "prepareForSleep", Q_ARG(bool, false));
    QMetaObject::invokeMethod(runtime.get(), "prepareForSleep", Q_ARG(bool, false));
    EXPECT_EQ(woke, 1);
}

TEST(QtRuntime, AClockThatJumpedFarAheadCountsAsOneWake) {
    app();
    Date clock = Date(std::chrono::seconds(1'800'000'000));
    // The runtime reads the time from this function, so the test moves it by changing clock and
    // never has to wait.
    QtRuntime runtime(nullptr, [&] { return clock; });
    int woke = 0;
    runtime.onWake([&] { ++woke; });
    const auto watch = [&](std::chrono::seconds by) {
        clock += by;
        QMetaObject::invokeMethod(&runtime, "watchClock");
    };
    watch(5s);
    watch(35s);  // late, but not by more than 30 s
    EXPECT_EQ(woke, 0);
    // Moving 3600 s between two looks at the clock is far past the 30 s of lateness allowed, while
    // the 35 s step above was 5 s plus exactly 30 s.
    watch(3600s);
    EXPECT_EQ(woke, 1);
    // The bus announces the same wake a moment later: still one.
    clock += 2s;
    QMetaObject::invokeMethod(&runtime, "prepareForSleep", Q_ARG(bool, false));
    EXPECT_EQ(woke, 1);
    watch(5s);
    // A second jump counts again although it comes only 607 s after the first (2 + 5 + 600):
    // merging with the bus signal must not swallow a later wake.
    watch(600s);
    EXPECT_EQ(woke, 2);
}

TEST(QtRuntime, WorkOutlivingTheRuntimeIsDroppedQuietly) {
    app();
    std::atomic<bool> ran{false};
    bool handedBack = false;
    {
        auto runtime = std::make_shared<QtRuntime>();
        runtime->runInBackground(
            [&] {
                std::this_thread::sleep_for(30ms);
                ran = true;
            },
            [&] { handedBack = true; });
    }
    EXPECT_TRUE(ran.load());  // the runtime waited for its worker
    // The condition never holds, so this pumps the loop for 50 ms and gives a stray hand-back the
    // chance to show itself.
    runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(handedBack);
}

// Readers that take a while and note on which thread they ran.
struct SlowReaders {
    std::thread::id mainThread = std::this_thread::get_id();
    // Atomic, because the reader functions may run on several worker threads at once.
    std::atomic<int> batteryCalls{0}, sessionCalls{0}, appsCalls{0}, settingsCalls{0},
        identityCalls{0}, offMainCalls{0}, batteryOffMain{0};

    // The 20 ms pause keeps a read in flight long enough for a test to see the busy flag or drop
    // the model meanwhile. The battery reader skips note(), being expected on the main thread, and
    // has its own off-main counter.
    void note() {
        if (std::this_thread::get_id() != mainThread) ++offMainCalls;
        std::this_thread::sleep_for(20ms);
    }

    // self must be the shared pointer to this same object. Every reader holds a copy, so the
    // counters outlive the test's own handle if a worker is still reading.
    Backend make(const std::shared_ptr<SlowReaders>& self) {
        Backend r;
        r.battery = [self] {
            ++self->batteryCalls;
            if (std::this_thread::get_id() != self->mainThread) ++self->batteryOffMain;
            BatterySnapshot s;
            s.percent = 64;
            s.batteryPower = 7.5;
            return std::optional<BatterySnapshot>(s);
        };
        r.session = [self] {
            ++self->sessionCalls;
            self->note();
            return std::optional<BatterySession>(
                BatterySession{Date(std::chrono::seconds(1'700'000'000)), 90, 60, 1});
        };
        r.apps = [self] {
            ++self->appsCalls;
            self->note();
            return std::vector<AppEnergy>{{1, "Browser", 12.5}};
        };
        r.settings = [self] {
            ++self->settingsCalls;
            self->note();
            return std::vector<PowerSetting>{{"k", "Название", "Вкл."}};
        };
        r.preventers = [self] {
            self->note();
            return std::vector<std::string>{"caffeinate"};
        };
        r.identity = [self] {
            ++self->identityCalls;
            self->note();
            BatteryIdentity id;
            id.serial = "SER";
            return id;
        };
        return r;
    }
};

TEST(QtRuntimeModel, ReadsRunOffTheMainThreadAndPublishOnIt) {
    app();
    auto runtime = std::make_shared<QtRuntime>();
    auto readers = std::make_shared<SlowReaders>();
    auto model = BatteryModel::create(runtime, readers->make(readers));
    // No event has been processed yet, so create() itself must have read the battery, while the
    // session is still being fetched.
    EXPECT_EQ(model->snap->percent, 64);
    EXPECT_TRUE(model->sessionBusy());

    int changes = 0;
    auto counting = model->objectWillChange.add([&] { ++changes; });
    model->detailsVisible.set(true);
    ASSERT_TRUE(runUntil([&] {
        return model->session->has_value() && model->identity->serial == "SER" &&
               !model->settings->empty() && model->preventers->has_value() && !model->apps->empty();
    }));
    EXPECT_FALSE(model->sessionBusy());
    EXPECT_FALSE(model->appsBusy());
    // One call each for session, apps, settings, preventers and identity: the wait above needed
    // all five results, so a total of 5 leaves no room for a repeat.
    EXPECT_EQ(readers->offMainCalls.load(), 5);
    EXPECT_GT(changes, 5);

    // The 2-second tick reads the battery on the main thread.
    ASSERT_TRUE(runUntil([&] { return readers->batteryCalls.load() >= 2; }));
    EXPECT_EQ(readers->batteryOffMain.load(), 0);
    // One entry from the read in create() and one from the tick.
    EXPECT_EQ(model->history->size(), 2u);
}

TEST(QtRuntimeModel, AModelDroppedWithReadsInFlightIsLeftAlone) {
    app();
    auto runtime = std::make_shared<QtRuntime>();
    auto readers = std::make_shared<SlowReaders>();
    auto model = BatteryModel::create(runtime, readers->make(readers));
    model->detailsVisible.set(true);
    std::weak_ptr<BatteryModel> weak = model;
    model.reset();
    // Expiring at once shows that neither the reads in flight nor the timer holds a strong
    // reference to the model.
    EXPECT_TRUE(weak.expired());
    // Lets the workers finish first, so that their results are queued for the vanished model when
    // the loop is pumped next.
    runtime->waitForBackground();
    runUntil([] { return false; }, 2500ms);  // past the first tick
    // Only the read made by create(): a tick that survived the model would have made it 2.
    EXPECT_EQ(readers->batteryCalls.load(), 1);
    EXPECT_EQ(readers->appsCalls.load(), 1);
}

}  // namespace
}  // namespace orvel
