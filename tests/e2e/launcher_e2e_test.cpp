// vormu-lobby-e2e driven through WebKitWebDriver under X: the embedded page, the command
// bridge, the window, local storage across restarts, the media scheme's confinement.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "launcher_fixture.h"

namespace vt::test {
namespace {

TEST_F(Launcher, ServesItsPageAnswersCommandsAndShowsItsWindow)
{
    auto page = start();
    ASSERT_TRUE(page);

    // The module script from the embedded table rendered the page; its data files load.
    EXPECT_EQ(page->execute("return location.href;").value(), "vormu://lobby/index.html");
    EXPECT_EQ(page->execute("return !!document.querySelector('script[type=module][crossorigin]');").value(), true);
    auto manifest = call(*page, "fetch('/avatars/manifest.json').then((r) => r.json()).then((a) => [Array.isArray(a), a.length > 0 && a[0].id])");
    EXPECT_EQ(manifest, json({{"ok", {true, "lords/00"}}}));
    EXPECT_EQ(call(*page, "fetch('/Index.html').then((r) => r.status)"), json({{"ok", 404}}));

    EXPECT_EQ(call(*page, "window.vormu.invoke('frontend_ready')"), json({{"ok", nullptr}}));
    EXPECT_EQ(call(*page, "window.vormu.invoke('nope')"), json({{"err", "Command nope not found"}}));
    EXPECT_EQ(call(*page, "window.vormu.window.isFullscreen()"), json({{"ok", true}}));

    auto shown = shown_window(std::chrono::seconds(10));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->fullscreen());
    EXPECT_TRUE(shown->undecorated());
    EXPECT_EQ(shown->width, 1920);
    EXPECT_EQ(shown->height, 1080);

    // The launcher log beside the executable: the start header, then the first own line.
    std::string log;
    ASSERT_TRUE(wait_until(
        [&] {
            std::ifstream in(launcher_dir_ / "launcher.log");
            std::stringstream ss;
            ss << in.rdbuf();
            log = ss.str();
            return log.find("[env] launcher backend target = prod\n") != std::string::npos;
        },
        std::chrono::seconds(5)))
        << log;
    EXPECT_TRUE(log.starts_with("\n=== запуск лаунчера ")) << log;
    // One line says which way the page is drawn; without a render node Mesa has only its CPU
    // rasteriser, and the compositor stays off (unless the probe did not answer in time).
    const auto gl = log.find(" GL renderer");
    ASSERT_NE(gl, std::string::npos) << log;
    const auto line_start = log.rfind('\n', gl) + 1;
    const std::string gl_line = log.substr(line_start, log.find('\n', gl) - line_start);
    EXPECT_TRUE(gl_line.ends_with("\": the page keeps WebKit's GL compositor") ||
                gl_line.ends_with("\" is a software one: the page is drawn without WebKit's GL compositor") ||
                gl_line.ends_with("): the page keeps WebKit's default policy"))
        << gl_line;
    if (!fs::exists("/dev/dri") && gl_line.find("did not answer") == std::string::npos) {
        EXPECT_NE(gl_line.find("without WebKit's GL compositor"), std::string::npos) << gl_line;
    }

    // Without the compositor the probe's display is let go and GDK makes no GL context: no
    // thread of Mesa's CPU rasteriser stays in the launcher.
    auto pids = running();
    ASSERT_EQ(pids.size(), 1u);
    auto rasteriser_threads = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pids[0]) + "/task", ec)) {
            std::ifstream in(task.path() / "comm");
            std::string name;
            std::getline(in, name);
            n += name.starts_with("llvmpipe");
        }
        return n;
    };
    if (gl_line.find("without WebKit's GL compositor") != std::string::npos) {
        EXPECT_TRUE(wait_until([&] { return rasteriser_threads() == 0; }, std::chrono::seconds(5)))
            << rasteriser_threads();
    }

    ASSERT_TRUE(page->close());
    EXPECT_TRUE(wait_until([&] { return running().empty(); }, std::chrono::seconds(10)));
}

TEST_F(Launcher, LocalStorageSurvivesARestart)
{
    std::string value = "kept-" + std::to_string(std::random_device{}());
    {
        auto page = start();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->execute("return localStorage.getItem('vt-e2e');").value(), nullptr);
        ASSERT_TRUE(page->execute("localStorage.setItem('vt-e2e', arguments[0]);", json::array({value})));
        ASSERT_TRUE(page->close());
        ASSERT_TRUE(wait_until([&] { return running().empty(); }, std::chrono::seconds(10)));
    }
    auto page = start();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->execute("return localStorage.getItem('vt-e2e');").value(), value);
}

TEST_F(Launcher, MediaComeOnlyFromLobbyMedia)
{
    auto page = start();
    ASSERT_TRUE(page);
    auto fetch_status = [&](const fs::path& p) {
        return call(*page, "fetch(window.vormu.convertFileSrc(" + json(p.string()).dump() +
                               ")).then(async (r) => [r.status, r.ok ? await r.text() : ''])");
    };
    EXPECT_EQ(fetch_status(launcher_dir_ / "lobby_media" / "audio" / "click.ogg"), json({{"ok", {200, "click"}}}));
    EXPECT_EQ(fetch_status(dir_.path() / "secret.txt"), json({{"ok", {403, ""}}}));
    EXPECT_EQ(fetch_status(launcher_dir_ / "lobby_media" / ".." / ".." / "secret.txt"), json({{"ok", {403, ""}}}));
    EXPECT_EQ(fetch_status(launcher_dir_ / "launcher.log"), json({{"ok", {403, ""}}}));
}

}  // namespace
}  // namespace vt::test
