/*
 * Pins the strictness of decode_base64 with exact error texts and with libsodium as an independent
 * judge. The first test walks a table in which each input has either its decoded bytes or its
 * error text, and asks sodium_accepts for the same verdict. The second encodes random bytes,
 * damages some of the texts by one character, and again compares verdict and output. In both,
 * encode_base64 must lead back to the same data.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <random>

namespace vt {
namespace {

// libsodium's decoder in its strict mode (standard alphabet, padding, nothing ignored), which
// says only yes or no.
bool sodium_accepts(std::string_view text, std::string* out)
{
    // Decoded Base64 is never longer than its text, so a buffer of the text's size suffices; len
    // then cuts it to the bytes really written.
    std::string bin(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out->assign(bin.data(), len);
    return true;
}

TEST(Base64, StrictDecodingWithTheDecodersTextsAgreesWithLibsodium)
{
    ASSERT_GE(sodium_init(), 0);
    // want_or_error holds the decoded bytes when ok is true and the error text otherwise. Values
    // with NUL bytes carry an explicit length, since a plain literal would end at the first NUL.
    struct Case { std::string_view in; std::string_view want_or_error; bool ok; };
    const Case cases[] = {
        {"", "", true},
        {"AA==", std::string_view("\0", 1), true},
        {"AAE=", std::string_view("\0\1", 2), true},
        {"/w==", "\xff", true},
        {"AAAA", std::string_view("\0\0\0", 3), true},
        {"YWJjZA==", "abcd", true},
        {"A", "Invalid input length: 1", false},
        {"AAAAA", "Invalid input length: 5", false},
        {"AA", "Invalid padding", false},           // padding required
        {"AAA", "Invalid padding", false},
        {"AA=", "Invalid padding", false},
        {"AAAAAA", "Invalid padding", false},
        {"AA===", "Invalid symbol 61, offset 2.", false},
        {"AA==AA==", "Invalid symbol 61, offset 2.", false},  // padding inside
        {"A===", "Invalid symbol 61, offset 1.", false},
        {"====", "Invalid symbol 61, offset 0.", false},
        {"AA=A", "Invalid symbol 61, offset 2.", false},
        {"AB==", "Invalid last symbol 66, offset 1.", false},  // trailing bits set
        {"AAB=", "Invalid last symbol 66, offset 2.", false},
        {"AAAA\n", "Invalid symbol 10, offset 4.", false},
        {"AA AA===", "Invalid symbol 32, offset 2.", false},
        {"YWJj\r\nZA==", "Invalid symbol 13, offset 4.", false},
        {"YWJjZA-_", "Invalid symbol 45, offset 6.", false},  // the URL alphabet is not ours
        {"YW*jZA==", "Invalid symbol 42, offset 2.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        auto got = decode_base64(c.in);
        std::string sodium_out;
        EXPECT_EQ(sodium_accepts(c.in, &sodium_out), c.ok);
        // Fatal, because the branches below read the value or the error and need that side to be
        // present.
        ASSERT_EQ(got.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*got, c.want_or_error);
            EXPECT_EQ(sodium_out, c.want_or_error);
            EXPECT_EQ(encode_base64(*got), c.in);
        } else {
            EXPECT_EQ(got.error().text, c.want_or_error);
        }
    }
}

TEST(Base64, RoundTripsAndMutationsAreJudgedLikeLibsodium)
{
    std::mt19937 rng(7);
    const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n-";
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(rng() % 70, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(rng());
        std::string text = encode_base64(bytes);
        ASSERT_EQ(decode_base64(text).value(), bytes);
        // Odd rounds overwrite one character. The draw may repeat the old character or give
        // another valid text, so libsodium's verdict decides and a refusal is not assumed.
        if (!text.empty() && round % 2)
            text[rng() % text.size()] = symbols[rng() % symbols.size()];
        std::string sodium_out;
        bool sodium_ok = sodium_accepts(text, &sodium_out);
        auto ours = decode_base64(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(ours.ok(), sodium_ok) << (ours ? std::string() : ours.error().text);
        if (sodium_ok) {
            EXPECT_EQ(*ours, sodium_out);
        }
    }
}

}  // namespace
}  // namespace vt
