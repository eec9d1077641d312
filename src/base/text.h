#pragma once
// Small text helpers shared by every folder; the Unicode ones run over ICU.

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `bytes` as UTF-8 text: every ill-formed sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `s` without leading and trailing characters of the Unicode White_Space property.
// `s` must be valid UTF-8; invalid input is returned unchanged.
std::string trim_unicode(std::string_view s);

// Full Unicode lower-case mapping (not case folding), as ICU's u_strToLower with the root locale.
std::string lower_unicode(std::string_view s);

// True when `s` holds a control character (U+0000-U+001F, U+007F-U+009F), white space such
// as tab and line feed included.
bool has_control_character(std::string_view s);

// `s` as a debugging aid shows it: quotes and backslashes escaped, line feed, carriage return
// and tab by letter, other control characters as \u{1b}; everything else as it stands.
std::string escape_debug(std::string_view s);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view s);

// How a length limit counts a text: UTF-8 bytes, Unicode scalar values, or UTF-16 code units
// (what the page's text fields count).
enum class TextCount { Bytes, Scalars, Utf16Units };

// Cuts `s` to at most `limit` units counted as `count` says, never inside a character (a lead
// byte and its continuation bytes stay together). True when something was cut.
bool cut_text(std::string& s, std::size_t limit, TextCount count);

// Lower-case hexadecimal, two digits per byte: 00 0A FF -> "000aff".
std::string hex_lower(std::string_view bytes);

// `bytes` with every byte that `keep` refuses written as %XX (upper-case digits).
std::string percent_encode(std::string_view bytes, bool (*keep)(unsigned char));

}  // namespace vt
