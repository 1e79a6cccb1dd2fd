// The feed of a booted device: messages numbered from boot, the last kKept kept, a reader that
// fell behind going on from the oldest kept one, batches bounded, a closed feed giving its rest.
#include <gtest/gtest.h>

#include "tools/sim/booted/EventFeed.h"

namespace sim {
namespace {

TEST(EventFeedTest, KeepsTheLastMessagesAndNumbersThemFromTheStart) {
    EventFeed feed;
    int told = 0;
    feed.onChange([&] { ++told; });
    for (std::size_t i = 0; i <= EventFeed::kKept; ++i) feed.publish("trace", std::to_string(i));
    EXPECT_EQ(feed.next(), EventFeed::kKept + 1);
    EXPECT_EQ(told, static_cast<int>(EventFeed::kKept + 1));

    const std::vector<FeedMessage> all = feed.since(0, EventFeed::kKept * 2);
    ASSERT_EQ(all.size(), EventFeed::kKept);
    EXPECT_EQ(all.front().number, 1u);
    EXPECT_EQ(all.front().data, "1");
    EXPECT_EQ(all.back().number, EventFeed::kKept);

    // A reader takes what it asks for, from its own place.
    const std::vector<FeedMessage> middle = feed.since(5000, 3);
    ASSERT_EQ(middle.size(), 3u);
    EXPECT_EQ(middle.front().number, 5000u);
    EXPECT_EQ(middle.back().data, "5002");

    ASSERT_EQ(feed.since(EventFeed::kKept, 10).size(), 1u);
    EXPECT_TRUE(feed.since(EventFeed::kKept + 1, 10).empty());

    // A closed feed still gives what it kept, so that its followers have their rest.
    feed.close();
    EXPECT_TRUE(feed.closed());
    EXPECT_EQ(told, static_cast<int>(EventFeed::kKept + 2));
    EXPECT_EQ(feed.since(EventFeed::kKept, 10).size(), 1u);
}

}  // namespace
}  // namespace sim
