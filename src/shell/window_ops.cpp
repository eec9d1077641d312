#include "shell/application_impl.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <utility>

#include "shell/activation.h"
#include "shell/ui.h"
#include "shell/wm_style.h"

namespace vt::shell {

namespace {

std::string& activation_token()
{
    static std::string token;
    return token;
}

// The time of the user's action that asked for the focus: the event being handled (a click on
// the XEmbed icon or its menu), else, for a request from another program (a tray host's
// activation), the X server's time now. A window manager that prevents focus stealing refuses
// an older time, and takes GDK_CURRENT_TIME for the last input this window saw.
guint32 user_time(GdkWindow* w)
{
    const guint32 t = gtk_get_current_event_time();
    if (t == GDK_CURRENT_TIME && GDK_IS_X11_WINDOW(w))
        return gdk_x11_get_server_time(w);
    return t;
}

}  // namespace

void keep_activation_token(std::string token) { activation_token() = std::move(token); }

std::string take_activation_token() { return std::exchange(activation_token(), {}); }

template <class F>
Result<void> GtkWindowOps::request(F f)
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
Result<bool> GtkWindowOps::guarded(F f)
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

Result<void> GtkWindowOps::set_decorations(bool on)
{
    return request([this, on] { gtk_window_set_decorated(GTK_WINDOW(window_), on); });
}

Result<void> GtkWindowOps::set_fullscreen(bool on)
{
    return request([this, on] {
        if (on)
            gtk_window_fullscreen(GTK_WINDOW(window_));
        else
            gtk_window_unfullscreen(GTK_WINDOW(window_));
    });
}

Result<bool> GtkWindowOps::is_fullscreen()
{
    return guarded([this]() -> Result<bool> {
        GdkWindow* w = gtk_widget_get_window(window_);
        if (!w)
            return Error{"window not realized"};
        return (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    });
}

Result<bool> GtkWindowOps::is_visible()
{
    return guarded([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != FALSE; });
}

Result<void> GtkWindowOps::show()
{
    return request([this] { gtk_widget_show(window_); });
}

Result<void> GtkWindowOps::unminimize()
{
    return request([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
}

Result<void> GtkWindowOps::minimize()
{
    return request([this] { gtk_window_iconify(GTK_WINDOW(window_)); });
}

// The page's drag regions: the window manager moves the window while the primary button
// stays down, starting from where the pointer is now.
Result<void> GtkWindowOps::begin_move_drag()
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

Result<void> GtkWindowOps::set_focus()
{
    return request([this] {
        GdkWindow* w = gtk_widget_get_window(window_);
        if (w && gtk_widget_get_mapped(window_)) {
            // Under Wayland a window takes the focus only with a token the compositor gave out
            // for a user's action: the one a tray host handed over. Without it GTK asks for
            // one of its own, which a compositor refuses to a program that had no input.
            const std::string token = take_activation_token();
            if (!token.empty())
                gtk_window_set_startup_id(GTK_WINDOW(window_), token.c_str());
            gtk_window_present_with_time(GTK_WINDOW(window_), user_time(w));
        }
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_));
        if (child)
            gtk_widget_grab_focus(child);
    });
}

Result<std::uint32_t> GtkWindowOps::style()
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

void GtkWindowOps::set_style(std::uint32_t style)
{
    if (!alive_)
        return;
    if (GdkWindow* w = gtk_widget_get_window(window_))
        gdk_window_set_functions(w, static_cast<GdkWMFunction>(functions_from_style(style)));
}

}  // namespace vt::shell
