#pragma once
// The encrypted transfer of the Secret Service ("dh-ietf1024-sha256-aes128-cbc-pkcs7"): a
// Diffie-Hellman exchange in the 1024-bit IETF group agrees on a key (HKDF-SHA256 of the shared
// value, no salt, no info, 16 bytes), and each secret crosses the bus AES-128-CBC encrypted with
// PKCS#7 padding and a fresh IV. Pure computation, any thread.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::account::keyring {

using Bytes = std::vector<unsigned char>;

// The agreed key of one session. Every copy is wiped when it goes, as the exponent is.
struct AesKey {
    std::array<unsigned char, 16> bytes{};

    AesKey() = default;
    AesKey(const AesKey&) = default;
    AesKey& operator=(const AesKey&) = default;
    ~AesKey();
    bool operator==(const AesKey&) const = default;
};

class DhKeys {
public:
    // A fresh key pair; none when the random source fails.
    static std::optional<DhKeys> generate();
    ~DhKeys();
    DhKeys(DhKeys&&) noexcept;
    DhKeys& operator=(DhKeys&&) noexcept;

    // Big-endian, padded to the group's 128 bytes (some services want no fewer).
    const Bytes& public_key() const { return public_; }

    // The key agreed with the service's public key. None for a key outside the group, and
    // also when the shared value begins with a zero byte: services differ in whether they
    // keep that byte, so such a session is dropped and another one opened.
    std::optional<AesKey> agree(std::span<const unsigned char> peer) const;

private:
    struct Private;
    static std::optional<DhKeys> generate_any();
    explicit DhKeys(std::unique_ptr<Private> p, Bytes public_key);
    std::unique_ptr<Private> private_;
    Bytes public_;
};

struct Sealed {
    Bytes iv;
    Bytes data;
};

std::optional<Sealed> seal(const AesKey& key, std::string_view plain);
// None when the key does not fit the data (bad padding) or the IV is not one block.
std::optional<std::string> unseal(const AesKey& key, const Sealed& sealed);

}  // namespace vt::account::keyring
