// The updater in the real window: check_and_update invoked by the page against the loopback
// update server on the port the end-to-end build was configured with, its events reaching
// the page's listener in order; and the launcher replacing itself while it runs.

#include "launcher_fixture.h"

#include "hub/loopback_hub.h"
#include "signing/signing_key.h"
#include "tls/test_ca.h"
#include "update_server/update_server.h"

#include <sys/stat.h>

#include <signal.h>

#include <algorithm>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class UpdateE2e : public Launcher {
protected:
    void SetUp() override
    {
        LoopbackHub::Options options;
        options.port = E2E_HUB_PORT;
        hub_ = std::make_unique<LoopbackHub>(ca_, options);
        updates_ = std::make_unique<UpdateServer>(*hub_);
        Launcher::SetUp();
    }

    void TearDown() override
    {
        for (pid_t pid : running())
            ::kill(pid, SIGKILL);
    }

    std::map<std::string, std::string> extra_environment() const override
    {
        return {{"SSL_CERT_FILE", ca_.cert_file().string()}, {"no_proxy", "127.0.0.1,localhost"}};
    }

    // The page's listener records every "update:progress" payload.
    static void listen(WebDriverSession& page)
    {
        ASSERT_EQ(call(page, "(window.__updates = [], window.vormu.listen('update:progress', "
                             "(e) => window.__updates.push(e.payload))).then(() => true)"),
                  json({{"ok", true}}));
    }

    static json progress(const char* phase, int current = 0, int total = 0, std::string file = "", long done = 0,
                         long size = 0)
    {
        return json{{"phase", phase}, {"current", current}, {"total", total}, {"file", file},
                    {"bytes_done", done}, {"bytes_total", size}};
    }

    TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
    std::unique_ptr<UpdateServer> updates_;
    SigningKey key_ = SigningKey::e2e();
};

TEST_F(UpdateE2e, CheckAndUpdateFetchesTheFilesAndThePageHearsEveryEvent)
{
    updates_->publish_launcher(read_file(exe_), key_);
    std::string big(1'200'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 251);
    updates_->publish_manifest("5.0.1", {{"code\\Wex\\maps.dat", big}, {"lobby_media/audio/click.ogg", "click"},
                                        {"readme.txt", "новое"}},
                              key_);
    updates_->change("/updates/files/code/Wex/maps.dat", [](auto& a) { a.piece_size = 16'384; });

    auto page = start();
    ASSERT_TRUE(page);
    listen(*page);
    EXPECT_EQ(call(*page, "window.vormu.invoke('check_and_update')"), json({{"ok", "5.0.1"}}));
    ASSERT_TRUE(page->wait_for("window.__updates.length >= 7"));
    EXPECT_EQ(page->execute("return window.__updates;").value(),
              json::array({progress("check"), progress("launcher_ok"),
                           progress("download", 0, 2, "code\\Wex\\maps.dat", 0, 1'200'000),
                           progress("download", 0, 2, "code\\Wex\\maps.dat", 524'288, 1'200'000),
                           progress("download", 0, 2, "code\\Wex\\maps.dat", 1'048'576, 1'200'000),
                           progress("download", 1, 2, "readme.txt", 0, 10), progress("done", 2, 2)}));
    EXPECT_EQ(read_file(launcher_dir_ / "code" / "Wex" / "maps.dat"), big);
    EXPECT_EQ(read_file(launcher_dir_ / "readme.txt"), "новое");
    EXPECT_EQ(read_file(launcher_dir_ / ".applied_manifest"), "5.0.1");
    EXPECT_EQ(call(*page, "window.vormu.invoke('check_updates_available')"),
              json({{"ok", {{"launcher", false}, {"files", false}, {"force", false}}}}));
    ASSERT_TRUE(page->close());
}

TEST_F(UpdateE2e, TheLauncherReplacesItselfWhileItRuns)
{
    ::chmod(exe_.c_str(), 0750);
    const std::string old_bytes = read_file(exe_);
    const std::string new_bytes = old_bytes + "\nbuild 2\n";
    updates_->publish_launcher(new_bytes, key_);
    updates_->publish_manifest("7", {}, key_);

    // Started through a script that keeps the launcher's exit status.
    const fs::path wrapper = dir_.path() / "run-launcher.sh";
    const fs::path status = dir_.path() / "exit-status";
    {
        std::ofstream out(wrapper);
        out << "#!/bin/sh\n\"" << exe_.string() << "\" \"$@\"\necho $? > \"" << status.string() << "\"\n";
    }
    ::chmod(wrapper.c_str(), 0755);
    auto session = WebDriverSession::create(*server_, wrapper.string(), {"--automation"});
    ASSERT_TRUE(session) << session.error().text;
    auto& page = *session.value();
    ASSERT_TRUE(page.wait_for(
        "!!window.vormu && document.title === 'Vormu Talisbern - Lobby' && !!document.querySelector('[data-frame-state]')"));
    listen(page);
    const std::vector<pid_t> first = running();
    ASSERT_EQ(first.size(), 1u);
    (void)page.execute_async("window.vormu.invoke('check_and_update').then(arguments[0], arguments[0]);");

    // The update fetches and checks the new executable before it swaps it in and starts it, which
    // takes what the machine takes (a sanitized executable is large): the test's own time limit
    // bounds that. Once the new launcher runs, the old one exits.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto now = running();
            return std::any_of(now.begin(), now.end(), [&](pid_t p) { return p != first.front(); });
        },
        15min))
        << "no new launcher started";
    ASSERT_TRUE(wait_until([&] { return fs::exists(status); }, 30s)) << "the old launcher did not exit";
    EXPECT_EQ(read_file(status), "0\n");
    EXPECT_EQ(read_file(exe_), new_bytes);
    EXPECT_EQ(mode_of(exe_), 0750u);
    EXPECT_EQ(read_file(launcher_dir_ / "vormu-lobby-e2e.old"), old_bytes);

    // The new launcher runs from the path, started as the product starts: no arguments.
    std::vector<pid_t> relaunched;
    ASSERT_TRUE(wait_until([&] { return !(relaunched = running()).empty(); }, 20s));
    ASSERT_EQ(relaunched.size(), 1u);
    EXPECT_EQ(read_file("/proc/" + std::to_string(relaunched[0]) + "/cmdline"), exe_.string() + std::string(1, '\0'));
    ::kill(relaunched[0], SIGTERM);
    ASSERT_TRUE(wait_until([&] { return running().empty(); }, 20s));

    // The driver still counts the ended program's session until it is deleted.
    (void)page.close();

    // Started again, it finds itself current, removes the old file and applies the manifest.
    auto again = start();
    ASSERT_TRUE(again);
    EXPECT_EQ(call(*again, "window.vormu.invoke('check_and_update')"), json({{"ok", "7"}}));
    EXPECT_FALSE(fs::exists(launcher_dir_ / "vormu-lobby-e2e.old"));
    ASSERT_TRUE(again->close());
}

}  // namespace
}  // namespace vt::test
