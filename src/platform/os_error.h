#pragma once
// Windows error codes for Linux failures. The player's texts are keyed to the codes the
// launcher reports on Windows, so a Linux errno, resolver or TLS failure is translated to
// that code first. Codes are signed 32-bit: HRESULTs read as negative numbers.

#include <cstdint>
#include <optional>
#include <string>

namespace vt::platform {

namespace wincode {
inline constexpr std::int32_t WsaEacces = 10013;
inline constexpr std::int32_t WsaEnetunreach = 10051;
inline constexpr std::int32_t WsaEconnaborted = 10053;
inline constexpr std::int32_t WsaEconnreset = 10054;
inline constexpr std::int32_t WsaEtimedout = 10060;
inline constexpr std::int32_t WsaEconnrefused = 10061;
inline constexpr std::int32_t WsaEhostunreach = 10065;
inline constexpr std::int32_t WsaHostNotFound = 11001;
inline constexpr std::int32_t WsaTryAgain = 11002;
inline constexpr std::int32_t WsaNoData = 11004;
inline constexpr std::int32_t CertEExpired = static_cast<std::int32_t>(0x800B0101u);
inline constexpr std::int32_t CertEUntrustedRoot = static_cast<std::int32_t>(0x800B0109u);
inline constexpr std::int32_t TrustEFail = static_cast<std::int32_t>(0x800B010Bu);
inline constexpr std::int32_t CertECnNoMatch = static_cast<std::int32_t>(0x800B010Fu);
inline constexpr std::int32_t SecEIllegalMessage = static_cast<std::int32_t>(0x80090326u);
inline constexpr std::int32_t SecEAlgorithmMismatch = static_cast<std::int32_t>(0x80090331u);
}  // namespace wincode

// An errno of a socket (or another system call): its Windows code; an errno without a row
// keeps its own number.
std::int32_t windows_code_of_errno(int err);
// A getaddrinfo EAI_* code; none for codes without a row.
std::optional<std::int32_t> windows_code_of_resolver(int eai);
// A certificate verify result (X509_V_ERR_*), not X509_V_OK.
std::int32_t windows_code_of_verify_result(long result);
// A TLS handshake failure by its OpenSSL reason (SSL_R_*): a failed negotiation of protocol,
// cipher or signature is an algorithm mismatch, anything else an illegal message.
std::int32_t windows_code_of_tls_reason(int reason);

// "(os error N)", N in signed decimal: how a cause carrying a system code ends its text.
std::string os_error_suffix(std::int32_t code);

}  // namespace vt::platform
