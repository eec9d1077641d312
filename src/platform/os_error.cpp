/*
 * Translates failure codes of Linux calls and OpenSSL into the Windows codes of the header by
 * scanning small constant tables. Each kind of failure has its own table, since errno,
 * getaddrinfo, certificate checks and TLS reasons are separate numberings. What a code without a
 * row yields differs by function: the errno itself, no value, or a general code. Nothing here
 * keeps state, so the calls need no order.
 */
#include "platform/os_error.h"

#include <openssl/sslerr.h>
#include <openssl/x509_vfy.h>

#include <netdb.h>

#include <array>
#include <cerrno>

namespace vt::platform {
namespace {

struct Row {
    int linux_code;
    std::int32_t windows_code;
};

// errno → Windows code. ETIMEDOUT is a time-out to every caller, so its text never shows.
constexpr std::array ErrnoCodes{
    Row{EACCES, wincode::WsaEacces},
    Row{EPERM, wincode::WsaEacces},
    Row{ENETUNREACH, wincode::WsaEnetunreach},
    Row{EHOSTUNREACH, wincode::WsaEhostunreach},
    Row{ECONNABORTED, wincode::WsaEconnaborted},
    Row{ECONNRESET, wincode::WsaEconnreset},
    Row{EPIPE, wincode::WsaEconnreset},
    Row{ETIMEDOUT, wincode::WsaEtimedout},
    Row{ECONNREFUSED, wincode::WsaEconnrefused},
};

// The last two rows share a code: in both cases the name is known but has no address of the wanted
// kind.
constexpr std::array ResolverCodes{
    Row{EAI_NONAME, wincode::WsaHostNotFound},
    Row{EAI_AGAIN, wincode::WsaTryAgain},
    Row{EAI_NODATA, wincode::WsaNoData},
    Row{EAI_ADDRFAMILY, wincode::WsaNoData},
};

constexpr std::array VerifyCodes{
    Row{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, wincode::CertEUntrustedRoot},
    Row{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, wincode::CertEUntrustedRoot},
    Row{X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, wincode::CertEUntrustedRoot},
    Row{X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, wincode::CertEUntrustedRoot},
    Row{X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, wincode::CertEUntrustedRoot},
    Row{X509_V_ERR_CERT_UNTRUSTED, wincode::CertEUntrustedRoot},
    Row{X509_V_ERR_CERT_REJECTED, wincode::CertEUntrustedRoot},
    Row{X509_V_ERR_HOSTNAME_MISMATCH, wincode::CertECnNoMatch},
    Row{X509_V_ERR_IP_ADDRESS_MISMATCH, wincode::CertECnNoMatch},
    Row{X509_V_ERR_CERT_HAS_EXPIRED, wincode::CertEExpired},
    Row{X509_V_ERR_CERT_NOT_YET_VALID, wincode::CertEExpired},
};

// A plain set rather than rows, because each member gives the same Windows code.
constexpr std::array AlgorithmReasons{
    SSL_R_UNSUPPORTED_PROTOCOL,
    SSL_R_NO_PROTOCOLS_AVAILABLE,
    SSL_R_NO_SHARED_CIPHER,
    SSL_R_NO_CIPHERS_AVAILABLE,
    SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM,
    SSL_R_LEGACY_SIGALG_DISALLOWED_OR_UNSUPPORTED,
    SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE,
    SSL_R_TLSV1_ALERT_PROTOCOL_VERSION,
    SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY,
};

// Takes a long so that a verify result is compared without narrowing; an int widens without loss.
template <class Table>
std::optional<std::int32_t> lookup(const Table& table, long code)
{
    for (const Row& r : table)
        if (r.linux_code == code)
            return r.windows_code;
    return std::nullopt;
}

}  // namespace

// EPIPE gives 10054, as ECONNRESET does, while ENOENT has no row and comes back as 2.
std::int32_t windows_code_of_errno(int err) { return lookup(ErrnoCodes, err).value_or(err); }

std::optional<std::int32_t> windows_code_of_resolver(int eai) { return lookup(ResolverCodes, eai); }

// X509_V_OK has no row either and would come out as TrustEFail, so call this only after a failed
// check.
std::int32_t windows_code_of_verify_result(long result)
{
    return lookup(VerifyCodes, result).value_or(wincode::TrustEFail);
}

std::int32_t windows_code_of_tls_reason(int reason)
{
    for (int r : AlgorithmReasons)
        if (r == reason)
            return wincode::SecEAlgorithmMismatch;
    return wincode::SecEIllegalMessage;
}

// CertEExpired, for example, gives "(os error -2146762495)".
std::string os_error_suffix(std::int32_t code) { return "(os error " + std::to_string(code) + ")"; }

}  // namespace vt::platform
