#pragma once
// The web-view application shell: one GTK event loop, the window "main" with its WebKit view,
// the page scheme serving the embedded page, the media scheme, the command bridge
// (window.vormu.invoke), event push (window.vormu.listen), the page's few window requests
// and link opening, and the tray icon.
//
// The shell knows no command names: every invoke reaches the one InvokeHandler as
// (name, JSON args, Reply). Everything here runs on the GTK thread except where a comment
// says "any thread".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/asset_table.h"
#include "shell/reply.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace vt::shell {

namespace detail {
struct ShellCore;
}

// The page's origin: the page scheme with a fixed host, so the page's local storage stays
// tied to one origin from run to run.
inline constexpr std::string_view PageScheme = "vormu";
inline constexpr std::string_view PageOrigin = "vormu://lobby";

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
    std::string label = "main";
    std::string start_page = "index.html";  // relative to the page origin
    std::string title;
    int width = 800, height = 600;           // inner size
    int min_width = 0, min_height = 0;
    bool visible = true;
    bool fullscreen = false;
    bool decorations = true;
    bool resizable = true;
    Rgba background;
    bool file_drop_handler = true;  // the shell takes file drops; the view never navigates to them
};

// The shell's build-time configuration, built once before the loop starts.
struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the application data folder
    WindowConfig window;
    std::optional<Icon> default_window_icon;
    const AssetTable* assets = nullptr;  // the embedded page; must outlive the application
};

enum class WindowEventKind { Resized, Moved, Focused, CloseRequested, Destroyed };
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Resized;
    bool focused = false;  // Focused: true when gained, false when lost
    int width = 0, height = 0;
};

class Application;

using SetupHook = std::function<Result<void>(Application&)>;
// Dispatch::NotFound: the shell answers "Command NAME not found" (leave `reply` unanswered).
// Otherwise answer `reply` now, or move it away and answer later from any thread.
using InvokeHandler =
    std::function<Dispatch(Application&, const std::string& name, const nlohmann::json& args, Reply& reply)>;
using WindowEventListener = std::function<void(WindowOps& window, const WindowEvent& event)>;
// Opens a URL with the desktop's default handler; `done` is called once on the GTK thread.
using UrlOpener = std::function<void(const std::string& url, std::function<void(Result<void>)> done)>;

struct ShellOptions {
    // Allows WebKit automation (WebDriver): the view is created as controlled by automation
    // and handed to the automation session. Test builds only.
    bool automation = false;
    // The folder the media scheme serves; asked on every request (the install root can change).
    std::function<std::filesystem::path()> media_root;
    // The user's data folder for an application identifier (the path resolver); the web
    // view's storage goes under it. Without it the page's storage is not kept.
    std::function<Result<std::filesystem::path>(std::string_view identifier)> app_data_dir;
    // The web view's storage and cache folders under it; instances that run side by side
    // each name their own.
    std::string web_data_folder = "webview";
    std::string web_cache_folder = "webview-cache";
    // Default: GIO's default handler for the URI (never a shell).
    UrlOpener open_url;
    // This run's server host, given to the page as window.vormu.serverHost.
    std::string server_host;
    // Asked once, before GTK starts and before the window exists, so it answers within a
    // bound: false turns WebKit's GL compositor off (the page is then drawn on the CPU without
    // layers) and keeps GDK from making a GL context. Default: WebKit's own policy.
    std::function<bool()> gl_compositing;
};

// Sends events to the page from any thread. Copies are cheap; they outlive the application
// harmlessly (events then go nowhere).
class Emitter {
public:
    // Error on an event name outside [A-Za-z0-9-/:_]+; delivery itself happens later on the
    // GTK thread and is dropped when the window shows no page of ours.
    Result<void> emit(const std::string& name, const nlohmann::ordered_json& payload) const;

private:
    friend class Application;
    std::weak_ptr<detail::ShellCore> core_;
};

class Application : public AppControl {
public:
    WindowOps* window(const std::string& label) override;
    // A handle that threads may keep: it no longer locks once the application is gone.
    std::weak_ptr<WindowOps> window_handle(const std::string& label) const;
    // Any thread.
    void exit(int code) override;
    // Any thread.
    Result<void> emit(const std::string& name, const nlohmann::ordered_json& payload) { return emitter().emit(name, payload); }
    Emitter emitter() const;

    const Context& context() const;
    // The user's application data folder joined with the identifier (not created here).
    Result<std::filesystem::path> app_data_dir() const;
    // Error when the icon's data cannot make a picture. Finding a tray is left to the bus and
    // the display, later; nothing about it fails here.
    Result<void> add_tray(TrayConfig config);
    // Whether a tray host shows the icon `id`: a StatusNotifierWatcher took the item, or an
    // XEmbed tray embedded the GTK icon (false while neither has).
    bool tray_is_embedded(const std::string& id) const;

    // The shell's state store: one value per type for the life of the application.
    template <class T>
    void manage(std::shared_ptr<T> value)
    {
        states_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> state() const
    {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    ~Application() override;

private:
    friend class Builder;
    struct Impl;
    explicit Application(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Collects what the program registers, then builds and runs the application.
class Builder {
public:
    // The link-opening plugin: its page script opens qualifying link clicks in the default
    // browser, and the page may call window.vormu.openUrl for mailto:, tel:, http:, https:.
    Builder& link_opener();
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& on_window_event(WindowEventListener listener);
    Builder& options(ShellOptions options);

    // Creates the window "main", runs the set-up hook, then the event loop until the
    // application exits. Returns the exit code asked for; a failed set-up hook is reported
    // on stderr ("Failed to setup app: ...") and gives 101. Error when the shell cannot start.
    Result<int> run(Context context);

private:
    bool link_opener_ = false;
    SetupHook setup_;
    InvokeHandler invoke_;
    std::vector<WindowEventListener> listeners_;
    ShellOptions options_;
};

}  // namespace vt::shell
