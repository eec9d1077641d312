#pragma once
// A certificate authority made at test start, for the loopback TLS servers of the tests
// (the hub and the HTTPS server). Its certificate is written to a private temp file so that
// clients which use OpenSSL's default verify paths trust it through SSL_CERT_FILE.
// Construct on the test's thread; afterwards issue() may be called from any thread.

#include <boost/asio/ssl/context.hpp>

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt::test {

struct CertPair {
    std::string cert_pem;
    std::string key_pem;
};

class TestCa {
public:
    TestCa();  // throws std::runtime_error when OpenSSL fails
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& cert_pem() const { return cert_pem_; }
    const std::filesystem::path& cert_file() const { return cert_file_; }

    // A server certificate for these names (subject alternative names), signed by this CA.
    CertPair issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips) const;
    // For 127.0.0.1 and localhost: what a loopback server normally presents.
    CertPair issue_loopback() const { return issue({"localhost"}, {"127.0.0.1"}); }
    // Signed by this CA but for another host only.
    CertPair issue_wrong_host() const { return issue({"wrong.invalid"}, {}); }
    // Signed by this CA for the loopback names, but valid only until yesterday.
    CertPair issue_expired_loopback() const;
    // Right names, but issued by nobody the clients trust.
    static CertPair self_signed_loopback();

    // Sets SSL_CERT_FILE to cert_file(), for clients that load the default verify paths.
    // Call before threads that read the environment start.
    void trust_via_environment() const;
    // Makes a client context trust this CA (and only it).
    void add_trust(boost::asio::ssl::context& client) const;

    struct KeyFree {
        void operator()(EVP_PKEY* k) const;
    };
    struct CertFree {
        void operator()(X509* c) const;
    };

private:
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertFree> cert_;
    std::string cert_pem_;
    std::filesystem::path dir_;
    std::filesystem::path cert_file_;
};

// A CA and a loopback server certificate it signed, valid for `valid_days`; the CA's key is
// dropped once the certificate is signed. For a long-lived local server that keeps them.
struct LoopbackAuthority {
    std::string ca_cert_pem;
    CertPair server;
};
LoopbackAuthority make_loopback_authority(long valid_days);

// A TLS server context presenting pair.
boost::asio::ssl::context server_context(const CertPair& pair);

}  // namespace vt::test
