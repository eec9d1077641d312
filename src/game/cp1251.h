#pragma once
// The game's reduced Windows-1251: the letters А-я, Ё, ё and ASCII, plus a few look-alikes
// written as ASCII. Not the full code page: the game reads and writes only these, so every
// other character (Ukrainian letters, №, «», €, the no-break space's own byte) is "?".

#include <string>
#include <string_view>

namespace vt::game {

// UTF-8 text to one byte per character. Ill-formed UTF-8 gives one "?" per bad byte.
std::string encode_cp1251(std::string_view utf8);
// Bytes to UTF-8: 0x80-0xBF other than 0xA8 and 0xB8 become "?".
std::string decode_cp1251(std::string_view bytes);

}  // namespace vt::game
