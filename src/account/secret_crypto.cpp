/*
 * Turns a key exchange into AES encryption with OpenSSL. A caller first generates a key pair and
 * gives the public half to the peer, then passes the peer's public number to agree() for the
 * session key, which seal() and unseal() both take. The calls share no state beyond those objects,
 * and each makes its own OpenSSL context. A failing step ends the call with an empty optional, and
 * the owning pointers free what was made so far.
 */
#include "account/secret_crypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace vt::account::keyring {
namespace {

// 1024 bits / 8: the width at which both the public number and the shared value are written out.
constexpr int GroupBytes = 128;

// Zeroes the number before freeing it, which the exponent and the shared value need.
struct BnFree {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// RFC 2409's second Oakley group, generator 2.
Bn group_prime()
{
    return Bn(BN_get_rfc2409_prime_1024(nullptr));
}

std::optional<AesKey> hkdf_sha256(const Bytes& ikm)
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    std::optional<AesKey> key(std::in_place);
    // In and out: the size wanted goes in, the size written comes back, and anything but 16 counts
    // as failure.
    size_t length = key->bytes.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) <= 0
        || EVP_PKEY_derive(ctx.get(), key->bytes.data(), &length) <= 0 || length != key->bytes.size())
        return std::nullopt;
    return key;
}

}  // namespace

AesKey::~AesKey()
{
    // A plain memset on memory about to die may be optimised away; this call is not.
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

struct DhKeys::Private {
    Bn exponent;
};

DhKeys::DhKeys(std::unique_ptr<Private> p, Bytes public_key) : private_(std::move(p)), public_(std::move(public_key)) {}
// Defined here because Private is incomplete in the header, and unique_ptr needs the full type to
// delete it. A moved-from object has no exponent, so agree() must not be called on it.
DhKeys::~DhKeys() = default;
DhKeys::DhKeys(DhKeys&&) noexcept = default;
DhKeys& DhKeys::operator=(DhKeys&&) noexcept = default;

std::optional<DhKeys> DhKeys::generate_any()
{
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn prime = group_prime(), exponent(BN_secure_new()), generator(BN_new()), pub(BN_new());
    if (!ctx || !prime || !exponent || !generator || !pub || !BN_set_word(generator.get(), 2))
        return std::nullopt;
    // An exponent in [2, p - 2].
    Bn range(BN_dup(prime.get()));
    // The draw runs from 0 to range - 1, and 2 is added after. With p = 23 the range is 20, the
    // draw 0 to 19 and the exponent 2 to 21, which is p - 2.
    if (!range || !BN_sub_word(range.get(), 3) || !BN_priv_rand_range(exponent.get(), range.get())
        || !BN_add_word(exponent.get(), 2))
        return std::nullopt;
    // Makes BN_mod_exp take its constant-time path. The flag stays with the number, so it also
    // covers the exponentiation in agree().
    BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp(pub.get(), generator.get(), exponent.get(), prime.get(), ctx.get()))
        return std::nullopt;
    Bytes out(GroupBytes);
    if (BN_bn2binpad(pub.get(), out.data(), GroupBytes) != GroupBytes)
        return std::nullopt;
    auto p = std::make_unique<Private>();
    p->exponent = std::move(exponent);
    return DhKeys(std::move(p), std::move(out));
}

std::optional<DhKeys> DhKeys::generate()
{
    // KWallet reads the key as a signed number, and drops a first byte of 0xff where the second
    // has its top bit set (that 0xff then only repeats the sign): about one key in 512. A key
    // with the top bit clear reads the same to every service; half of all keys have it.
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto keys = generate_any();
        // A failed generation is returned at once; only a key with the top bit set is drawn again.
        if (!keys || (keys->public_.front() & 0x80) == 0)
            return keys;
    }
    return std::nullopt;
}

std::optional<AesKey> DhKeys::agree(std::span<const unsigned char> peer) const
{
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    // Read as big-endian; empty input becomes 0, which the range check below turns away.
    Bn prime = group_prime(), theirs(BN_bin2bn(peer.data(), static_cast<int>(peer.size()), nullptr)),
       shared(BN_secure_new()), top(BN_new());
    if (!ctx || !prime || !theirs || !shared || !top || !BN_copy(top.get(), prime.get()) || !BN_sub_word(top.get(), 1))
        return std::nullopt;
    // 1 < theirs < p - 1: anything else would give a shared value an onlooker knows.
    if (BN_cmp(theirs.get(), BN_value_one()) <= 0 || BN_cmp(theirs.get(), top.get()) >= 0)
        return std::nullopt;
    if (!BN_mod_exp(shared.get(), theirs.get(), private_->exponent.get(), prime.get(), ctx.get()))
        return std::nullopt;
    // BN_num_bytes leaves out leading zero bytes, so a count of 127 or less means the first byte
    // would be zero.
    if (BN_num_bytes(shared.get()) != GroupBytes)
        return std::nullopt;
    Bytes ikm(GroupBytes);
    BN_bn2binpad(shared.get(), ikm.data(), GroupBytes);
    auto key = hkdf_sha256(ikm);
    // A vector does not wipe its memory when freed, so this is done by hand once the key is
    // derived.
    OPENSSL_cleanse(ikm.data(), ikm.size());
    return key;
}

std::optional<Sealed> seal(const AesKey& key, std::string_view plain)
{
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: 20 bytes of text become 32 in a
    // buffer of 36, cut to size at the end.
    Sealed out{Bytes(16), Bytes(plain.size() + 16)};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0, last = 0;
    if (!ctx || RAND_bytes(out.iv.data(), static_cast<int>(out.iv.size())) != 1
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.bytes.data(), out.iv.data()) != 1
        || EVP_EncryptUpdate(ctx.get(), out.data.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                             static_cast<int>(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), out.data.data() + n, &last) != 1)
        return std::nullopt;
    out.data.resize(static_cast<size_t>(n + last));
    return out;
}

std::optional<std::string> unseal(const AesKey& key, const Sealed& sealed)
{
    // Even empty text seals to one full block, so valid data is a non-zero multiple of 16.
    if (sealed.iv.size() != 16 || sealed.data.empty() || sealed.data.size() % 16 != 0)
        return std::nullopt;
    std::string out(sealed.data.size(), '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0, last = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.bytes.data(), sealed.iv.data()) != 1
        || EVP_DecryptUpdate(ctx.get(), to, &n, sealed.data.data(), static_cast<int>(sealed.data.size())) != 1
        || EVP_DecryptFinal_ex(ctx.get(), to + n, &last) != 1) {
        // The update step may already have written decrypted text before the final step rejects
        // the padding.
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    // Drops the padding: of 32 bytes holding 20 of text, the update gives 16 and the final step 4.
    out.resize(static_cast<size_t>(n + last));
    return out;
}

}  // namespace vt::account::keyring
