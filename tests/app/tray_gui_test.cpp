// The set-up hook's tray icon in a real shell on the X display, with a session bus and a
// StatusNotifierWatcher of the test's own: the item as a host reads it, the window it shows,
// "Quit", a watcher that starts late or comes back, a host that comes late, the XEmbed icon
// where no host is, and the bus going away.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/context.h"
#include "shell/activation.h"
#include "shell/app_icon.h"
#include "shell/ui.h"
#include "tray_host.h"
#include "tray_launcher.h"
#include "x11_probe.h"

namespace vt::app::tray_test {
namespace {
namespace fs = std::filesystem;
using test::SniRegistration;
using test::SniWatcher;
using test::VariantPtr;

TEST_F(TrayIcon, RegistersWithItsIdentityAndMenuAndShowsTheWindowOnActivate)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    SniWatcher& watcher = *watcher_;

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
        quit_from_menu(watcher, item, app, failures);
    });
    expect_clean_end(run);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->path(), "/StatusNotifierItem");
    EXPECT_EQ(count_of(run.log, SniLine), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, "[tray]"), 1u) << run.log;
}

// A data folder whose path is not UTF-8 (a home folder in a legacy 8-bit encoding): the item
// names no theme path and no icon name, its pixmaps still show, and the launcher lives on.
TEST_F(TrayIcon, ADataFolderThatIsNotUtf8LeavesTheItemWithItsPixmapsOnly)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    SniWatcher& watcher = *watcher_;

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
        quit_from_menu(watcher, item, app, failures);
    }, "home-\xff");
    expect_clean_end(run);
}

// The activation token is taken from the watcher and from a registered host; any other bus
// client's is not kept.
TEST_F(TrayIcon, OnlyTheWatcherOrAHostHandsOverAnActivationToken)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    SniWatcher& watcher = *watcher_;
    auto connect = [&] {
        return g_dbus_connection_new_for_address_sync(
            bus_->address().c_str(),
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
    expect_clean_end(run, false);
}

TEST_F(TrayIcon, AWatcherThatStartsLateOrComesBackGetsTheItem)
{
    if (test::system_tray_present())
        GTEST_SKIP() << "an XEmbed tray is on this display";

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
                SniWatcher watcher(bus_->address());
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
    expect_clean_end(run);
    EXPECT_EQ(count_of(run.log, SniLine), 1u) << run.log;
    EXPECT_LE(count_of(run.log, NoTrayLine), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, XEmbedLine), 0u) << run.log;
}

// A watcher that no host has registered with shows nothing: the tray is not taken for found,
// and on X11 the XEmbed icon is put up; a host that registers later gets the item.
TEST_F(TrayIcon, AWatcherWithoutAHostIsNoTrayUntilAHostComes)
{
    if (test::system_tray_present())
        GTEST_SKIP() << "an XEmbed tray is on this display";
    ASSERT_NO_FATAL_FAILURE(start_watcher(SniWatcher::Host::None));
    SniWatcher& watcher = *watcher_;

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap& log) {
        CHECK(failures, watcher.wait_for(1, 20s).size() == 1);
        CHECK(failures, log.wait_for(NoTrayLine, 20s));
        CHECK(failures, !tray_embedded(app));
        watcher.register_host();
        CHECK(failures, eventually([&] { return tray_embedded(app); }, 10s));
        app.exit(0);
    });
    expect_clean_end(run, false);
    EXPECT_EQ(count_of(run.log, "[tray] no tray found: the StatusNotifierWatcher has no tray host, no XEmbed system "
                                "tray on the display\n"),
              1u)
        << run.log;
    EXPECT_EQ(count_of(run.log, SniLine), 1u) << run.log;
}

// With a watcher but no host, an XEmbed tray shows the icon: xfce4-panel's where it is
// installed (GTK logged a Gdk-CRITICAL there when the icon's window was made anew while it was
// embedded), else trayer.
TEST_F(TrayIcon, AWatcherWithoutAHostLeavesTheXEmbedIconInItsTray)
{
    if (access("/usr/bin/trayer", X_OK) != 0)
        GTEST_SKIP() << "needs trayer";
    ASSERT_NO_FATAL_FAILURE(start_watcher(SniWatcher::Host::None));
    SniWatcher& watcher = *watcher_;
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
    expect_clean_end(run, false);
    EXPECT_EQ(count_of(run.log, XEmbedLine), 1u) << run.log;
    EXPECT_EQ(count_of(run.log, SniLine), 0u) << run.log;
    EXPECT_EQ(count_of(run.log, "-CRITICAL"), 0u) << run.log;
}

// A session bus that ends under the launcher (the desktop session's bus restarting, a
// crashed daemon) ends nothing of the launcher's: the icon goes back to the XEmbed side.
TEST_F(TrayIcon, TheSessionBusEndingLeavesTheLauncherRunning)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    SniWatcher& watcher = *watcher_;

    auto run = run_launcher([&](shell::Application& app, std::vector<std::string>& failures, StderrTap&) {
        CHECK(failures, watcher.wait_for(1, 20s).size() == 1);
        CHECK(failures, eventually([&] { return tray_embedded(app); }, 10s));
        bus_->stop();
        CHECK(failures, eventually([&] { return !tray_embedded(app); }, 10s));
        // Still answering on its own thread.
        CHECK(failures, shell::ui_call([] { return true; }).ok());
        app.exit(0);
    });
    expect_clean_end(run);
}

}  // namespace
}  // namespace vt::app::tray_test
