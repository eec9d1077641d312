#pragma once

#include <string_view>

namespace vt::platform {

// True when the session bus has an address: DBUS_SESSION_BUS_ADDRESS, or the bus socket in
// XDG_RUNTIME_DIR. Without one GIO would start a bus of its own (X11 autolaunch), on which
// neither a keyring nor a tray host can be.
bool session_bus_known();

// The address given where no bus is known: no bus can listen at it, so that a look-up fails at
// once. session_bus_known() takes it for none.
inline constexpr std::string_view NoSessionBusAddress = "unix:path=/dev/null";

// Where no session bus is known, sets DBUS_SESSION_BUS_ADDRESS to NoSessionBusAddress for this
// process and every child started after it (WebKit's helpers). Without it each client that asks
// for the bus starts `dbus-launch`: the web process's media pipelines do at every sound. Call
// early in main(), before any other thread starts (setenv).
void close_unknown_session_bus();

}  // namespace vt::platform
