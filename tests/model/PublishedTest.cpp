/*
 * Checks the order in which a Published property makes a change known and how its streams behave.
 * Setting a value first fires the owner's signal, then delivers to the stream's subscribers, then
 * stores the value, and last runs the optional callback with the previous one. A new subscriber
 * gets the current value at once, and delivery lasts as long as its Subscription is kept. The
 * stream tests at the end chain operators and check which values come through.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/Published.h"

namespace orvel {
namespace {

// The signal has to be declared before the properties, since members are initialised in order and
// both properties take it. Sharing it means that a change to either one is announced in the same
// place.
struct Owner {
    Signal willChange;
    Published<int> number{willChange, 1};
    Published<std::string> word{willChange, "a"};
};

TEST(Published, AnnouncesAndDeliversBeforeStoring) {
    Owner o;
    std::vector<std::string> log;
    // The signal carries no value, so the listener reads the property and still finds the old one:
    // "will 1" is logged while 2 is being set.
    auto w = o.willChange.add([&] { log.push_back("will " + std::to_string(*o.number)); });
    auto s = o.number.stream().sink([&](const int& v) {
        log.push_back("got " + std::to_string(v) + " holding " + std::to_string(*o.number));
    });
    o.number.set(2);
    o.number.set(2);  // an equal value is announced all the same
    EXPECT_EQ(log, (std::vector<std::string>{"got 1 holding 1", "will 1", "got 2 holding 1",
                                             "will 2", "got 2 holding 2"}));
    EXPECT_EQ(*o.number, 2);
}

TEST(Published, CancelledOrDroppedSubscriptionsStopAndMayOutliveTheProperty) {
    auto o = std::make_unique<Owner>();
    std::vector<int> a, b;
    Subscription first = o->number.stream().sink([&](const int& v) { a.push_back(v); });
    {
        // This subscription ends with the block, so it receives 1 on subscribing and 2 from the
        // set, but not 3.
        Subscription second = o->number.stream().sink([&](const int& v) { b.push_back(v); });
        o->number.set(2);
    }
    o->number.set(3);
    first.cancel();
    o->number.set(4);
    EXPECT_EQ(a, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b, (std::vector<int>{1, 2}));

    Subscription late = o->number.stream().sink([&](const int& v) { a.push_back(v); });
    // The stream is taken while the property lives but subscribed to after it is gone, which has
    // to deliver nothing. The last 4 in the list came from the subscription made just above.
    auto stream = o->number.stream();
    o.reset();
    late.cancel();  // after the property is gone: nothing happens
    Subscription none = stream.sink([&](const int& v) { a.push_back(v); });
    EXPECT_EQ(a.back(), 4);
}

TEST(Published, ASubscriberMayCancelAnotherDuringADelivery) {
    Owner o;
    std::vector<std::string> log;
    // Declared ahead of the first subscription so that its callback can capture it, and filled in
    // only afterwards. The first delivery, of 1, therefore runs while it is still empty.
    Subscription second;
    Subscription first = o.number.stream().sink([&](const int& v) {
        log.push_back("first " + std::to_string(v));
        // The cancel takes effect within the same round: the second subscriber was still due to
        // get 2 and no longer does.
        if (v == 2) second.cancel();
    });
    second =
        o.number.stream().sink([&](const int& v) { log.push_back("second " + std::to_string(v)); });
    o.number.set(2);
    o.number.set(3);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "second 1", "first 2", "first 3"}));
}

TEST(Published, DidSetSeesThePreviousValueAfterStoring) {
    Signal willChange;
    std::vector<std::pair<bool, bool>> rises;
    // Stays null until the property exists, which works because constructing the property does not
    // run the callback.
    Published<bool>* self = nullptr;
    Published<bool> flag(willChange, false,
                         [&](const bool& previous) { rises.emplace_back(previous, **self); });
    self = &flag;
    flag.set(true);
    flag.set(true);
    flag.set(false);
    EXPECT_EQ(rises,
              (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {true, false}}));
}

TEST(Streams, CombineLatestMapAndRemoveDuplicates) {
    Owner o;
    std::vector<std::string> out;
    // The number counts only as above 2 or not, so 1 and 2 both give "a0". After "b1", setting "b"
    // again or moving from 3 to 4 yields the same text, which is dropped.
    auto s = combineLatest(o.number.stream(), o.word.stream())
                 .map([](const std::pair<int, std::string>& p) {
                     return p.second + std::to_string(p.first > 2);
                 })
                 .removeDuplicates()
                 .sink([&](const std::string& v) { out.push_back(v); });
    EXPECT_EQ(out, std::vector<std::string>{"a0"});  // both current values, at once
    o.number.set(2);                                 // a0 again: dropped
    o.number.set(3);
    o.word.set("b");
    o.word.set("b");
    o.number.set(4);
    EXPECT_EQ(out, (std::vector<std::string>{"a0", "a1", "b1"}));

    s.cancel();
    o.word.set("c");
    EXPECT_EQ(out.size(), 3u);
}

TEST(Streams, CombineLatestWaitsForBothStreams) {
    // Unlike a property's stream, a bare listener list has no current value to hand to a new
    // subscriber, so neither side has anything until it sends.
    Listeners<int> left;
    Listeners<int> right;
    // The publisher holds the list by reference, so the list has to outlive it.
    auto fromListeners = [](Listeners<int>& l) {
        return Publisher<int>([&l](Publisher<int>::Subscriber fn) { return l.add(std::move(fn)); });
    };
    std::vector<std::pair<int, int>> out;
    auto s = combineLatest(fromListeners(left), fromListeners(right))
                 .sink([&](const std::pair<int, int>& p) { out.push_back(p); });
    left.send(1);
    left.send(2);
    EXPECT_TRUE(out.empty());
    // The first pair takes the latest left value, 2; the earlier 1 was replaced while the right
    // side was silent. The next left value pairs with the same 10 again.
    right.send(10);
    left.send(3);
    EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{2, 10}, {3, 10}}));
}

}  // namespace
}  // namespace orvel
