#pragma once
// One launcher installation of its own for end-to-end tests: the test build's executable
// copied into a scratch launcher folder (its log and install root), with a home and data
// folder of its own, driven through WebKitWebDriver.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "fs/temp_dir.h"
#include "webdriver.h"
#include "x11_probe.h"

namespace vt::test {
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline constexpr const char* Title = "Vormu Talisbern - Lobby";

class Launcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(dir_.ok());
        launcher_dir_ = dir_.path() / "launcher";
        fs::create_directories(launcher_dir_ / "lobby_media" / "audio");
        fs::create_directories(dir_.path() / "home");
        exe_ = launcher_dir_ / "vormu-lobby-e2e";
        fs::copy_file(LAUNCHER_E2E_BINARY, exe_);
        std::ofstream(launcher_dir_ / "lobby_media" / "audio" / "click.ogg") << "click";
        std::ofstream(dir_.path() / "secret.txt") << "secret";
        data_home_ = (dir_.path() / "data").string();
        std::map<std::string, std::string> env = extra_environment();
        env["HOME"] = (dir_.path() / "home").string();
        env["XDG_DATA_HOME"] = data_home_;
        auto server = WebDriverServer::start(env);
        ASSERT_TRUE(server) << server.error().text;
        server_ = std::move(server.value());
    }

    // What a test adds to the launcher's environment (it inherits the WebDriver server's).
    virtual std::map<std::string, std::string> extra_environment() const { return {}; }

    std::unique_ptr<WebDriverSession> start()
    {
        auto session = WebDriverSession::create(*server_, exe_.string(), {"--automation"});
        EXPECT_TRUE(session) << session.error().text;
        if (!session)
            return nullptr;
        // Pixel text has no DOM text: the page is up once its frame carries its state.
        auto ready = session.value()->wait_for(
            "!!window.vormu && document.title === 'Vormu Talisbern - Lobby' && !!document.querySelector('[data-frame-state]')");
        EXPECT_TRUE(ready) << ready.error().text;
        return std::move(session.value());
    }

    static json call(WebDriverSession& page, const std::string& expression)
    {
        auto r = page.await_promise(expression);
        EXPECT_TRUE(r) << r.error().text;
        return r ? r.value() : json();
    }

    std::vector<pid_t> running() const { return find_processes(exe_.string(), "XDG_DATA_HOME=" + data_home_); }

    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline)
    {
        for (auto until = Clock::now() + deadline; Clock::now() < until;) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    TempDir dir_{"launcher-e2e"};
    fs::path launcher_dir_, exe_;
    std::string data_home_;
    std::unique_ptr<WebDriverServer> server_;
};

}  // namespace vt::test
