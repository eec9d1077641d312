/*
 * Checks the parts of the lobby service that need no hub: a service that was never started refuses
 * requests and can be stopped repeatedly, and avatar ids are turned into numbers.
 */
#include "net/lobby/net_service.h"

#include <gtest/gtest.h>

namespace vt::lobby {
namespace {

TEST(NetService, StoppedServiceRefusesSessionWorkAndStopsQuietly)
{
    NetService net;
    net.stop();
    auto sent = net.rpc_send("profile_put", nlohmann::json::object());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "net service not running — call lobby_start first");
    net.stop();
}

TEST(NetService, AvatarNumber)
{
    struct Case {
        const char* id;
        std::uint16_t want;
    };
    // The prefix is case-sensitive and the number must fit 16 bits: 65535 passes, 65536 gives 0.
    // Leading zeros do no harm.
    for (const Case& c : std::initializer_list<Case>{
             {"lords/07", 7}, {"lords/+12", 12}, {"lords/65535", 65535}, {"lords/0", 0}, {"lords/65536", 0},
             {"lords/", 0}, {"lords/+", 0}, {"lords/-", 0}, {"lords/-3", 0}, {"lords/1a", 0}, {"lords/ 1", 0},
             {"Lords/1", 0}, {"knights/3", 0}, {"lords/00000000000000000000001", 1}, {"lords/99999999999", 0}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(parse_avatar_number(c.id), c.want);
    }
}

}  // namespace
}  // namespace vt::lobby
