/*
 * Reads UUID text into 16 bytes, explains precisely why a text is refused, and makes and prints
 * ids. parse_uuid chooses the form by length and strips braces or prefix; the hyphenated parser
 * checks the groups and then hands the bare digits to the simple one. The offset passed along lets
 * errors give positions in the full text rather than in the stripped part.
 */
#include "net/hub/uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace vt::hub {
namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string shown(char c)
{
    // A plain char may be negative, which would break the range test and the digit lookup below.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string(1, c);
    static const char* digits = "0123456789abcdef";
    // A tab, for example, is shown as \x09.
    return std::string("\\x") + digits[u >> 4] + digits[u & 15];
}

Error bad_char(char c, std::size_t at)
{
    // Positions in the message count from 1, while the index passed in counts from 0.
    return Error{"invalid character: expected an optional prefix of `urn:uuid:` followed by "
                 "[0-9a-fA-F-], found `" + shown(c) + "` at " + std::to_string(at + 1)};
}

// 32 digits, no hyphens.
Result<Uuid> parse_simple(std::string_view s, std::size_t offset)
{
    Uuid id{};
    for (std::size_t i = 0; i < 32; ++i) {
        int v = hex_value(s[i]);
        if (v < 0) return bad_char(s[i], offset + i);
        // Two digits make a byte, high half first: 'a' then '7' gives 0x0a, then 0xa7. The caller
        // must pass at least 32 characters.
        id.data[i / 2] = static_cast<std::uint8_t>(id.data[i / 2] << 4 | v);
    }
    return id;
}

// 8-4-4-4-12.
Result<Uuid> parse_hyphenated(std::string_view s, std::size_t offset)
{
    static constexpr std::size_t Groups[] = {8, 4, 4, 4, 12};
    std::size_t found[8] = {};
    std::size_t count = 0, len = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '-') {
            // Lengths past the array are dropped but count goes on, so the error can name the true
            // number of groups.
            if (count < 7) found[count] = len;
            ++count;
            len = 0;
        } else if (hex_value(s[i]) < 0) {
            return bad_char(s[i], offset + i);
        } else {
            ++len;
        }
    }
    if (count < 7) found[count] = len;
    ++count;
    if (count != 5)
        return Error{"invalid group count: expected 5, found " + std::to_string(count)};
    for (std::size_t g = 0; g < 5; ++g)
        if (found[g] != Groups[g])
            return Error{"invalid group length in group " + std::to_string(g) + ": expected " +
                         std::to_string(Groups[g]) + ", found " + std::to_string(found[g])};
    std::string digits;
    for (char c : s)
        if (c != '-') digits += c;
    // The group lengths add up to 32 and the digits are already checked, so this call cannot fail.
    return parse_simple(digits, offset);
}

}  // namespace

Result<Uuid> parse_uuid(std::string_view s)
{
    constexpr std::string_view Urn = "urn:uuid:";
    if (s.size() == 32) return parse_simple(s, 0);
    if (s.size() == 36) return parse_hyphenated(s, 0);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        return parse_hyphenated(s.substr(1, 36), 1);
    if (s.size() == 45 && s.substr(0, Urn.size()) == Urn)
        return parse_hyphenated(s.substr(Urn.size()), Urn.size());
    // No accepted form matched, so the rest only picks the error. A bad character is reported
    // first; a brace passes at its proper end.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != '-' && hex_value(s[i]) < 0 && !(i == 0 && s[i] == '{') &&
            !(i + 1 == s.size() && s[i] == '}'))
            return bad_char(s[i], i);
    // Always ends in an error: correct groups make 36 characters, a length handled above.
    if (s.find('-') != std::string_view::npos) return parse_hyphenated(s, 0);
    return Error{"invalid length: expected length 32 for simple format, found " +
                 std::to_string(s.size())};
}

std::string uuid_text(const Uuid& id) { return boost::uuids::to_string(id); }

Uuid random_uuid()
{
    // One generator per thread, as a shared one would need a lock.
    thread_local boost::uuids::random_generator gen;
    return gen();
}

}  // namespace vt::hub
