#pragma once
// Which proxy the process's requests use. libcurl's proxy variables (https_proxy, all_proxy,
// no_proxy, also upper-case) win when any is set, and libcurl reads them itself; otherwise the
// desktop's setting from GIO's default resolver. The lookup may block: never on the GTK thread.

#include "base/result.h"

#include <optional>
#include <string>

namespace vt::http {

// For Request::proxy: none when libcurl's own variables decide, "" for no proxy, else the
// proxy's URL (a socks entry as socks5h, so names resolve at the proxy). Error: a value libcurl
// refuses, or a failed lookup; the text names where the value came from, never the value,
// which may carry a password.
Result<std::optional<std::string>> system_proxy_for(const std::string& url);

}  // namespace vt::http
