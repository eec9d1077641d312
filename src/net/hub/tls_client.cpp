/*
 * Splits a hub address into host and port, and sets up OpenSSL so that a connection succeeds only
 * with a peer whose certificate fits that host. parse_host_port decides whether the host is an IP
 * literal, and configure_tls_peer picks the kind of certificate check from that flag. The context
 * carries the settings common to all connections; the host check is set on each SSL object before
 * its handshake.
 */
#include "net/hub/tls_client.h"

#include <boost/asio/ip/address.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <charconv>

namespace vt::hub {

std::optional<HostPort> parse_host_port(const std::string& text)
{
    HostPort out;
    out.header = text;
    std::string_view s = text;
    std::string_view port;
    bool has_port = false;
    if (s.starts_with('[')) {
        auto close = s.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:8443" close is 4, so the host is "::1" and the rest ":8443".
        out.host = std::string(s.substr(1, close - 1));
        auto rest = s.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
            has_port = true;
        }
    } else if (auto colon = s.find(':');
               colon != std::string_view::npos && s.find(':', colon + 1) == std::string_view::npos) {
        out.host = std::string(s.substr(0, colon));
        port = s.substr(colon + 1);
        has_port = true;
    } else {
        out.host = std::string(s);  // a name, or a bare IPv6 literal
    }
    if (out.host.empty())
        return std::nullopt;
    if (has_port) {
        // The whole text must be a number from 1 to 65535: "80x" leaves a rest, "70000" overflows,
        // and an empty port has no digits.
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
        if (ec != std::errc{} || p != port.data() + port.size() || out.port == 0)
            return std::nullopt;
    }
    boost::system::error_code ec;
    // Failure here is no error; it only marks the host as a name.
    boost::asio::ip::make_address(out.host, ec);
    out.is_ip = !ec;
    return out;
}

boost::asio::ssl::context make_client_tls_context()
{
    boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_client);
    SSL_CTX* native = ctx.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(native);
    ctx.set_verify_mode(boost::asio::ssl::verify_peer);
    return ctx;
}

bool configure_tls_peer(SSL* ssl, const HostPort& target)
{
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    if (target.is_ip)
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target.host.c_str()) == 1;
    // Refuses certificate names such as "w*.example.com"; a whole-label "*.example.com" still
    // matches.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl, target.host.c_str()) == 1 &&
           SSL_set1_host(ssl, target.host.c_str()) == 1;
}

}  // namespace vt::hub
