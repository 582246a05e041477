#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "model/SharedLog.h"

namespace orvel {
namespace {

std::vector<int> items(const SharedLog<int>& log) {
    return {log.begin(), log.end()};
}

// A copy keeps what it held whatever is done to another copy of the same log; adding to the
// newest copy shares the storage, anything else moves the copy to storage of its own.
TEST(SharedLog, EachCopyKeepsWhatItHeldAndAdded) {
    struct Case {
        const char* name;
        std::function<void(SharedLog<int>& older, SharedLog<int>& newer)> act;
        std::vector<int> older, newer;
        bool shared;
    };
    const Case cases[] = {
        {"the newer adds", [](auto&, auto& n) { n.push_back(3); }, {1, 2}, {1, 2, 3}, true},
        {"the older adds after the newer did",
         [](auto& o, auto& n) {
             n.push_back(3);
             o.push_back(4);
         },
         {1, 2, 4},
         {1, 2, 3},
         false},
        {"one taken back and another added",
         [](auto&, auto& n) {
             n.pop_back();
             n.push_back(9);
         },
         {1, 2},
         {1, 9},
         false},
        {"the front left out",
         [](auto&, auto& n) {
             n.dropFront(1);
             n.push_back(3);
         },
         {1, 2},
         {2, 3},
         true},
        {"more than the storage has room for",
         [](auto&, auto& n) {
             for (int i = 3; i <= 200; ++i) n.push_back(i);
         },
         {1, 2},
         [] {
             std::vector<int> v;
             for (int i = 1; i <= 200; ++i) v.push_back(i);
             return v;
         }(),
         false},
        {"one in the middle erased",
         [](auto&, auto& n) { n.erase(n.begin()); },
         {1, 2},
         {2},
         false},
        {"a detached copy adds",
         [](auto& o, auto& n) { (n = o.detached()).push_back(5); },
         {1, 2},
         {1, 2, 5},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedLog<int> older{1, 2};
        SharedLog<int> newer = older;
        c.act(older, newer);
        EXPECT_EQ(items(older), c.older);
        EXPECT_EQ(items(newer), c.newer);
        EXPECT_EQ(older.sharesStorageWith(newer), c.shared);
    }
}

// Two threads add to two copies of one log at once: one of them gets the shared slots, the
// other moves, and neither sees the other's elements.
TEST(SharedLog, CopiesAddedToOnTwoThreads) {
    SharedLog<int> base;
    for (int i = 0; i < 10; ++i) base.push_back(i);
    SharedLog<int> a = base;
    SharedLog<int> b = base;
    std::thread other([&a] {
        for (int i = 0; i < 20000; ++i) a.push_back(1000 + i);
    });
    for (int i = 0; i < 20000; ++i) b.push_back(-i);
    other.join();
    ASSERT_EQ(a.size(), 20010u);
    ASSERT_EQ(b.size(), 20010u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(a[std::size_t(i)], i);
        EXPECT_EQ(b[std::size_t(i)], i);
    }
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(a[std::size_t(10 + i)], 1000 + i);
        ASSERT_EQ(b[std::size_t(10 + i)], -i);
    }
    EXPECT_EQ(items(base), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace orvel
