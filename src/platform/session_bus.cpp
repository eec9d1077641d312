/*
 * Judges from two environment variables and a socket path whether a session bus exists; where none
 * does, it writes a placeholder address that the same check still counts as none.
 */
#include "platform/session_bus.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vt::platform {

bool session_bus_known()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address != NoSessionBusAddress;
    // Reached only when the address is unset or empty. With an error code, exists() returns false
    // on a failed look-up rather than throwing.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

void close_unknown_session_bus()
{
    if (!session_bus_known())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", std::string(NoSessionBusAddress).c_str(), 1);
}

}  // namespace vt::platform
