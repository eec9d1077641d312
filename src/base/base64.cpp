/*
 * Converts base64 text to bytes and back. Decoding has two stages: a loop over every group but the
 * last, where a byte outside the alphabet ends the call, then a pass over the last one to four
 * characters, the one place that accepts padding. Both stages use a table built at compile time
 * from the alphabet string the encoder indexes, so the two directions stay in step. A fault
 * returns an Error and drops the bytes decoded so far.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace vt {
namespace {

// Symbol values end at 63, so 0xff cannot clash with one. "=" has this entry too, which makes
// padding in an early group an invalid symbol.
constexpr std::uint8_t Invalid = 0xff;
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> decode_table()
{
    std::array<std::uint8_t, 256> t{};
    t.fill(Invalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(Alphabet[i])] = i;
    return t;
}
constexpr auto Table = decode_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte)
{
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::string> decode_base64(std::string_view text)
{
    const std::size_t rem = text.size() % 4;
    // A stray last byte (a line break, say) is named before the length is.
    if (rem == 1) {
        auto last = static_cast<unsigned char>(text.back());
        if (last != '=' && Table[last] == Invalid)
            return Error{invalid_symbol(text.size() - 1, last)};
    }
    // Every group but the last is four symbols of the alphabet; the last may carry padding.
    const std::size_t body = text.size() - (rem == 0 ? (text.empty() ? 0 : 4) : rem);

    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if (Table[b] == Invalid)
                return Error{invalid_symbol(i + k, b)};
            group = group << 6 | Table[b];
        }
        // Four 6-bit values make three bytes: "TWFu" is 19, 22, 5, 46, so group is 0x4D616E,
        // "Man".
        out += static_cast<char>(group >> 16);
        out += static_cast<char>(group >> 8 & 0xff);
        out += static_cast<char>(group & 0xff);
    }

    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    unsigned char last_symbol = 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; body + k < text.size(); ++k) {
        auto b = static_cast<unsigned char>(text[body + k]);
        if (b == '=') {
            // Padding may only follow two or three symbols.
            if (k < 2)
                return Error{invalid_symbol(body + k, b)};
            if (pads++ == 0)
                first_pad = k;
            continue;
        }
        // A symbol after padding blames the first "=", not itself: "QQ=A" reports byte 61 at
        // offset 2.
        if (pads > 0)
            return Error{invalid_symbol(body + first_pad, '=')};
        if (Table[b] == Invalid)
            return Error{invalid_symbol(body + k, b)};
        last_symbol = b;
        // Symbols fill the group from the top bit down, at shifts 26, 20, 14 and 8, so the first
        // data byte is always the highest one.
        group |= static_cast<std::uint32_t>(Table[b]) << (26 - 6 * symbols);
        ++symbols;
    }
    if (!text.empty() && symbols < 2)
        return Error{"Invalid input length: " + std::to_string(body + symbols)};
    if ((symbols + pads) % 4 != 0)
        return Error{"Invalid padding"};

    const std::size_t bytes = symbols * 6 / 8;
    // The mask covers what lies below the whole bytes. Two symbols give one byte and a 24-bit
    // mask: "QQ==" leaves 0x41000000 and passes as "A", while "QR==" leaves 0x41100000 and is
    // refused.
    const std::uint32_t unused = ~std::uint32_t{0} >> (bytes * 8);
    if ((group & unused) != 0)
        return Error{"Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                     std::to_string(body + symbols - 1) + "."};
    for (std::size_t k = 0; k < bytes; ++k)
        out += static_cast<char>(group >> (24 - 8 * k) & 0xff);
    return out;
}

std::string encode_base64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += Alphabet[g >> 18];
        out += Alphabet[g >> 12 & 63];
        out += Alphabet[g >> 6 & 63];
        out += Alphabet[g & 63];
    }
    if (std::size_t left = bytes.size() - i; left > 0) {
        // Missing bytes count as zero, so the spare bits are zero, as the decoder demands: "A" is
        // 0x410000 and becomes "QQ==".
        std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2)
            g |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += Alphabet[g >> 18];
        out += Alphabet[g >> 12 & 63];
        out += left == 2 ? Alphabet[g >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace vt
