// The channel and the one-shot reply slot that carry events and replies between the hub
// connection's threads and their waiters.

#include "net/hub/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vt::hub {
namespace {

using namespace std::chrono_literals;

TEST(HubChannels, CloseWakesABlockedReceiverAfterWhatIsQueued)
{
    auto [tx, rx] = make_channel<int>();
    std::vector<int> got;
    std::thread reader([&, r = std::move(rx)]() mutable {
        while (auto v = r.recv())
            got.push_back(*v);
    });
    tx.send(1);
    tx.send(2);
    tx.close();
    reader.join();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_FALSE(tx.send(3));

    auto [stx, srx] = make_one_shot<int>();
    std::thread sender([s = std::move(stx)]() mutable {
        std::this_thread::sleep_for(20ms);
        s.send(7);
    });
    EXPECT_EQ(srx.wait_for(5s), WaitStatus::Ready);
    EXPECT_EQ(srx.take(), 7);
    sender.join();
}

TEST(HubChannels, AOneShotWakesItsWaiterOnceWhenItEnds)
{
    struct Case {
        const char* name;
        bool send;  // a value, or the sender goes without one
        bool take_back;
        int want;
    };
    for (const Case& c : {Case{"value", true, false, 1}, Case{"closed", false, false, 1},
                          Case{"taken back first", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = make_one_shot<int>();
        int woken = 0;
        EXPECT_TRUE(rx.set_waker([&] { ++woken; }));
        if (c.take_back)
            rx.set_waker({});
        if (c.send) {
            tx.send(7);
        } else {
            OneShotSender<int> gone = std::move(tx);
        }
        EXPECT_EQ(woken, c.want);
        EXPECT_FALSE(rx.set_waker([&] { ++woken; }));  // already done: never called
        EXPECT_EQ(woken, c.want);
        EXPECT_NE(rx.wait_for(0s), WaitStatus::TimedOut);
    }
}

}  // namespace
}  // namespace vt::hub
