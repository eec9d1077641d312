// The tray icon's StatusNotifierItem in a real shell, with a bus and a watcher of the test's
// own: what a host's clicks, scrolls and menu choices reach the application as.
//
// GIO keeps one session-bus connection per process, bound to the first bus it met, so each
// test here needs a process of its own (ctest runs every test so; a plain run of this binary
// must pick one with --gtest_filter).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "compress/brotli.h"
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

}  // namespace
}  // namespace vt::shell
