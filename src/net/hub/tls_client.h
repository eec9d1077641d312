#pragma once
// TLS client settings of the hub link: the certificate chain is checked against the system's
// trust store (OpenSSL's default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR) and the
// certificate must name the host. A host name is sent as SNI; an IP literal is matched
// against the certificate's IP addresses and sends no SNI. There is no way to turn it off.

#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <optional>
#include <string>

typedef struct ssl_st SSL;

namespace vt::hub {

// "host", "host:port", "[v6]" or "[v6]:port"; the port is 443 when none is given.
struct HostPort {
    std::string host;        // without brackets
    std::uint16_t port = 443;
    std::string header;      // as given, for the Host header
    bool is_ip = false;
};
std::optional<HostPort> parse_host_port(const std::string& text);

// A client context that verifies peers against the default trust store, TLS 1.2 or newer.
boost::asio::ssl::context make_client_tls_context();

// Per connection: SNI and the name or address the certificate must carry. False when
// OpenSSL refuses the settings (the attempt then fails).
bool configure_tls_peer(SSL* ssl, const HostPort& target);

}  // namespace vt::hub
