// The set-up hook in a real shell under X: data folder, window state, the 8 s fallback
// (shortened through its parameter), the tray icon in an XEmbed tray host when the bus has no
// StatusNotifierWatcher, "quit" ending the loop.

#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <thread>

#include "app/context.h"
#include "app/gl_compositing.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/window_handlers.h"
#include "compress/brotli.h"
#include "fs/temp_dir.h"
#include "private_bus.h"
#include "shell/application.h"
#include "tray_host.h"
#include "x11_probe.h"

// Runs the launcher's start-up inside the test process under a real GTK loop and judges it from
// the outside: exit code, log text, folders made and windows the X server lists. Each test points
// XDG_DATA_HOME at a fresh temporary folder, hands the shell builder a set-up hook and blocks in
// run() until something asks the application to exit. Two tests watch the running window from a
// GLib timer that the hook installs and that writes into the test's locals, which are read once
// run() has returned. Environment changes outlast a test, so the data folder has to be set before
// each run.
extern char** environ;

namespace vt::app {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Filled in by the hook and its timer while the loop runs, read after it. The optionals tell
// "never happened" from a real zero.
struct Observed {
    bool setup_ok = false;
    std::optional<std::chrono::milliseconds> shown_after;
    bool tray_embedded = false;
    std::vector<test::X11Window> windows;
    std::optional<std::uint32_t> style_after_fix;
    bool timed_out = false;
};

TEST(SetupHook, PreparesWindowTrayAndFallback)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::TempDir dir("setup-hook");
    ASSERT_TRUE(dir.ok());
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    test::PrivateBus bus;  // no StatusNotifierWatcher on it: the icon goes to the XEmbed tray
    ASSERT_FALSE(bus.address().empty());
    test::TrayHost tray_host;
    // Kept as a flag instead of asserted: without a tray host the window checks still run, and
    // only the embedding checks drop out.
    bool tray_host_ready = tray_host.wait_ready(std::chrono::seconds(5));

    // Static storage keeps the compressed page, the entries and the table alive for the whole run,
    // whichever of them refers to another.
    static auto index = test::brotli_compress("<!doctype html><title>t</title><p>never calls frontend_ready</p>");
    static std::vector<shell::AssetEntry> entries{{"/index.html", index}};
    static shell::AssetTable table{entries, "", {}};

    // With a poll every 25 ms there are about 24 looks before the fallback is due, so a window
    // shown too early is recorded with a time below 600 ms and fails the lower bound.
    constexpr auto FallbackDelay = std::chrono::milliseconds(600);
    Observed seen;
    // Taken before the hook starts the fallback's delay, so start-up time can only lengthen the
    // measured value and the lower bound needs no slack.
    auto started = Clock::now();

    shell::Builder builder;
    builder.options(shell_options(false));
    builder.on_window_event(on_main_window_event);
    builder.setup([&](shell::Application& app) -> Result<void> {
        auto r = setup_application(app, SetupOptions{"prod", "127.0.0.1:9", FallbackDelay});
        seen.setup_ok = r.ok();
        // An error returned here ends the start-up, so no timer is installed for a launcher that
        // failed to set up.
        if (!r)
            return r;
        // GLib takes a plain function pointer, so the callback cannot capture; what it needs
        // travels through the data pointer.
        struct Poll {
            shell::Application* app;
            Observed* seen;
            Clock::time_point started;
            bool tray_wanted;
        };
        // Ownership goes to the timer source: the destroy function passed with it deletes this
        // when the callback returns G_SOURCE_REMOVE.
        auto* poll = new Poll{&app, &seen, started, tray_host_ready};
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 25,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Poll*>(data);
                auto elapsed = Clock::now() - p->started;
                auto* w = p->app->window("main");
                // Only the first sighting is recorded; later ticks leave the time alone.
                if (w && !p->seen->shown_after && w->is_visible().value())
                    p->seen->shown_after = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
                // Read anew on each tick, because the icon may be embedded before or after the
                // window appears; the value of the last tick is the one checked.
                p->seen->tray_embedded = p->app->tray_is_embedded("main-tray");
                if (p->seen->shown_after) {
                    // The tray icon's window carries the title too; the main window is the mapped one.
                    p->seen->windows.clear();
                    // The list is rebuilt each time, so it holds what the X server shows now and
                    // repeated ticks do not add the same window twice.
                    for (auto& w : test::find_x11_windows(getpid(), "Vormu Talisbern - Lobby"))
                        if (w.viewable && w.width > 100)
                            p->seen->windows.push_back(w);
                }
                bool mapped = !p->seen->windows.empty();
                // The toolkit can call the window visible before the X server has it mapped, so
                // both views must agree. The tray is waited for only when a host was ready.
                bool done = mapped && (p->seen->tray_embedded || !p->tray_wanted);
                if (!done && elapsed > std::chrono::seconds(15))
                    p->seen->timed_out = true;
                if (done) {
                    // Take minimizing and the window menu away, as the system might; the fix
                    // gives them back through the window-manager hints.
                    w->set_style(0x00C40000);
                    // From 0x00C40000 the fix has to add 0x000A0000, the two bits that were taken
                    // away, which gives 0x00CE0000.
                    fix_main_window_style(*w);
                    if (auto st = w->style())
                        p->seen->style_after_fix = st.value();
                }
                // Giving up quits as well; otherwise run() would never return and the test would
                // hang instead of failing.
                if (done || p->seen->timed_out) {
                    handle_tray_menu_event(*p->app, "quit");
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            },
            poll, [](gpointer p) { delete static_cast<Poll*>(p); });
        return {};
    });

    // The capture is ended right after run(), before the first ASSERT: an early return with it
    // still open would swallow the failure output and break the next capture.
    testing::internal::CaptureStderr();
    auto code = builder.run(generate_context(table));
    std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(code.value(), 0);  // "quit" asks for exit code 0
    ASSERT_TRUE(seen.setup_ok) << err;
    EXPECT_FALSE(seen.timed_out) << err;
    EXPECT_TRUE(err.starts_with("[env] launcher backend target = prod\n")) << err;

    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "data" / "com.vormu.lobby").c_str(), &st), 0);
    // The mask drops the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(seen.shown_after);
    EXPECT_GE(*seen.shown_after, FallbackDelay);  // hidden until the fallback
    ASSERT_EQ(seen.windows.size(), 1u);
    const auto& w = seen.windows[0];
    EXPECT_TRUE(w.fullscreen());
    EXPECT_TRUE(w.undecorated());
    EXPECT_EQ(w.width, 1920);
    EXPECT_EQ(w.height, 1080);
    EXPECT_NE(err.find("[window] стиль окна: вернули сворачивание 0x00C40000 -> 0x00CE0000\n"), std::string::npos) << err;
    // An empty optional equals no number, so this also fails when the style could not be read
    // back.
    EXPECT_EQ(seen.style_after_fix, 0x00CE0000u);
    if (tray_host_ready) {
        EXPECT_TRUE(seen.tray_embedded);
        EXPECT_NE(err.find("[tray] the tray icon is in the XEmbed system tray\n"), std::string::npos) << err;
    } else
        std::cerr << "no tray host: the icon's embedding was not checked\n";
}

TEST(SetupHook, UncreatableDataFolderEndsStartUp)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::TempDir dir("setup-fail");
    ASSERT_TRUE(dir.ok());
    fs::path blocker = dir.path() / "not-a-folder";
    // The temporary stream closes at the end of this statement, so the file exists before
    // start-up. A regular file as the parent makes creating a folder fail even for root, which a
    // permission bit would not.
    std::ofstream(blocker) << "x";
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);

    static auto index = test::brotli_compress("<!doctype html>");
    static std::vector<shell::AssetEntry> entries{{"/index.html", index}};
    static shell::AssetTable table{entries, "", {}};
    shell::Builder builder;
    builder.options(shell_options(false));
    builder.setup([](shell::Application& app) {
        SetupOptions options;
        options.build_target = "prod";
        return setup_application(app, options);
    });
    testing::internal::CaptureStderr();
    auto code = builder.run(generate_context(table));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(code) << code.error().text;
    // A failing hook comes back as an exit code in a successful result, not as run()'s error.
    EXPECT_EQ(code.value(), 101);
    // The expected text stops after the colon, leaving the system's own error wording open.
    std::string want = "Failed to setup app: error encountered during setup hook: create " +
                       (blocker / "com.vormu.lobby").string() + ": ";
    EXPECT_NE(err.find(want), std::string::npos) << err;
    // The target is logged even though the folder fails.
    EXPECT_NE(err.find("[env] launcher backend target = prod\n"), std::string::npos) << err;
}

// A GL driver that never answers (a GPU in reset, a broken install) on a first start: the
// window comes up after the first start's limit all the same, with WebKit's own policy, the
// log says the probe did not answer, and quitting while the probe still runs ends as a quit.
TEST(SetupHook, AGlProbeThatNeverAnswersHoldsNoWindowBack)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::TempDir dir("setup-gl");
    ASSERT_TRUE(dir.ok());
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    static auto index = test::brotli_compress("<!doctype html><title>t</title>");
    static std::vector<shell::AssetEntry> entries{{"/index.html", index}};
    static shell::AssetTable table{entries, "", {}};

    GlStart gl;
    gl.record_file = dir.path() / "data" / "gl_renderer.txt";
    gl.fingerprint = "fp";
    // The stub sleeps 60 s, longer than the 40 s after which the poll gives up, so its answer
    // cannot arrive while the window is awaited.
    gl.probe = platform::ProcessStart(GL_PROBE_STUB, {"60000", "display x\\nsoftware no\\n"});
    auto probe = GlCompositing::start(gl);

    const auto started = Clock::now();
    std::optional<std::chrono::milliseconds> shown_after;
    shell::ShellOptions options = shell_options(false);
    // Captured by value: the options keep their own handle, while the test uses its own after the
    // run to ask for the probe's pid.
    options.gl_compositing = [probe] { return probe->decide(); };
    shell::Builder builder;
    builder.options(std::move(options));
    builder.setup([&](shell::Application& app) -> Result<void> {
        // A 50 ms fallback keeps the hook's share of the delay small, so the time measured is
        // mostly the wait for the probe.
        if (auto r = setup_application(app, SetupOptions{"prod", "127.0.0.1:9", std::chrono::milliseconds(50)}); !r)
            return r;
        struct Poll {
            shell::Application* app;
            Clock::time_point started;
            std::optional<std::chrono::milliseconds>* shown_after;
        };
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 25,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Poll*>(data);
                const auto elapsed = Clock::now() - p->started;
                for (auto& w : test::find_x11_windows(getpid(), "Vormu Talisbern - Lobby"))
                    if (w.viewable && w.width > 100)
                        *p->shown_after = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
                if (*p->shown_after || elapsed > std::chrono::seconds(40)) {
                    handle_tray_menu_event(*p->app, "quit");
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            },
            new Poll{&app, started, &shown_after}, [](gpointer p) { delete static_cast<Poll*>(p); });
        return {};
    });

    testing::internal::CaptureStderr();
    auto code = builder.run(generate_context(table));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GT(probe->probe_pid(), 0) << "the probe was to run still";
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(code.value(), 0);
    ASSERT_TRUE(shown_after) << err;
    // The first start's limit, then GTK, WebKit and the window on a loaded machine.
    EXPECT_LT(*shown_after, std::chrono::seconds(25)) << err;
    EXPECT_NE(err.find("[shell] GL renderer unknown (the probe did not answer within 6000 ms): the page keeps WebKit's "
                       "default policy\n"),
              std::string::npos)
        << err;
}

// Instances side by side keep the web view's storage apart, as they keep their databases;
// without an instance the folders keep their plain names.
TEST(SetupHook, AnInstanceKeepsItsOwnWebViewFolders)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    struct Case {
        const char* instance;  // nullptr: unset
        const char* data;
        const char* cache;
    };
    const Case cases[] = {
        {nullptr, "webview", "webview-cache"},
        {"2", "webview.2", "webview-cache.2"},
    };
    static auto index = test::brotli_compress("<!doctype html>");
    static std::vector<shell::AssetEntry> entries{{"/index.html", index}};
    static shell::AssetTable table{entries, "", {}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance ? c.instance : "unset");
        // A new folder for each case, so the listing holds nothing from the run before.
        test::TempDir dir("setup-instance");
        ASSERT_TRUE(dir.ok());
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        if (c.instance)
            setenv("VORMU_LOBBY_INSTANCE", c.instance, 1);
        else
            unsetenv("VORMU_LOBBY_INSTANCE");
        shell::Builder builder;
        builder.options(shell_options(false));
        // The hook exits without calling setup_application, so the folders found afterwards come
        // from the shell's own start-up.
        builder.setup([](shell::Application& app) {
            app.exit(0);
            return Result<void>();
        });
        auto code = builder.run(generate_context(table));
        // Unset before the assertion, whose early return would otherwise leave the instance to
        // later tests.
        unsetenv("VORMU_LOBBY_INSTANCE");
        ASSERT_TRUE(code) << code.error().text;

        std::vector<std::string> made;
        for (const auto& e : fs::directory_iterator(dir.path() / "com.vormu.lobby"))
            if (e.is_directory())
                made.push_back(e.path().filename().string());
        std::vector<std::string> want{c.data, c.cache};
        // Directory order is unspecified, so both lists are sorted: "webview-cache.2" comes before
        // "webview.2", but "webview" before "webview-cache". Comparing whole lists also catches an
        // extra folder.
        std::sort(made.begin(), made.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(made, want);
    }
}

}  // namespace
}  // namespace vt::app
