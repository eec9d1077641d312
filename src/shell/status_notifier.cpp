#include "shell/status_notifier.h"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <algorithm>

#include "platform/session_bus.h"
#include "shell/activation.h"

namespace vt::shell {

namespace {

constexpr const char* ItemInterface = "org.kde.StatusNotifierItem";
constexpr int RegisterTimeoutMs = 3000;
constexpr int MenuProbeTimeoutMs = 1000;
constexpr guint MenuProbeRetryMs = 50;
constexpr int MenuProbeLimit = 40;
constexpr guint BusRetryFirstMs = 1000;
constexpr guint BusRetryCeilingMs = 30000;
constexpr const char* WatcherPath = "/StatusNotifierWatcher";

constexpr const char* ItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface()
{
    // Parsed once and kept for the process: the object registrations hold it.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ItemXml, nullptr);
    return node ? g_dbus_node_info_lookup_interface(node, ItemInterface) : nullptr;
}

// The icon as the protocol carries it: ARGB32 in network byte order, one pixel A, R, G, B.
void add_pixmap(GVariantBuilder& list, const Icon& icon)
{
    const size_t pixels = static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height);
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != pixels * 4)
        return;
    auto* argb = static_cast<guchar*>(g_malloc(pixels * 4));
    for (size_t i = 0; i < pixels; ++i) {
        argb[i * 4] = icon.rgba[i * 4 + 3];
        argb[i * 4 + 1] = icon.rgba[i * 4];
        argb[i * 4 + 2] = icon.rgba[i * 4 + 1];
        argb[i * 4 + 3] = icon.rgba[i * 4 + 2];
    }
    GVariant* bytes = g_variant_new_from_data(G_VARIANT_TYPE("ay"), argb, pixels * 4, TRUE, g_free, argb);
    g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
}

GVariant* pixmaps_of(const TrayConfig& config)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    add_pixmap(list, config.icon);
    for (const auto& icon : config.icon_sizes)
        add_pixmap(list, icon);
    return g_variant_builder_end(&list);
}

}  // namespace

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::start(const TrayConfig& config, std::string item_id,
                                                              std::function<void()> on_state)
{
    if (!platform::session_bus_known() || !item_interface())
        return nullptr;
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(config, std::move(item_id), std::move(on_state)));
    item->connect();
    return item;
}

StatusNotifierItem::StatusNotifierItem(const TrayConfig& config, std::string item_id, std::function<void()> on_state)
    : config_(config), item_id_(std::move(item_id)), on_state_(std::move(on_state))
{
}

StatusNotifierItem::~StatusNotifierItem()
{
    g_cancellable_cancel(cancel_.get());
    if (probe_timer_)
        g_source_remove(probe_timer_);
    if (retry_timer_)
        g_source_remove(retry_timer_);
    if (watch_id_)
        g_bus_unwatch_name(watch_id_);
    if (host_signals_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), host_signals_);
    if (host_names_signal_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), host_names_signal_);
    if (object_id_)
        g_dbus_connection_unregister_object(bus_.get(), object_id_);
    if (bus_) {
        // Answers already given still go out (the menu's "Quit" ends the loop right after its
        // reply): the flush keeps the connection until they are written, and nothing waits.
        g_dbus_connection_flush(
            bus_.get(), nullptr,
            [](GObject* bus, GAsyncResult* res, gpointer) { g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), res, nullptr); },
            nullptr);
    }
    if (menu_root_) {
        GList* children = dbusmenu_menuitem_get_children(menu_root_.get());
        for (GList* c = children; c; c = c->next)
            g_signal_handlers_disconnect_by_data(c->data, this);
    }
}

void StatusNotifierItem::call(const std::string& destination, const char* path, const char* interface,
                              const char* method, GVariant* args, int timeout_ms,
                              std::function<void(GVariant* reply)> answered)
{
    struct Pending {
        GObjectPtr<GCancellable> cancel;
        std::function<void(GVariant*)> answered;
    };
    auto* pending = new Pending{GObjectPtr<GCancellable>::ref(cancel_.get()), std::move(answered)};
    g_dbus_connection_call(
        bus_.get(), destination.c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        timeout_ms, cancel_.get(),
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
            if (!g_cancellable_is_cancelled(pending->cancel.get()))
                pending->answered(reply);
            if (reply)
                g_variant_unref(reply);
        },
        pending);
}

void StatusNotifierItem::connect()
{
    struct Pending {
        GObjectPtr<GCancellable> cancel;
        StatusNotifierItem* item;
    };
    g_bus_get(
        G_BUS_TYPE_SESSION, cancel_.get(),
        [](GObject*, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GDBusConnection* bus = g_bus_get_finish(res, nullptr);
            if (g_cancellable_is_cancelled(pending->cancel.get())) {
                if (bus)
                    g_object_unref(bus);
                return;  // the item is gone
            }
            if (bus)
                pending->item->bus_ready(bus);
            else
                pending->item->bus_failed();
        },
        new Pending{GObjectPtr<GCancellable>::ref(cancel_.get()), this});
}

void StatusNotifierItem::bus_failed()
{
    // A bus slow to answer at login, or a set-up another waiter cancelled: try again, less
    // and less often. GIO makes a new shared connection once nobody holds the failed one.
    set_state(State::NoWatcher);
    retry_ms_ = retry_ms_ ? std::min(retry_ms_ * 2, BusRetryCeilingMs) : BusRetryFirstMs;
    retry_timer_ = g_timeout_add(retry_ms_, [](gpointer self) -> gboolean {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->retry_timer_ = 0;
        item->connect();
        return G_SOURCE_REMOVE;
    }, this);
}

void StatusNotifierItem::bus_ready(GDBusConnection* bus)
{
    bus_ = GObjectPtr<GDBusConnection>(bus);
    // GIO's shared session connection ends the process when the bus goes away; the launcher
    // outlives a bus that restarts or fails and only loses the item.
    g_dbus_connection_set_exit_on_close(bus, FALSE);

    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
           GDBusMethodInvocation* invocation, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->method(method, args, invocation);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
           gpointer self) -> GVariant* { return static_cast<StatusNotifierItem*>(self)->property(name); },
        nullptr,
        {}};
    object_id_ = g_dbus_connection_register_object(bus, StatusNotifierItemPath, item_interface(), &vtable, this,
                                                   nullptr, nullptr);
    if (!object_id_) {
        set_state(State::NoWatcher);
        return;
    }

    // The menu, exported on the same connection (libdbusmenu takes the session bus too).
    menu_root_ = GObjectPtr<DbusmenuMenuitem>(dbusmenu_menuitem_new());
    for (const auto& entry : config_.menu) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
        g_object_set_data_full(G_OBJECT(item), "vt-item-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem* mi, guint, gpointer self) {
                             auto* item = static_cast<StatusNotifierItem*>(self);
                             auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vt-item-id"));
                             if (item->config_.on_menu && id)
                                 item->config_.on_menu(id);
                         }),
                         this);
        dbusmenu_menuitem_child_append(menu_root_.get(), item);
        g_object_unref(item);  // the root holds it
    }
    menu_server_ = GObjectPtr<DbusmenuServer>(dbusmenu_server_new(StatusNotifierMenuPath));
    dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());

    probe_menu();
}

void StatusNotifierItem::probe_menu()
{
    // libdbusmenu exports the menu once its own look-up of the bus answers. A host reads the
    // menu as soon as the item registers, so the item waits until the menu answers itself.
    call(g_dbus_connection_get_unique_name(bus_.get()), StatusNotifierMenuPath, "org.freedesktop.DBus.Properties",
         "Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), MenuProbeTimeoutMs,
         [this](GVariant* reply) { menu_probed(reply != nullptr); });
}

void StatusNotifierItem::menu_probed(bool answered)
{
    if (!answered && ++menu_probes_ < MenuProbeLimit) {
        probe_timer_ = g_timeout_add(MenuProbeRetryMs, [](gpointer self) -> gboolean {
            auto* item = static_cast<StatusNotifierItem*>(self);
            item->probe_timer_ = 0;
            item->probe_menu();
            return G_SOURCE_REMOVE;
        }, this);
        return;
    }
    // Without its menu after all the item still goes up: a click still shows the window.
    // A host that starts (or ends) after the item registered: the watcher says so.
    host_signals_ = g_dbus_connection_signal_subscribe(
        bus_.get(), StatusNotifierWatcherName, StatusNotifierWatcherName, nullptr, WatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*, gpointer self) {
            auto* item = static_cast<StatusNotifierItem*>(self);
            const std::string_view s(signal);
            if ((s == "StatusNotifierHostRegistered" || s == "StatusNotifierHostUnregistered") &&
                (item->state_ == State::NoHost || item->state_ == State::Registered))
                item->read_host(item->generation_);
        },
        this, nullptr);
    watch_hosts();
    watch_id_ = g_bus_watch_name_on_connection(
        bus_.get(), StatusNotifierWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char* owner, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->watcher_appeared(owner);
        },
        [](GDBusConnection*, const char*, gpointer self) {
            auto* item = static_cast<StatusNotifierItem*>(self);
            ++item->generation_;  // an answer still on its way belongs to the watcher that left
            item->set_state(State::NoWatcher);
        },
        this, nullptr);
}

namespace {

// The names a tray host owns while it is one: the protocol's and KDE's.
bool host_name(std::string_view name)
{
    return name.starts_with("org.freedesktop.StatusNotifierHost-") || name.starts_with("org.kde.StatusNotifierHost-");
}

}  // namespace

void StatusNotifierItem::watch_hosts()
{
    // Who owns a host's name, kept as it changes; the names already there are asked once.
    host_names_signal_ = g_dbus_connection_signal_subscribe(
        bus_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", "org",
        G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args, gpointer self) {
            const char* name = nullptr;
            const char* owner = nullptr;
            g_variant_get(args, "(&s&s&s)", &name, nullptr, &owner);
            auto* item = static_cast<StatusNotifierItem*>(self);
            if (!host_name(name))
                return;
            if (*owner)
                item->host_owners_[name] = owner;
            else
                item->host_owners_.erase(name);
        },
        this, nullptr);
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
         RegisterTimeoutMs, [this](GVariant* reply) {
             if (!reply)
                 return;
             GVariantIter* names = nullptr;
             const char* name = nullptr;
             g_variant_get(reply, "(as)", &names);
             while (g_variant_iter_next(names, "&s", &name)) {
                 if (!host_name(name))
                     continue;
                 call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                      g_variant_new("(s)", name), RegisterTimeoutMs, [this, name = std::string(name)](GVariant* owner) {
                          const char* unique = nullptr;
                          if (owner)
                              g_variant_get(owner, "(&s)", &unique);
                          if (unique)
                              host_owners_.try_emplace(name, unique);  // a change seen since counts
                      });
             }
             g_variant_iter_free(names);
         });
}

bool StatusNotifierItem::from_host(const char* sender) const
{
    if (!sender)
        return false;
    if (sender == watcher_)
        return true;
    return std::any_of(host_owners_.begin(), host_owners_.end(), [&](const auto& h) { return h.second == sender; });
}

void StatusNotifierItem::watcher_appeared(const char* owner)
{
    // A new owner of the watcher's name knows nothing of us: register again. What was in use
    // stays until it answers.
    register_with(owner);
}

void StatusNotifierItem::register_with(const std::string& watcher)
{
    const std::uint64_t generation = ++generation_;
    watcher_ = watcher;
    call(watcher, WatcherPath, StatusNotifierWatcherName, "RegisterStatusNotifierItem",
         g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_.get())), RegisterTimeoutMs,
         [this, generation](GVariant* reply) {
             if (generation != generation_)
                 return;
             if (!reply)
                 set_state(State::NoWatcher);
             else
                 read_host(generation);
         });
}

void StatusNotifierItem::read_host(std::uint64_t generation)
{
    // A watcher may run with no host to show its items (one started by another program in a
    // desktop whose tray is XEmbed only).
    call(watcher_, WatcherPath, "org.freedesktop.DBus.Properties", "Get",
         g_variant_new("(ss)", StatusNotifierWatcherName, "IsStatusNotifierHostRegistered"), RegisterTimeoutMs,
         [this, generation](GVariant* reply) {
             if (generation != generation_)
                 return;
             bool host = true;  // a watcher that cannot say is taken to have one, as before the property
             if (reply) {
                 GVariant* value = nullptr;
                 g_variant_get(reply, "(v)", &value);
                 if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                     host = g_variant_get_boolean(value);
                 g_variant_unref(value);
             }
             set_state(host ? State::Registered : State::NoHost);
         });
}

void StatusNotifierItem::set_state(State s)
{
    if (s == state_)
        return;
    state_ = s;
    if (on_state_)
        on_state_();
}

void StatusNotifierItem::activated()
{
    if (!config_.on_icon)
        return;
    gint double_click_ms = 400;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-double-click-time", &double_click_ms, nullptr);
    const gint64 now = g_get_monotonic_time();
    TrayIconEvent e;
    if (last_click_us_ && now - *last_click_us_ < static_cast<gint64>(double_click_ms) * 1000) {
        e.kind = TrayIconEvent::Kind::DoubleClick;
        e.state = ButtonState::Down;
        last_click_us_.reset();
    } else {
        last_click_us_ = now;
    }
    config_.on_icon(e);
}

void StatusNotifierItem::method(const char* name, GVariant* args, GDBusMethodInvocation* invocation)
{
    const std::string_view m(name);
    // A host hands over the token of the user's click right before the Activate it causes
    // (or before its menu's "Show"); it is kept for the next show.
    // Only the watcher or a registered host may: another program's token would let it raise
    // the window over what the user is doing.
    if (m == "ProvideXdgActivationToken" && from_host(g_dbus_method_invocation_get_sender(invocation))) {
        const char* token = nullptr;
        g_variant_get(args, "(&s)", &token);
        keep_activation_token(token);
    }
    // The reply goes first: a handler may end the loop.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") {
        activated();
    } else if (m == "SecondaryActivate" || m == "ContextMenu") {
        // The middle button and the right one; the host opens the exported menu itself.
        TrayIconEvent e;
        e.button = m == "ContextMenu" ? MouseButton::Right : MouseButton::Middle;
        if (config_.on_icon)
            config_.on_icon(e);
    }
}

GVariant* StatusNotifierItem::property(const char* name) const
{
    const std::string_view p(name);
    if (p == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (p == "Id")
        return g_variant_new_string(item_id_.c_str());
    if (p == "Title")
        return g_variant_new_string(config_.tooltip.c_str());
    if (p == "Status")
        return g_variant_new_string("Active");
    if (p == "WindowId")
        return g_variant_new_int32(0);
    // A theme path that is not UTF-8 (a data folder in a legacy 8-bit encoding) cannot go on
    // the bus, and the name alone would find nothing: the item names neither, and hosts draw
    // its pixmaps.
    auto utf8 = [](const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); };
    const bool named = utf8(config_.icon_theme_path) && utf8(config_.icon_name);
    if (p == "IconName")
        return g_variant_new_string(named ? config_.icon_name.c_str() : "");
    if (p == "IconThemePath")
        return g_variant_new_string(named ? config_.icon_theme_path.c_str() : "");
    if (p == "IconPixmap")
        return pixmaps_of(config_);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap")
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (p == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             config_.tooltip.c_str(), "");
    if (p == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (p == "Menu")
        return g_variant_new_object_path(StatusNotifierMenuPath);
    return g_variant_new_string("");  // the other icon names and the movie: none
}

}  // namespace vt::shell
