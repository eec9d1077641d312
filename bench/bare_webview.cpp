// The baseline of the start-up benchmark: a bare WebKitGTK window showing a one-element page
// from a custom scheme, shown at once. Title "bare webview"; ends when its window closes.
// Once the page's first frame is drawn it prints "drawn <ms since the epoch>".
// With BARE_WEBVIEW_GL=launcher it takes the launcher's hardware-acceleration choice (the same
// record and renderer probe, asked before GTK starts, the probe being this executable entered
// again) and turns off the WebKit features the launcher turns off; it then prints
// "gl compositing <0|1> <record|probe|late>" first. Else WebKit's default.
// With BARE_WEBVIEW_CHAT=<s> the page is instead a chat's scrolling list of plain text lines, of
// the lobby chat's size (450 x 518 px), 60 lines in it; from <s> seconds after its first frame
// it takes a line a second and keeps its end in view, as the chat does with a shown line.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/context.h"
#include "app/gl_compositing.h"
#include "platform/folders.h"
#include "platform/gl_renderer.h"

namespace {

// The second animation frame starts after the first one was drawn.
constexpr char Page[] =
    "<!doctype html><p>bare</p><script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.drawn.postMessage(performance.timeOrigin + performance.now())));</script>";

// AfterMark stands for the seconds from the first frame to the first line added.
constexpr std::string_view AfterMark = "@AFTER@";
constexpr char ChatPage[] =
    "<!doctype html><meta charset=utf-8><style>html,body{margin:0;height:100%;background:#1a0f08}"
    "#chat{position:absolute;left:735px;top:300px;width:450px;height:518px;overflow:auto;"
    "background:#3a2412;color:#e8d8b0;font:14px/20px monospace}"
    "#chat div{height:20px;white-space:nowrap;overflow:hidden}</style><div id=chat></div><script>"
    "const chat = document.getElementById('chat'); let n = 0;"
    "function add() { const d = document.createElement('div');"
    "  d.textContent = n++ + ' Привет всем, кто сегодня в лобби: кто идёт в новую игру?';"
    "  chat.appendChild(d); if (chat.childElementCount > 200) chat.firstElementChild.remove();"
    "  chat.scrollTop = chat.scrollHeight; }"
    "for (let i = 0; i < 60; i++) add();"
    "requestAnimationFrame(() => requestAnimationFrame(() => {"
    "  window.webkit.messageHandlers.drawn.postMessage(performance.timeOrigin + performance.now());"
    "  setTimeout(() => setInterval(add, 1000), @AFTER@ * 1000); }));</script>";

std::string page_text = Page;

void drawn(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    std::printf("drawn %.1f\n", jsc_value_to_double(webkit_javascript_result_get_js_value(result)));
    std::fflush(stdout);
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    const auto size = static_cast<gssize>(page_text.size());
    GInputStream* body = g_memory_input_stream_new_from_data(page_text.data(), size, nullptr);
    webkit_uri_scheme_request_finish(request, body, size, "text/html");
    g_object_unref(body);
}

// As the shell turns a feature off by name.
void turn_feature_off(WebKitSettings* settings, const char* name)
{
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* f = webkit_feature_list_get(all, i);
        if (std::strcmp(webkit_feature_get_identifier(f), name) == 0)
            webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(all);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && argv[1] == vt::platform::GlProbeArgument)
        vt::platform::gl_probe_main();
    vt::platform::capture_executable_path();
    if (const char* after = std::getenv("BARE_WEBVIEW_CHAT")) {
        page_text = ChatPage;
        page_text.replace(page_text.find(AfterMark), AfterMark.size(), std::to_string(std::atoi(after)));
    }
    const char* gl = std::getenv("BARE_WEBVIEW_GL");
    const bool like_launcher = gl && std::strcmp(gl, "launcher") == 0;
    bool compositing = true;
    if (like_launcher) {
        auto data = vt::platform::app_data_dir(vt::app::AppIdentifier);
        auto choice = vt::app::GlCompositing::start(vt::app::launcher_gl_start(data ? data.value() : std::filesystem::path()));
        compositing = choice->decide();
        using Source = vt::app::GlCompositing::Source;
        const Source source = choice->source();
        std::printf("gl compositing %d %s\n", compositing ? 1 : 0,
                    source == Source::Record ? "record" : source == Source::Probe ? "probe" : "late");
        std::fflush(stdout);
    }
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
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    if (!compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (like_launcher)
        turn_feature_off(settings, "OpportunisticSweepingAndGarbageCollection");
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
