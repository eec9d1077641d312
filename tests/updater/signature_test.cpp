// The signature check in its order of steps, with keys and signatures made here.

#include "updater/signature.h"

#include "base/base64.h"
#include "signing/signing_key.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace vt::updater {
namespace {

using test::SigningKey;

// The signature covers these exact bytes, not the JSON value they stand for, so the re-indented
// case below must fail although it parses to the same document.
const std::string Document = R"({"version":"1.2.3","files":[]})";

// Fills the front with head and leaves the rest zero; head must not be longer than size, as the
// writes are unchecked. bytes({1}, 32) is 01 and 31 zeros: y = 1 in little-endian form, the
// encoding of the curve's identity point.
std::string bytes(std::initializer_list<int> head, std::size_t size)
{
    std::string out(size, '\0');
    std::size_t i = 0;
    for (int b : head)
        out[i++] = static_cast<char>(b);
    return out;
}

// Folds success and failure into one string, so that a table row can hold either outcome and error
// texts are compared in full.
std::string check(std::string_view message, std::string_view sig_text, std::string_view key_text)
{
    auto r = verify_signature(message, sig_text, key_text);
    return r ? "ok" : r.error().text;
}

const std::string Mismatch = "signature does not match (tampered or wrong key): signature error: Verification equation was not satisfied";

// S + L: the same point equation, but S is no canonical scalar.
std::string with_s_plus_order(std::string sig)
{
    // The order of the base point, lowest byte first like S itself: the closing 0x10 stands for
    // 2^252. As L·B is the identity, adding L leaves S·B unchanged.
    static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // Adds bytewise with carry: 0xff + 0xed = 0x1ec stores 0xec and carries 1. The cast keeps
        // a signed char from going in negative. S is below L, so the sum stays below 2^254 and the
        // last carry is 0.
        unsigned v = static_cast<unsigned char>(sig[32 + i]) + L[i] + carry;
        sig[32 + i] = static_cast<char>(v & 0xff);
        carry = v >> 8;
    }
    return sig;
}

// A signature that satisfies the verification equation for the identity as public key (every
// h·A vanishes): R = r·B, S = r. A lax verifier accepts it for any message.
std::string forged_for_identity_key()
{
    unsigned char r[32], R[32];
    // The scalar comes out below L, so S passes the canonical check and the case reaches the key
    // check.
    crypto_core_ed25519_scalar_random(r);
    // Without clamping, R belongs to exactly this r; a clamped scalar would give another point and
    // S = r would no longer fit. EXPECT is used because ASSERT can't return from a function with a
    // result.
    EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(R, r), 0);
    return std::string(reinterpret_cast<char*>(R), 32) + std::string(reinterpret_cast<char*>(r), 32);
}

// A signature with the identity as R that satisfies S·B = R + h·A for a real key: S = h·a.
std::string forged_small_order_r(std::string_view seed, std::string_view public_key, std::string_view message)
{
    // The secret scalar is the clamped first half of SHA-512 over the seed. The clamp must match
    // Ed25519 key derivation bit for bit, or S won't belong to public_key. The seed must hold at
    // least 32 bytes.
    unsigned char az[64];
    crypto_hash_sha512(az, reinterpret_cast<const unsigned char*>(seed.data()), 32);
    az[0] &= 248;
    az[31] &= 127;
    az[31] |= 64;
    // The reduction reads 64 bytes, so the 32-byte scalar is widened with zeros. Reducing modulo L
    // doesn't change a·B.
    unsigned char wide[64] = {0}, a[32];
    std::copy(az, az + 32, wide);
    crypto_core_ed25519_scalar_reduce(a, wide);

    std::string R = bytes({1}, 32);
    // The verifier hashes R, key and message in this order; another order gives another h and the
    // equation would fail for the wrong reason.
    std::string hashed = R + std::string(public_key) + std::string(message);
    unsigned char h64[64], h[32], S[32];
    crypto_hash_sha512(h64, reinterpret_cast<const unsigned char*>(hashed.data()), hashed.size());
    crypto_core_ed25519_scalar_reduce(h, h64);
    // With R the identity, S·B = h·a·B = h·A = R + h·A, so the equation holds and only a check on
    // R itself can refuse the signature.
    crypto_core_ed25519_scalar_mul(S, h, a);
    return R + std::string(reinterpret_cast<char*>(S), 32);
}

TEST(Signature, GoodAndChangedDocumentsAndSignatureTexts)
{
    const auto key = SigningKey::random();
    const std::string pub = key.public_key_base64();
    const std::string sig = key.sign_base64(Document);
    // Byte 5 lies in R, the first 32 bytes, so S stays a canonical scalar and the failure comes
    // from the equation.
    std::string flipped = key.sign(Document);
    flipped[5] ^= 1;

    struct Case { std::string name, message, sig_text, want; };
    // White space is dropped at the ends only, U+2003 included; a line feed inside is reported as
    // symbol 10 at its offset, 40. Empty and blank texts decode to no bytes and so fail on length,
    // not on base64.
    const Case cases[] = {
        {"good", Document, sig, "ok"},
        {"line feed after", Document, sig + "\n", "ok"},
        {"CR LF after", Document, sig + "\r\n", "ok"},
        {"blanks around", Document, " \t" + sig + "\u2003", "ok"},
        {"document with a line break more", Document + "\n", sig, Mismatch},
        {"re-indented document", R"({ "version": "1.2.3", "files": [] })", sig, Mismatch},
        {"signature changed", Document, encode_base64(flipped), Mismatch},
        {"other key's signature", Document, SigningKey::random().sign_base64(Document), Mismatch},
        {"split over two lines", Document, sig.substr(0, 40) + "\n" + sig.substr(40),
         "signature not valid base64: Invalid symbol 10, offset 40."},
        {"not base64", Document, "sig!", "signature not valid base64: Invalid symbol 33, offset 3."},
        {"63 bytes", Document, encode_base64(key.sign(Document).substr(0, 63)), "signature is not 64 bytes"},
        {"65 bytes", Document, encode_base64(key.sign(Document) + "x"), "signature is not 64 bytes"},
        {"empty", Document, "", "signature is not 64 bytes"},
        {"blank", Document, " \r\n", "signature is not 64 bytes"},
        {"non-canonical S", Document, encode_base64(with_s_plus_order(key.sign(Document))),
         "signature does not match (tampered or wrong key): signature error: Cannot use scalar with high-bit set"},
        {"S with its top bits set", Document, encode_base64(key.sign(Document).substr(0, 63) + "\xe0"),
         "signature does not match (tampered or wrong key): signature error: Cannot use scalar with high-bit set"},
        {"small-order R", Document,
         encode_base64(forged_small_order_r(test::E2eUpdateSeed, SigningKey::e2e().public_key(), Document)),
         "e2e:" + Mismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The small-order R forgery needs a known seed, so its row is checked against the fixed
        // key. The four-character prefix picks that key and is cut off before comparing.
        if (c.want.starts_with("e2e:"))
            EXPECT_EQ(check(c.message, c.sig_text, SigningKey::e2e().public_key_base64()), c.want.substr(4));
        else
            EXPECT_EQ(check(c.message, c.sig_text, pub), c.want);
    }
}

TEST(Signature, TheKeyIsCheckedFirstStepByStep)
{
    const auto key = SigningKey::random();
    const std::string sig = key.sign_base64(Document);
    const std::string identity = encode_base64(bytes({1}, 32));

    struct Case { std::string name, key_text, sig_text, want; };
    // In the row with spare bits, 32 bytes take 43 characters and one "=". The last character, at
    // offset 42, carries 4 data bits and 2 that must be zero; "B" is 000001 and sets one of them.
    // For the key of order 8, the identity's forgery meets the equation only when h is a multiple
    // of 8, so the equation alone would give changing results.
    const Case cases[] = {
        {"trimmed key", "\n " + key.public_key_base64() + " \n", sig, "ok"},
        {"empty key", "", sig, "embedded pubkey is not 32 bytes"},
        {"key not base64", "not a key", sig, "embedded pubkey not valid base64: Invalid symbol 32, offset 3."},
        {"key with bits past its data", key.public_key_base64().substr(0, 42) + "B=", sig,
         "embedded pubkey not valid base64: Invalid last symbol 66, offset 42."},
        {"31-byte key", encode_base64(key.public_key().substr(0, 31)), sig, "embedded pubkey is not 32 bytes"},
        {"33-byte key", encode_base64(key.public_key() + "x"), sig, "embedded pubkey is not 32 bytes"},
        // y = 2 has no x on the curve.
        {"key off the curve", encode_base64(bytes({2}, 32)), sig,
         "bad embedded pubkey: signature error: Cannot decompress Edwards point"},
        // The key is checked before the signature is looked at.
        {"key off the curve, bad signature", encode_base64(bytes({2}, 32)), "!",
         "bad embedded pubkey: signature error: Cannot decompress Edwards point"},
        // Small-order keys decompress; the verification refuses them, the identity also with a
        // signature that satisfies the equation for it.
        {"identity key", identity, encode_base64(forged_for_identity_key()), Mismatch},
        {"key of order 8", encode_base64(bytes({0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
                                                0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
                                                0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
                                               32)),
         encode_base64(forged_for_identity_key()), Mismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(Document, c.sig_text, c.key_text), c.want);
    }
    EXPECT_EQ(signature_mismatch_text("x"), "signature does not match (tampered or wrong key): x");
}

// Ties the fixed seed to the public key compiled in as a macro: changing one without the other
// fails here.
TEST(Signature, FixedTestSeedIsTheEndToEndBuildsKey)
{
    EXPECT_EQ(SigningKey::e2e().public_key_base64(), VORMU_E2E_UPDATE_PUBKEY);
}

}  // namespace
}  // namespace vt::updater
