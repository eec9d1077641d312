// The set-up hook's tray icon under Wayland, in headless compositors of the test's own (weston,
// and sway for the activation token that brings the window back), with a session bus and a
// StatusNotifierWatcher of the test's own.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "fs/temp_dir.h"
#include "platform/folders.h"
#include "tray_launcher.h"
#include "wayland_token.h"

extern char** environ;

namespace vt::app::tray_test {
namespace {
namespace fs = std::filesystem;
using test::SniWatcher;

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
        if (items.empty())
            app.exit(1);
        else
            quit_from_menu(watcher, items[0], app, failures);
    });
    expect_clean_end(run);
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
        const auto found = one_item(watcher, app, failures);
        if (!found)
            return;
        const auto& item = *found;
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
    expect_clean_end(run, false);
}

}  // namespace
}  // namespace vt::app::tray_test
