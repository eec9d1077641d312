/*
 * Makes GDBus connections and claims well-known names on them with blocking calls; a failure comes
 * back as null or false, with no error text.
 */
#include "bus_name.h"

namespace vt::test {

GDBusConnection* connect_to_bus(const std::string& address)
{
    // The message-bus flag makes GIO send Hello while connecting, so the connection has its unique
    // name before anything is called on it.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus)
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

bool own_bus_name(GDBusConnection* bus, const char* name)
{
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 = DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return false;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // Another owner's name gives 3 here and so false.
    return answer == 1;
}

}  // namespace vt::test
