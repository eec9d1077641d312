/*
 * Chooses the proxy for one URL, asking the environment first and the desktop second. Each proxy
 * value found passes through check_proxy_url before it counts, so a malformed one ends the lookup
 * with an Error. The desktop's answer is also rewritten so that SOCKS proxies resolve host names
 * themselves.
 */
#include "http/proxy.h"

#include <curl/curl.h>
#include <gio/gio.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace vt::http {
namespace {

constexpr std::array ProxyVariables{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
constexpr std::array NoProxyVariables{"no_proxy", "NO_PROXY"};

const char* env_value(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// libcurl reads the proxy itself when it is used; a value it cannot take apart fails here
// instead, once, rather than every request later.
Result<void> check_proxy_url(const std::string& value, const std::string& origin)
{
    CURLU* u = curl_url();
    // Guessing the scheme lets a bare "host:3128" pass; the other flag admits schemes libcurl has
    // no transfer handler for, such as socks5h.
    const CURLUcode rc = curl_url_set(u, CURLUPART_URL, value.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    curl_url_cleanup(u);
    if (rc != CURLUE_OK)
        return Error{"прокси из " + origin + ": " + curl_url_strerror(rc)};
    return {};
}

std::string socks_as_remote_resolving(std::string proxy)
{
    for (std::string_view scheme : {"socks://", "socks5://"})
        if (proxy.starts_with(scheme))
            return "socks5h://" + proxy.substr(scheme.size());
    return proxy;
}

}  // namespace

Result<std::optional<std::string>> system_proxy_for(const std::string& url)
{
    bool from_env = false;
    for (const char* name : ProxyVariables) {
        if (const char* v = env_value(name)) {
            from_env = true;
            if (auto ok = check_proxy_url(v, name); !ok)
                return ok.error();
        }
    }
    // A no_proxy variable alone is enough to leave the choice to libcurl and skip the desktop's
    // setting.
    for (const char* name : NoProxyVariables)
        from_env = from_env || env_value(name) != nullptr;
    if (from_env)
        return std::optional<std::string>();

    GError* error = nullptr;
    gchar** found = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
    if (!found) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return Error{"прокси рабочего стола: " + text};
    }
    std::unique_ptr<gchar*, decltype(&g_strfreev)> list(found, g_strfreev);
    // Only the resolver's first entry is used; later alternatives are not tried.
    if (!found[0] || std::string_view(found[0]) == "direct://")
        return std::optional<std::string>(std::string());
    std::string proxy = socks_as_remote_resolving(found[0]);
    if (auto ok = check_proxy_url(proxy, "настроек рабочего стола"); !ok)
        return ok.error();
    return std::optional<std::string>(std::move(proxy));
}

}  // namespace vt::http
