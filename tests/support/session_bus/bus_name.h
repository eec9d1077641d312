#pragma once
// For a service of the test's own on a bus: a connection of its own, and its well-known name.

#include <gio/gio.h>

#include <string>

namespace vt::test {

// A new connection to the bus at `address`, which does not end the process when it closes; null
// when it cannot be made. Made on the calling thread, whose default main context then serves it.
GDBusConnection* connect_to_bus(const std::string& address);

// Takes `name` for `bus`, without queueing behind another owner; whether it is ours now.
bool own_bus_name(GDBusConnection* bus, const char* name);

}  // namespace vt::test
