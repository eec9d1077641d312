/*
 * Checks that a Reply delivers one result for its call, whether it is answered, dropped,
 * overwritten or moved to another thread. The deliver callback appends to a Sink, so the tests
 * read both the number of results and their order.
 */
#include "shell/reply.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vt::shell {
namespace {

struct Sink {
    std::vector<Result<nlohmann::ordered_json>> got;
    // The callback keeps a pointer to this Sink, so the Sink must outlive the replies made from
    // it.
    Reply::Deliver deliver()
    {
        return [this](Result<nlohmann::ordered_json> r) { got.push_back(std::move(r)); };
    }
};

TEST(Reply, AnsweredOnceWhateverHappensAfterwards)
{
    Sink sink;
    {
        Reply r("echo", sink.deliver());
        EXPECT_TRUE(r.pending());
        r.resolve({{"a", 1}});
        EXPECT_FALSE(r.pending());
        r.reject("late");
        r.resolve(2);
    }
    ASSERT_EQ(sink.got.size(), 1u);
    ASSERT_TRUE(sink.got[0]);
    EXPECT_EQ(sink.got[0].value(), nlohmann::ordered_json({{"a", 1}}));
}

TEST(Reply, DroppedOrOverwrittenRepliesRejectTheCall)
{
    Sink sink;
    {
        Reply r("lobby_start", sink.deliver());
    }
    {
        Reply a("first", sink.deliver());
        Reply b("second", sink.deliver());
        a = std::move(b);  // "first" is dropped unanswered here
        a.resolve(true);
    }
    // One from the dropped reply, one from the overwritten one and one from the answer. The
    // moved-from b adds nothing when it is destroyed.
    ASSERT_EQ(sink.got.size(), 3u);
    EXPECT_EQ(sink.got[0].error().text, "command lobby_start ended without an answer");
    EXPECT_EQ(sink.got[1].error().text, "command first ended without an answer");
    EXPECT_TRUE(sink.got[2]);
}

TEST(Reply, MovedToAnotherThreadAndAnsweredThere)
{
    Sink sink;
    Reply r("task", sink.deliver());
    // Joined at once, so the thread has finished writing to the sink before it is read below.
    std::thread([moved = std::move(r)]() mutable { moved.reject("сервер не ответил (таймаут)"); }).join();
    EXPECT_FALSE(r.pending());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].error().text, "сервер не ответил (таймаут)");
}

}  // namespace
}  // namespace vt::shell
