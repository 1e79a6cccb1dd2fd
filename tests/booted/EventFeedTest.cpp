// The feed of a booted device: messages numbered from boot, the last kKept kept, a reader that
// fell behind going on from the oldest kept one, and a closed feed giving nothing.
#include <gtest/gtest.h>

#include "tools/sim/booted/EventFeed.h"

namespace sim {
namespace {

TEST(EventFeedTest, KeepsTheLastMessagesAndNumbersThemFromTheStart) {
    EventFeed feed;
    for (std::size_t i = 0; i <= EventFeed::kKept; ++i) feed.publish("trace", std::to_string(i));
    EXPECT_EQ(feed.next(), EventFeed::kKept + 1);

    const std::vector<FeedMessage> all = feed.since(0, std::chrono::milliseconds(0));
    ASSERT_EQ(all.size(), EventFeed::kKept);
    EXPECT_EQ(all.front().number, 1u);
    EXPECT_EQ(all.front().data, "1");
    EXPECT_EQ(all.back().number, EventFeed::kKept);

    const std::vector<FeedMessage> last =
        feed.since(EventFeed::kKept, std::chrono::milliseconds(0));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(feed.since(EventFeed::kKept + 1, std::chrono::milliseconds(0)).empty());

    feed.close();
    EXPECT_TRUE(feed.since(0, std::chrono::milliseconds(0)).empty());
}

}  // namespace
}  // namespace sim
