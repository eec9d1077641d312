// The set-up hook's tray icon in a real shell, with a session bus and a StatusNotifierWatcher
// of the test's own: the item as a host reads it, the window it shows, "Quit", a watcher
// that starts late or comes back, and what is used without one (X11, and Wayland under a
// headless weston).
//
// GIO keeps one session-bus connection per process, bound to the first bus it met, so each
// test here needs a process of its own (ctest runs every test so; a plain run of this binary
// must pick one with --gtest_filter).

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/context.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/window_handlers.h"
#include "compress/brotli.h"
#include "fs/temp_dir.h"
#include "private_bus.h"
#include "shell/app_icon.h"
#include "shell/application.h"
#include "shell/ui.h"
#include "sni_watcher.h"
#include "x11_probe.h"

extern char** environ;

namespace vt::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SniRegistration;
using test::SniWatcher;
using test::VariantPtr;
using Clock = std::chrono::steady_clock;

// Standard error while it lives, read as it is written, so a test can wait for a log line.
class StderrTap {
public:
    StderrTap()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        int p[2];
        if (pipe(p) != 0)
            return;
        dup2(p[1], 2);
        close(p[1]);
        // Programs the shell starts (the web view's) keep the pipe open: the reader stops when
        // asked, with what has come by then.
        reader_ = std::thread([this, fd = p[0]] {
            char buf[4096];
            for (;;) {
                pollfd pfd{fd, POLLIN, 0};
                const int ready = poll(&pfd, 1, 50);
                ssize_t n = ready > 0 ? read(fd, buf, sizeof buf) : 0;
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    text_.append(buf, static_cast<size_t>(n));
                    changed_.notify_all();
                } else if (ready != 0 || stopping_) {
                    break;
                }
            }
            close(fd);
        });
    }
    ~StderrTap() { stop(); }
    // Everything written, once standard error is back where it was.
    std::string stop()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
            stopping_ = true;
            if (reader_.joinable())
                reader_.join();
            std::fputs(text_.c_str(), stderr);  // still in the test's output
        }
        return text_;
    }
    bool wait_for(const std::string& part, std::chrono::milliseconds deadline)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return text_.find(part) != std::string::npos; });
    }

private:
    int saved_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::thread reader_;
};

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

constexpr const char* SniLine = "[tray] the tray icon is in the StatusNotifierItem tray";
constexpr const char* XEmbedLine = "[tray] the tray icon is in the XEmbed system tray";
constexpr const char* NoTrayLine = "[tray] no tray found";

// The launcher's shell with the real set-up hook (the show fallback put far off, so the window
// stays hidden until the tray shows it); `drive` runs on a thread of its own once the hook is
// done and ends the application itself. What it records it leaves in `failures`.
struct Run {
    Result<int> code = Error{"not run"};
    std::string log;
    std::vector<std::string> failures;
};

using Drive = std::function<void(shell::Application&, std::vector<std::string>& failures, StderrTap& log)>;

Run run_launcher(const Drive& drive)
{
    static auto index = test::brotli_compress("<!doctype html><title>t</title><p>never calls frontend_ready</p>");
    static std::vector<shell::AssetEntry> entries{{"/index.html", index}};
    static shell::AssetTable table{entries, "", {}};
    test::TempDir data("tray-data");
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);

    Run run;
    std::thread driver;
    StderrTap tap;
    shell::Builder builder;
    builder.options(shell_options(false));
    builder.on_window_event(on_main_window_event);
    builder.setup([&](shell::Application& app) -> Result<void> {
        if (auto r = setup_application(app, SetupOptions{"prod", "127.0.0.1:9", std::chrono::minutes(10)}); !r)
            return r;
        driver = std::thread([&] { drive(app, run.failures, tap); });
        return {};
    });
    run.code = builder.run(generate_context(table));
    if (driver.joinable())
        driver.join();
    run.log = tap.stop();
    return run;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    for (auto until = Clock::now() + deadline; Clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

bool tray_embedded(shell::Application& app)
{
    auto r = shell::ui_call([&] { return app.tray_is_embedded(std::string(TrayIconId)); });
    return r && r.value();
}

bool window_visible(shell::Application& app)
{
    auto w = app.window_handle(std::string(MainWindowLabel)).lock();
    auto v = w ? w->is_visible() : Result<bool>(Error{"no window"});
    return v && v.value();
}

std::string string_property(SniWatcher& watcher, const SniRegistration& item, const char* name)
{
    auto v = watcher.item_property(item, name);
    if (!v)
        return "<no answer>";
    if (!g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING) && !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return std::string("<") + g_variant_get_type_string(v.get()) + ">";
    return g_variant_get_string(v.get(), nullptr);
}

#define CHECK(failures, cond) \
    do { if (!(cond)) failures.push_back(#cond); } while (0)

TEST(TrayIcon, RegistersWithItsIdentityAndMenuAndShowsTheWindowOnActivate)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SniWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());

    std::vector<unsigned char> want_argb;
    for (size_t i = 0; i < 32 * 32; ++i) {
        const auto* px = &shell::default_window_icon_rgba()[i * 4];
        want_argb.insert(want_argb.end(), {px[3], px[0], px[1], px[2]});
    }

    std::optional<SniRegistration> registered;
    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap&) {
        auto items = watcher.wait_for(1, 20s);
        if (items.size() != 1) {
            failures.push_back("registrations: " + std::to_string(items.size()));
            app.exit(1);
            return;
        }
        const auto item = items[0];
        registered = item;
        CHECK(failures, string_property(watcher, item, "Title") == "Vormu Talisbern - Lobby");
        CHECK(failures, string_property(watcher, item, "Id") == "main-tray");
        CHECK(failures, string_property(watcher, item, "Category") == "ApplicationStatus");
        CHECK(failures, string_property(watcher, item, "Status") == "Active");
        if (auto tip = watcher.item_property(item, "ToolTip")) {
            const char* title = nullptr;
            g_variant_get_child(tip.get(), 2, "&s", &title);
            CHECK(failures, std::string(title) == "Vormu Talisbern - Lobby");
        } else {
            failures.push_back("no ToolTip");
        }
        if (auto pixmaps = watcher.item_property(item, "IconPixmap"); pixmaps && g_variant_n_children(pixmaps.get()) == 1) {
            VariantPtr pixmap(g_variant_get_child_value(pixmaps.get(), 0));
            gint32 w = 0, h = 0;
            g_variant_get_child(pixmap.get(), 0, "i", &w);
            g_variant_get_child(pixmap.get(), 1, "i", &h);
            VariantPtr bytes(g_variant_get_child_value(pixmap.get(), 2));
            gsize n = 0;
            const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes.get(), &n, 1));
            CHECK(failures, w == 32 && h == 32);
            CHECK(failures, std::vector<unsigned char>(data, data + n) == want_argb);
        } else {
            failures.push_back("not one IconPixmap");
        }
        if (auto is_menu = watcher.item_property(item, "ItemIsMenu"))
            CHECK(failures, !g_variant_get_boolean(is_menu.get()));  // the primary click activates
        std::vector<std::string> entries;
        for (const auto& e : watcher.menu(item))
            entries.push_back(e.label + (e.enabled ? " enabled" : " disabled"));
        CHECK(failures, (entries == std::vector<std::string>{"Show enabled", "Quit enabled"}));

        CHECK(failures, !window_visible(app));  // hidden until something shows it
        CHECK(failures, tray_embedded(app));
        CHECK(failures, watcher.call(item, item.path().c_str(), "org.kde.StatusNotifierItem", "Activate",
                                     g_variant_new("(ii)", 0, 0)) != nullptr);
        CHECK(failures, eventually([&] { return window_visible(app); }, 15s));
        // "Quit" ends the application with exit code 0.
        if (!watcher.choose(item, "Quit")) {
            failures.push_back("Quit could not be chosen");
            app.exit(1);
        }
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.code.value(), 0);
    EXPECT_EQ(run.failures, std::vector<std::string>{});
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->path(), "/StatusNotifierItem");
    EXPECT_EQ(count_of(run.log, SniLine), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, "[tray]"), 1u) << run.log;
}

TEST(TrayIcon, AWatcherThatStartsLateOrComesBackGetsTheItem)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    if (test::system_tray_present())
        GTEST_SKIP() << "an XEmbed tray is on this display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap&) {
        // No watcher yet: the XEmbed icon is put up on X11, and no tray takes it.
        CHECK(failures, eventually([&] {
            for (auto& w : test::find_x11_windows(getpid(), "Vormu Talisbern - Lobby"))
                if (w.width < 200)
                    return true;
            return false;
        }, 20s));
        CHECK(failures, !tray_embedded(app));
        for (int round = 1; round <= 2; ++round) {
            const std::string name = "watcher " + std::to_string(round);
            {
                SniWatcher watcher(bus.address());
                if (!watcher.ok()) {
                    failures.push_back(name + " did not start");
                    break;
                }
                auto items = watcher.wait_for(1, 20s);
                if (items.size() != 1) {
                    failures.push_back(name + ": " + std::to_string(items.size()) + " registrations");
                    break;
                }
                CHECK(failures, eventually([&] { return tray_embedded(app); }, 10s));
                CHECK(failures, string_property(watcher, items[0], "Title") == "Vormu Talisbern - Lobby");
                std::string error;
                if (round == 2 && !watcher.choose(items[0], "Quit", &error))
                    failures.push_back("Quit could not be chosen: " + error);
            }
            // The watcher has gone: the icon is back on the XEmbed side, which no tray shows.
            if (round == 1)
                CHECK(failures, eventually([&] { return !tray_embedded(app); }, 10s));
        }
        if (!failures.empty())
            app.exit(1);
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.code.value(), 0);
    EXPECT_EQ(run.failures, std::vector<std::string>{});
    EXPECT_EQ(count_of(run.log, SniLine), 1u) << run.log;
    EXPECT_LE(count_of(run.log, NoTrayLine), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, XEmbedLine), 0u) << run.log;
}

// A session bus that ends under the launcher (the desktop session's bus restarting, a
// crashed daemon) ends nothing of the launcher's: the icon goes back to the XEmbed side.
TEST(TrayIcon, TheSessionBusEndingLeavesTheLauncherRunning)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SniWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap&) {
        CHECK(failures, watcher.wait_for(1, 20s).size() == 1);
        CHECK(failures, eventually([&] { return tray_embedded(app); }, 10s));
        bus.stop();
        CHECK(failures, eventually([&] { return !tray_embedded(app); }, 10s));
        // Still answering on its own thread.
        CHECK(failures, shell::ui_call([] { return true; }).ok());
        app.exit(0);
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.code.value(), 0);
    EXPECT_EQ(run.failures, std::vector<std::string>{});
}

// A headless weston of the test's own, its socket in a runtime folder of its own.
class Weston {
public:
    Weston()
    {
        if (!runtime_.ok())
            return;
        ::chmod(runtime_.path().c_str(), 0700);
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime_.path().string()};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("XDG_RUNTIME_DIR=") && !std::string_view(*e).starts_with("WAYLAND_"))
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string log = "--log=" + (runtime_.path() / "weston.log").string();
        char a0[] = "weston", a1[] = "--backend=headless-backend.so", a2[] = "--socket=vt-wayland",
             a3[] = "--idle-time=0";
        char* argv[] = {a0, a1, a2, a3, log.data(), nullptr};
        if (posix_spawn(&pid_, "/usr/bin/weston", nullptr, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
            return;
        }
        ready_ = eventually([&] { return fs::exists(runtime_.path() / "vt-wayland"); }, 15s);
    }
    ~Weston()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    fs::path runtime() const { return runtime_.path(); }

private:
    test::TempDir runtime_{"weston"};
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Under Wayland GTK cannot make an XEmbed icon (it would only log a critical): without a
// watcher no icon is made and the log says so; a watcher that comes then gets the item.
TEST(TrayIcon, UnderWaylandNoXEmbedIconIsMadeAndAWatcherStillGetsTheItem)
{
    if (access("/usr/bin/weston", X_OK) != 0)
        GTEST_SKIP() << "needs weston";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Weston weston;
    ASSERT_TRUE(weston.ready());
    setenv("XDG_RUNTIME_DIR", weston.runtime().c_str(), 1);
    setenv("WAYLAND_DISPLAY", "vt-wayland", 1);
    setenv("GDK_BACKEND", "wayland", 1);
    unsetenv("DISPLAY");

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap& log) {
        CHECK(failures, log.wait_for(NoTrayLine, 20s));
        CHECK(failures, !tray_embedded(app));
        SniWatcher watcher(bus.address());
        auto items = watcher.wait_for(1, 20s);
        CHECK(failures, items.size() == 1);
        CHECK(failures, eventually([&] { return tray_embedded(app); }, 10s));
        if (items.empty() || !watcher.choose(items[0], "Quit")) {
            failures.push_back("Quit could not be chosen");
            app.exit(1);
        }
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.code.value(), 0);
    EXPECT_EQ(run.failures, std::vector<std::string>{});
    EXPECT_EQ(count_of(run.log, "[tray] no tray found: no StatusNotifierWatcher on the session bus (this display has "
                                "no XEmbed system tray)\n"),
              1u)
        << run.log;
    EXPECT_EQ(count_of(run.log, SniLine), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, "[tray]"), 2u) << run.log;
    // (A headless weston has no seat, which GDK reports as a Gdk-CRITICAL of its own.)
    EXPECT_EQ(count_of(run.log, "Gtk-CRITICAL"), 0u) << run.log;
}

}  // namespace
}  // namespace vt::app
