#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/"), strict: "=" padding is required,
// nothing but the alphabet may stand in the text (no white space, no line breaks), and the
// bits the last symbol carries beyond the data must be zero, so every byte string has exactly
// one text. The error texts name the fault and where it stands:
//   "Invalid symbol 32, offset 4."       a byte outside the alphabet, or "=" out of place
//   "Invalid input length: 5"            a last group of one symbol
//   "Invalid last symbol 66, offset 2."  non-zero bits past the data
//   "Invalid padding"                    missing or extra "="
// Pure functions; any thread.

#include "base/result.h"

#include <string>
#include <string_view>

namespace vt {

Result<std::string> decode_base64(std::string_view text);

std::string encode_base64(std::string_view bytes);

}  // namespace vt
