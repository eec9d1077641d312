#pragma once

#include <functional>
// What the shell's own sources share: the real window, the state deliveries reach, and the
// application's inner state. Only src/shell includes it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/application.h"
#include "shell/gobject.h"
#include "shell/tray_icon.h"

namespace vt::shell {

// G_CALLBACK for captureless lambdas (the macro cannot take template commas).
template <class F>
GCallback to_callback(F* f)
{
    return reinterpret_cast<GCallback>(f);
}

std::string random_token();
// True when `uri` is a document of the page origin ("vormu://lobby/...").
bool is_page_uri(const char* uri);
GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon);

// The real window: a GtkWindow holding the WebKit view.
class GtkWindowOps final : public WindowOps {
public:
    GtkWindowOps(std::string label, GtkWidget* window) : label_(std::move(label)), window_(window) {}

    const std::string& label() const override { return label_; }

    Result<void> set_decorations(bool on) override;
    Result<void> set_fullscreen(bool on) override;
    Result<bool> is_fullscreen() override;
    Result<bool> is_visible() override;
    Result<void> show() override;
    Result<void> unminimize() override;
    Result<void> minimize() override;
    Result<void> begin_move_drag() override;
    Result<void> set_focus() override;

    Result<std::uint32_t> style() override;
    void set_style(std::uint32_t style) override;

    void mark_destroyed() { alive_ = false; }

private:
    template <class F>
    Result<void> request(F f);
    template <class F>
    Result<bool> guarded(F f);

    std::string label_;
    GtkWidget* window_;
    bool alive_ = true;  // GTK thread
};

namespace detail {

// State shared with Emitter and Reply deliveries; lives on the GTK thread and is only
// reached from other threads through ui_post with a weak pointer.
struct ShellCore {
    WebKitWebView* view = nullptr;  // owned by the window; null once destroyed
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
    };
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t next_reply = 1;

    ~ShellCore();
    void finish(std::uint64_t id, const std::string& envelope);
    void deliver_event(const std::string& name, const nlohmann::ordered_json& payload);
    // Tells the page it goes (its `pagehide`, as a page that is left hears it) before the window
    // or the program does: what it keeps in local storage it writes there first. `then` runs
    // once, when the page has run its handlers or after PageLeaveDeadlineMs should it not answer.
    void leave_page(std::function<void()> then);
};

inline constexpr unsigned PageLeaveDeadlineMs = 1000;

}  // namespace detail

struct Application::Impl {
    Context context;
    ShellOptions options;
    bool link_opener = false;
    bool gl_compositing = true;  // options.gl_compositing, asked once before GTK starts
    InvokeHandler invoke;
    std::vector<WindowEventListener> listeners;
    std::string token = random_token();

    Application* app = nullptr;
    std::shared_ptr<detail::ShellCore> core = std::make_shared<detail::ShellCore>();
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitUserContentManager> content;
    GtkWidget* window = nullptr;  // owned by GTK (toplevel); null once destroyed
    std::shared_ptr<GtkWindowOps> main;
    std::vector<std::unique_ptr<TrayIcon>> trays;
    int exit_code = 0;
    bool loop_running = false;
    bool exit_requested = false;
    bool page_left = false;  // the page has been told it goes

    Result<void> build();
    Result<void> build_window();
    void serve_page(WebKitURISchemeRequest* request);
    void serve_media(WebKitURISchemeRequest* request);
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void shell_request(const std::string& name, const nlohmann::json& args, Reply reply);
    void window_event(const WindowEvent& e)
    {
        if (!main)
            return;
        for (auto& l : listeners)
            l(*main, e);
    }
    void quit(int code)
    {
        exit_code = code;
        exit_requested = true;
        if (!loop_running)
            return;
        if (core->view && !page_left) {
            page_left = true;
            std::weak_ptr<detail::ShellCore> alive = core;
            core->leave_page([this, alive] {
                if (alive.lock() && loop_running)
                    gtk_main_quit();
            });
            return;
        }
        gtk_main_quit();
    }
};

}  // namespace vt::shell
