/*
 * Sets up GTK and WebKit, opens the launcher's one window with its web view, and runs the main
 * loop until the application quits. Builder collects the hooks and hands them to run(), which
 * creates the Application, calls build() and then build_window(), runs the set-up hook and enters
 * the loop. The GTK and WebKit callbacks get the Impl as their user data and turn toolkit signals
 * into window events, page requests and messages. The window and view pointers are cleared when
 * the window is destroyed, so code that can run later tests them first.
 */
#include "shell/application.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "shell/application_impl.h"
#include "shell/media_scope.h"
#include "shell/page_script.h"
#include "shell/ui.h"

namespace vt::shell {
namespace fs = std::filesystem;

namespace {

// Must equal the detail after "::" in the message signal that build() connects, or the page's
// messages reach no handler.
constexpr const char* MessageChannel = "vormu";
// Returned by run() as a normal result when the set-up hook fails, while a missing display or a
// failed build comes back as an error.
constexpr int SetupFailedExitCode = 101;
constexpr double WebMemoryPollSeconds = 120;  // WebKit's default is 30

// `dir` and its missing parents, new ones readable by the user alone.
Result<void> create_private_dirs(const fs::path& dir)
{
    // Grows the path one part at a time, since mkdir creates a single level: "/a/b/c" tries "/",
    // "/a", "/a/b" and "/a/b/c". A level that exists already reports EEXIST and keeps its own
    // permissions.
    fs::path at;
    for (const auto& part : dir) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{"create " + at.string() + ": " + std::strerror(errno)};
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the final path is
    // checked here. stat follows links, so a link to a folder is accepted.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Error{"create " + dir.string() + ": not a folder"};
    return {};
}

// Turns one of WebKit's switchable features off where this WebKit has it; false where it has not.
bool turn_feature_off(WebKitSettings* settings, std::string_view identifier)
{
    // The list is ours to release, and a feature fetched from it is used before that happens. The
    // loop stops at the first match.
    WebKitFeatureList* all = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        if (identifier == webkit_feature_get_identifier(feature)) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
            found = true;
        }
    }
    webkit_feature_list_unref(all);
    return found;
}

}  // namespace

std::string random_token()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        // One call may deliver fewer bytes than asked for, so offset and remaining size both move
        // on with `got`: after 10 bytes the next call asks for 6.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon)
{
    // The pixel buffer must be exactly four bytes a pixel, since GdkPixbuf reads by the given size
    // and would run past a shorter one. 32 x 32 needs 4096 bytes. The casts come before the
    // multiplication so that it is not done in int.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4)
        return {};
    // g_bytes_new copies the pixels, so the icon need not outlive the pixbuf. The pixbuf holds its
    // own reference to the bytes, and ours is dropped below. Rows have no padding, hence a stride
    // of width times four.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                              icon.width * 4);
    g_bytes_unref(bytes);
    return GObjectPtr<GdkPixbuf>(pb);
}

// The back pointer is what build() uses to reach app_data_dir(), so it has to be set before
// build() is called.
Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->app = this; }

Application::~Application()
{
    // Still set only if the window was not closed before. The pointer is cleared first, so
    // whatever runs during the destruction finds no window through window() or window_handle().
    if (impl_->window) {
        GtkWidget* w = impl_->window;
        impl_->window = nullptr;
        gtk_widget_destroy(w);
    }
    impl_->trays.clear();
}

WindowOps* Application::window(const std::string& label)
{
    // `main` stays after its window is destroyed, so the label alone is not enough: the window
    // pointer must be set too.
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
    // A strong pointer in the queued call would keep the core alive until that call ran; a weak
    // one lets the call see that the core is gone and do nothing.
    std::weak_ptr<detail::ShellCore> alive = impl_->core;
    ui_post([impl, alive, code] {
        if (alive.lock())
            impl->quit(code);
    });
}

std::weak_ptr<WindowOps> Application::window_handle(const std::string& label) const
{
    // The handle is weak, so holding it does not prolong the window object's life. A handle taken
    // earlier can still be locked after the window closes while `main` exists; mark_destroyed()
    // tells the object about that.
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
    // The folder comes from a function in the options. Without one this fails, and build() falls
    // back to storage that is not kept.
    if (!impl_->options.app_data_dir)
        return Error{"no application data folder"};
    return impl_->options.app_data_dir(impl_->context.identifier);
}

// ---------------------------------------------------------------------------------------
// Building

Result<void> Application::Impl::build()
{
    // Used only when the options bring no opener of their own; it asks the desktop for the URL's
    // default application.
    if (!options.open_url) {
        options.open_url = [](const std::string& url, std::function<void(Result<void>)> done) {
            // GLib's callback takes just a plain pointer, so the completion function moves to the
            // heap and is handed over there. The callback takes ownership again and frees it after
            // its one call.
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
                        // GLib fills the error only when the finish call returns false; the owner
                        // pointer frees it once its text has been read.
                        GErrorPtr e(err);
                        (*cb)(Error{error_text(e.get())});
                    }
                },
                cb);
        };
    }

    // The web view keeps its storage (local storage included) in fixed folders under the
    // application data folder. Without them the page still runs, forgetting its storage at
    // exit; the set-up hook then reports the folder itself.
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    auto data_dir = app->app_data_dir();
    // Both paths stay empty when the data folder could not be resolved. `made` holds an error in
    // that case, so neither path is used.
    const auto web_data = data_dir ? data_dir.value() / options.web_data_folder : fs::path();
    const auto web_cache = data_dir ? data_dir.value() / options.web_cache_folder : fs::path();
    Result<void> made = data_dir ? create_private_dirs(web_data)
                                 : Result<void>(Error{"resolve app_data_dir: " + data_dir.error().text});
    // The cache folder is tried only once the data folder exists, so `made` keeps the first
    // failure. Either failure moves the whole view to temporary storage, not just the part that
    // failed.
    if (made)
        made = create_private_dirs(web_cache);
    if (made) {
        data_manager = GObjectPtr<WebKitWebsiteDataManager>(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", web_data.c_str(),
                         "base-cache-directory", web_cache.c_str(), nullptr)));
    } else {
        std::fprintf(stderr, "[shell] web view storage: %s; the page's storage will not be kept\n",
                     made.error().text.c_str());
        data_manager = GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    }
    // WebKit's memory watch in the web process reads the whole of /proc/self/smaps every 30 s
    // by default, for the life of the page, minimized or not: for the lobby's page about 50 ms
    // of a core a time on a loaded machine, a third of what the hidden lobby costs. Its limits
    // stay WebKit's own; only the look comes less often.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, WebMemoryPollSeconds);
    // The storage manager and the memory settings can be given to a context only at its creation,
    // so both are prepared above. The context takes a copy of the memory settings, which is why
    // ours are freed right after.
    web_context = GObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(), "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    WebKitWebContext* ctx = web_context.get();

    // Both schemes must be registered before build_window() loads the start page, which is itself
    // served through the page scheme. The lambdas capture nothing, as a C callback requires, and
    // get the Impl as user data.
    webkit_web_context_register_uri_scheme(
        ctx, std::string(PageScheme).c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_page(r); }, this, nullptr);
    webkit_web_context_register_uri_scheme(
        ctx, std::string(MediaScheme).c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_media(r); }, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    // Secure lets WebKit treat content of these schemes like https, without mixed-content blocking
    // and with the features kept for secure pages. CORS-enabled lets requests from another origin
    // reach them under the CORS rules; page and media differ in scheme and so in origin.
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
                             // A driver that asks for a web view gets the one already in the
                             // window and not a new one. It is looked up when the signal comes,
                             // because build_window() has not created it yet at this point. The
                             // view must have been created as controlled by automation, which
                             // build_window() does under the same option.
                             g_signal_connect(session, "create-web-view",
                                              to_callback(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                                  return static_cast<Impl*>(self)->core->view;
                                              }),
                                              self);
                         }),
                         this);
    }

    content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    // Connected before the channel is registered, so that no message can come in without a
    // receiver. Returning TRUE tells WebKit that the message is handled and that the reply object
    // will answer it, which may happen later.
    g_signal_connect(content.get(), "script-message-with-reply-received::vormu",
                     to_callback(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                         static_cast<Impl*>(self)->on_message(value, reply);
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), MessageChannel, nullptr);
    // Injected at document start, so it runs before the page's own scripts and they can rely on
    // it. Only the top frame gets it, so embedded frames do not receive the token this way.
    std::string script = page_script(token, link_opener, options.server_host);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);

    // Comes last because the view takes the context and the content manager at its construction.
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
    // An icon whose pixel count does not fit its size gives an empty pixbuf; the window is then
    // left without this icon and the start goes on.
    if (context.default_window_icon)
        if (auto pb = pixbuf_of(*context.default_window_icon))
            gtk_window_set_icon(GTK_WINDOW(win), pb.get());

    char css[128];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", cfg.background.r,
                  cfg.background.g, cfg.background.b, cfg.background.a / 255.0);
    // Attached to this window's style context alone, so other widgets keep their theme. The
    // context holds its own reference, so the provider may be released at the end of this
    // function.
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // These three properties can be set only at construction, which is why the view is made with
    // g_object_new.
    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                                     "user-content-manager", content.get(),
                                                     "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                                     nullptr));
    auto* view = WEBKIT_WEB_VIEW(view_widget);
    // Shared through the core without ownership: the window's widget tree keeps the view alive,
    // and the destroy handler clears this pointer.
    core->view = view;
    // The same colour as the window's, given to the view as well, so that the area the page has
    // not painted yet matches. GDK wants fractions: 51 becomes 0.2 and 255 becomes 1.
    GdkRGBA bg{cfg.background.r / 255.0, cfg.background.g / 255.0, cfg.background.b / 255.0,
               cfg.background.a / 255.0};
    webkit_web_view_set_background_color(view, &bg);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // run() made this choice before GTK started; the view has to follow it, or WebKit would still
    // try to draw with GL.
    if (!gl_compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // WebKit's opportunistic collections (a young-generation one in the idle time after nearly
    // every rendering update) leave the collector's own schedule no full collection while the
    // page keeps changing: a lobby whose chat takes a line every few seconds kept what every
    // dropped line left, some 0.1 MiB a line, script objects and the nodes they hold, for as
    // long as the lines came. Without them the whole heap is collected every few seconds.
    if (!turn_feature_off(settings, "OpportunisticSweepingAndGarbageCollection"))
        std::fprintf(stderr, "[shell] this WebKit has no opportunistic collections to turn off\n");
    gtk_container_add(GTK_CONTAINER(win), view_widget);
    gtk_widget_show(view_widget);

    if (cfg.file_drop_handler) {
        // A dropped file would navigate the view to it; the shell takes drops itself.
        g_signal_connect(view_widget, "drag-drop",
                         to_callback(+[](GtkWidget*, GdkDragContext* dc, gint, gint, guint time, gpointer) -> gboolean {
                             // Ends the drag as unsuccessful and tells the source not to delete
                             // its data. TRUE keeps WebKit's own drop handler from running.
                             gtk_drag_finish(dc, FALSE, FALSE, time);
                             return TRUE;
                         }),
                         nullptr);
        g_signal_connect(view_widget, "drag-motion",
                         to_callback(+[](GtkWidget*, GdkDragContext* dc, gint, gint, guint time, gpointer) -> gboolean {
                             // No action is offered, so the source can show that nothing may be
                             // dropped here. TRUE again keeps WebKit's handler out.
                             gdk_drag_status(dc, static_cast<GdkDragAction>(0), time);
                             return TRUE;
                         }),
                         nullptr);
    }
    g_signal_connect(view, "decide-policy",
                     to_callback(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         // FALSE leaves the decision to WebKit's default. New-window and response
                         // decisions take this way, as do navigations that are not to local files.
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
                         // Destroying the widget sends no delete-event, so on this path listeners
                         // get Destroyed without a CloseRequested, and leave_page() is not called.
                         auto* impl = static_cast<Impl*>(self);
                         if (impl->window)
                             gtk_widget_destroy(impl->window);
                     }),
                     this);

    // Created before the window's signals are connected, because the destroy handler uses it
    // without a test. It is shared so that window_handle() can hand out weak pointers to it.
    main = std::make_shared<GtkWindowOps>(cfg.label, win);

    g_signal_connect(win, "configure-event", to_callback(+[](GtkWidget*, GdkEventConfigure* ev, gpointer self) -> gboolean {
                         auto* impl = static_cast<Impl*>(self);
                         // GTK sends one event for both moves and size changes, so the last size
                         // is kept on the window to tell them apart. The first event finds none
                         // and counts as Resized; a second one with the same 800 x 600 counts as
                         // Moved. An event that changes both is reported as Resized only.
                         auto* last = static_cast<std::pair<int, int>*>(g_object_get_data(G_OBJECT(impl->window), "vt-size"));
                         WindowEvent e;
                         e.width = ev->width;
                         e.height = ev->height;
                         if (!last || last->first != ev->width || last->second != ev->height) {
                             // Storing the new pair frees the old one through its destroy
                             // function, so `last` must not be used after this.
                             g_object_set_data_full(G_OBJECT(impl->window), "vt-size",
                                                    new std::pair<int, int>(ev->width, ev->height),
                                                    [](gpointer p) { delete static_cast<std::pair<int, int>*>(p); });
                             e.kind = WindowEventKind::Resized;
                         } else {
                             e.kind = WindowEventKind::Moved;
                         }
                         impl->window_event(e);
                         // FALSE lets GTK go on with its own handling of the event, which the
                         // window needs to lay itself out at the new size.
                         return FALSE;
                     }),
                     this);
    // Focus coming and going is reported as one event kind with a flag. FALSE lets GTK go on to
    // update its own focus state.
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
                         auto* impl = static_cast<Impl*>(self);
                         // Sent on each attempt to close, so a second click on the close button
                         // before the page has finished leaving reports CloseRequested again.
                         WindowEvent e;
                         e.kind = WindowEventKind::CloseRequested;
                         impl->window_event(e);
                         // The first close passes this test, marks the page as left and keeps the
                         // window open until leave_page() calls back. Another close in the
                         // meantime returns FALSE here, and GTK destroys the window at once, so a
                         // page that does not answer cannot hold it open. Without a view there is
                         // nothing to tell.
                         if (impl->page_left || !impl->core->view)
                             return FALSE;
                         // The window goes once the page has been told.
                         impl->page_left = true;
                         std::weak_ptr<detail::ShellCore> alive = impl->core;
                         // The callback may come after the window was destroyed by another route,
                         // or after the core is gone, so both are tested before the window is
                         // touched.
                         impl->core->leave_page([impl, alive] {
                             if (alive.lock() && impl->window)
                                 gtk_widget_destroy(impl->window);
                         });
                         return TRUE;
                     }),
                     this);
    g_signal_connect(win, "destroy", to_callback(+[](GtkWidget*, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         WindowEvent e;
                         e.kind = WindowEventKind::Destroyed;
                         // Listeners hear of the destruction while the window pointer and `main`
                         // are still in place. Only then is the object marked and are the pointers
                         // cleared, so later look-ups find nothing.
                         impl->window_event(e);
                         impl->main->mark_destroyed();
                         impl->window = nullptr;
                         impl->core->view = nullptr;
                         // The last window is gone: the application ends.
                         impl->quit(0);
                     }),
                     this);

    // Asked for before the window is shown, so that it does not first appear at its normal size.
    if (cfg.fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(win));
    // Creates the window's native resources even when it stays hidden. The page is loaded below in
    // either case, so a launcher that starts invisible has its page at work before the first show.
    gtk_widget_realize(win);

    // The slash is added here, so start_page is given without one: "index.html" becomes the origin
    // followed by "/index.html".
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
    // Listeners add up over repeated calls, whereas the setters for hook, handler and options
    // replace what was set before.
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
    // Comes first because exit() asks on_ui_thread() whether it may quit directly or has to post.
    mark_ui_thread();
    // Asked before GTK starts: without the compositor nothing of ours draws with GL, and GDK is
    // told so. Else WebKit's first settings make GDK realise a GL context on the root window to
    // learn its GL platform, and GDK keeps it for the process's life (on a software renderer,
    // one rasteriser thread a core and the driver's memory). Unset again at once, so the web
    // view's processes and the game do not inherit it.
    const bool gl_compositing = options_.gl_compositing ? options_.gl_compositing() : true;
    // A GDK_GL value already in the environment wins: it is then neither overwritten nor removed
    // below.
    const bool gdk_gl_off = !gl_compositing && !g_getenv("GDK_GL");
    if (gdk_gl_off)
        g_setenv("GDK_GL", "disable", TRUE);
    // The windows' Wayland app id and X11 class: a desktop finds the application's name and
    // icon through the desktop entry of that name.
    if (!context.identifier.empty())
        g_set_prgname(context.identifier.c_str());
    const bool display = gtk_init_check(nullptr, nullptr);
    // Done before the display is checked, so the variable is gone on the failing path too.
    if (gdk_gl_off)
        g_unsetenv("GDK_GL");
    if (!display)
        return Error{"cannot open the display"};
    // GDK's default class is the program name with its first letter in upper case; setting it here
    // keeps the identifier exactly as it is.
    if (!context.identifier.empty())
        gdk_set_program_class(context.identifier.c_str());

    auto impl = std::make_unique<Application::Impl>();
    // The context is moved away here, so the uses of its identifier above have to stay above. The
    // builder's options and hooks are moved as well, which makes a builder good for one run.
    impl->context = std::move(context);
    impl->options = std::move(options_);
    impl->gl_compositing = gl_compositing;
    impl->link_opener = link_opener_;
    impl->invoke = std::move(invoke_);
    impl->listeners = std::move(listeners_);
    // Lives on this stack frame, so each return below destroys it, and with it a window that is
    // still open.
    Application app(std::move(impl));
    Application::Impl& in = *app.impl_;

    auto built = in.build();
    if (!built)
        return built.error();

    // The hook finds the window built and the page load already started, but the main loop is not
    // running yet, so work posted to the GTK thread waits until the loop begins.
    if (setup_) {
        auto r = setup_(app);
        if (!r) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         r.error().text.c_str());
            std::fflush(stderr);
            return SetupFailedExitCode;
        }
    }
    // The hook may have asked to exit already. Ending a GTK loop works only on one that is
    // running, so in that case the loop is not entered and the stored exit code is returned
    // directly.
    if (!in.exit_requested) {
        in.loop_running = true;
        gtk_main();
        in.loop_running = false;
    }
    return in.exit_code;
}

}  // namespace vt::shell
