/*
 * Converts between UTF-8 and a one-byte Cyrillic encoding by arithmetic and a few special cases,
 * without a table. Encoding walks code points, decoding walks bytes, and whatever has no mapping
 * becomes a question mark.
 */
#include "game/cp1251.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace vt::game {

namespace {

char encode_one(std::int32_t c)
{
    if (c >= 0 && c < 0x80)
        return static_cast<char>(c);
    // Shifts U+0410..U+044F onto 0xC0..0xFF, so U+0410 becomes 0xC0; decode_cp1251 adds the same
    // 0x350 back.
    if (c >= 0x410 && c <= 0x44F)
        return static_cast<char>(c - 0x350);
    switch (c) {
    case 0x00A0:
        return ' ';
    case 0x0401:
        return static_cast<char>(0xA8);
    case 0x0451:
        return static_cast<char>(0xB8);
    case 0x2013:
    case 0x2014:
        return '-';
    case 0x2018:
    case 0x2019:
        return '\'';
    case 0x201C:
    case 0x201D:
        return '"';
    default:
        return '?';
    }
}

// Writes at most two bytes, so c must stay below 0x800; U+0401 gives 0xD0 0x81.
void append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string encode_cp1251(std::string_view utf8)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto n = static_cast<std::int32_t>(utf8.size());
    std::string out;
    out.reserve(utf8.size());
    std::int32_t i = 0;
    while (i < n) {
        UChar32 c;
        // Advances i itself and leaves c negative for an ill-formed sequence, which encode_one
        // turns into a question mark.
        U8_NEXT(s, i, n, c);
        out += encode_one(c);
    }
    return out;
}

std::string decode_cp1251(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        if (b < 0x80)
            out += static_cast<char>(b);
        else if (b == 0xA8)
            append_utf8(out, 0x0401);
        else if (b == 0xB8)
            append_utf8(out, 0x0451);
        else if (b >= 0xC0)
            append_utf8(out, b + 0x350u);
        else
            out += '?';
    }
    return out;
}

}  // namespace vt::game
