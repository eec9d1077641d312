/*
 * Serves a StatusNotifierWatcher object through a BusService and acts as the tray host towards the
 * items that register with it. Registrations arrive on the service's thread and are stored under
 * the mutex, where wait_for() picks them up on the test's thread. Property reads, menu reads and
 * clicks all go through call(), a blocking request over the service's own connection. The menu
 * methods first ask the item for its menu's object path, then talk to that object.
 */
#include "sni_watcher.h"

namespace vt::test {

namespace {

constexpr const char* WatcherName = "org.kde.StatusNotifierWatcher";
constexpr int CallTimeoutMs = 5000;

// The property getter in vtable() must return values of the types declared here. GIO itself
// refuses methods and properties that are not in this description.
constexpr const char* WatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Takes over the error and frees it; null gives "unknown error".
std::string text_of(GError* e)
{
    std::string t = e && e->message ? e->message : "unknown error";
    if (e)
        g_error_free(e);
    return t;
}

}  // namespace

// A leading slash means the item gave only an object path, so its bus name is the sender's.
// "/tray/a" from ":1.7" is found at ":1.7" and "/tray/a"; "org.example.Item" is found at that name
// and "/StatusNotifierItem".
std::string SniRegistration::destination() const { return service.starts_with('/') ? sender : service; }
std::string SniRegistration::path() const { return service.starts_with('/') ? service : "/StatusNotifierItem"; }

// Registrations can come in on the service's thread before this constructor returns, so service_
// has to be the last member built. The 0 picks the one interface in WatcherXml.
SniWatcher::SniWatcher(const std::string& bus_address, Host host)
    : host_(host == Host::Registered),
      service_(bus_address, WatcherXml, {{"/StatusNotifierWatcher", 0, vtable(), this}}, {WatcherName})
{
}

// service_ is destroyed first, being declared last, and that joins its thread before the mutex and
// the items it uses are gone.
SniWatcher::~SniWatcher() = default;

const GDBusInterfaceVTable* SniWatcher::vtable()
{
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
            if (g_str_equal(method, "RegisterStatusNotifierItem")) {
                const char* service = nullptr;
                // "&s" borrows the text from the call's parameters; it is copied into the
                // registration before the invocation is answered.
                g_variant_get(params, "(&s)", &service);
                static_cast<SniWatcher*>(self)->registered({service, sender ? sender : ""});
            }
            // Neither declared method returns anything, so one empty reply serves both.
            // RegisterStatusNotifierHost is accepted but leaves host_ alone.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
           gpointer self) -> GVariant* {
            auto* w = static_cast<SniWatcher*>(self);
            if (g_str_equal(name, "RegisteredStatusNotifierItems")) {
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
                std::lock_guard lock(w->mutex_);
                // Bus name and path are joined without a separator, as in ":1.7/tray/a".
                for (const auto& i : w->items_)
                    g_variant_builder_add(&b, "s", (i.destination() + i.path()).c_str());
                return g_variant_builder_end(&b);
            }
            if (g_str_equal(name, "IsStatusNotifierHostRegistered")) {
                std::lock_guard lock(w->mutex_);
                return g_variant_new_boolean(w->host_);
            }
            // Only ProtocolVersion is left to get here.
            return g_variant_new_int32(0);
        },
        nullptr,
        {}};
    return &vtable;
}

void SniWatcher::register_host()
{
    {
        // The flag changes before the signal goes out, so a client that reads the property on
        // hearing the signal gets true.
        std::lock_guard lock(mutex_);
        host_ = true;
    }
    if (GDBusConnection* bus = service_.connection())
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", WatcherName,
                                      "StatusNotifierHostRegistered", nullptr, nullptr);
}

void SniWatcher::registered(SniRegistration r)
{
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(r));
    }
    changed_.notify_all();
}

std::vector<SniRegistration> SniWatcher::wait_for(size_t count, std::chrono::milliseconds deadline)
{
    std::unique_lock lock(mutex_);
    // Running out of time is not an error: the list may then hold fewer than `count`, and the
    // caller has to check its size. The result is a copy, so later registrations do not touch it.
    changed_.wait_for(lock, deadline, [&] { return items_.size() >= count; });
    return items_;
}

VariantPtr SniWatcher::call(const SniRegistration& item, const char* path, const char* interface, const char* method,
                            GVariant* args, std::string* error)
{
    GDBusConnection* bus = service_.connection();
    if (!bus) {
        // Sinking and then releasing frees a floating `args`, as the GIO call would have consumed
        // it; a reference the caller holds stays valid.
        if (args)
            g_variant_unref(g_variant_ref_sink(args));
        if (error)
            *error = "no connection";
        return nullptr;
    }
    GError* err = nullptr;
    // Without auto-start, the bus does not launch a program to answer for an item that has gone.
    // No reply type is demanded, so callers must know the shape they unpack.
    GVariant* reply = g_dbus_connection_call_sync(bus, item.destination().c_str(), path, interface, method, args,
                                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CallTimeoutMs, nullptr,
                                                  &err);
    // The error is freed exactly once: by text_of() when the caller wants the text, otherwise
    // here.
    if (!reply && error)
        *error = text_of(err);
    else if (err)
        g_error_free(err);
    return VariantPtr(reply);
}

VariantPtr SniWatcher::item_property(const SniRegistration& item, const char* name, std::string* error)
{
    VariantPtr reply = call(item, item.path().c_str(), "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), error);
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    // Get wraps the property in a variant. Unpacking it yields a reference of its own, so the
    // value outlives `reply`.
    g_variant_get(reply.get(), "(v)", &value);
    return VariantPtr(value);
}

std::vector<MenuEntry> SniWatcher::menu(const SniRegistration& item, std::string* error)
{
    std::vector<MenuEntry> out;
    auto path = item_property(item, "Menu", error);
    if (!path || !g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return out;
    // Asks from the root entry (0) with no depth limit (-1), and the empty name list means all
    // properties.
    auto layout = call(item, g_variant_get_string(path.get(), nullptr), "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
    if (!layout)
        return out;
    // The reply is a revision and then the root entry. An entry is its id, its properties and its
    // children, hence index 1 and then 2; each child is boxed in a variant.
    VariantPtr root(g_variant_get_child_value(layout.get(), 1));
    VariantPtr children(g_variant_get_child_value(root.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        VariantPtr boxed(g_variant_get_child_value(children.get(), i));
        VariantPtr child(g_variant_get_variant(boxed.get()));
        MenuEntry e;
        g_variant_get_child(child.get(), 0, "i", &e.id);
        VariantPtr props(g_variant_get_child_value(child.get(), 1));
        const char* label = "";
        gboolean enabled = TRUE;  // absent means enabled
        // A lookup that finds nothing leaves the default in place. The label is borrowed from
        // `props`, so it is copied into the entry before this pass ends.
        g_variant_lookup(props.get(), "label", "&s", &label);
        g_variant_lookup(props.get(), "enabled", "b", &enabled);
        e.label = label;
        e.enabled = enabled;
        out.push_back(std::move(e));
    }
    return out;
}

bool SniWatcher::menu_event(const SniRegistration& item, int id, const char* event, std::string* error)
{
    auto path = item_property(item, "Menu", error);
    if (!path || !g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return false;
    // The event carries a dummy 0 as its data and 0 as its timestamp. The reply has no content, so
    // its arrival alone is success.
    return call(item, g_variant_get_string(path.get(), nullptr), "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u), error) != nullptr;
}

bool SniWatcher::choose(const SniRegistration& item, const std::string& label, std::string* error)
{
    std::string why;
    const auto entries = menu(item, &why);
    // The label must match exactly, so "Quit" does not find "_Quit"; of several equal labels the
    // first is clicked.
    for (const auto& e : entries)
        if (e.label == label)
            return menu_event(item, e.id, "clicked", error);
    if (error)
        *error = entries.empty() ? "no menu: " + why : "no entry " + label;
    return false;
}

}  // namespace vt::test
