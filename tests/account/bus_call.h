#pragma once
// The test's own look at the session bus (GIO's shared connection of the test process), apart
// from the keyring's connection: calls that show what a service holds or does.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace vt::account::test {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A call that starts no service; null on failure. `args` is consumed when floating.
inline VariantPtr bus_call(const char* dest, const char* path, const char* interface, const char* method,
                           GVariant* args)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        if (args)
            g_variant_unref(g_variant_ref_sink(args));
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_object_unref(bus);
    return VariantPtr(reply);
}

// The process that owns `name` on the bus; -1 when none does.
inline long owner_pid(const char* name)
{
    auto reply = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    guint32 pid = 0;
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(u)")))
        return -1;
    g_variant_get(reply.get(), "(u)", &pid);
    return pid;
}

// The Secret Service's default collection's path, "/" when there is none.
inline std::string default_collection()
{
    auto reply = bus_call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                          "ReadAlias", g_variant_new("(s)", "default"));
    const char* path = "/";
    if (reply && g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(o)")))
        g_variant_get(reply.get(), "(&o)", &path);
    return path;
}

inline bool default_collection_locked()
{
    auto reply = bus_call("org.freedesktop.secrets", default_collection().c_str(), "org.freedesktop.DBus.Properties",
                          "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    if (!reply)
        return false;
    VariantPtr value(g_variant_get_child_value(reply.get(), 0));
    VariantPtr inner(g_variant_get_variant(value.get()));
    return g_variant_get_boolean(inner.get());
}

}  // namespace vt::account::test
