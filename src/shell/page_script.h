#pragma once
// The script the shell puts into its own page before any page script runs: window.vormu
// (invoke, listen, window requests, openUrl, convertFileSrc, serverHost) and, with the link-opening
// plugin, the click handler that sends qualifying links to the default browser.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vt::shell {

// `token` ties the page's messages to this script (frames that did not get it are refused).
// `server_host` is this run's server host ("host" or "host:port"), read-only as
// window.vormu.serverHost: the product and the end-to-end build share one page but not one
// server.
std::string page_script(std::string_view token, bool link_opener, std::string_view server_host);

// The function that hands one event to the page's listeners, called with the arguments
// `event` (its name) and `payload` (event_payload_text of its payload). One body for every
// event: the page compiles it once, where a script with each payload in its text would be
// compiled and cached anew for every chat line.
inline constexpr std::string_view EventFunction =
    "window.__vormuEmit && window.__vormuEmit(event, JSON.parse(payload));";

// The payload as JSON text; text that is not UTF-8 is replaced, never passed on.
std::string event_payload_text(const nlohmann::ordered_json& payload);

}  // namespace vt::shell
