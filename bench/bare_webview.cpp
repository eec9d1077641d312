// The baseline of the start-up benchmark: a bare WebKitGTK window showing a one-element page
// from a custom scheme, shown at once. Title "bare webview"; ends when its window closes.
// Once the page's first frame is drawn it prints "drawn <ms since the epoch>".
// With BARE_WEBVIEW_GL=launcher it takes the launcher's hardware-acceleration choice (the same
// renderer probe, asked before GTK starts); else WebKit's default.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/gl_compositing.h"

namespace {

// The second animation frame starts after the first one was drawn.
constexpr char Page[] =
    "<!doctype html><p>bare</p><script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.drawn.postMessage(performance.timeOrigin + performance.now())));</script>";

void drawn(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    std::printf("drawn %.1f\n", jsc_value_to_double(webkit_javascript_result_get_js_value(result)));
    std::fflush(stdout);
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* body = g_memory_input_stream_new_from_data(Page, sizeof Page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, body, sizeof Page - 1, "text/html");
    g_object_unref(body);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* gl = std::getenv("BARE_WEBVIEW_GL");
    bool compositing = true;
    if (gl && std::strcmp(gl, "launcher") == 0)
        compositing = vt::app::start_gl_probe()();
    // As the launcher's shell does: without the compositor GDK makes no GL context either.
    const bool gdk_gl_off = !compositing && !g_getenv("GDK_GL");
    if (gdk_gl_off)
        g_setenv("GDK_GL", "disable", TRUE);
    gtk_init(&argc, &argv);
    if (gdk_gl_off)
        g_unsetenv("GDK_GL");
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::drawn", G_CALLBACK(drawn), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "drawn");
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    if (!compositing)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
