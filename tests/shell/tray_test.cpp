// The tray icon's StatusNotifierItem in a real shell, with a bus and a watcher of the test's
// own: what a host's clicks, scrolls and menu choices reach the application as.
//
// GIO keeps one session-bus connection per process, bound to the first bus it met, so each
// test here needs a process of its own (ctest runs every test so; a plain run of this binary
// must pick one with --gtest_filter).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "compress/brotli.h"
#include "fs/temp_dir.h"
#include "private_bus.h"
#include "shell/application.h"
#include "shell/ui.h"
#include "sni_watcher.h"

namespace vt::shell {
namespace {
using namespace std::chrono_literals;
using test::VariantPtr;

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> seen;
    void add(std::string s)
    {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(seen, {});
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

std::string text_of(const TrayIconEvent& e)
{
    std::string s = e.kind == TrayIconEvent::Kind::Click ? "click" : e.kind == TrayIconEvent::Kind::DoubleClick ? "double" : "other";
    s += e.button == MouseButton::Left ? " left" : e.button == MouseButton::Right ? " right" : e.button == MouseButton::Middle ? " middle" : " other";
    s += e.state == ButtonState::Up ? " up" : " down";
    return s;
}

bool eventually_embedded(Application& app)
{
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (auto r = ui_call([&] { return app.tray_is_embedded("test-tray"); }); r && r.value())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

Context test_context()
{
    static auto index = test::brotli_compress("<!doctype html><title>tray</title>");
    static std::vector<AssetEntry> entries{{"/index.html", index}};
    static AssetTable table{entries, "", {}};
    Context c;
    c.product_name = "Tray Test";
    c.identifier = "com.vormu.tray-test";
    c.window.title = "Tray Test";
    c.window.visible = false;
    c.assets = &table;
    return c;
}

TEST(TrayItem, HostEventsReachTheApplicationAsIconAndMenuEvents)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    test::SniWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());

    struct Case {
        const char* name;
        int double_click_ms;
        std::vector<const char*> calls;  // item methods, or "menu:<label>:<event>"
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        // A host that sends one activation per click of a double click: the second is the
        // double click, a third a click again.
        {"activations within the double-click time", 60000, {"Activate", "Activate", "Activate"},
         {"click left up", "double left down", "click left up"}},
        {"activations further apart", 0, {"Activate", "Activate"}, {"click left up", "click left up"}},
        {"the other buttons and the wheel", 0, {"SecondaryActivate", "ContextMenu", "Scroll"},
         {"click middle up", "click right up"}},
        {"menu items", 0, {"menu:Show:clicked", "menu:Quit:clicked"}, {"menu show", "menu quit"}},
        {"menu events other than a click", 0, {"menu:Show:hovered", "menu:Quit:opened"}, {}},
    };

    Recorder events;
    std::vector<std::string> failures;
    std::thread driver;
    Builder builder;
    builder.setup([&](Application& app) -> Result<void> {
        TrayConfig tray;
        tray.id = "test-tray";
        tray.tooltip = "Tray Test";
        tray.icon = Icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
        tray.menu = {{"show", "Show", true}, {"quit", "Quit", true}};
        tray.on_menu = [&](const std::string& id) { events.add("menu " + id); };
        tray.on_icon = [&](const TrayIconEvent& e) { events.add(text_of(e)); };
        if (auto r = app.add_tray(std::move(tray)); !r)
            return r;
        driver = std::thread([&] {
            auto items = watcher.wait_for(1, 20s);
            if (items.size() != 1) {
                failures.push_back("the item did not register");
                app.exit(1);
                return;
            }
            const auto item = items[0];
            std::map<std::string, int> ids;
            for (const auto& e : watcher.menu(item))
                ids[e.label] = e.id;
            for (const auto& c : cases) {
                (void)ui_call([&] {
                    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", c.double_click_ms, nullptr);
                    return true;
                });
                for (std::string call : c.calls) {
                    std::string error;
                    VariantPtr reply;
                    if (call.starts_with("menu:")) {
                        const auto label = call.substr(5, call.find(':', 5) - 5);
                        const auto event = call.substr(call.find(':', 5) + 1);
                        auto id = ids.find(label);
                        if (!watcher.menu_event(item, id == ids.end() ? -1 : id->second, event.c_str(), &error))
                            failures.push_back(std::string(c.name) + ": " + call + ": " + error);
                        continue;
                    } else if (call == "Scroll") {
                        reply = watcher.call(item, item.path().c_str(), "org.kde.StatusNotifierItem", "Scroll",
                                             g_variant_new("(is)", 120, "vertical"), &error);
                    } else {
                        reply = watcher.call(item, item.path().c_str(), "org.kde.StatusNotifierItem", call.c_str(),
                                             g_variant_new("(ii)", 10, 20), &error);
                    }
                    if (!reply)
                        failures.push_back(std::string(c.name) + ": " + call + ": " + error);
                }
                for (auto until = std::chrono::steady_clock::now() + 10s;
                     events.size() < c.want.size() && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(10ms);
                // Whatever the calls queued on the GTK thread has run once this does.
                (void)ui_call([] { return true; });
                if (auto got = events.take(); got != c.want) {
                    std::string line = std::string(c.name) + ": got";
                    for (const auto& g : got)
                        line += " [" + g + "]";
                    failures.push_back(line);
                }
            }
            app.exit(0);
        });
        return {};
    });
    auto code = builder.run(test_context());
    if (driver.joinable())
        driver.join();
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(code.value(), 0);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A socket that takes connections and never says a word: a session bus too busy to answer.
class SilentSocket {
public:
    explicit SilentSocket(const std::filesystem::path& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SilentSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;  // connections wait in the backlog, never accepted
};

// Another user of GIO's shared session connection (the keyring, with its deadline) cancels
// the connection's set-up while the bus is slow to answer: the item's own g_bus_get ends with
// "cancelled" too. The item is not gone: it tries again and registers once the bus answers.
TEST(TrayItem, ABusSetUpAnotherWaiterCancelledIsTriedAgain)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    const auto at = bus.address().find("unix:path=");
    ASSERT_NE(at, std::string::npos) << bus.address();
    const std::string real = bus.address().substr(at + 10, bus.address().find(',', at) - at - 10);
    test::TempDir dir("slow-bus");
    const auto silent_path = dir.path() / "silent";
    SilentSocket silent(silent_path);
    ASSERT_TRUE(silent.ok());
    // The bus's address names a link, pointed at no bus while GTK starts (it asks the bus for
    // its portals, and would wait), then at the silent socket, then at the real bus.
    const auto link = dir.path() / "bus";
    auto point_at = [&](const std::filesystem::path& target) {
        const auto next = dir.path() / "bus.next";
        std::filesystem::create_symlink(target, next);
        std::filesystem::rename(next, link);
    };
    point_at(dir.path() / "nothing");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + link.string()).c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // GTK's accessibility bridge would wait for the bus too

    GCancellable* deadline = g_cancellable_new();
    std::thread other;
    std::vector<std::string> failures;
    std::thread driver;
    Builder builder;
    builder.setup([&](Application& app) -> Result<void> {
        // The other waiter is the first to touch the slow bus, as the keyring may be.
        point_at(silent_path);
        other = std::thread([deadline] {
            GError* err = nullptr;
            if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline, &err))
                g_object_unref(c);
            if (err)
                g_error_free(err);
        });
        std::this_thread::sleep_for(300ms);
        TrayConfig tray;
        tray.id = "test-tray";
        tray.tooltip = "Tray Test";
        tray.icon = Icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
        if (auto r = app.add_tray(std::move(tray)); !r)
            return r;
        driver = std::thread([&] {
            std::this_thread::sleep_for(300ms);  // the item's g_bus_get waits on the same set-up
            g_cancellable_cancel(deadline);
            other.join();
            point_at(real);
            test::SniWatcher watcher(bus.address());
            if (watcher.wait_for(1, 20s).size() != 1)
                failures.push_back("the item did not register");
            else if (!eventually_embedded(app))
                failures.push_back("the tray is not taken for embedded");
            app.exit(0);
        });
        return {};
    });
    auto code = builder.run(test_context());
    if (driver.joinable())
        driver.join();
    if (other.joinable())
        other.join();
    g_object_unref(deadline);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(failures, std::vector<std::string>{});
}
}  // namespace
}  // namespace vt::shell
