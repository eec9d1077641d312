// A launcher built without a server host: there is no address to send anything to, and each
// command that would talk to a server fails at once with one text.

#include "harness.h"

#include <cstdlib>
#include <mutex>

namespace vt::cmds {
namespace {

using nlohmann::json;

// Runs every listed command against settings without a host, then checks the answers, the log, the
// events and what was left untouched.
TEST(NoServerHost, EveryServerCommandFailsAtOnceWithOneText)
{
    EXPECT_EQ(settings_for_host("lobby.test:8443").account.api_base, "https://lobby.test:8443/api");
    EXPECT_EQ(settings_for_host("lobby.test:8443").server_base, "https://lobby.test:8443");
    const CommandSettings none = settings_for_host("");
    EXPECT_EQ(none.account.api_base, "");
    EXPECT_EQ(none.server_base, "");

    test::Harness h{{}, none};
    std::mutex mutex;
    std::vector<std::string> events;
    // The lock lets the hook be called from a thread other than the test's own.
    h.env.emit = [&](const std::string& name, const nlohmann::ordered_json& payload) {
        std::lock_guard lock(mutex);
        events.push_back(name + " " + payload.dump());
    };
    // Without this address, and with the runtime folder moved to the test's own, the user's
    // session bus is not found. Both must be set before the token is stored.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", h.dir.path().c_str(), 1);
    ASSERT_TRUE(h.state->token.store("T"));  // left by a build that had a host

    const std::pair<const char*, json> calls[] = {
        {"account_register", {{"login", "l"}, {"email", "e"}, {"password", "p"}, {"nick", "n"}}},
        {"account_login", {{"identifier", "l"}, {"password", "p"}}},
        {"account_cached", json::object()},
        {"account_logout", json::object()},
        {"account_rename", {{"nick", "n"}}},
        {"lobby_start", {{"nickname", "Вася"}}},
        {"check_and_update", json::object()},
        {"check_updates_available", json::object()},
    };
    ::testing::internal::CaptureStderr();
    // The commands run in this order on one harness, so the log and the events below are in the
    // same order.
    for (const auto& [name, args] : calls)
        EXPECT_EQ(h.text(name, args), "error: адрес сервера не задан в этой сборке") << name;
    const std::string log = ::testing::internal::GetCapturedStderr();

    // Only two of the commands write to the log; the others report through their answer alone.
    EXPECT_EQ(log, "account_cached: сервер недоступен, кэш-токен сохранён (адрес сервера не задан в этой сборке)\n"
                   "[updater] обновление не прошло: адрес сервера не задан в этой сборке\n");
    // One update command announces its check and then the error, with the message in the "file"
    // field. The other emits nothing.
    EXPECT_EQ(events, (std::vector<std::string>{
                          R"(update:progress {"phase":"check","current":0,"total":0,"file":"","bytes_done":0,"bytes_total":0})",
                          R"(update:progress {"phase":"error","current":0,"total":0,"file":"адрес сервера не задан в этой сборке","bytes_done":0,"bytes_total":0})"}));
    // The stored token survives all the calls, including the failed account_logout.
    EXPECT_EQ(h.state->token.cached(), "T");
    EXPECT_FALSE(h.state->net.running());
    auto profile = h.call("get_profile_by_name", {{"name", "Вася"}});
    ASSERT_TRUE(profile && *profile);
    EXPECT_TRUE(profile->value().is_null());  // lobby_start stopped before its profile
}

}  // namespace
}  // namespace vt::cmds
