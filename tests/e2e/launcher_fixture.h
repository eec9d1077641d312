#pragma once
// Launcher installations of their own for end-to-end tests: the test build's executable
// copied into a scratch launcher folder (its log and install root), with a home and data
// folder of its own, driven through a WebKitWebDriver server of its own. The fixture makes one;
// a test may add more (two players on one machine).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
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

// Starts the launcher through the server and waits for its page.
inline std::unique_ptr<WebDriverSession> start_launcher(const WebDriverServer& server, const fs::path& exe)
{
    auto session = WebDriverSession::create(server, exe.string(), {"--automation"});
    EXPECT_TRUE(session) << session.error().text;
    if (!session)
        return nullptr;
    // Pixel text has no DOM text: the page is up once its frame carries its state. A loaded
    // machine can take its time over a first page load: the deadline only bounds a failure.
    auto ready = session.value()->wait_for(
        "!!window.vormu && document.title === 'Vormu Talisbern - Lobby' && !!document.querySelector('[data-frame-state]')",
        std::chrono::seconds(45));
    EXPECT_TRUE(ready) << ready.error().text;
    return std::move(session.value());
}

// The page's frame state (the login window, the lobby...) as a WebDriver condition.
inline std::string frame_state_is(const std::string& state)
{
    return "document.querySelector('[data-frame-state]')?.dataset.frameState === " + json(state).dump();
}

inline constexpr std::string_view EnterKey = "\xee\x80\x87";  // WebDriver's Enter, U+E007

// Types into the element the CSS selector finds (inputs by their aria-label: pixel text has no
// DOM text).
inline void type(WebDriverSession& page, const std::string& selector, const std::string& text)
{
    auto field = page.find_css(selector);
    ASSERT_TRUE(field) << selector << ": " << field.error().text;
    auto typed = page.send_keys(field.value(), text);
    ASSERT_TRUE(typed) << typed.error().text;
}

// A WebDriver click on the first element the CSS selector finds (controls by their aria-label
// or class: pixel text has no DOM text).
inline void click(WebDriverSession& page, const std::string& selector)
{
    auto el = page.find_css(selector);
    ASSERT_TRUE(el) << selector << ": " << el.error().text;
    auto clicked = page.click(el.value());
    ASSERT_TRUE(clicked) << selector << ": " << clicked.error().text;
}

// A WebDriver condition: some element matches the CSS selector.
inline std::string present(const std::string& selector)
{
    return "!!document.querySelector(" + json(selector).dump() + ")";
}

// A screenshot of the window kept as a test artifact under the build folder.
inline void keep_screenshot(WebDriverSession& page, const std::string& name)
{
    auto shot = page.painted_screenshot();
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_EQ(shot.value().substr(1, 3), "PNG");
    fs::create_directories(ARTIFACT_DIR);
    std::ofstream(fs::path(ARTIFACT_DIR) / name, std::ios::binary) << shot.value();
}

// The pixel text under each element the CSS selector finds, in document order, read from its
// glyph boxes by the page tests' own reader (frontend/tests/support/pixel_text.js).
inline std::vector<std::string> pixel_texts(WebDriverSession& page, const std::string& selector)
{
    static const std::string reader = [] {
        std::ifstream in(PIXEL_TEXT_JS);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("export function");
        return at == std::string::npos ? std::string() : text.substr(at + 7);
    }();
    EXPECT_FALSE(reader.empty()) << "cannot read " << PIXEL_TEXT_JS;
    auto r = page.execute(reader + "\nreturn Array.from(document.querySelectorAll(arguments[0]), (el) => readPixelText(el));",
                          json::array({selector}));
    EXPECT_TRUE(r) << r.error().text;
    std::vector<std::string> out;
    if (r && r.value().is_array())
        for (const auto& t : r.value())
            out.push_back(t.get<std::string>());
    return out;
}

// root/launcher (the executable, lobby_media, the install root), root/home, root/data.
struct Installation {
    fs::path root, launcher_dir, exe;
    std::string data_home;
    std::unique_ptr<WebDriverServer> server;

    // Empty server on failure (the test has been failed then).
    static Installation make(const fs::path& root, std::map<std::string, std::string> env)
    {
        Installation i;
        i.root = root;
        i.launcher_dir = root / "launcher";
        fs::create_directories(i.launcher_dir / "lobby_media" / "audio");
        fs::create_directories(root / "home");
        i.exe = i.launcher_dir / "vormu-lobby-e2e";
        fs::copy_file(LAUNCHER_E2E_BINARY, i.exe);
        std::ofstream(i.launcher_dir / "lobby_media" / "audio" / "click.ogg") << "click";
        i.data_home = (root / "data").string();
        env["HOME"] = (root / "home").string();
        env["XDG_DATA_HOME"] = i.data_home;
        auto server = WebDriverServer::start(env);
        EXPECT_TRUE(server) << server.error().text;
        if (server)
            i.server = std::move(server.value());
        return i;
    }

    std::unique_ptr<WebDriverSession> start() const { return start_launcher(*server, exe); }
};

class Launcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(dir_.ok());
        std::ofstream(dir_.path() / "secret.txt") << "secret";
        Installation main = Installation::make(dir_.path(), extra_environment());
        ASSERT_TRUE(main.server);
        launcher_dir_ = main.launcher_dir;
        exe_ = main.exe;
        data_home_ = main.data_home;
        server_ = std::move(main.server);
    }

    // A failed test's launcher logs (each installation's, once the launchers have ended) are
    // kept beside the artifacts, as logs/SUITE.TEST/NAME-launcher.log: the fixture's folder
    // goes with the test.
    ~Launcher() override
    {
        server_.reset();
        if (!HasFailure() || !dir_.ok())
            return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path kept = fs::path(ARTIFACT_DIR) / "logs" / (std::string(test->test_suite_name()) + "." + test->name());
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_.path(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!it->is_regular_file() || !name.starts_with("launcher") || !name.ends_with(".log"))
                continue;
            fs::create_directories(kept, ec);
            const std::string installation = it->path().parent_path().parent_path().filename().string();
            fs::copy_file(it->path(), kept / (installation + "-" + name), fs::copy_options::overwrite_existing, ec);
        }
    }

    // What a test adds to the launcher's environment (it inherits the WebDriver server's).
    virtual std::map<std::string, std::string> extra_environment() const { return {}; }

    // A further installation under the fixture's folder, with the same extra environment.
    Installation add_installation(const std::string& name) const
    {
        return Installation::make(dir_.path() / name, extra_environment());
    }

    std::unique_ptr<WebDriverSession> start() { return start_launcher(*server_, exe_); }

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

    // The running launcher's one viewable top-level window (the tray icon's own window, unmapped
    // without a tray host, carries the title too); none when it does not show within the deadline.
    std::optional<X11Window> shown_window(std::chrono::milliseconds deadline)
    {
        auto pids = running();
        EXPECT_EQ(pids.size(), 1u);
        if (pids.size() != 1)
            return std::nullopt;
        std::vector<X11Window> shown;
        wait_until(
            [&] {
                shown.clear();
                for (auto& w : find_x11_windows(pids[0], Title))
                    if (w.viewable)
                        shown.push_back(w);
                return shown.size() == 1;
            },
            deadline);
        if (shown.size() != 1)
            return std::nullopt;
        return shown[0];
    }

    TempDir dir_{"launcher-e2e"};
    fs::path launcher_dir_, exe_;
    std::string data_home_;
    std::unique_ptr<WebDriverServer> server_;
};

}  // namespace vt::test
