#pragma once
// The tray icon as a StatusNotifierItem on the session bus: the item object with its
// properties, the menu exported through libdbusmenu, and the item's registration with the
// StatusNotifierWatcher, again each time the watcher's name gets a new owner; whether a tray
// host is there to show it, as the watcher says. GTK thread only; every bus call is
// asynchronous, so nothing here holds the loop.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/gobject.h"
#include "shell/tray.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace vt::shell {

inline constexpr const char* StatusNotifierWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* StatusNotifierItemPath = "/StatusNotifierItem";
inline constexpr const char* StatusNotifierMenuPath = "/MenuBar";

class StatusNotifierItem {
public:
    // Unknown: the bus or the watcher's name has not answered yet. NoHost: registered with a
    // watcher that says no tray host is there to show the item (yet).
    enum class State { Unknown, NoWatcher, NoHost, Registered };

    // `config` must outlive the item; `item_id` is the item's Id (the application's
    // identifier); `on_state` is called on every change of state(). Null when no session bus
    // is known.
    static std::unique_ptr<StatusNotifierItem> start(const TrayConfig& config, std::string item_id,
                                                     std::function<void()> on_state);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    State state() const { return state_; }

private:
    StatusNotifierItem(const TrayConfig& config, std::string item_id, std::function<void()> on_state);

    // Runs `answered` with the reply (null on failure) unless the item is gone by then.
    void call(const std::string& destination, const char* path, const char* interface, const char* method,
              GVariant* args, int timeout_ms, std::function<void(GVariant* reply)> answered);
    void connect();
    void bus_failed();
    void bus_ready(GDBusConnection* bus);
    void probe_menu();
    void menu_probed(bool answered);
    void watcher_appeared(const char* owner);
    void set_state(State s);
    void register_with(const std::string& watcher);
    void read_host(std::uint64_t generation);
    void watch_hosts();
    bool from_host(const char* sender) const;
    void activated();
    GVariant* property(const char* name) const;
    void method(const char* name, GVariant* args, GDBusMethodInvocation* invocation);

    const TrayConfig& config_;
    const std::string item_id_;
    std::function<void()> on_state_;
    State state_ = State::Unknown;
    // Cancelled when the item goes: answers that come later find it cancelled and touch nothing.
    // Each pending answer holds it: an error "cancelled" alone does not mean the item is gone
    // (GIO ends the set-up of its shared bus connection so for every waiter when one of them
    // cancels).
    GObjectPtr<GCancellable> cancel_{g_cancellable_new()};
    GObjectPtr<GDBusConnection> bus_;
    guint object_id_ = 0;
    guint watch_id_ = 0;
    guint host_signals_ = 0;
    guint host_names_signal_ = 0;
    guint probe_timer_ = 0;
    guint retry_timer_ = 0;
    guint retry_ms_ = 0;  // the wait before the next attempt to get the bus
    std::string watcher_;  // the unique name of the watcher registered with
    std::map<std::string, std::string> host_owners_;  // a host's well-known name: its unique name
    int menu_probes_ = 0;
    std::uint64_t generation_ = 0;  // one per registration asked for; older answers are dropped
    // The last activation that counted as a click: a second one within the double-click time
    // is the double click (a host may send one activation per click).
    std::optional<gint64> last_click_us_;
    GObjectPtr<DbusmenuMenuitem> menu_root_;
    GObjectPtr<DbusmenuServer> menu_server_;  // depends-on: menu_root_, bus_
};

}  // namespace vt::shell
