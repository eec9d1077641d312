#pragma once
// Small Unicode text helpers over ICU, shared by every folder.

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` without leading and trailing characters of the Unicode White_Space property.
// `s` must be valid UTF-8; invalid input is returned unchanged.
std::string trim_unicode(std::string_view s);

// Full Unicode lower-case mapping (not case folding), as ICU's u_strToLower with the root locale.
std::string lower_unicode(std::string_view s);

// `s` as a debugging aid shows it: quotes and backslashes escaped, line feed, carriage return
// and tab by letter, other control characters as \u{1b}; everything else as it stands.
std::string escape_debug(std::string_view s);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view s);

}  // namespace vt
