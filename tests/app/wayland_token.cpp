/*
 * Gets one activation token over a short-lived Wayland connection. The registry listener binds the
 * activation global, a token object is then committed, and its listener writes the answer into the
 * string that is returned. Both listeners run only inside the roundtrips, on the caller's thread.
 */
#include "wayland_token.h"

#include <wayland-client.h>

#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

namespace vt::test {

namespace {

struct Globals {
    xdg_activation_v1* activation = nullptr;
};

void global_added(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        static_cast<Globals*>(data)->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void global_removed(void*, wl_registry*, uint32_t) {}

void token_done(void* data, xdg_activation_token_v1*, const char* token)
{
    *static_cast<std::string*>(data) = token ? token : "";
}

}  // namespace

std::string wayland_activation_token(const std::string& socket)
{
    wl_display* display = wl_display_connect(socket.c_str());
    if (!display)
        return {};
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener registry_listener = {global_added, global_removed};
    wl_registry_add_listener(registry, &registry_listener, &globals);
    // The compositor's globals are announced during this roundtrip; after it a null activation
    // means the protocol is not offered.
    wl_display_roundtrip(display);
    std::string out;
    if (globals.activation) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(globals.activation);
        static const xdg_activation_token_v1_listener token_listener = {token_done};
        xdg_activation_token_v1_add_listener(token, &token_listener, &out);
        xdg_activation_token_v1_commit(token);
        // One roundtrip need not bring the token, so it is repeated until the string is filled or
        // the connection fails (-1).
        while (out.empty() && wl_display_roundtrip(display) >= 0) {
        }
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(globals.activation);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return out;
}

}  // namespace vt::test
