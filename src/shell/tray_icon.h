#pragma once
// One tray icon and the tray it goes to: a StatusNotifierItem where a StatusNotifierWatcher
// with a tray host is on the session bus, else a GtkStatusIcon for an XEmbed system tray, and
// that only on an X11 display (under Wayland GTK cannot make one). Which is in use follows the watcher as it
// comes and goes. The launcher log says once where the icon went, or that no tray was found.
// GTK thread only.

#include <gtk/gtk.h>

#include <memory>

#include "shell/gobject.h"
#include "shell/status_notifier.h"
#include "shell/tray.h"

namespace vt::shell {

class TrayIcon {
public:
    // `x11`: the display is an X11 one (the XEmbed fallback is possible); `app_id`: the
    // application's identifier.
    TrayIcon(TrayConfig config, GObjectPtr<GdkPixbuf> pixbuf, bool x11, const std::string& app_id);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    const std::string& id() const { return config_.id; }
    // A tray host shows the icon: the item is registered, or the XEmbed icon is embedded.
    bool embedded() const;

private:
    enum class Logged { Nothing, NoTray, Tray };

    void update();
    void show_xembed();
    void hide_xembed();
    void log_tray(const char* where);
    void log_no_tray();

    TrayConfig config_;
    GObjectPtr<GdkPixbuf> pixbuf_;
    const bool x11_;
    bool decided_ = false;  // the watcher answered, or could not within the limit
    Logged logged_ = Logged::Nothing;
    guint settle_timer_ = 0;
    guint grace_timer_ = 0;
    GtkWidget* menu_ = nullptr;  // the XEmbed icon's menu (owned, sunk)
    GObjectPtr<GtkStatusIcon> xembed_;
    std::unique_ptr<StatusNotifierItem> item_;  // depends-on: config_
};

}  // namespace vt::shell
