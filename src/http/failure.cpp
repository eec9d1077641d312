/*
 * Turns a finished libcurl transfer into a Failure whose chain reads from the general to the
 * particular: the URL line, libcurl's own text, then at most one cause. failure_of tests the
 * possible causes in a fixed order and returns at the first that fits: time-out, name resolution,
 * errno, TLS. The TLS branch draws on two more sources, the certificate verify result and the
 * OpenSSL code that tls_reason digs out of libcurl's text. Nothing is kept between calls.
 */
#include "http/failure.h"

#include "platform/os_error.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace vt::http {
namespace {

bool is_tls_failure(CURLcode rc)
{
    switch (rc) {
    case CURLE_SSL_CONNECT_ERROR: case CURLE_PEER_FAILED_VERIFICATION: case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: case CURLE_SSL_ENGINE_NOTFOUND: case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED: case CURLE_SSL_CACERT_BADFILE: case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE: case CURLE_SSL_ISSUER_ERROR: case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: case CURLE_SSL_CLIENTCERT: case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// OpenSSL's reason from the packed code in libcurl's text ("error:0A00010B:SSL routines::...").
std::optional<int> tls_reason(std::string_view text)
{
    // Tries each "error:" in turn, because the word may also stand in ordinary text. A match needs
    // eight hex digits and a colon right after: 0A00010B unpacks to library 20 (SSL) and reason
    // 0x10B, which is 267.
    for (auto at = text.find("error:"); at != std::string_view::npos; at = text.find("error:", at + 1)) {
        std::string_view hex = text.substr(at + 6);
        unsigned long packed = 0;
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + std::min<std::size_t>(hex.size(), 8), packed, 16);
        if (ec == std::errc{} && end == hex.data() + 8 && hex.size() > 8 && hex[8] == ':' &&
            ERR_GET_LIB(packed) == ERR_LIB_SSL)
            return ERR_GET_REASON(packed);
    }
    return std::nullopt;
}

std::string with_code(std::string text, std::int32_t code) { return text + " " + platform::os_error_suffix(code); }

}  // namespace

Failure failure_of(CURL* easy, CURLcode rc, const char* errbuf, const std::string& url)
{
    Failure f;
    f.curl_code = rc;
    f.chain.messages.push_back("error sending request for url (" + url + ")");
    // The error buffer has the details of this one transfer; when it is null or empty, the fixed
    // text for the result code stands in.
    const std::string curl_text = errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    f.chain.messages.push_back(curl_text);

    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    auto& cause = f.chain.messages;

    // Either sign of a time-out sets timed_out, but a system code is added only when errno itself
    // says so: a limit of the request's own has none.
    if (rc == CURLE_OPERATION_TIMEDOUT || os_errno == ETIMEDOUT) {
        f.timed_out = true;
        cause.push_back(os_errno == ETIMEDOUT
                            ? with_code("connection timed out", platform::windows_code_of_errno(ETIMEDOUT))
                            : std::string("operation timed out"));
        return f;
    }
    // Tested before errno, so that a resolver failure keeps the "dns error" beginning that Failure
    // promises, whatever errno holds.
    if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY) {
        // libcurl keeps the resolver's own code to itself; a host not found is what it means.
        cause.push_back(with_code("dns error: failed to lookup address information", platform::wincode::WsaHostNotFound));
        return f;
    }
    if (os_errno != 0) {
        const int err = static_cast<int>(os_errno);
        cause.push_back(with_code(std::system_category().message(err), platform::windows_code_of_errno(err)));
        return f;
    }
    if (!is_tls_failure(rc))
        return f;  // an empty reply, a cut body: no system code

    long verify = X509_V_OK;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    // 0 and 1 are libcurl's placeholders: no chain check failed (it checks the name itself).
    if (verify != X509_V_OK && verify != X509_V_ERR_UNSPECIFIED) {
        cause.push_back(with_code(std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify),
                                  platform::windows_code_of_verify_result(verify)));
    } else if (rc == CURLE_PEER_FAILED_VERIFICATION) {
        // The peer was refused although no chain error is on record, which leaves the name check.
        cause.push_back(with_code("certificate does not name the host", platform::wincode::CertECnNoMatch));
    } else if (auto reason = tls_reason(curl_text); reason && rc == CURLE_SSL_CONNECT_ERROR) {
        // The packed reason counts only for a failed handshake; other TLS results fall through to
        // the general code below.
        cause.push_back(with_code("TLS handshake failed", platform::windows_code_of_tls_reason(*reason)));
    } else {
        cause.push_back(with_code("TLS failure", platform::wincode::SecEIllegalMessage));
    }
    return f;
}

}  // namespace vt::http
