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

// Script that hands one event to the page's listeners; name and payload are JSON-encoded
// with ASCII escapes, so nothing in them can end the expression.
std::string event_script(std::string_view name, const nlohmann::ordered_json& payload);

}  // namespace vt::shell
