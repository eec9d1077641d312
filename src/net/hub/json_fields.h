#pragma once
// The one JSON layer through which the program reads and writes outside data: hub frames,
// the room settings file and page command arguments.
//
// A record is described once, as a table of fields (key, what a missing key means in the
// object and in the array form, and the field's codec); read_object/read_array/write_object
// work for every record from that table. The value codecs (Codec<T>) also serve single page
// arguments through read_value/read_arg, with the same error wording everywhere:
//   "invalid type: string \"a\", expected u8"      "invalid value: integer `256`, expected u8"
//   "missing field `kind`"   "duplicate field `seq`"   "invalid length 3, expected ..."
// Errors of text sources end with " at line L column C". Pure functions; any thread.

#include "base/result.h"
#include "net/hub/json_node.h"
#include "net/hub/uuid.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vt::hub::json {

// Where a value being read came from: decides how an array with too many elements is reported
// and whether errors carry a position.
enum class Source {
    Page,  // a parsed DOM value (page arguments): "invalid length N, expected fewer elements in array"
    Hub,   // a message buffered from a hub frame: "invalid length N, expected M elements in sequence"
    Text,  // read straight from text (files, the envelope itself): "trailing characters"
};

struct Ctx {
    Source source = Source::Page;
    std::string_view text;  // the source text, for positions (Hub and Text)

    // msg, plus " at line L column C" for offset when the value came from text.
    Error at(std::size_t offset, std::string msg) const;
};

// ---- error texts ----

std::string found(const Node& n);  // "null", "boolean `true`", "integer `5`", "floating point
                                   // `2.0`", "string \"a\"", "sequence", "map"
std::string invalid_type_text(const Node& n, std::string_view expected);
std::string invalid_value_text(const Node& n, std::string_view expected);
std::string invalid_length_text(std::size_t count, std::string_view expected);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names);
std::string elements_in_sequence(std::size_t count);  // "1 element in sequence", "29 elements ..."

Error invalid_type(const Ctx& c, const Node& n, std::string_view expected);
Error invalid_value(const Ctx& c, const Node& n, std::string_view expected);

// Where a value's text ends (for a container, after its closing bracket).
inline std::size_t value_end(const Node& n) { return n.is_array() || n.is_object() ? n.end : n.at; }

// ---- writing ----

// A JSON string: only the quotation mark, the backslash and control characters are escaped
// (\b \t \n \f \r by letter, others as \u00xx); invalid UTF-8 becomes U+FFFD so the output is
// always valid JSON.
void write_string(std::string& out, std::string_view s);
void write_indent(std::string& out, int level);  // line feed, then two spaces per level

template <class T>
void write_number(std::string& out, T v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// ---- value codecs ----
// Codec<T>::read(ctx, node, out) -> Result<void>; Codec<T>::write(out, value, level), where
// level < 0 writes compact and level >= 0 pretty-prints at that nesting depth.

template <class T, class = void>
struct Codec;

template <class T>
constexpr std::string_view int_name()
{
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr std::string_view expecting = int_name<T>();

    static Result<void> read(const Ctx& c, const Node& n, T& out)
    {
        if (n.type == Node::Type::Uint) {
            if (n.uint_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return invalid_value(c, n, expecting);
            out = static_cast<T>(n.uint_value);
            return {};
        }
        if (n.type == Node::Type::Int) {
            if constexpr (std::is_signed_v<T>) {
                if (n.int_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                    out = static_cast<T>(n.int_value);
                    return {};
                }
            }
            return invalid_value(c, n, expecting);
        }
        return invalid_type(c, n, expecting);
    }
    static void write(std::string& out, T v, int) { write_number(out, v); }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expecting = "a boolean";
    static Result<void> read(const Ctx& c, const Node& n, bool& out);
    static void write(std::string& out, bool v, int) { out += v ? "true" : "false"; }
};

template <>
struct Codec<std::string> {
    static constexpr std::string_view expecting = "a string";
    static Result<void> read(const Ctx& c, const Node& n, std::string& out);
    static void write(std::string& out, const std::string& v, int) { write_string(out, v); }
};

template <>
struct Codec<Uuid> {
    static constexpr std::string_view expecting = "a formatted UUID string";
    static Result<void> read(const Ctx& c, const Node& n, Uuid& out);
    static void write(std::string& out, const Uuid& v, int);
};

// A free JSON value (rpc params and data): anything goes; objects keep their keys ascending.
template <>
struct Codec<nlohmann::json> {
    static Result<void> read(const Ctx& c, const Node& n, nlohmann::json& out);
    static void write(std::string& out, const nlohmann::json& v, int);
};

// null or missing is none; anything else is read as T.
template <class T>
struct Codec<std::optional<T>> {
    static constexpr std::string_view expecting = Codec<T>::expecting;
    static Result<void> read(const Ctx& c, const Node& n, std::optional<T>& out)
    {
        if (n.is_null()) {
            out.reset();
            return {};
        }
        T v{};
        auto r = Codec<T>::read(c, n, v);
        if (!r) return r;
        out = std::move(v);
        return {};
    }
    static void write(std::string& out, const std::optional<T>& v, int level)
    {
        if (v) Codec<T>::write(out, *v, level);
        else out += "null";
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expecting = "a sequence";
    static Result<void> read(const Ctx& c, const Node& n, std::vector<T>& out)
    {
        if (!n.is_array()) return invalid_type(c, n, expecting);
        std::vector<T> v;
        v.reserve(n.items.size());
        for (const auto& e : n.items) {
            T item{};
            auto r = Codec<T>::read(c, e, item);
            if (!r) return r;
            v.push_back(std::move(item));
        }
        out = std::move(v);
        return {};
    }
    static void write(std::string& out, const std::vector<T>& v, int level)
    {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            if (level >= 0) write_indent(out, level + 1);
            Codec<T>::write(out, v[i], level < 0 ? -1 : level + 1);
        }
        if (level >= 0 && !v.empty()) write_indent(out, level);
        out += ']';
    }
};

// ---- records ----

enum class Missing : std::uint8_t {
    Required,  // reading fails: "missing field `k`" / "invalid length i, expected ..."
    Default,   // the field keeps the value the record is constructed with
};

template <class R>
struct FieldDesc {
    std::string_view key;
    Missing in_object;
    Missing in_array;
    Result<void> (*read)(const Ctx&, const Node&, R&);
    void (*write)(std::string&, const R&, int);
};

template <class R>
struct RecordDesc {
    std::string_view name;  // "struct WirePeer", "struct variant LobbyMessage::Hello"
    std::span<const FieldDesc<R>> fields;

    std::optional<std::size_t> field_index(std::string_view key) const
    {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].key == key) return i;
        return std::nullopt;
    }
    // "struct WirePeer with 9 elements"
    std::string with_elements() const
    {
        return std::string(name) + " with " + std::to_string(fields.size()) +
               (fields.size() == 1 ? " element" : " elements");
    }
};

template <class R, class T>
R record_of(T R::*);
template <class R, class T>
T type_of(T R::*);

// One row of a record's table: field<&Hello::tcp_port>("tcp_port", Missing::Required).
template <auto M>
constexpr auto field(std::string_view key, Missing in_object, Missing in_array)
{
    using R = decltype(record_of(M));
    using T = decltype(type_of(M));
    return FieldDesc<R>{
        key, in_object, in_array,
        [](const Ctx& c, const Node& n, R& r) { return Codec<T>::read(c, n, r.*M); },
        [](std::string& out, const R& r, int level) { Codec<T>::write(out, r.*M, level); }};
}
template <auto M>
constexpr auto field(std::string_view key, Missing missing)
{
    return field<M>(key, missing, missing);
}

// Keyed form: members in the node's order; keys of no field (and skip_key) are passed over, a
// field seen twice fails, then the first missing required field in table order fails.
template <class R>
Result<void> read_object(const Ctx& c, const Node& obj, const RecordDesc<R>& d, R& out,
                         std::string_view skip_key = {})
{
    std::vector<bool> seen(d.fields.size());
    for (const auto& m : obj.members) {
        if (!skip_key.empty() && m.key == skip_key) continue;
        auto i = d.field_index(m.key);
        if (!i) continue;
        if (seen[*i]) return c.at(m.key_at, duplicate_field_text(m.key));
        seen[*i] = true;
        auto r = d.fields[*i].read(c, m.value, out);
        if (!r) return r;
    }
    for (std::size_t i = 0; i < d.fields.size(); ++i)
        if (!seen[i] && d.fields[i].in_object == Missing::Required)
            return c.at(obj.end, missing_field_text(d.fields[i].key));
    return {};
}

// Error for an array form with more elements than the record has fields.
Error too_many_elements(const Ctx& c, const Node& array, std::span<const Node> items,
                        std::size_t fields);

// Positional form: items are the fields in table order (for a message, the elements after the
// kind). Elements missing at the end take their default where the table allows it.
template <class R>
Result<void> read_array(const Ctx& c, const Node& array, std::span<const Node> items,
                        const RecordDesc<R>& d, R& out)
{
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        if (i < items.size()) {
            auto r = d.fields[i].read(c, items[i], out);
            if (!r) return r;
        } else if (d.fields[i].in_array == Missing::Required) {
            return c.at(array.end, invalid_length_text(items.size(), d.with_elements()));
        }
    }
    if (items.size() > d.fields.size()) return too_many_elements(c, array, items, d.fields.size());
    return {};
}

// Writes the members of r in table order ("key":value,...), every field every time.
// first: no comma is needed before the first member.
template <class R>
void write_members(std::string& out, const RecordDesc<R>& d, const R& r, int level, bool first)
{
    for (const auto& f : d.fields) {
        if (!first) out += ',';
        first = false;
        if (level >= 0) write_indent(out, level + 1);
        write_string(out, f.key);
        out += level >= 0 ? ": " : ":";
        f.write(out, r, level < 0 ? -1 : level + 1);
    }
}

template <class R>
void write_object(std::string& out, const RecordDesc<R>& d, const R& r, int level)
{
    out += '{';
    write_members(out, d, r, level, true);
    if (level >= 0 && !d.fields.empty()) write_indent(out, level);
    out += '}';
}

// A record type: has `static const json::RecordDesc<R>& fields();`.
template <class R>
concept Record = requires { { R::fields() } -> std::same_as<const RecordDesc<R>&>; };

template <Record R>
struct Codec<R> {
    static constexpr std::string_view expecting = "a record";
    static Result<void> read(const Ctx& c, const Node& n, R& out)
    {
        const auto& d = R::fields();
        if (n.is_object()) return read_object(c, n, d, out);
        if (n.is_array()) return read_array(c, n, std::span<const Node>(n.items), d, out);
        return invalid_type(c, n, d.name);
    }
    static void write(std::string& out, const R& r, int level) { write_object(out, R::fields(), r, level); }
};

// Reads a whole text as one T (files; the envelope): a Text source.
template <class T>
Result<T> read_text(std::string_view text, int max_depth = MaxDepth,
                    std::size_t max_values = std::numeric_limits<std::size_t>::max())
{
    auto node = parse_text(text, max_depth, max_values);
    if (!node) return node.error();
    T out{};
    auto r = Codec<T>::read(Ctx{Source::Text, text}, *node, out);
    if (!r) return r.error();
    return out;
}

template <class T>
std::string write_compact(const T& v)
{
    std::string out;
    Codec<T>::write(out, v, -1);
    return out;
}

// ---- page arguments ----

// One value of type T from a parsed JSON value; the error is the fault alone, e.g.
// "invalid type: null, expected a string".
template <class T>
Result<T> read_value(const nlohmann::json& v)
{
    auto n = from_dom(v);
    if (!n) return n.error();
    T out{};
    auto r = Codec<T>::read(Ctx{}, *n, out);
    if (!r) return r.error();
    return out;
}

// "invalid args `key` for command `cmd`: fault"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view fault);
// "command cmd missing required key key"
std::string missing_key_fault(std::string_view command, std::string_view key);

// A required argument: absent or null (or a payload that is no object) is refused.
template <class T>
Result<T> read_arg(const nlohmann::json& args, std::string_view command, std::string_view key)
{
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end())
        return Error{invalid_args_text(key, command, missing_key_fault(command, key))};
    auto v = read_value<T>(*it);
    if (!v) return Error{invalid_args_text(key, command, v.error().text)};
    return v;
}

// An optional argument: absent or null gives none.
template <class T>
Result<std::optional<T>> read_optional_arg(const nlohmann::json& args, std::string_view command,
                                           std::string_view key)
{
    if (!args.is_object()) return std::optional<T>{};
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::optional<T>{};
    auto v = read_value<T>(*it);
    if (!v) return Error{invalid_args_text(key, command, v.error().text)};
    return std::optional<T>(std::move(v).value());
}

}  // namespace vt::hub::json
