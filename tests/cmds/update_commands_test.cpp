// The two updater commands through the dispatcher, against the loopback update server: their
// answers, and the events the page receives in the order it receives them.

#include "harness.h"

#include "hub/loopback_hub.h"
#include "signing/signing_key.h"
#include "tls/test_ca.h"
#include "update_server/update_server.h"

#include <cstdlib>
#include <mutex>

namespace vt::cmds {
namespace {

using nlohmann::json;

class UpdateCommands : public ::testing::Test {
protected:
    UpdateCommands()
    {
        ca_.trust_via_environment();
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        h_.env.emit = [this](const std::string& name, const nlohmann::ordered_json& payload) {
            std::lock_guard lock(mutex_);
            seen_.push_back(name + " " + payload.dump());
        };
        server_.publish_launcher("launcher", key_);
    }

    static CommandSettings settings(const vt::test::LoopbackHub& hub, const vt::test::SigningKey& key)
    {
        CommandSettings s;
        s.server_base = "https://" + hub.host();
        s.update_public_key = key.public_key_base64();
        return s;
    }

    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    vt::test::TestCa ca_;
    vt::test::LoopbackHub hub_{ca_};
    vt::test::UpdateServer server_{hub_};
    vt::test::SigningKey key_ = vt::test::SigningKey::random();
    test::Harness h_{{}, settings(hub_, key_)};

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;  // guarded by mutex_
};

TEST_F(UpdateCommands, CheckAndUpdateAnswersTheVersionAfterItsEvents)
{
    h_.executable = h_.launcher / "vormu-lobby";
    vt::test::write_file(h_.executable, "launcher");
    server_.publish_manifest("3.1", {{"data/a.txt", "a"}}, key_);
    EXPECT_EQ(h_.text("check_and_update"), R"("3.1")");
    EXPECT_EQ(seen(), (std::vector<std::string>{
                          R"(update:progress {"phase":"check","current":0,"total":0,"file":"","bytes_done":0,"bytes_total":0})",
                          R"(update:progress {"phase":"launcher_ok","current":0,"total":0,"file":"","bytes_done":0,"bytes_total":0})",
                          R"(update:progress {"phase":"download","current":0,"total":1,"file":"data/a.txt","bytes_done":0,"bytes_total":1})",
                          R"(update:progress {"phase":"done","current":1,"total":1,"file":"","bytes_done":0,"bytes_total":0})"}));
    EXPECT_EQ(vt::test::read_file(h_.launcher / "data" / "a.txt"), "a");  // no install_path.txt: the launcher folder
    EXPECT_EQ(h_.text("check_updates_available"), R"({"launcher":false,"files":false,"force":false})");
}

TEST_F(UpdateCommands, AFailedRunSendsItsErrorEventBeforeTheRejection)
{
    h_.executable = h_.launcher / "vormu-lobby";
    vt::test::write_file(h_.executable, "launcher");
    const std::string url = "https://" + hub_.host() + "/updates/manifest.json";
    const std::string text = "http " + url + ": HTTP status client error (404 Not Found) for url (" + url + ")";
    EXPECT_EQ(h_.text("check_and_update"), "error: " + text);
    auto events = seen();
    ASSERT_EQ(events.size(), 3u);
    nlohmann::ordered_json error_event = {{"phase", "error"}, {"current", 0}, {"total", 0},
                                          {"file", text},     {"bytes_done", 0}, {"bytes_total", 0}};
    EXPECT_EQ(events[2], "update:progress " + error_event.dump());
    EXPECT_EQ(h_.text("check_updates_available"), "error: " + text);
    EXPECT_EQ(seen().size(), 3u);  // the check sends nothing
}

}  // namespace
}  // namespace vt::cmds
