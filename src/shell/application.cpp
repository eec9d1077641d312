#include "shell/application.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk/gdkx.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

#include "shell/gobject.h"
#include "shell/media_scope.h"
#include "shell/page_files.h"
#include "shell/page_script.h"
#include "shell/ui.h"
#include "shell/wm_style.h"

namespace vt::shell {
namespace fs = std::filesystem;

namespace {

// G_CALLBACK for captureless lambdas (the macro cannot take template commas).
template <class F>
GCallback to_callback(F* f)
{
    return reinterpret_cast<GCallback>(f);
}

constexpr const char* MessageChannel = "vormu";
constexpr int SetupFailedExitCode = 101;

std::string random_token()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool valid_event_name(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
    return true;
}

// True when `uri` is a document of the page origin ("vormu://lobby/...").
bool is_page_uri(const char* uri)
{
    if (!uri)
        return false;
    std::string_view u(uri);
    std::string prefix = std::string(PageOrigin) + "/";
    return u.starts_with(prefix);
}

std::string reply_envelope(const Result<nlohmann::ordered_json>& outcome)
{
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    if (outcome)
        env["ok"] = outcome.value();
    else
        env["err"] = outcome.error().text;
    return env.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon)
{
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4)
        return {};
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                              icon.width * 4);
    g_bytes_unref(bytes);
    return GObjectPtr<GdkPixbuf>(pb);
}

// `dir` and its missing parents, new ones readable by the user alone.
Result<void> create_private_dirs(const fs::path& dir)
{
    fs::path at;
    for (const auto& part : dir) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{"create " + at.string() + ": " + std::strerror(errno)};
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Error{"create " + dir.string() + ": not a folder"};
    return {};
}

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        const char* allow_origin = nullptr)
{
    static const char body[] = "";
    GInputStream* stream = g_memory_input_stream_new_from_data(body, 0, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    if (allow_origin) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                        std::string_view content_type, const char* allow_origin)
{
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (allow_origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The real window: a GtkWindow holding the WebKit view.

class GtkWindowOps final : public WindowOps {
public:
    GtkWindowOps(std::string label, GtkWidget* window) : label_(std::move(label)), window_(window) {}

    const std::string& label() const override { return label_; }

    Result<void> set_decorations(bool on) override
    {
        return request([this, on] { gtk_window_set_decorated(GTK_WINDOW(window_), on); });
    }
    Result<void> set_fullscreen(bool on) override
    {
        return request([this, on] {
            if (on)
                gtk_window_fullscreen(GTK_WINDOW(window_));
            else
                gtk_window_unfullscreen(GTK_WINDOW(window_));
        });
    }
    Result<bool> is_fullscreen() override
    {
        return guarded([this]() -> Result<bool> {
            GdkWindow* w = gtk_widget_get_window(window_);
            if (!w)
                return Error{"window not realized"};
            return (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        });
    }
    Result<bool> is_visible() override
    {
        return guarded([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != FALSE; });
    }
    Result<void> show() override
    {
        return request([this] { gtk_widget_show(window_); });
    }
    Result<void> unminimize() override
    {
        return request([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
    }
    Result<void> minimize() override
    {
        return request([this] { gtk_window_iconify(GTK_WINDOW(window_)); });
    }
    // The page's drag regions: the window manager moves the window while the primary button
    // stays down, starting from where the pointer is now.
    Result<void> begin_move_drag() override
    {
        return request([this] {
            GdkWindow* w = gtk_widget_get_window(window_);
            GdkSeat* seat = w ? gdk_display_get_default_seat(gdk_window_get_display(w)) : nullptr;
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!pointer)
                return;
            gint x = 0;
            gint y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
        });
    }
    Result<void> set_focus() override
    {
        return request([this] {
            GdkWindow* w = gtk_widget_get_window(window_);
            if (w && gtk_widget_get_mapped(window_))
                gdk_window_focus(w, GDK_CURRENT_TIME);
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_));
            if (child)
                gtk_widget_grab_focus(child);
        });
    }

    Result<std::uint32_t> style() override
    {
        if (!alive_)
            return Error{"window destroyed"};
        GdkWindow* w = gtk_widget_get_window(window_);
        if (!w || !GDK_IS_X11_WINDOW(w))
            return Error{"not an X11 window"};
        Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(w));
        Atom hints_atom = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(w), "_MOTIF_WM_HINTS");
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        gdk_x11_display_error_trap_push(gdk_window_get_display(w));
        int rc = XGetWindowProperty(dpy, GDK_WINDOW_XID(w), hints_atom, 0, 5, False, AnyPropertyType, &type,
                                    &format, &count, &after, &data);
        gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(w));
        bool hinted = false;
        std::uint32_t functions = 0;
        if (rc == Success && data && format == 32 && count >= 2) {
            auto* v = reinterpret_cast<unsigned long*>(data);
            constexpr unsigned long MwmHintsFunctions = 1;
            hinted = (v[0] & MwmHintsFunctions) != 0;
            functions = static_cast<std::uint32_t>(v[1]);
        }
        if (data)
            XFree(data);
        return style_from_functions(effective_functions(hinted, functions));
    }

    void set_style(std::uint32_t style) override
    {
        if (!alive_)
            return;
        if (GdkWindow* w = gtk_widget_get_window(window_))
            gdk_window_set_functions(w, static_cast<GdkWMFunction>(functions_from_style(style)));
    }

    void mark_destroyed() { alive_ = false; }

private:
    template <class F>
    Result<void> request(F f)
    {
        auto r = guarded([f]() -> Result<bool> {
            f();
            return true;
        });
        if (!r)
            return r.error();
        return {};
    }
    template <class F>
    Result<bool> guarded(F f)
    {
        auto r = ui_call([this, f]() -> Result<bool> {
            if (!alive_)
                return Error{"window destroyed"};
            return f();
        });
        if (!r)
            return r.error();
        return std::move(r.value());
    }

    std::string label_;
    GtkWidget* window_;
    bool alive_ = true;  // GTK thread
};

// ---------------------------------------------------------------------------------------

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

    ~ShellCore()
    {
        for (auto& [id, p] : pending) {
            webkit_script_message_reply_unref(p.reply);
            g_object_unref(p.js);
        }
    }

    void finish(std::uint64_t id, const std::string& envelope)
    {
        auto it = pending.find(id);
        if (it == pending.end())
            return;
        Pending p = it->second;
        pending.erase(it);
        JSCValue* value = jsc_value_new_string(p.js, envelope.c_str());
        webkit_script_message_reply_return_value(p.reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(p.reply);
        g_object_unref(p.js);
    }

    void deliver_event(const std::string& name, const nlohmann::ordered_json& payload)
    {
        if (!view || !is_page_uri(webkit_web_view_get_uri(view)))
            return;
        std::string script = event_script(name, payload);
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
};

}  // namespace detail

Result<void> Emitter::emit(const std::string& name, const nlohmann::ordered_json& payload) const
{
    if (!valid_event_name(name))
        return Error{"invalid event name: " + name};
    ui_post([core = core_, name, payload] {
        if (auto c = core.lock())
            c->deliver_event(name, payload);
    });
    return {};
}

// ---------------------------------------------------------------------------------------

struct Application::Impl {
    Context context;
    ShellOptions options;
    bool link_opener = false;
    InvokeHandler invoke;
    std::vector<WindowEventListener> listeners;
    std::string token = random_token();

    Application* app = nullptr;
    std::shared_ptr<detail::ShellCore> core = std::make_shared<detail::ShellCore>();
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitUserContentManager> content;
    GtkWidget* window = nullptr;  // owned by GTK (toplevel); null once destroyed
    std::shared_ptr<GtkWindowOps> main;
    std::vector<GObjectPtr<GtkStatusIcon>> trays;
    std::vector<std::unique_ptr<TrayConfig>> tray_configs;
    std::vector<GtkWidget*> tray_menus;
    int exit_code = 0;
    bool loop_running = false;
    bool exit_requested = false;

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
        if (loop_running)
            gtk_main_quit();
    }
};

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->app = this; }

Application::~Application()
{
    if (impl_->window) {
        GtkWidget* w = impl_->window;
        impl_->window = nullptr;
        gtk_widget_destroy(w);
    }
    for (GtkWidget* m : impl_->tray_menus)
        gtk_widget_destroy(m);
}

WindowOps* Application::window(const std::string& label)
{
    if (impl_->main && impl_->window && impl_->main->label() == label)
        return impl_->main.get();
    return nullptr;
}

void Application::exit(int code)
{
    if (on_ui_thread()) {
        impl_->quit(code);
        return;
    }
    // The impl outlives the loop; a post that never runs leaves nothing to do anyway.
    Impl* impl = impl_.get();
    std::weak_ptr<detail::ShellCore> alive = impl_->core;
    ui_post([impl, alive, code] {
        if (alive.lock())
            impl->quit(code);
    });
}

std::weak_ptr<WindowOps> Application::window_handle(const std::string& label) const
{
    if (impl_->main && impl_->window && impl_->main->label() == label)
        return impl_->main;
    return {};
}

Emitter Application::emitter() const
{
    Emitter e;
    e.core_ = impl_->core;
    return e;
}

const Context& Application::context() const { return impl_->context; }

Result<fs::path> Application::app_data_dir() const
{
    if (!impl_->options.app_data_dir)
        return Error{"no application data folder"};
    return impl_->options.app_data_dir(impl_->context.identifier);
}

// ---------------------------------------------------------------------------------------
// Tray

namespace {

struct TrayHandlers {
    static gboolean on_press(GtkStatusIcon*, GdkEventButton* ev, gpointer data)
    {
        auto* cfg = static_cast<std::pair<TrayConfig*, GtkWidget*>*>(data);
        TrayIconEvent e;
        e.kind = ev->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
        e.button = button_of(ev->button);
        e.state = ButtonState::Down;
        if (ev->type == GDK_3BUTTON_PRESS)
            return TRUE;
        if (cfg->first->on_icon)
            cfg->first->on_icon(e);
        bool open_menu = e.kind == TrayIconEvent::Kind::Click &&
                         (e.button == MouseButton::Right ||
                          (e.button == MouseButton::Left && cfg->first->menu_on_left_click));
        if (open_menu && cfg->second) {
            gtk_widget_show_all(cfg->second);
            gtk_menu_popup_at_pointer(GTK_MENU(cfg->second), reinterpret_cast<GdkEvent*>(ev));
        }
        return TRUE;
    }
    static gboolean on_release(GtkStatusIcon*, GdkEventButton* ev, gpointer data)
    {
        auto* cfg = static_cast<std::pair<TrayConfig*, GtkWidget*>*>(data);
        TrayIconEvent e;
        e.kind = TrayIconEvent::Kind::Click;
        e.button = button_of(ev->button);
        e.state = ButtonState::Up;
        if (cfg->first->on_icon)
            cfg->first->on_icon(e);
        return TRUE;
    }
    static MouseButton button_of(guint b)
    {
        switch (b) {
        case 1: return MouseButton::Left;
        case 2: return MouseButton::Middle;
        case 3: return MouseButton::Right;
        default: return MouseButton::Other;
        }
    }
};

}  // namespace

Result<void> Application::add_tray(TrayConfig config)
{
    auto pixbuf = pixbuf_of(config.icon);
    if (!pixbuf)
        return Error{"tray icon: bad icon data"};
    auto cfg = std::make_unique<TrayConfig>(std::move(config));

    GtkWidget* menu = nullptr;
    if (!cfg->menu.empty()) {
        menu = gtk_menu_new();
        g_object_ref_sink(menu);
        for (const auto& item : cfg->menu) {
            GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_name(mi, item.id.c_str());
            gtk_widget_set_sensitive(mi, item.enabled);
            g_object_set_data_full(G_OBJECT(mi), "vt-item-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(mi, "activate", to_callback(+[](GtkMenuItem* mi, gpointer data) {
                                 auto* cfg = static_cast<TrayConfig*>(data);
                                 auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vt-item-id"));
                                 if (cfg->on_menu && id)
                                     cfg->on_menu(id);
                             }),
                             cfg.get());
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
        }
        gtk_widget_show_all(menu);
        impl_->tray_menus.push_back(menu);
    }

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf.get());
    gtk_status_icon_set_name(icon, cfg->id.c_str());
    gtk_status_icon_set_title(icon, cfg->tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, cfg->tooltip.c_str());
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS

    auto* data = new std::pair<TrayConfig*, GtkWidget*>(cfg.get(), menu);
    g_object_set_data_full(G_OBJECT(icon), "vt-tray", data,
                           [](gpointer p) { delete static_cast<std::pair<TrayConfig*, GtkWidget*>*>(p); });
    g_signal_connect(icon, "button-press-event", G_CALLBACK(TrayHandlers::on_press), data);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(TrayHandlers::on_release), data);

    impl_->trays.emplace_back(icon);
    impl_->tray_configs.push_back(std::move(cfg));
    return {};
}

bool Application::tray_is_embedded(const std::string& id) const
{
    for (size_t i = 0; i < impl_->trays.size(); ++i) {
        if (impl_->tray_configs[i]->id != id)
            continue;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        return gtk_status_icon_is_embedded(impl_->trays[i].get()) != FALSE;
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Page and media schemes

void Application::Impl::serve_page(WebKitURISchemeRequest* request)
{
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    bool our_host = uri && g_uri_get_host(uri) && std::string_view(g_uri_get_host(uri)) == "lobby";
    std::string key = uri ? g_uri_get_path(uri) : "";
    if (uri)
        g_uri_unref(uri);
    if (!our_host || !context.assets) {
        finish_with_status(request, 404, "Not Found");
        return;
    }
    auto file = load_page_file(*context.assets, key);
    if (!file) {
        if (file.error().text != "not found")
            std::fprintf(stderr, "[shell] page file %s: %s\n", key.c_str(), file.error().text.c_str());
        finish_with_status(request, file.error().text == "not found" ? 404 : 500,
                           file.error().text == "not found" ? "Not Found" : "Internal Error");
        return;
    }
    auto* bytes = new std::string(std::move(file.value().bytes));
    GBytes* gb = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
    finish_with_stream(request, stream, static_cast<gint64>(g_bytes_get_size(gb)), file.value().content_type,
                       nullptr);
    g_object_unref(stream);
    g_bytes_unref(gb);
}

void Application::Impl::serve_media(WebKitURISchemeRequest* request)
{
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri)
        g_uri_unref(uri);
    const char* origin = PageOrigin.data();
    if (!options.media_root) {
        finish_with_status(request, 403, "Forbidden", origin);
        return;
    }
    auto resolved = resolve_media_request(path, options.media_root());
    if (!resolved) {
        bool missing = resolved.error().text == "not found";
        finish_with_status(request, missing ? 404 : 403, missing ? "Not Found" : "Forbidden", origin);
        return;
    }
    int fd = ::open(resolved.value().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        finish_with_status(request, 404, "Not Found", origin);
        return;
    }
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    finish_with_stream(request, stream, static_cast<gint64>(st.st_size), content_type_for(resolved.value().string()),
                       PageOrigin.data());
    g_object_unref(stream);
}

// ---------------------------------------------------------------------------------------
// Command bridge

void Application::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    std::uint64_t id = core->next_reply++;
    core->pending[id] = {webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    std::weak_ptr<detail::ShellCore> weak = core;
    auto make_reply = [weak, id](std::string name) {
        return Reply(std::move(name), [weak, id](Result<nlohmann::ordered_json> outcome) {
            std::string env = reply_envelope(outcome);
            if (on_ui_thread()) {
                if (auto c = weak.lock())
                    c->finish(id, env);
                return;
            }
            ui_post([weak, id, env = std::move(env)] {
                if (auto c = weak.lock())
                    c->finish(id, env);
            });
        });
    };

    nlohmann::json msg;
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        msg = nlohmann::json::parse(text.get(), nullptr, false);
    }
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("n") || !msg["n"].is_string()) {
        make_reply("").reject("malformed command message");
        return;
    }
    std::string name = msg["n"].get<std::string>();
    Reply r = make_reply(name);
    // Only the page the shell serves, in the frame that got the bridge script, may command.
    bool from_page = msg.contains("t") && msg["t"].is_string() && msg["t"].get<std::string>() == token &&
                     core->view && is_page_uri(webkit_web_view_get_uri(core->view));
    if (!from_page) {
        r.reject("Command " + name + " not allowed for this page");
        return;
    }
    nlohmann::json args = msg.contains("a") ? msg["a"] : nlohmann::json::object();
    std::string kind = msg.contains("k") && msg["k"].is_string() ? msg["k"].get<std::string>() : "";
    if (kind == "shell") {
        shell_request(name, args, std::move(r));
        return;
    }
    if (kind != "invoke") {
        r.reject("malformed command message");
        return;
    }
    Dispatch d = Dispatch::NotFound;
    if (invoke)
        d = invoke(*app, name, args, r);
    if (d == Dispatch::NotFound && r.pending())
        r.reject("Command " + name + " not found");
}

void Application::Impl::shell_request(const std::string& name, const nlohmann::json& args, Reply reply)
{
    if (!main || !window) {
        reply.reject("window destroyed");
        return;
    }
    auto done = [&reply](Result<void> r) {
        if (r)
            reply.resolve(nullptr);
        else
            reply.reject(r.error().text);
    };
    if (name == "window.isFullscreen") {
        auto r = main->is_fullscreen();
        if (r)
            reply.resolve(r.value());
        else
            reply.reject(r.error().text);
    } else if (name == "window.setFullscreen") {
        bool on = args.is_object() && args.contains("on") && args["on"].is_boolean() && args["on"].get<bool>();
        done(main->set_fullscreen(on));
    } else if (name == "window.minimize") {
        done(main->minimize());
    } else if (name == "window.startDrag") {
        done(main->begin_move_drag());
    } else if (name == "openUrl" && link_opener) {
        std::string url = args.is_object() && args.contains("url") && args["url"].is_string()
                              ? args["url"].get<std::string>()
                              : "";
        bool allowed = url.starts_with("mailto:") || url.starts_with("tel:") || url.starts_with("http://") ||
                       url.starts_with("https://");
        if (!allowed) {
            reply.reject("Not allowed to open url " + url);
            return;
        }
        auto shared = std::make_shared<Reply>(std::move(reply));
        options.open_url(url, [shared](Result<void> r) {
            if (r)
                shared->resolve(nullptr);
            else
                shared->reject(r.error().text);
        });
    } else {
        reply.reject("shell operation " + name + " not allowed");
    }
}

// ---------------------------------------------------------------------------------------
// Building

Result<void> Application::Impl::build()
{
    if (!options.open_url) {
        options.open_url = [](const std::string& url, std::function<void(Result<void>)> done) {
            auto* cb = new std::function<void(Result<void>)>(std::move(done));
            g_app_info_launch_default_for_uri_async(
                url.c_str(), nullptr, nullptr,
                [](GObject*, GAsyncResult* res, gpointer data) {
                    std::unique_ptr<std::function<void(Result<void>)>> cb(
                        static_cast<std::function<void(Result<void>)>*>(data));
                    GError* err = nullptr;
                    if (g_app_info_launch_default_for_uri_finish(res, &err)) {
                        (*cb)(Result<void>());
                    } else {
                        GErrorPtr e(err);
                        (*cb)(Error{error_text(e.get())});
                    }
                },
                cb);
        };
    }

    // The web view keeps its storage (local storage included) in a fixed folder under the
    // application data folder. Without that folder the page still runs, forgetting its
    // storage at exit; the set-up hook then reports the folder itself.
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    auto data_dir = app->app_data_dir();
    Result<void> made = data_dir ? create_private_dirs(data_dir.value() / "webview")
                                 : Result<void>(Error{"resolve app_data_dir: " + data_dir.error().text});
    if (made && data_dir)
        made = create_private_dirs(data_dir.value() / "webview-cache");
    if (made) {
        data_manager = GObjectPtr<WebKitWebsiteDataManager>(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
            WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (data_dir.value() / "webview").c_str(),
            "base-cache-directory", (data_dir.value() / "webview-cache").c_str(), nullptr)));
    } else {
        std::fprintf(stderr, "[shell] web view storage: %s; the page's storage will not be kept\n",
                     made.error().text.c_str());
        data_manager = GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    }
    web_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    WebKitWebContext* ctx = web_context.get();

    webkit_web_context_register_uri_scheme(
        ctx, std::string(PageScheme).c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_page(r); }, this, nullptr);
    webkit_web_context_register_uri_scheme(
        ctx, std::string(MediaScheme).c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_media(r); }, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    for (auto scheme : {PageScheme, MediaScheme}) {
        std::string s(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }

    if (options.automation) {
        webkit_web_context_set_automation_allowed(ctx, TRUE);
        g_signal_connect(ctx, "automation-started",
                         to_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* impl = static_cast<Impl*>(self);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, impl->context.product_name.c_str());
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              to_callback(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                                  return static_cast<Impl*>(self)->core->view;
                                              }),
                                              self);
                         }),
                         this);
    }

    content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    g_signal_connect(content.get(), "script-message-with-reply-received::vormu",
                     to_callback(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                         static_cast<Impl*>(self)->on_message(value, reply);
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), MessageChannel, nullptr);
    std::string script = page_script(token, link_opener, options.server_host);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);

    return build_window();
}

Result<void> Application::Impl::build_window()
{
    const WindowConfig& cfg = context.window;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window = win;
    gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), cfg.width, cfg.height);
    gtk_window_set_resizable(GTK_WINDOW(win), cfg.resizable);
    if (cfg.min_width > 0 || cfg.min_height > 0) {
        GdkGeometry geom{};
        geom.min_width = cfg.min_width;
        geom.min_height = cfg.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geom, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(win), cfg.decorations);
    if (context.default_window_icon)
        if (auto pb = pixbuf_of(*context.default_window_icon))
            gtk_window_set_icon(GTK_WINDOW(win), pb.get());

    char css[128];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", cfg.background.r,
                  cfg.background.g, cfg.background.b, cfg.background.a / 255.0);
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                                     "user-content-manager", content.get(),
                                                     "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                                     nullptr));
    auto* view = WEBKIT_WEB_VIEW(view_widget);
    core->view = view;
    GdkRGBA bg{cfg.background.r / 255.0, cfg.background.g / 255.0, cfg.background.b / 255.0,
               cfg.background.a / 255.0};
    webkit_web_view_set_background_color(view, &bg);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(win), view_widget);
    gtk_widget_show(view_widget);

    if (cfg.file_drop_handler) {
        // A dropped file would navigate the view to it; the shell takes drops itself.
        g_signal_connect(view_widget, "drag-drop",
                         to_callback(+[](GtkWidget*, GdkDragContext* dc, gint, gint, guint time, gpointer) -> gboolean {
                             gtk_drag_finish(dc, FALSE, FALSE, time);
                             return TRUE;
                         }),
                         nullptr);
        g_signal_connect(view_widget, "drag-motion",
                         to_callback(+[](GtkWidget*, GdkDragContext* dc, gint, gint, guint time, gpointer) -> gboolean {
                             gdk_drag_status(dc, static_cast<GdkDragAction>(0), time);
                             return TRUE;
                         }),
                         nullptr);
    }
    g_signal_connect(view, "decide-policy",
                     to_callback(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                             return FALSE;
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(d));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         // Local files never replace the page (dropped files, file: links).
                         if (uri && g_str_has_prefix(uri, "file:")) {
                             webkit_policy_decision_ignore(d);
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     nullptr);
    // Automation (WebDriver) closing its browsing context closes the window.
    g_signal_connect(view, "close", to_callback(+[](WebKitWebView*, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         if (impl->window)
                             gtk_widget_destroy(impl->window);
                     }),
                     this);

    main = std::make_shared<GtkWindowOps>(cfg.label, win);

    g_signal_connect(win, "configure-event", to_callback(+[](GtkWidget*, GdkEventConfigure* ev, gpointer self) -> gboolean {
                         auto* impl = static_cast<Impl*>(self);
                         auto* last = static_cast<std::pair<int, int>*>(g_object_get_data(G_OBJECT(impl->window), "vt-size"));
                         WindowEvent e;
                         e.width = ev->width;
                         e.height = ev->height;
                         if (!last || last->first != ev->width || last->second != ev->height) {
                             g_object_set_data_full(G_OBJECT(impl->window), "vt-size",
                                                    new std::pair<int, int>(ev->width, ev->height),
                                                    [](gpointer p) { delete static_cast<std::pair<int, int>*>(p); });
                             e.kind = WindowEventKind::Resized;
                         } else {
                             e.kind = WindowEventKind::Moved;
                         }
                         impl->window_event(e);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(win, "focus-in-event", to_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         WindowEvent e;
                         e.kind = WindowEventKind::Focused;
                         e.focused = true;
                         static_cast<Impl*>(self)->window_event(e);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(win, "focus-out-event", to_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         WindowEvent e;
                         e.kind = WindowEventKind::Focused;
                         e.focused = false;
                         static_cast<Impl*>(self)->window_event(e);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(win, "delete-event", to_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         WindowEvent e;
                         e.kind = WindowEventKind::CloseRequested;
                         static_cast<Impl*>(self)->window_event(e);
                         return FALSE;  // the close is not intercepted
                     }),
                     this);
    g_signal_connect(win, "destroy", to_callback(+[](GtkWidget*, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         WindowEvent e;
                         e.kind = WindowEventKind::Destroyed;
                         impl->window_event(e);
                         impl->main->mark_destroyed();
                         impl->window = nullptr;
                         impl->core->view = nullptr;
                         // The last window is gone: the application ends.
                         impl->quit(0);
                     }),
                     this);

    if (cfg.fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(win));
    gtk_widget_realize(win);

    std::string start = std::string(PageOrigin) + "/" + cfg.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    if (cfg.visible)
        gtk_widget_show(win);
    return {};
}

// ---------------------------------------------------------------------------------------

Builder& Builder::link_opener()
{
    link_opener_ = true;
    return *this;
}
Builder& Builder::setup(SetupHook hook)
{
    setup_ = std::move(hook);
    return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler)
{
    invoke_ = std::move(handler);
    return *this;
}
Builder& Builder::on_window_event(WindowEventListener listener)
{
    listeners_.push_back(std::move(listener));
    return *this;
}
Builder& Builder::options(ShellOptions options)
{
    options_ = std::move(options);
    return *this;
}

Result<int> Builder::run(Context context)
{
    mark_ui_thread();
    if (!gtk_init_check(nullptr, nullptr))
        return Error{"cannot open the display"};

    auto impl = std::make_unique<Application::Impl>();
    impl->context = std::move(context);
    impl->options = std::move(options_);
    impl->link_opener = link_opener_;
    impl->invoke = std::move(invoke_);
    impl->listeners = std::move(listeners_);
    Application app(std::move(impl));
    Application::Impl& in = *app.impl_;

    auto built = in.build();
    if (!built)
        return built.error();

    if (setup_) {
        auto r = setup_(app);
        if (!r) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         r.error().text.c_str());
            std::fflush(stderr);
            return SetupFailedExitCode;
        }
    }
    if (!in.exit_requested) {
        in.loop_running = true;
        gtk_main();
        in.loop_running = false;
    }
    return in.exit_code;
}

}  // namespace vt::shell
