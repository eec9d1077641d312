/*
 * Builds the error wording, positions and string output that the record templates and value codecs
 * share. The `*_text` functions only assemble a message; `invalid_type`, `invalid_value` and
 * `too_many_elements` pair one with an offset and pass it through `Ctx::at`, which decides whether
 * a position is appended. On reading, the codecs defined here check the node's type first and
 * assign `out` only on success. Writers append to the caller's string and leave separators between
 * values to the caller. Nothing is kept between calls.
 */
#include "net/hub/json_fields.h"

#include "base/text.h"

#include <cmath>

namespace vt::hub::json {
namespace {

// Shortest text that reads back as the same double, in plain decimal, with ".0" when it
// would otherwise look like an integer.
std::string float_text(double v)
{
    // Has to come first: text for infinity or NaN has no exponent, and the split at 'e' below
    // relies on one.
    if (!std::isfinite(v)) return v != v ? "NaN" : (v < 0 ? "-inf" : "inf");
    // Shortest digits that read back as v, then laid out without an exponent: 1e19 is
    // "10000000000000000000.0", not its exact binary value.
    char buf[64];
    // The shortest form needs at most 17 significant digits, so sign, point and exponent fit
    // easily in the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    int exp = std::stoi(std::string(sci.substr(e + 1)));
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    std::string out;
    // 1.5e-03 gives digits "15" and exp -3, so two zeros go in between: "0.0015".
    if (exp < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
        // The digits end at or before the units place: for 1e+19 the single digit gets 19 zeros.
        // Zero also lands here and becomes "0.0".
        out = digits + std::string(static_cast<std::size_t>(exp) + 1 - digits.size(), '0') + ".0";
    } else {
        // The point falls inside the digits: 1.234e+01 has exp 1, so two digits stay in front,
        // "12.34".
        out = digits.substr(0, static_cast<std::size_t>(exp) + 1) + "." + digits.substr(static_cast<std::size_t>(exp) + 1);
    }
    return sign + out;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i)
{
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07;
    else return 0;
    // Must precede the loop, which reads the continuation bytes without a bounds check of its own.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return 0;
        cp = cp << 6 | (b(i + k) & 0x3f);
    }
    // The bit patterns alone still admit overlong forms (e0 80 80 decodes to 0), surrogates (ed a0
    // 80 is 0xd800) and values past the Unicode range (f4 90 80 80 is 0x110000).
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

}  // namespace

Error Ctx::at(std::size_t offset, std::string msg) const
{
    // Page values come from a DOM and have no source text, so an offset would mean nothing there.
    if (source != Source::Page) msg += position_suffix(text, offset);
    return Error{std::move(msg)};
}

std::string found(const Node& n)
{
    switch (n.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Type::Int: return "integer `" + std::to_string(n.int_value) + "`";
    case Node::Type::Uint: return "integer `" + std::to_string(n.uint_value) + "`";
    case Node::Type::Float: return "floating point `" + float_text(n.float_value) + "`";
    case Node::Type::String: return "string \"" + escape_debug(n.text) + "\"";
    case Node::Type::Array: return "sequence";
    case Node::Type::Object: return "map";
    }
    return "null";
}

std::string invalid_type_text(const Node& n, std::string_view expected)
{
    return "invalid type: " + found(n) + ", expected " + std::string(expected);
}

// For a node of the right kind whose value does not fit; the integer codec uses it for a negative
// number read into an unsigned type.
std::string invalid_value_text(const Node& n, std::string_view expected)
{
    return "invalid value: " + found(n) + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t count, std::string_view expected)
{
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_text(std::string_view key)
{
    return "duplicate field `" + std::string(key) + "`";
}

std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names)
{
    std::string out = "unknown variant `" + std::string(name) + "`, ";
    // The wording depends on the count: none, one name alone, two joined by "or", and from three
    // on "one of `a`, `b`, `c`".
    if (names.empty()) return out + "there are no variants";
    out += "expected ";
    if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
    if (names.size() == 2)
        return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

std::string elements_in_sequence(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

Error invalid_type(const Ctx& c, const Node& n, std::string_view expected)
{
    // For a scalar `n.at` lies just past its text, so the reported column is that of its last
    // character.
    return c.at(n.at, invalid_type_text(n, expected));
}

Error invalid_value(const Ctx& c, const Node& n, std::string_view expected)
{
    return c.at(n.at, invalid_value_text(n, expected));
}

// `read_array` calls this only after the known fields have been read, so a bad value in one of
// them is reported before the surplus.
Error too_many_elements(const Ctx& c, const Node& array, std::span<const Node> items,
                        std::size_t fields)
{
    switch (c.source) {
    case Source::Page: return Error{invalid_length_text(items.size(), "fewer elements in array")};
    case Source::Hub: return c.at(array.end, invalid_length_text(items.size(), elements_in_sequence(fields)));
    case Source::Text: break;
    }
    // Read from text, the array should have closed after its last field; the error points at
    // the first element too many.
    std::size_t p = fields == 0 ? array.at : value_end(items[fields - 1]);
    // Skips from the end of the last field over the comma to the surplus element. In `[1,2,3]`
    // with two fields, p goes from 4 to 5, and p + 1 gives column 6, where the 3 stands.
    auto is_ws = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    while (p < c.text.size() && (is_ws(c.text[p]) || c.text[p] == ',')) ++p;
    return c.at(p + 1, "trailing characters");
}

void write_string(std::string& out, std::string_view s)
{
    static const char* digits = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_length(s, i);
            // Only one byte is replaced before decoding resumes at the next, so a valid character
            // after a bad byte survives. A sequence cut off after two of its three bytes yields
            // two replacement characters.
            if (n == 0) {
                out += "\xef\xbf\xbd";
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

void write_indent(std::string& out, int level)
{
    out += '\n';
    // `level` must not be negative: the value that means compact output elsewhere would turn into
    // a huge count in this cast. The templates test for it before calling.
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

Result<void> Codec<bool>::read(const Ctx& c, const Node& n, bool& out)
{
    if (n.type != Node::Type::Bool) return invalid_type(c, n, expecting);
    out = n.boolean;
    return {};
}

Result<void> Codec<std::string>::read(const Ctx& c, const Node& n, std::string& out)
{
    if (n.type != Node::Type::String) return invalid_type(c, n, expecting);
    // Copies the text, since the node is const and stays intact.
    out = n.text;
    return {};
}

Result<void> Codec<Uuid>::read(const Ctx& c, const Node& n, Uuid& out)
{
    if (n.type != Node::Type::String) return invalid_type(c, n, expecting);
    auto id = parse_uuid(n.text);
    // A string that is no UUID gets the parser's own reason instead of the "invalid value"
    // wording; a node of another type has already been refused above.
    if (!id) return c.at(n.at, "UUID parsing failed: " + id.error().text);
    out = *id;
    return {};
}

void Codec<Uuid>::write(std::string& out, const Uuid& v, int)
{
    out += '"';
    // Goes out without escaping, so `uuid_text` must return nothing that JSON would need escaped.
    out += uuid_text(v);
    out += '"';
}

Result<void> Codec<nlohmann::json>::read(const Ctx&, const Node& n, nlohmann::json& out)
{
    // Accepts each node type, null included. If an object repeats a key, `to_dom` keeps the last
    // value, whereas a record's field seen twice is an error.
    out = to_dom(n);
    return {};
}

void Codec<nlohmann::json>::write(std::string& out, const nlohmann::json& v, int)
{
    // Stays on one line even inside a pretty-printed record, as the level is ignored. The replace
    // handler matters: by default `dump` throws on invalid UTF-8.
    out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view fault)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(fault);
}

// Becomes the fault part of `invalid_args_text` in `read_arg`, so the finished message names both
// command and key twice.
std::string missing_key_fault(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace vt::hub::json
