// The encrypted transfer's arithmetic, where the services on the bus would show a fault only
// now and then: KWallet misreads about one public key in 512 (a first byte of 0xff and a
// second of 0x80 or more), and services disagree on a shared value with a leading zero byte.

#include "account/secret_crypto.h"

#include <openssl/bn.h>

#include <gtest/gtest.h>

namespace vt::account::keyring {
namespace {

Bytes bytes_of(const BIGNUM* n)
{
    Bytes out(128);
    BN_bn2binpad(n, out.data(), 128);
    return out;
}

TEST(SecretTransfer, KeysEveryServiceReadsAlikeAndAgreeOnOneKey)
{
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        auto ours = DhKeys::generate(), theirs = DhKeys::generate();
        ASSERT_TRUE(ours && theirs);
        ASSERT_EQ(ours->public_key().size(), 128u);
        EXPECT_EQ(ours->public_key().front() & 0x80, 0);
        auto a = ours->agree(theirs->public_key()), b = theirs->agree(ours->public_key());
        // Dropped alike on both sides where the shared value has a leading zero byte.
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a)
            continue;
        EXPECT_EQ(*a, *b);

        const std::string token = "token-" + std::to_string(i) + std::string(static_cast<size_t>(i), 'x');
        auto sealed = seal(*a, token);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->data.size() % 16, 0u);
        EXPECT_EQ(unseal(*b, *sealed), token);
    }
}

TEST(SecretTransfer, RefusesKeysOutsideTheGroupAndDataOfAnotherKey)
{
    auto ours = DhKeys::generate();
    ASSERT_TRUE(ours);
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    BIGNUM* p_minus_1 = BN_dup(p);
    BN_sub_word(p_minus_1, 1);
    const Bytes one(1, 1);
    for (const Bytes& peer : {Bytes{}, one, bytes_of(p_minus_1), bytes_of(p)})
        EXPECT_FALSE(ours->agree(peer));
    BN_free(p_minus_1);
    BN_free(p);

    AesKey key{}, other{};
    other.bytes[0] = 1;
    auto sealed = seal(key, "secret");
    ASSERT_TRUE(sealed);
    EXPECT_NE(unseal(other, *sealed), std::optional<std::string>("secret"));
    EXPECT_FALSE(unseal(key, Sealed{Bytes(8), sealed->data}));  // an IV of half a block
}

}  // namespace
}  // namespace vt::account::keyring
