/*
 * Validates, repairs, trims, lower-cases, measures, cuts and escapes text held as bytes. The
 * Unicode functions decode or convert through ICU, and both repair and trimming begin with the
 * validity check. The others look at single bytes and also accept input that is not valid UTF-8.
 * No state is kept between calls; cutting changes its argument in place, while the rest leave
 * their input alone.
 */
#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace vt {

bool is_valid_utf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it read and makes c negative when that is ill-formed,
        // including one broken off at the end.
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto n = static_cast<int32_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size() + 8);
    int32_t i = 0;
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // The bytes EF BF BD are U+FFFD, so 61 FF 62 becomes 61 EF BF BD 62. Well-formed
        // characters are copied from the input unchanged.
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

std::string trim_unicode(std::string_view s)
{
    if (!is_valid_utf8(s))
        return std::string(s);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    int32_t begin = 0;
    while (begin < n) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, n, c);
        if (!u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    int32_t end = n;
    // Stopping at begin keeps the two scans from crossing: in text that is all white space begin
    // has reached n, and the result is empty.
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, 0, prev, c);
        if (!u_isUWhiteSpace(c))
            break;
        end = prev;
    }
    return std::string(s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string lower_unicode(std::string_view s)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t len16 = 0;
    // With no buffer this call only measures the text. A buffer overflow status is therefore
    // expected; any other failure, such as invalid UTF-8, returns the input unchanged.
    u_strFromUTF8(nullptr, 0, &len16, s.data(), static_cast<int32_t>(s.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string(s);
    std::vector<UChar> in(static_cast<size_t>(len16) + 1);
    // ICU functions do nothing when status already holds a failure, so the overflow from measuring
    // must be cleared before each real conversion.
    status = U_ZERO_ERROR;
    u_strFromUTF8(in.data(), len16 + 1, nullptr, s.data(), static_cast<int32_t>(s.size()), &status);
    if (U_FAILURE(status))
        return std::string(s);

    // Lower-casing can lengthen the text (e.g. U+0130), so size the output first.
    status = U_ZERO_ERROR;
    int32_t out_len = u_strToLower(nullptr, 0, in.data(), len16, "", &status);
    std::vector<UChar> out(static_cast<size_t>(out_len) + 1);
    status = U_ZERO_ERROR;
    u_strToLower(out.data(), out_len + 1, in.data(), len16, "", &status);
    if (U_FAILURE(status))
        return std::string(s);

    int32_t len8 = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &len8, out.data(), out_len, &status);
    std::string result(static_cast<size_t>(len8), '\0');
    status = U_ZERO_ERROR;
    // The buffer has exactly len8 bytes and none for a terminator, so a not-terminated warning is
    // the normal outcome.
    u_strToUTF8(result.data(), len8, nullptr, out.data(), out_len, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::string(s);
    return result;
}

// Tests bytes rather than decoded characters. C2 85 is found as a control character, while C2 A0,
// the no-break space, passes.
bool has_control_character(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080-U+009F: C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

// Counts the bytes that do not continue a character: C3 A9 is one. A stray continuation byte adds
// nothing here, though cut_text counts it as one.
std::size_t count_scalars(std::string_view s)
{
    std::size_t count = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

bool cut_text(std::string& s, std::size_t limit, TextCount count)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A lead byte takes the continuation bytes it announces; any other byte (a stray
        // continuation byte among them) stands alone.
        const std::size_t expected = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::size_t bytes = 1;
        while (bytes < expected && i + bytes < s.size() && (static_cast<unsigned char>(s[i + bytes]) & 0xC0) == 0x80)
            ++bytes;
        std::size_t len = 1;
        if (count == TextCount::Bytes)
            len = bytes;
        else if (count == TextCount::Utf16Units && c >= 0xF0)
            len = 2;  // a character past U+FFFF is a surrogate pair
        // Testing before adding lets a text of exactly `limit` units stay whole. With limit 2 in
        // UTF-16 units, "a" and a four-byte character need 3, so only "a" remains; counted as
        // scalars both fit.
        if (used + len > limit) {
            s.resize(i);
            return true;
        }
        used += len;
        i += bytes;
    }
    return false;
}

std::string escape_debug(std::string_view s)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u{";
                if (c >= 16)
                    out += Digits[c >> 4];
                out += Digits[c & 15];
                out += '}';
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string hex_lower(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += Digits[b >> 4];
        out += Digits[b & 15];
    }
    return out;
}

// `keep` judges bytes, not characters, so a refused two-byte character such as C3 A9 becomes
// "%C3%A9".
std::string percent_encode(std::string_view bytes, bool (*keep)(unsigned char))
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (keep(b)) {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += Digits[b >> 4];
            out += Digits[b & 15];
        }
    }
    return out;
}

}  // namespace vt
