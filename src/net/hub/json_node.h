#pragma once
// A parsed JSON value that keeps what the typed readers need and nlohmann's DOM loses:
// object members in document order with repeats kept, and where each value stood in its text,
// so that errors can say " at line L column C".
//
// Two ways in: parse_text() (hub frames, files: a strict SAX read with a nesting limit) and
// from_dom() (page arguments, already parsed by nlohmann: keys ascending, last repeat kept).
// Pure data; any thread.

#include "base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vt::hub::json {

struct Member;

struct Node {
    enum class Type : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Type::Int: negative integers only
    std::uint64_t uint_value = 0;  // Type::Uint: integers from 0 up
    double float_value = 0;        // Type::Float: fractions, exponents, integers beyond 64 bits
    std::string text;              // Type::String
    std::vector<Node> items;       // Type::Array
    std::vector<Member> members;   // Type::Object, document order, repeats kept

    // Offsets into the source text (bytes consumed when the value was read): for a scalar the
    // end of its token, for a container the end of its opening and of its closing bracket.
    // Zero for values that came from a DOM.
    std::size_t at = 0;
    std::size_t end = 0;

    bool is_null() const { return type == Type::Null; }
    bool is_array() const { return type == Type::Array; }
    bool is_object() const { return type == Type::Object; }
};

struct Member {
    std::string key;
    std::size_t key_at = 0;  // offset after the key's closing quote
    Node value;
};

// Deepest nesting of arrays and objects a hub frame or a page argument may have.
inline constexpr int MaxDepth = 127;

// Reads one JSON value from the whole text: whitespace may surround it, anything else after it
// fails with "trailing characters"; nesting deeper than max_depth levels fails with "recursion
// limit exceeded", more than max_values values (containers and keys' values included) with
// "too many values", as soon as the reader gets there. Errors end with " at line L column C".
Result<Node> parse_text(std::string_view text, int max_depth = MaxDepth,
                        std::size_t max_values = std::numeric_limits<std::size_t>::max());

// " at line L column C" for a byte offset (bytes consumed) into text.
std::string position_suffix(std::string_view text, std::size_t offset);

// Fails with "recursion limit exceeded" beyond MaxDepth, like the text reader.
Result<Node> from_dom(const nlohmann::json& value);
// Objects become nlohmann objects (keys ascending); of a repeated key the last value is kept.
nlohmann::json to_dom(const Node& node);

}  // namespace vt::hub::json
