/*
 * Drives BatteryModel on a simulated runtime with scripted readers, so that each timer, posted
 * call and background read happens when a test says so. A test sets what the script returns,
 * create() takes the first battery reading, and tick() moves on two seconds and takes the next
 * one. The slower reads wait in a background queue until they are completed, and their results are
 * then published unless the power state has changed underneath them. sourceGeneration() counts
 * those changes, and with each one the history, the pending watts and the session start over. The
 * order of setting the script, ticking and completing is therefore what the tests are about.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "../support/ScriptedMachine.h"

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

// Inheriting the harness makes script, runtime and model plain members of each test. Tests that
// loop over cases create a ModelHarness per case instead, so nothing carries over.
class BatteryModelTest : public ::testing::Test, public ModelHarness {};

TEST_F(BatteryModelTest, ConstructionWithoutBatteryIsUnavailableAndStillReadsTheRest) {
    script->reading = std::nullopt;
    create();

    EXPECT_FALSE(*model->available);
    EXPECT_EQ(*model->snap, BatterySnapshot());
    // The absent first reading already counts as one reset, whereas a first reading on battery
    // leaves the generation at 0.
    EXPECT_EQ(model->sourceGeneration(), 1);
    EXPECT_FALSE(model->sessionBusy());
    EXPECT_TRUE(model->history->empty());
    EXPECT_EQ(*model->now, runtime->now());

    // The settings, preventers and identity reads, nothing else.
    EXPECT_EQ(runtime->backgroundCount(), 3u);
    runtime->completeAllBackground();
    EXPECT_EQ(*model->settings, script->settings);
    EXPECT_EQ(*model->preventers, script->preventers);
    EXPECT_EQ(*model->identity, script->identity);
    EXPECT_EQ(script->sessionCalls, 0);
    EXPECT_FALSE(model->session->has_value());
}

TEST_F(BatteryModelTest, ConstructionOnAdapterResetsAndReadsNoSession) {
    script->reading = onAdapter(95, 14.5);
    // A session is on offer in the script, so a read started by mistake would show up in the
    // checks below.
    script->session = BatterySession{runtime->now() - 1h, 100, 0, 0};
    create();

    EXPECT_TRUE(*model->available);
    EXPECT_EQ(model->sourceGeneration(), 1);
    EXPECT_FALSE(model->sessionBusy());
    ASSERT_EQ(model->history->size(), 1u);
    // On the adapter a sample holds the system's load.
    EXPECT_DOUBLE_EQ(model->history->front().watts, 14.5);
    runtime->completeAllBackground();
    EXPECT_EQ(script->sessionCalls, 0);
    EXPECT_FALSE(model->session->has_value());
}

TEST_F(BatteryModelTest, ConstructionOnBatteryReadsTheSessionWithoutAReset) {
    const BatterySession logged{runtime->now() - 2h, 97, 600, 1};
    script->session = logged;
    create();

    EXPECT_EQ(model->sourceGeneration(), 0);
    EXPECT_TRUE(model->sessionBusy());
    EXPECT_FALSE(model->session->has_value());  // no local session from the first reading
    // One more than without a battery: the session read joins the settings, preventers and
    // identity.
    EXPECT_EQ(runtime->backgroundCount(), 4u);
    runtime->completeAllBackground();
    EXPECT_FALSE(model->sessionBusy());
    EXPECT_EQ(*model->session, logged);
}

TEST_F(BatteryModelTest, TimersAreTheFourPeriodsInOrderAndEachActsOnItsOwnPeriod) {
    create();
    runtime->completeAllBackground();
    ASSERT_EQ(model->timers().size(), 4u);
    EXPECT_EQ(model->timers()[0]->period(), 2s);
    EXPECT_EQ(model->timers()[1]->period(), 30s);
    EXPECT_EQ(model->timers()[2]->period(), 600s);
    EXPECT_EQ(model->timers()[3]->period(), 20s);

    // Timers only post; nothing runs until the main thread is free.
    runtime->advance(2s);
    // The single call is the one made by create(). Advancing the clock has only posted the timer's
    // work.
    EXPECT_EQ(script->batteryCalls, 1);
    runtime->runPosted();
    EXPECT_EQ(script->batteryCalls, 2);
    EXPECT_EQ(*model->now, runtime->now());

    runtime->advanceAndRun(28s);
    runtime->completeAllBackground();
    // One reading at creation, one at 2 s and fourteen in the next 28 s make 16. The 30 s timer
    // has fired once, so settings and preventers stand at two.
    EXPECT_EQ(script->batteryCalls, 16);
    EXPECT_EQ(script->settingsCalls, 2);
    EXPECT_EQ(script->preventersCalls, 2);

    // Brings the clock to 600 s, the first firing of the session timer.
    runtime->advanceAndRun(570s);
    runtime->completeAllBackground();
    EXPECT_EQ(script->sessionCalls, 2);
    EXPECT_EQ(script->appsCalls, 0);  // dashboard never shown
    EXPECT_EQ(script->identityCalls, 1);
}

TEST_F(BatteryModelTest, HistoryCadenceIsTicksOneTwoThenEveryFifth) {
    create();
    std::vector<int> addedAt;
    // create() counts as tick 1 and leaves one sample.
    std::size_t before = model->history->size();
    if (before == 1) addedAt.push_back(1);
    // Tick k reads k watts, so a sample's watts tells which ticks it covers.
    for (int k = 2; k <= 18; ++k) {
        script->reading = onBattery(80, k);
        tick();
        // A change of size marks a new sample. That works because 18 ticks cover just 34 s, too
        // short for an old sample to be trimmed.
        if (model->history->size() != before) addedAt.push_back(k);
        before = model->history->size();
        // The fifth pending value is turned into a sample within the same tick, so five are never
        // left waiting.
        EXPECT_LT(model->pendingWatts().size(), 5u);
    }
    EXPECT_EQ(addedAt, (std::vector<int>{1, 2, 7, 12, 17}));
    std::vector<double> watts;
    for (const auto& s : *model->history) watts.push_back(s.watts);
    // The first sample is the default reading of 10 W and the second is tick 2 by itself. After
    // that each is the mean of five ticks: 3 to 7 give 5, 8 to 12 give 10 and 13 to 17 give 15,
    // which leaves 18 pending.
    EXPECT_EQ(watts, (std::vector<double>{10, 2, 5, 10, 15}));
    EXPECT_EQ(model->pendingWatts(), std::vector<double>{18});
    // The newest sample was taken at tick 17, one period before the current tick.
    EXPECT_EQ(model->history->back().date, *model->now - 2s);
    EXPECT_EQ(model->history->back().percent, 80);
}

TEST_F(BatteryModelTest, UnpluggingStartsALocalSessionAndPluggingInEndsIt) {
    script->reading = onAdapter(90, 20);
    create();
    runtime->completeAllBackground();
    ticks(6);
    // create() and six ticks make seven, with samples at ticks 1, 2 and 7.
    EXPECT_EQ(model->history->size(), 3u);
    // Starting on the adapter has already raised the generation, so the checks below compare with
    // this value and not with zero.
    const auto generation = model->sourceGeneration();

    script->reading = onBattery(88, 9);
    tick();
    EXPECT_EQ(model->sourceGeneration(), generation + 1);
    ASSERT_EQ(model->history->size(), 1u);
    EXPECT_DOUBLE_EQ(model->history->front().watts, 9);
    EXPECT_TRUE(model->pendingWatts().empty());
    ASSERT_TRUE(model->session->has_value());
    // The session begins at the moment of the tick that saw the change, with the charge read then
    // and nothing yet in its last two fields.
    EXPECT_EQ(**model->session, (BatterySession{runtime->now(), 88, 0, 0}));
    EXPECT_FALSE(model->sessionBusy());  // the power log is not asked from here

    ticks(3);
    script->reading = onAdapter(87, 25);
    tick();
    EXPECT_EQ(model->sourceGeneration(), generation + 2);
    ASSERT_EQ(model->history->size(), 1u);
    EXPECT_DOUBLE_EQ(model->history->front().watts, 25);
    EXPECT_FALSE(model->session->has_value());
}

TEST_F(BatteryModelTest, AbsentReadingsResetOnceAndTheirReturnReadsTheSession) {
    const BatterySession logged{runtime->now() - 1h, 95, 0, 0};
    script->session = logged;
    create();
    runtime->completeAllBackground();
    // With the one from create() these are 301 ticks: samples at 1 and 2 and then 59 more make 61.
    // The 600 s session timer fires as well, and completing it brings the same session again.
    ticks(300);  // ten minutes
    runtime->completeAllBackground();
    ASSERT_GT(model->history->size(), 50u);
    ASSERT_EQ(*model->session, logged);
    const BatterySnapshot last = *model->snap;
    const auto generation = model->sourceGeneration();

    script->reading = std::nullopt;
    tick();
    EXPECT_FALSE(*model->available);
    EXPECT_TRUE(model->history->empty());
    EXPECT_TRUE(model->pendingWatts().empty());
    EXPECT_FALSE(model->session->has_value());
    // The last snapshot is kept while there is no reading; `available` is what tells that it is
    // out of date.
    EXPECT_EQ(*model->snap, last);
    EXPECT_EQ(model->sourceGeneration(), generation + 1);

    // Further absent readings: only `now` is assigned.
    int changes = 0;
    // Counts announcements, one per assignment, so three ticks giving three changes means that no
    // other published value was touched.
    auto counting = model->objectWillChange.add([&] { ++changes; });
    ticks(3);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(model->sourceGeneration(), generation + 1);
    // Timers that would read the session do nothing while unavailable.
    runtime->fireWake();
    runtime->runPosted();
    EXPECT_FALSE(model->sessionBusy());

    // Back on battery: no local session, a session read and a sample at once.
    script->reading = onBattery(79, 8);
    tick();
    EXPECT_TRUE(*model->available);
    // Differs from unplugging: coming back from no reading starts no local session, and the
    // session is asked for instead.
    EXPECT_FALSE(model->session->has_value());
    EXPECT_TRUE(model->sessionBusy());
    ASSERT_EQ(model->history->size(), 1u);
    EXPECT_DOUBLE_EQ(model->history->front().watts, 8);
    runtime->completeAllBackground();
    EXPECT_EQ(*model->session, logged);
}

TEST_F(BatteryModelTest, SessionReadOvertakenByPluggingInIsDroppedAndNotRepeated) {
    script->session = BatterySession{runtime->now() - 1h, 95, 0, 0};
    create();
    // The read is still queued, so the plugging in below happens before it returns.
    ASSERT_TRUE(model->sessionBusy());

    script->reading = onAdapter(80, 20);
    tick();
    runtime->completeAllBackground();
    // The reader ran once, but its result belongs to the earlier power state and is discarded. On
    // the adapter there is no session to ask for, so no other read follows.
    EXPECT_EQ(script->sessionCalls, 1);
    EXPECT_FALSE(model->sessionBusy());
    EXPECT_FALSE(model->session->has_value());
    EXPECT_EQ(runtime->backgroundCount(), 0u);
}

TEST_F(BatteryModelTest, SessionReadOvertakenOnBatteryIsRepeatedUnderTheNewState) {
    const BatterySession stale{runtime->now() - 5h, 100, 0, 0};
    script->session = stale;
    create();
    ASSERT_TRUE(model->sessionBusy());

    // The power state changes twice while the read is out. The model is on battery again at the
    // end, but in another generation than the one the read was started in.
    script->reading = onAdapter(80, 20);
    tick();
    script->reading = onBattery(80, 7);
    tick();
    const BatterySession local = **model->session;

    const BatterySession fresh{runtime->now() - 4s, 80, 0, 0};
    // The scripted reader runs at this point, not when the read was queued, so it returns the
    // stale session. That is also why the fresh one is put in the script only afterwards.
    runtime->completeBackground(2);  // settings, preventers, [session], identity
    EXPECT_EQ(script->sessionCalls, 1);
    EXPECT_TRUE(model->sessionBusy());  // repeated at once
    // The stale result has not replaced the session started by the unplugging; it stays until the
    // repeated read succeeds.
    EXPECT_EQ(*model->session, local);

    script->session = fresh;
    runtime->completeAllBackground();
    EXPECT_EQ(script->sessionCalls, 2);
    EXPECT_FALSE(model->sessionBusy());
    EXPECT_EQ(*model->session, fresh);
}

TEST_F(BatteryModelTest, AbsentSessionResultKeepsTheSession) {
    const BatterySession logged{runtime->now() - 1h, 95, 120, 0};
    script->session = logged;
    create();
    runtime->completeAllBackground();
    script->session = std::nullopt;
    // Fires the session timer, whose read now finds nothing.
    runtime->advanceAndRun(600s);
    runtime->completeAllBackground();
    EXPECT_EQ(script->sessionCalls, 2);
    EXPECT_EQ(*model->session, logged);
}

TEST_F(BatteryModelTest, WakeReadsTheSessionOnlyOnBatteryAndOnlyOnce) {
    create();
    runtime->completeAllBackground();
    ASSERT_EQ(script->sessionCalls, 1);

    runtime->fireWake();
    EXPECT_FALSE(model->sessionBusy());  // posted, not run
    runtime->runPosted();
    EXPECT_TRUE(model->sessionBusy());
    runtime->fireWake();
    runtime->runPosted();
    runtime->completeAllBackground();
    // One read at creation and one for the two wakes: the second wake came while the first one's
    // read was still busy.
    EXPECT_EQ(script->sessionCalls, 2);

    script->reading = onAdapter(80, 20);
    tick();
    runtime->fireWake();
    runtime->runPosted();
    EXPECT_FALSE(model->sessionBusy());
    // On the adapter the wake has queued nothing at all.
    EXPECT_EQ(runtime->backgroundCount(), 0u);
}

TEST_F(BatteryModelTest, AHungSettingsReadNeitherPilesUpNorHoldsBackThePreventers) {
    create();
    runtime->completeAllBackground();
    ASSERT_EQ(script->settingsCalls, 1);

    runtime->advanceAndRun(30s);  // settings [0] and preventers [1] out
    ASSERT_EQ(runtime->backgroundCount(), 2u);
    // Completing by position leaves the settings read at 0 waiting.
    runtime->completeBackground(1);  // the preventers come back; the settings read hangs
    EXPECT_TRUE(model->settingsBusy());
    EXPECT_FALSE(model->preventersBusy());

    // Three more periods: no second settings read queues behind the hung one, while the
    // preventers are read each time.
    for (int i = 0; i < 3; ++i) {
        runtime->advanceAndRun(30s);
        // The two are the settings read still hanging and a new preventers read.
        ASSERT_EQ(runtime->backgroundCount(), 2u);
        runtime->completeBackground(1);
    }
    // One at creation, one at the first 30 s and three in the loop.
    EXPECT_EQ(script->preventersCalls, 5);

    runtime->completeAllBackground();
    // A call is counted when the reader runs, so the hung read is counted only now. A total of 2
    // shows that none was queued behind it.
    EXPECT_EQ(script->settingsCalls, 2);
    EXPECT_FALSE(model->settingsBusy());
    runtime->advanceAndRun(30s);
    EXPECT_EQ(runtime->backgroundCount(), 2u);  // reads again once it came back
}

TEST_F(BatteryModelTest, DetailsVisibleRiseStartsOneAppSample) {
    script->apps = {{101, "Browser", 42.5}, {7, "Mail", 3}};
    create();
    runtime->completeAllBackground();

    model->detailsVisible.set(true);
    // Setting true again is no rise, so there is still one sample in the queue.
    model->detailsVisible.set(true);
    EXPECT_EQ(runtime->backgroundCount(), 1u);
    EXPECT_TRUE(model->appsBusy());

    // Closing and reopening while the sample runs starts nothing new.
    model->detailsVisible.set(false);
    model->detailsVisible.set(true);
    EXPECT_EQ(runtime->backgroundCount(), 1u);
    model->detailsVisible.set(false);
    runtime->completeAllBackground();
    EXPECT_EQ(script->appsCalls, 1);
    EXPECT_FALSE(model->appsBusy());
    EXPECT_EQ(*model->apps, script->apps);  // published although closed

    // Closed: the 20-second timer samples nothing and the apps stay.
    runtime->advanceAndRun(20s);
    EXPECT_EQ(runtime->backgroundCount(), 0u);
    EXPECT_EQ(*model->apps, script->apps);

    model->detailsVisible.set(true);
    script->apps.clear();
    runtime->completeAllBackground();
    // An empty result is published too and replaces the old list.
    EXPECT_TRUE(model->apps->empty());
    runtime->advanceAndRun(20s);
    runtime->completeAllBackground();
    // One for each of the two openings that found no sample running, and one from the timer while
    // the dashboard was shown.
    EXPECT_EQ(script->appsCalls, 3);
}

TEST_F(BatteryModelTest, FortyMinuteSleepTrimsTheHistoryToTheNewSample) {
    create();
    runtime->completeAllBackground();
    ticks(8);  // 1, 2, 7 added; ticks 8 and 9 pending
    script->reading = onBattery(79, 20);
    tick();
    ASSERT_EQ(model->history->size(), 3u);
    ASSERT_EQ(model->pendingWatts().size(), 3u);

    runtime->sleep(40min);
    script->reading = onBattery(70, 40);
    tick();
    // Time passing does not trim by itself: the three old samples stay until a new one is added.
    EXPECT_EQ(model->history->size(), 3u);
    EXPECT_EQ(model->pendingWatts().size(), 4u);

    tick();
    ASSERT_EQ(model->history->size(), 1u);
    // The five pending values from both sides of the sleep are averaged by count, not by time: 120
    // / 5 = 24 W. Adding this sample drops the three that are now more than 30 minutes old.
    EXPECT_DOUBLE_EQ(model->history->front().watts, (10 + 10 + 20 + 40 + 40) / 5.0);
    EXPECT_EQ(model->history->front().date, *model->now);
    EXPECT_EQ(model->history->front().percent, 70);

    tick();
    // With one sample left, the next tick adds another at once, as after a start. The quick second
    // sample thus depends on the size of the history and not on the number of ticks.
    EXPECT_EQ(model->history->size(), 2u);
}

TEST(BatteryModelHistory, KeepsASampleExactlyThirtyMinutesOld) {
    for (const auto extra : {0ms, 500ms}) {
        ModelHarness h;
        h.create();
        h.runtime->completeAllBackground();
        h.tick();
        ASSERT_EQ(h.model->history->size(), 2u);
        const Date first = h.model->history->front().date;
        // The next sample comes five ticks on: land it 1800 s (+ extra) after the first.
        h.runtime->sleep(1800s - 2s - 10s + extra);
        h.ticks(5);
        ASSERT_EQ(h.model->history->back().date, first + 1800s + extra);
        // At exactly 30 minutes the first sample is still kept, giving 3. Half a second later it
        // is dropped, while the second, 1798.5 s old, stays.
        EXPECT_EQ(h.model->history->size(), extra == 0ms ? 3u : 2u) << extra.count();
        EXPECT_EQ(h.model->history->front().date == first, extra == 0ms) << extra.count();
    }
}

TEST_F(BatteryModelTest, TimersAndWakeDoNothingOnceTheModelIsGone) {
    create();
    std::weak_ptr<BatteryModel> weak = model;
    model->detailsVisible.set(true);
    // The four reads of a start on battery and the app sample started by showing the details.
    EXPECT_EQ(runtime->backgroundCount(), 5u);

    runtime->advance(2s);  // a tick posted but not yet run
    model.reset();
    // Dropping the test's pointer destroys the model, so neither the timers, the posted tick nor
    // the queued reads own it. Any callback still to run has to cope with its absence.
    EXPECT_TRUE(weak.expired());

    runtime->runPosted();
    runtime->fireWake();
    runtime->advanceAndRun(1h);
    runtime->completeAllBackground();  // readers run, results go nowhere
    // The one reading is from create(); the tick already posted took none.
    EXPECT_EQ(script->batteryCalls, 1);
    EXPECT_EQ(runtime->postedCount(), 0u);
    EXPECT_EQ(runtime->backgroundCount(), 0u);
}

TEST_F(BatteryModelTest, ObserversSeeTheNewValueBeforeItIsStored) {
    create();
    runtime->completeAllBackground();
    // Makes the second sample now. The next tick just adds to the pending watts, so the history
    // announces nothing among the events expected below.
    tick();  // the history fills no more at the next tick

    std::vector<std::string> events;
    auto willChange = model->objectWillChange.add(
        [&] { events.push_back("will:" + std::to_string(model->snap->percent)); });
    // Reads the stored snapshot inside the callback, which shows whether the value handed over has
    // been stored yet.
    auto stream = model->snap.stream().sink([&](const BatterySnapshot& s) {
        events.push_back("snap:" + std::to_string(s.percent) +
                         "/stored:" + std::to_string(model->snap->percent));
    });
    ASSERT_EQ(events, std::vector<std::string>{"snap:80/stored:80"});  // current value at once
    events.clear();

    script->reading = onBattery(79, 10);
    // An observer that needs the new value has to take it from the argument, as the model still
    // returns 80 at that moment.
    tick();
    // `now` first, then the snapshot; every assignment announces itself, equal or not.
    EXPECT_EQ(events, (std::vector<std::string>{"will:80", "will:80", "snap:79/stored:80"}));
    EXPECT_EQ(model->snap->percent, 79);

    events.clear();
    // Ends the stream alone. The other subscription goes on and reports both assignments of a tick
    // whose reading is unchanged.
    stream.cancel();
    tick();
    EXPECT_EQ(events, (std::vector<std::string>{"will:79", "will:79"}));
}

}  // namespace
}  // namespace orvel::test

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

// Earlier samples go before the first reading's, only within the window, in order, and
// never after a change of power state that happened while they were being read.
TEST(BatteryModelPastSamples, PrependedWithinTheWindowUnlessThePowerStateChanged) {
    struct Case {
        const char* name;
        bool plugInBeforeTheRead;
        std::size_t expectedSize;
    };
    // In the same state two of the five past samples pass, at -20 and -1 minutes, and with the
    // first reading make 3. Of the two at -20 minutes the earlier in the list, 12 W, is kept.
    // After plugging in, the one sample is the adapter's.
    for (const Case c : {Case{"same state", false, 3u}, Case{"plugged in meanwhile", true, 1u}}) {
        ModelHarness h;
        const Date start = h.runtime->now();
        auto readers = scriptedReaders(h.script);
        readers.pastSamples = [start] {
            return std::vector<PowerSample>{{start - 40min, 30, 90},  // outside the window
                                            {start - 20min, 12, 85},
                                            {start - 20min, 13, 85},  // not after its predecessor
                                            {start - 1min, 11, 81},
                                            {start + 1s, 99, 80}};  // not before the first
        };
        // Calls the model's own create() rather than the harness's, so that the readers with the
        // past samples are used.
        h.model = BatteryModel::create(h.runtime, readers);
        // The past samples are still waiting in the background queue, so this tick changes the
        // power state before they are read.
        if (c.plugInBeforeTheRead) {
            h.script->reading = onAdapter(80, 20);
            h.tick();
        }
        h.runtime->completeAllBackground();

        const auto& history = *h.model->history;
        // Has to stop on a wrong size, because the entries are indexed below.
        ASSERT_EQ(history.size(), c.expectedSize) << c.name;
        if (c.plugInBeforeTheRead) continue;
        EXPECT_EQ(history[0].date, start - 20min);
        EXPECT_DOUBLE_EQ(history[0].watts, 12);
        EXPECT_EQ(history[1].date, start - 1min);
        EXPECT_EQ(history[2].date, start);
        EXPECT_DOUBLE_EQ(history[2].watts, 10);
    }
}

}  // namespace
}  // namespace orvel::test

namespace orvel::test {
namespace {

// A load the machine does not measure is no point of the chart, where a zero would pull its
// average down; readings with it are plotted again once it is known.
TEST_F(BatteryModelTest, UnknownAdapterLoadIsNoPointOfTheChart) {
    BatterySnapshot unknown = onAdapter(80, 0);
    unknown.systemLoad = std::nullopt;
    script->reading = unknown;
    create();
    runtime->completeAllBackground();
    // Twelve ticks are more than the cadence needs for several samples, so the empty history is
    // due to the unknown load.
    ticks(12);
    EXPECT_TRUE(model->history->empty());
    EXPECT_TRUE(model->pendingWatts().empty());
    // The reading itself is still published; it is just left out of the chart.
    EXPECT_EQ(model->snap->percent, 80);

    script->reading = onAdapter(81, 14);
    ticks(2);
    // The history was still empty, so the first two known readings each become a sample at once,
    // as after a start.
    ASSERT_EQ(model->history->size(), 2u);
    EXPECT_EQ(model->history->front().watts, 14);
}

}  // namespace
}  // namespace orvel::test
