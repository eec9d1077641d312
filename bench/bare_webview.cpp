// The baseline of the start-up benchmark: a bare WebKitGTK window showing a one-element page
// from a custom scheme, shown at once. Title "bare webview"; ends when its window closes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr char Page[] = "<!doctype html><p>bare</p>";

void serve(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* body = g_memory_input_stream_new_from_data(Page, sizeof Page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, body, sizeof Page - 1, "text/html");
    g_object_unref(body);
}

}  // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
