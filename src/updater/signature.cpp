/*
 * Checks an Ed25519 signature over a message, with key and signature given as base64 text. The key
 * is decoded and tested before the signature is looked at, so a bad built-in key is reported as
 * such whatever the server sent. The signature's scalar is then compared with the group order, and
 * only after that does libsodium verify the message. Each failure returns its own text at once,
 * and success is an empty result.
 */
#include "updater/signature.h"

#include "base/base64.h"
#include "base/text.h"

#include <sodium.h>

#include <cstdint>

namespace vt::updater {
namespace {

constexpr std::string_view NotAPoint = "signature error: Cannot decompress Edwards point";
constexpr std::string_view HighScalar = "signature error: Cannot use scalar with high-bit set";
constexpr std::string_view EquationFailed = "signature error: Verification equation was not satisfied";

// The order of the Ed25519 group, little-endian.
constexpr std::uint8_t GroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                         0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Compares two little-endian numbers from the top byte down, where the first difference decides.
// With s[31] = 0x0f the answer is true at once; with s[31] = 0x10 and s[30] = 1 it is false,
// because the order has 0 there. An equal value is refused as well.
bool below_group_order(const unsigned char* s)
{
    for (int i = 31; i >= 0; --i) {
        if (s[i] != GroupOrder[i])
            return s[i] < GroupOrder[i];
    }
    return false;
}

}  // namespace

std::string signature_mismatch_text(std::string_view library_error)
{
    return "signature does not match (tampered or wrong key): " + std::string(library_error);
}

Result<void> verify_signature(std::string_view message, std::string_view signature_text,
                              std::string_view public_key_text)
{
    // sodium_init returns 1 when the library is already set up, so repeated calls are fine and
    // only a negative value is a failure.
    if (sodium_init() < 0)
        return Error{signature_mismatch_text("signature error: the signature library did not start")};

    auto key = decode_base64(trim_unicode(public_key_text));
    if (!key)
        return Error{"embedded pubkey not valid base64: " + key.error().text};
    if (key->size() != crypto_sign_PUBLICKEYBYTES)
        return Error{"embedded pubkey is not 32 bytes"};
    // Adding the point to itself decompresses it and nothing more; the stricter validity test
    // would refuse small-order keys here, which belong to the verification below.
    auto* key_bytes = reinterpret_cast<const unsigned char*>(key->data());
    unsigned char sum[crypto_core_ed25519_BYTES];
    if (crypto_core_ed25519_add(sum, key_bytes, key_bytes) != 0)
        return Error{"bad embedded pubkey: " + std::string(NotAPoint)};

    // Trimming lets the signature text end in a newline without failing the decoding.
    auto signature = decode_base64(trim_unicode(signature_text));
    if (!signature)
        return Error{"signature not valid base64: " + signature.error().text};
    if (signature->size() != crypto_sign_BYTES)
        return Error{"signature is not 64 bytes"};

    // The 64 bytes are R followed by S, 32 bytes each, so S starts at offset 32; the size check
    // above makes that read valid. Testing S separately gives it its own error text, as the verify
    // call below reports every failure alike.
    auto* sig_bytes = reinterpret_cast<const unsigned char*>(signature->data());
    if (!below_group_order(sig_bytes + 32))
        return Error{signature_mismatch_text(HighScalar)};
    // libsodium 1.0.18 also refuses small-order R and keys and non-canonical keys.
    if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key_bytes) != 0)
        return Error{signature_mismatch_text(EquationFailed)};
    return {};
}

}  // namespace vt::updater
