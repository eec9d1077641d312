// The set-up hook's tray icon in a real shell, with a session bus and a StatusNotifierWatcher
// of the test's own: the item as a host reads it, the window it shows, "Quit", a watcher
// that starts late or comes back, and what is used without one (X11, and Wayland under a
// headless weston).
//
// GIO keeps one session-bus connection per process, bound to the first bus it met, so each
// test here needs a process of its own (ctest runs every test so; a plain run of this binary
// must pick one with --gtest_filter).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/window_handlers.h"
#include "compress/brotli.h"
#include "fs/temp_dir.h"
#include "platform/folders.h"
#include "private_bus.h"
#include "shell/activation.h"
#include "shell/app_icon.h"
#include "shell/application.h"
#include "shell/ui.h"
#include "sni_watcher.h"
#include "tray_host.h"
#include "wayland_token.h"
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

// `data_leaf`: the data folder (XDG_DATA_HOME) is that folder in the test's.
Run run_launcher(const Drive& drive, const std::string& data_leaf = {})
{
    static auto index = test::brotli_compress("<!doctype html><title>t</title><p>never calls frontend_ready</p>");
    static std::vector<shell::AssetEntry> entries{{"/index.html", index}};
    static shell::AssetTable table{entries, "", {}};
    test::TempDir data("tray-data");
    const fs::path data_home = data.path() / data_leaf;
    fs::create_directories(data_home);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);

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

// The file a host's icon theme gives for `name` at `size`, looking in `theme_path` first as
// hosts do with an item's IconThemePath; empty when the name does not resolve there. Asked on
// the GTK thread.
std::string icon_file(shell::Application&, const std::string& theme_path, const std::string& name, int size)
{
    auto r = shell::ui_call([&] {
    GtkIconTheme* theme = gtk_icon_theme_new();
    const char* path[] = {theme_path.c_str(), "/usr/share/icons"};
    gtk_icon_theme_set_search_path(theme, path, 2);
    std::string file;
    if (GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE)) {
        if (const char* f = gtk_icon_info_get_filename(info); f && std::string_view(f).starts_with(theme_path))
            if (GdkPixbuf* pb = gdk_pixbuf_new_from_file(f, nullptr)) {
                if (gdk_pixbuf_get_width(pb) == size)
                    file = f;
                g_object_unref(pb);
            }
        g_object_unref(info);
    }
    g_object_unref(theme);
    return file;
    });
    return r ? r.value() : std::string();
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

// The one item registered with the watcher; none (the failure noted, the application ended)
// when not exactly one registers.
std::optional<SniRegistration> one_item(SniWatcher& watcher, shell::Application& app, std::vector<std::string>& failures)
{
    auto items = watcher.wait_for(1, 20s);
    if (items.size() == 1)
        return items[0];
    failures.push_back("registrations: " + std::to_string(items.size()));
    app.exit(1);
    return std::nullopt;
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
        const auto found = one_item(watcher, app, failures);
        if (!found)
            return;
        const auto& item = *found;
        registered = item;
        CHECK(failures, string_property(watcher, item, "Title") == "Vormu Talisbern - Lobby");
        CHECK(failures, string_property(watcher, item, "Id") == AppIdentifier);
        CHECK(failures, string_property(watcher, item, "Category") == "ApplicationStatus");
        CHECK(failures, string_property(watcher, item, "Status") == "Active");
        if (auto tip = watcher.item_property(item, "ToolTip")) {
            const char* title = nullptr;
            g_variant_get_child(tip.get(), 2, "&s", &title);
            CHECK(failures, std::string(title) == "Vormu Talisbern - Lobby");
        } else {
            failures.push_back("no ToolTip");
        }
        // The window icon's picture, and the same at the sizes a 2x panel or a small one draws.
        std::set<int> sizes;
        if (auto pixmaps = watcher.item_property(item, "IconPixmap")) {
            for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
                VariantPtr pixmap(g_variant_get_child_value(pixmaps.get(), i));
                gint32 w = 0, h = 0;
                g_variant_get_child(pixmap.get(), 0, "i", &w);
                g_variant_get_child(pixmap.get(), 1, "i", &h);
                VariantPtr bytes(g_variant_get_child_value(pixmap.get(), 2));
                gsize n = 0;
                const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes.get(), &n, 1));
                CHECK(failures, w == h && n == static_cast<gsize>(w) * h * 4);
                if (w == 32)
                    CHECK(failures, std::vector<unsigned char>(data, data + n) == want_argb);
                sizes.insert(w);
            }
        }
        CHECK(failures, (sizes == std::set<int>{16, 24, 32, 48, 64}));
        // A host that looks the icon up by name in the item's theme path finds it.
        const std::string theme_path = string_property(watcher, item, "IconThemePath");
        CHECK(failures, theme_path == (fs::path(std::getenv("XDG_DATA_HOME")) / "icons").string());
        const std::string icon_name = string_property(watcher, item, "IconName");
        CHECK(failures, icon_name == AppIdentifier);
        CHECK(failures, eventually([&] { return !icon_file(app, theme_path, icon_name, 64).empty(); }, 10s));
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

// A data folder whose path is not UTF-8 (a home folder in a legacy 8-bit encoding): the item
// names no theme path and no icon name, its pixmaps still show, and the launcher lives on.
TEST(TrayIcon, ADataFolderThatIsNotUtf8LeavesTheItemWithItsPixmapsOnly)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SniWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap&) {
        const auto found = one_item(watcher, app, failures);
        if (!found)
            return;
        const auto& item = *found;
        CHECK(failures, string_property(watcher, item, "IconThemePath").empty());
        CHECK(failures, string_property(watcher, item, "IconName").empty());
        auto pixmaps = watcher.item_property(item, "IconPixmap");
        CHECK(failures, pixmaps && g_variant_n_children(pixmaps.get()) > 0);
        CHECK(failures, string_property(watcher, item, "Title") == "Vormu Talisbern - Lobby");
        if (!watcher.choose(item, "Quit")) {
            failures.push_back("Quit could not be chosen");
            app.exit(1);
        }
    }, "home-\xff");
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.code.value(), 0);
    EXPECT_EQ(run.failures, std::vector<std::string>{});
}

// The activation token is taken from the watcher and from a registered host; any other bus
// client's is not kept.
TEST(TrayIcon, OnlyTheWatcherOrAHostHandsOverAnActivationToken)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SniWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());
    auto connect = [&] {
        return g_dbus_connection_new_for_address_sync(
            bus.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    };

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap&) {
        const auto found = one_item(watcher, app, failures);
        if (!found)
            return;
        const auto& item = *found;
        auto kept = [&] {
            auto r = shell::ui_call([] { return shell::take_activation_token(); });
            return r ? r.value() : std::string("<no answer>");
        };
        auto provide = [&](GDBusConnection* from, const char* token) {
            GVariant* reply = g_dbus_connection_call_sync(
                from, item.destination().c_str(), item.path().c_str(), "org.kde.StatusNotifierItem",
                "ProvideXdgActivationToken", g_variant_new("(s)", token), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
            return reply != nullptr;
        };
        GDBusConnection* stranger = connect();
        GDBusConnection* host = connect();
        if (!stranger || !host) {
            failures.push_back("no second connection to the bus");
        } else {
            CHECK(failures, provide(stranger, "from-a-stranger"));
            CHECK(failures, kept().empty());
            GVariant* owned = g_dbus_connection_call_sync(
                host, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierHost-4242", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            CHECK(failures, owned != nullptr);
            if (owned)
                g_variant_unref(owned);
            CHECK(failures, eventually([&] { return provide(host, "from-the-host") && kept() == "from-the-host"; }, 10s));
            CHECK(failures, watcher.call(item, item.path().c_str(), "org.kde.StatusNotifierItem",
                                         "ProvideXdgActivationToken", g_variant_new("(s)", "from-the-watcher")) != nullptr);
            CHECK(failures, kept() == "from-the-watcher");
            CHECK(failures, provide(stranger, "from-a-stranger"));
            CHECK(failures, kept().empty());
        }
        for (GDBusConnection* c : {stranger, host})
            if (c)
                g_object_unref(c);
        app.exit(0);
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.failures, std::vector<std::string>{});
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

// A watcher that no host has registered with shows nothing: the tray is not taken for found,
// and on X11 the XEmbed icon is put up; a host that registers later gets the item.
TEST(TrayIcon, AWatcherWithoutAHostIsNoTrayUntilAHostComes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    if (test::system_tray_present())
        GTEST_SKIP() << "an XEmbed tray is on this display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SniWatcher watcher(bus.address(), SniWatcher::Host::None);
    ASSERT_TRUE(watcher.ok());

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap& log) {
        CHECK(failures, watcher.wait_for(1, 20s).size() == 1);
        CHECK(failures, log.wait_for(NoTrayLine, 20s));
        CHECK(failures, !tray_embedded(app));
        watcher.register_host();
        CHECK(failures, eventually([&] { return tray_embedded(app); }, 10s));
        app.exit(0);
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.failures, std::vector<std::string>{});
    EXPECT_EQ(count_of(run.log, "[tray] no tray found: the StatusNotifierWatcher has no tray host, no XEmbed system "
                                "tray on the display\n"),
              1u)
        << run.log;
    EXPECT_EQ(count_of(run.log, SniLine), 1u) << run.log;
}

// With a watcher but no host, an XEmbed tray shows the icon: xfce4-panel's where it is
// installed (GTK logged a Gdk-CRITICAL there when the icon's window was made anew while it was
// embedded), else trayer.
TEST(TrayIcon, AWatcherWithoutAHostLeavesTheXEmbedIconInItsTray)
{
    if (!std::getenv("DISPLAY") || access("/usr/bin/trayer", X_OK) != 0)
        GTEST_SKIP() << "needs an X display and trayer";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SniWatcher watcher(bus.address(), SniWatcher::Host::None);
    ASSERT_TRUE(watcher.ok());
    test::TrayHost tray_host(test::TrayHost::Kind::XfcePanel);
    ASSERT_TRUE(tray_host.wait_ready(20s));

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap& log) {
        CHECK(failures, watcher.wait_for(1, 20s).size() == 1);
        CHECK(failures, log.wait_for(XEmbedLine, 20s));
        CHECK(failures, tray_embedded(app));
        // What GTK says of the embedded icon comes within a second or so.
        std::this_thread::sleep_for(2s);
        app.exit(0);
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.failures, std::vector<std::string>{});
    EXPECT_EQ(count_of(run.log, XEmbedLine), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, SniLine), 0u) << run.log;
    EXPECT_EQ(count_of(run.log, "-CRITICAL"), 0u) << run.log;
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

// A headless compositor of the test's own, its sockets in a runtime folder of its own, ended
// with the test.
class Compositor {
public:
    ~Compositor()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    fs::path runtime() const { return runtime_.path(); }
    // GTK in this process takes it for its display from now on.
    void use(const std::string& socket) const
    {
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        setenv("GDK_BACKEND", "wayland", 1);
        unsetenv("DISPLAY");
    }

protected:
    explicit Compositor(const char* name) : runtime_(name) {}
    test::TempDir runtime_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

class Weston : public Compositor {
public:
    Weston() : Compositor("weston")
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
    weston.use("vt-wayland");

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

// Sway refuses to run as root: under root it runs as nobody, in a folder that nobody owns.
class Sway : public Compositor {
public:
    Sway() : Compositor("sway")
    {
        if (!runtime_.ok())
            return;
        const bool root = getuid() == 0;
        if (root && ::chown(runtime_.path().c_str(), 65534, 65534) != 0)
            return;
        ::chmod(runtime_.path().c_str(), 0700);
        // The launcher's window is shown and raised only on activation; a new window takes the
        // focus as usual.
        std::ofstream(runtime_.path() / "config") << "focus_on_window_activation focus\n";
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime_.path().string(), "HOME=" + runtime_.path().string(),
                                     "PATH=/usr/bin:/bin", "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string config = (runtime_.path() / "config").string();
        std::vector<std::string> args;
        if (root)
            args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        args.insert(args.end(), {"sway", "-c", config, "-d"});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string log = (runtime_.path() / "sway.log").string();
        posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int spawned = posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        ready_ = eventually([&] {
            for (const auto& e : fs::directory_iterator(runtime_.path())) {
                const auto name = e.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock"))
                    socket_ = name;
                else if (name.starts_with("sway-ipc."))
                    ipc_ = e.path().string();
            }
            return !socket_.empty() && !ipc_.empty();
        }, 15s);
    }
    const std::string& socket() const { return socket_; }

    // What swaymsg answers (JSON), or "" when it fails.
    std::string message(const std::string& type, const std::string& payload = "") const
    {
        std::string command = "swaymsg -s '" + ipc_ + "' -r -t " + type + (payload.empty() ? "" : " '" + payload + "'");
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
                out.append(buf, n);
            if (pclose(p) != 0)
                out.clear();
        }
        return out;
    }
    // The window with this app id as sway's tree holds it: {mapped, focused}.
    std::pair<bool, bool> view(const std::string& app_id) const
    {
        auto tree = nlohmann::json::parse(message("get_tree"), nullptr, false);
        std::pair<bool, bool> found{false, false};
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
            if (node.contains("app_id") && node["app_id"].is_string() && node["app_id"] == app_id)
                found = {true, node.value("focused", false)};
            for (const char* key : {"nodes", "floating_nodes"})
                if (node.contains(key))
                    for (const auto& child : node[key])
                        walk(child);
        };
        if (!tree.is_discarded())
            walk(tree);
        return found;
    }

private:
    std::string socket_;
    std::string ipc_;
};

// Under a Wayland compositor a window takes the focus only with the compositor's token for the
// user's click, which a host hands over before Activate (or before the menu's "Show"). Here the
// window is on another workspace, and the token brings it back. The window's app id names the
// desktop entry the launcher keeps, whose icon resolves.
TEST(TrayIcon, UnderSwayTheHostsActivationTokenBringsTheWindowBack)
{
    if (access("/usr/bin/sway", X_OK) != 0)
        GTEST_SKIP() << "needs sway";
    platform::capture_executable_path();
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Sway sway;
    ASSERT_TRUE(sway.ready());
    sway.use(sway.socket());
    SniWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());
    const std::string app_id(AppIdentifier);

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap&) {
        auto items = watcher.wait_for(1, 20s);
        if (items.size() != 1) {
            failures.push_back("the item did not register");
            app.exit(1);
            return;
        }
        const auto item = items[0];
        std::string error;
        CHECK(failures, watcher.choose(item, "Show", &error));
        CHECK(failures, eventually([&] { return sway.view(app_id).first; }, 20s));

        struct Step {
            const char* name;
            std::function<bool()> show;
        };
        const std::vector<Step> steps = {
            {"Activate", [&] { return watcher.call(item, item.path().c_str(), "org.kde.StatusNotifierItem", "Activate",
                                                   g_variant_new("(ii)", 0, 0), &error) != nullptr; }},
            {"Show", [&] { return watcher.choose(item, "Show", &error); }},
        };
        int workspace = 2;
        for (const auto& step : steps) {
            sway.message("command", "workspace " + std::to_string(workspace++));
            if (!eventually([&] { return !sway.view(app_id).second; }, 10s)) {
                failures.push_back(std::string(step.name) + ": the window kept the focus on another workspace");
                continue;
            }
            const std::string token = test::wayland_activation_token(sway.socket());
            if (token.empty()) {
                failures.push_back("no token from sway");
                break;
            }
            if (!watcher.call(item, item.path().c_str(), "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
                              g_variant_new("(s)", token.c_str()), &error))
                failures.push_back(std::string(step.name) + ": ProvideXdgActivationToken: " + error);
            if (!step.show())
                failures.push_back(std::string(step.name) + ": " + error);
            if (!eventually([&] { return sway.view(app_id).second; }, 10s))
                failures.push_back(std::string(step.name) + ": the window did not take the focus");
        }

        // The app id's desktop entry, and its icon in the user's theme.
        const fs::path data_home = std::getenv("XDG_DATA_HOME");
        const fs::path entry = data_home / "applications" / (app_id + ".desktop");
        CHECK(failures, eventually([&] { return fs::exists(entry); }, 10s));
        GKeyFile* keys = g_key_file_new();
        if (g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
            auto text = [&](const char* key) {
                char* v = g_key_file_get_string(keys, "Desktop Entry", key, nullptr);
                std::string out = v ? v : "";
                g_free(v);
                return out;
            };
            CHECK(failures, text("Name") == "Vormu Talisbern - Lobby");
            CHECK(failures, text("StartupWMClass") == app_id);
            CHECK(failures, text("Exec") == "\"" + platform::executable_path().string() + "\"");
            CHECK(failures, !icon_file(app, (data_home / "icons").string(), text("Icon"), 48).empty());
        } else {
            failures.push_back("the desktop entry does not load");
        }
        g_key_file_free(keys);
        app.exit(0);
    });
    ASSERT_TRUE(run.code) << run.code.error().text;
    EXPECT_EQ(run.failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace vt::app
