/*
 * Shows a tray icon by one of two routes: a StatusNotifierItem on the session bus, or an XEmbed
 * GtkStatusIcon on an X11 display while that item is not registered. update() picks the route and
 * runs again on every change of the item's state, when the settle timer ends and when the XEmbed
 * icon is embedded or dropped, so its steps must bear repeating. Both routes report to the same
 * on_icon and on_menu handlers in config_. Timers and signal handlers hold a raw pointer to the
 * TrayIcon, so the destructor stops them before the object goes.
 */
#include "shell/tray_icon.h"

#include <gdk/gdkx.h>

#include <cstdio>

#include "shell/application_impl.h"

namespace vt::shell {

namespace {

// How long the bus may take to say whether a watcher is there before the XEmbed icon is
// put up meanwhile, and how long an XEmbed tray may take to embed it before the log says
// no tray was found.
constexpr guint SettleMs = 2000;
constexpr guint EmbedGraceMs = 2000;

// GDK counts buttons from 1. Extra ones, such as a side button numbered 8, become Other and still
// reach on_icon.
MouseButton button_of(guint b)
{
    switch (b) {
    case 1: return MouseButton::Left;
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    default: return MouseButton::Other;
    }
}

}  // namespace

TrayIcon::TrayIcon(TrayConfig config, GObjectPtr<GdkPixbuf> pixbuf, bool x11, const std::string& app_id)
    : config_(std::move(config)), pixbuf_(std::move(pixbuf)), x11_(x11)
{
    // The item keeps a reference to its config, so it gets the member, not the parameter that was
    // moved from. start() only begins asynchronous work: the callback cannot run before item_ is
    // set.
    item_ = StatusNotifierItem::start(config_, app_id, [this] { update(); });
    if (item_) {
        settle_timer_ = g_timeout_add(SettleMs, [](gpointer self) -> gboolean {
            auto* tray = static_cast<TrayIcon*>(self);
            // The source ends by returning G_SOURCE_REMOVE, so its id is cleared first; update()
            // would otherwise remove it as well.
            tray->settle_timer_ = 0;
            tray->decided_ = true;
            tray->update();
            return G_SOURCE_REMOVE;
        }, this);
    }
    update();
}

TrayIcon::~TrayIcon()
{
    // The item goes first, so no state change can call update() and put back an icon or a timer
    // removed below.
    item_.reset();
    if (settle_timer_)
        g_source_remove(settle_timer_);
    if (grace_timer_)
        g_source_remove(grace_timer_);
    hide_xembed();
    // hide_xembed() leaves the menu alone, as it is reused by the next icon; the reference taken
    // in show_xembed() is given up here.
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

bool TrayIcon::embedded() const
{
    if (item_ && item_->state() == StatusNotifierItem::State::Registered)
        return true;
    if (!xembed_)
        return false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return gtk_status_icon_is_embedded(xembed_.get());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Without an item the state counts as NoWatcher, so the fallback starts at once. With a bus still
// silent after 2000 ms, decided_ lets Unknown through and X11 gets the XEmbed icon; if the item
// registers at 3000 ms, that icon is taken down again.
void TrayIcon::update()
{
    const auto state = item_ ? item_->state() : StatusNotifierItem::State::NoWatcher;
    if (state == StatusNotifierItem::State::Unknown && !decided_)
        return;  // the bus has not answered yet
    decided_ = true;
    if (settle_timer_) {
        g_source_remove(settle_timer_);
        settle_timer_ = 0;
    }
    if (state == StatusNotifierItem::State::Registered) {
        hide_xembed();
        log_tray("the StatusNotifierItem tray (org.kde.StatusNotifierWatcher)");
        return;
    }
    if (!x11_) {
        log_no_tray();
        return;
    }
    show_xembed();
    // A tray embeds the icon later, from the main loop, so a new icon is usually not embedded yet.
    // notify::embedded then brings control back here.
    if (embedded()) {
        log_tray("the XEmbed system tray");
    } else if (logged_ == Logged::Nothing && !grace_timer_) {
        grace_timer_ = g_timeout_add(EmbedGraceMs, [](gpointer self) -> gboolean {
            auto* tray = static_cast<TrayIcon*>(self);
            tray->grace_timer_ = 0;
            // The item may have registered during the wait, which does not stop this timer;
            // embedded() covers both routes.
            if (!tray->embedded())
                tray->log_no_tray();
            return G_SOURCE_REMOVE;
        }, this);
    }
}

// logged_ moves from Nothing to NoTray to Tray and never back, so an icon logs at most two lines.
// A later switch between the two trays is not logged.
void TrayIcon::log_tray(const char* where)
{
    if (logged_ == Logged::Tray)
        return;
    logged_ = Logged::Tray;
    std::fprintf(stderr, "[tray] the tray icon is in %s\n", where);
}

void TrayIcon::log_no_tray()
{
    if (logged_ != Logged::Nothing)
        return;
    logged_ = Logged::NoTray;
    const bool no_host = item_ && item_->state() == StatusNotifierItem::State::NoHost;
    const char* bus = no_host ? "the StatusNotifierWatcher has no tray host" : "no StatusNotifierWatcher on the session bus";
    std::fprintf(stderr, x11_ ? "[tray] no tray found: %s, no XEmbed system tray on the display\n"
                              : "[tray] no tray found: %s (this display has no XEmbed system tray)\n",
                 bus);
}

void TrayIcon::hide_xembed()
{
    // The icon goes whole. Hidden, GtkStatusIcon unrealizes its window and makes a new one
    // when shown again; a tray that maps the new one makes GDK thaw updates that window never
    // froze (a Gdk-CRITICAL with xfce4-panel's tray). A new icon is embedded cleanly.
    if (!xembed_)
        return;
    // Handlers go before the reference, so a signal sent while the icon is torn down cannot
    // re-enter update().
    g_signal_handlers_disconnect_by_data(xembed_.get(), this);
    xembed_ = {};
}

void TrayIcon::show_xembed()
{
    if (xembed_)
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!config_.menu.empty() && !menu_) {
        menu_ = gtk_menu_new();
        // Sinking the floating reference makes the TrayIcon the menu's owner, since no parent
        // widget holds it.
        g_object_ref_sink(menu_);
        for (const auto& item : config_.menu) {
            GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_name(mi, item.id.c_str());
            gtk_widget_set_sensitive(mi, item.enabled);
            g_object_set_data_full(G_OBJECT(mi), "vt-item-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(mi, "activate", to_callback(+[](GtkMenuItem* mi, gpointer self) {
                                 auto* tray = static_cast<TrayIcon*>(self);
                                 auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vt-item-id"));
                                 if (tray->config_.on_menu && id)
                                     tray->config_.on_menu(id);
                             }),
                             this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), mi);
        }
        gtk_widget_show_all(menu_);
    }

    // No gtk_status_icon_set_name: it too unrealizes the icon's window and makes another (see
    // hide_xembed). The window's class is the program's, the application's identifier.
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf_.get());
    xembed_ = GObjectPtr<GtkStatusIcon>(icon);
    gtk_status_icon_set_title(icon, config_.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, config_.tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS

    g_signal_connect(icon, "button-press-event",
                     to_callback(+[](GtkStatusIcon*, GdkEventButton* ev, gpointer self) -> gboolean {
                         auto* tray = static_cast<TrayIcon*>(self);
                         // GDK sends a double click as press, release, press, 2BUTTON_PRESS,
                         // release, so on_icon gets two Clicks before the DoubleClick. The third
                         // press of a triple click also arrives as a plain press, and its extra
                         // event is swallowed.
                         if (ev->type == GDK_3BUTTON_PRESS)
                             return TRUE;
                         TrayIconEvent e;
                         e.kind = ev->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick
                                                                : TrayIconEvent::Kind::Click;
                         e.button = button_of(ev->button);
                         e.state = ButtonState::Down;
                         if (tray->config_.on_icon)
                             tray->config_.on_icon(e);
                         bool open_menu = e.kind == TrayIconEvent::Kind::Click &&
                                          (e.button == MouseButton::Right ||
                                           (e.button == MouseButton::Left && tray->config_.menu_on_left_click));
                         // menu_ is null when the config has no entries; the click is then only
                         // reported.
                         if (open_menu && tray->menu_) {
                             gtk_widget_show_all(tray->menu_);
                             gtk_menu_popup_at_pointer(GTK_MENU(tray->menu_), reinterpret_cast<GdkEvent*>(ev));
                         }
                         return TRUE;
                     }),
                     this);
    g_signal_connect(icon, "button-release-event",
                     to_callback(+[](GtkStatusIcon*, GdkEventButton* ev, gpointer self) -> gboolean {
                         auto* tray = static_cast<TrayIcon*>(self);
                         TrayIconEvent e;
                         e.button = button_of(ev->button);
                         if (tray->config_.on_icon)
                             tray->config_.on_icon(e);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(icon, "notify::embedded",
                     to_callback(+[](GtkStatusIcon*, GParamSpec*, gpointer self) { static_cast<TrayIcon*>(self)->update(); }),
                     this);
}

Result<void> Application::add_tray(TrayConfig config)
{
    auto pixbuf = pixbuf_of(config.icon);
    if (!pixbuf)
        return Error{"tray icon: bad icon data"};
    const bool x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
    // The pixbuf was made from config.icon before config is moved away here. Each TrayIcon lives
    // on the heap because its callbacks keep its address, which must survive growth of the vector.
    impl_->trays.push_back(
        std::make_unique<TrayIcon>(std::move(config), std::move(pixbuf), x11, impl_->context.identifier));
    return {};
}

// An id that matches no tray gives false, the same answer as a tray not embedded yet.
bool Application::tray_is_embedded(const std::string& id) const
{
    for (const auto& tray : impl_->trays)
        if (tray->id() == id)
            return tray->embedded();
    return false;
}

}  // namespace vt::shell
