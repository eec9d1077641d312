/*
 * Makes throwaway P-256 keys and X.509 certificates with OpenSSL and hands them out as PEM text
 * for loopback TLS servers. make_cert does the building for both kinds: without an issuer the
 * certificate signs itself, otherwise the given issuer key signs it. TestCa creates its own CA in
 * the constructor, keeps the PEM in memory and in a temp directory until destruction, and signs
 * server certificates with it. Clients take up the CA through add_trust or trust_via_environment,
 * while server_context loads an issued pair on the server side.
 */
#include "test_ca.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vt::test {
namespace {

// Reports the oldest entry of the calling thread's OpenSSL error queue, so call it straight after
// the failing call. The text is cut to fit buf.
[[noreturn]] void fail(const char* what)
{
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(std::string(what) + ": " + buf);
}

// Owns a memory BIO, so the buffer is released even when building the string throws.
struct Bio {
    BIO* b = BIO_new(BIO_s_mem());
    ~Bio() { BIO_free(b); }
    std::string text() const
    {
        char* data = nullptr;
        // data points into the BIO's own buffer, which has no terminating zero; the text is
        // therefore copied out by length before the BIO goes.
        long n = BIO_get_mem_data(b, &data);
        return std::string(data, static_cast<std::size_t>(n));
    }
};

// The caller owns the returned key and has to free it.
EVP_PKEY* new_key()
{
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!k) fail("key generation");
    return k;
}

// ctx gives OpenSSL the issuer and the subject, from which values such as "hash" and
// "keyid:always" are computed. X509_add_ext stores a copy, so ext is freed here; -1 appends it at
// the end.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Offsets from the moment of signing. The default runs from an hour ago to 604800 seconds (7 days)
// ahead.
struct Validity {
    long not_before = -3600;  // seconds from now
    long not_after = 7L * 24 * 3600;
};

// A certificate for key, named cn, signed by issuer_key (issuer null: self-signed).
X509* make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, bool ca,
                const std::string& san, Validity validity = {})
{
    static long serial = 1;
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), validity.not_before);
    X509_gmtime_adj(X509_getm_notAfter(cert), validity.not_after);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name must be filled in before it
    // is copied as the issuer name below.
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (ca) {
        add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    // "hash" is computed from the certificate's public key, which must be set by now.
    add_ext(cert, signer, NID_subject_key_identifier, "hash");
    // Copied from the issuer's subject key identifier, which the line above gave the CA when it
    // was made.
    if (issuer) add_ext(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (!san.empty()) add_ext(cert, signer, NID_subject_alt_name, san);
    // Signing comes last because the signature covers all the fields and extensions set before it.
    // X509_sign returns 0 on failure.
    if (!X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256())) fail("certificate signing");
    return cert;
}

std::string pem_of_cert(X509* cert)
{
    Bio bio;
    PEM_write_bio_X509(bio.b, cert);
    return bio.text();
}

std::string pem_of_key(EVP_PKEY* key)
{
    Bio bio;
    // No cipher and no passphrase: the key is written unencrypted, so a server can load it without
    // a prompt.
    PEM_write_bio_PrivateKey(bio.b, key, nullptr, nullptr, 0, nullptr, nullptr);
    return bio.text();
}

// Builds OpenSSL's list syntax: names a and b give "DNS:a,DNS:b". Two empty lists give "", for
// which make_cert leaves the extension out.
std::string san_of(const std::vector<std::string>& dns, const std::vector<std::string>& ips)
{
    std::string san;
    for (const auto& d : dns) san += (san.empty() ? "DNS:" : ",DNS:") + d;
    for (const auto& i : ips) san += (san.empty() ? "IP:" : ",IP:") + i;
    return san;
}

}  // namespace

void TestCa::KeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
void TestCa::CertFree::operator()(X509* c) const { X509_free(c); }

TestCa::TestCa() : key_(new_key())
{
    cert_.reset(make_cert(key_.get(), "Vormu test CA", nullptr, nullptr, true, ""));
    cert_pem_ = pem_of_cert(cert_.get());

    std::string tmpl = (std::filesystem::temp_directory_path() / "vt-test-ca-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable string, and creates a directory
    // open to its owner alone.
    if (!mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    dir_ = tmpl;
    cert_file_ = dir_ / "ca.pem";
    std::ofstream(cert_file_) << cert_pem_;
}

TestCa::~TestCa()
{
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// The common name is the first DNS name, or the first IP when there is none; with both lists
// empty, at(0) throws std::out_of_range.
CertPair TestCa::issue(const std::vector<std::string>& dns, const std::vector<std::string>& ips) const
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(new_key());
    std::unique_ptr<X509, CertFree> cert(
        make_cert(key.get(), dns.empty() ? ips.at(0) : dns.front(), cert_.get(), key_.get(), false, san_of(dns, ips)));
    return {pem_of_cert(cert.get()), pem_of_key(key.get())};
}

CertPair TestCa::issue_expired_loopback() const
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(new_key());
    // Valid from 30 days ago to 86400 seconds (one day) ago, so only the dates are wrong: names
    // and issuer are as a client expects.
    std::unique_ptr<X509, CertFree> cert(make_cert(key.get(), "localhost", cert_.get(), key_.get(), false,
                                                   san_of({"localhost"}, {"127.0.0.1"}),
                                                   Validity{-30L * 24 * 3600, -24L * 3600}));
    return {pem_of_cert(cert.get()), pem_of_key(key.get())};
}

CertPair TestCa::self_signed_loopback()
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(new_key());
    std::unique_ptr<X509, CertFree> cert(
        make_cert(key.get(), "localhost", nullptr, nullptr, false, san_of({"localhost"}, {"127.0.0.1"})));
    return {pem_of_cert(cert.get()), pem_of_key(key.get())};
}

// The last argument replaces a value already set, and the change applies to the whole process.
void TestCa::trust_via_environment() const { setenv("SSL_CERT_FILE", cert_file_.c_str(), 1); }

void TestCa::add_trust(boost::asio::ssl::context& client) const
{
    client.add_certificate_authority(boost::asio::buffer(cert_pem_));
}

// Both certificates get the same validity: valid_days of 10 ends them 864000 seconds from now.
LoopbackAuthority make_loopback_authority(long valid_days)
{
    const Validity validity{-3600, valid_days * 24 * 3600};
    std::unique_ptr<EVP_PKEY, TestCa::KeyFree> ca_key(new_key());
    std::unique_ptr<X509, TestCa::CertFree> ca(
        make_cert(ca_key.get(), "Vormu local server CA", nullptr, nullptr, true, "", validity));
    std::unique_ptr<EVP_PKEY, TestCa::KeyFree> key(new_key());
    std::unique_ptr<X509, TestCa::CertFree> cert(make_cert(key.get(), "localhost", ca.get(), ca_key.get(), false,
                                                           san_of({"localhost"}, {"127.0.0.1"}), validity));
    return {pem_of_cert(ca.get()), {pem_of_cert(cert.get()), pem_of_key(key.get())}};
}

boost::asio::ssl::context server_context(const CertPair& pair)
{
    boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_server);
    // The certificate goes in before the key, so that OpenSSL checks the key against it. Either
    // call throws when its PEM is rejected.
    ctx.use_certificate_chain(boost::asio::buffer(pair.cert_pem));
    ctx.use_private_key(boost::asio::buffer(pair.key_pem), boost::asio::ssl::context::pem);
    return ctx;
}

}  // namespace vt::test
