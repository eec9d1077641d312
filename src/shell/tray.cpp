#include "shell/tray.h"

#include <gtk/gtk.h>

#include "shell/application_impl.h"

namespace vt::shell {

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

}  // namespace vt::shell
