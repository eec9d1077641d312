#pragma once

namespace vt::platform {

// True when the session bus has an address: DBUS_SESSION_BUS_ADDRESS, or the bus socket in
// XDG_RUNTIME_DIR. Without one GIO would start a bus of its own (X11 autolaunch), on which
// neither a keyring nor a tray host can be.
bool session_bus_known();

}  // namespace vt::platform
