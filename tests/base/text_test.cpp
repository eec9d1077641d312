#include "base/text.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly)
{
    struct Case { std::string_view in, want; };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" 2 ", "2"},
        {"\t\n2\r\n", "2"},
        {"\u00A0\u3000имя\u2003", "имя"},      // no-break space, ideographic and em space
        {"\u200Bx\u200B", "\u200Bx\u200B"},    // zero-width space is not White_Space
        {"a b", "a b"},
        {"\xff ", "\xff "},                    // invalid UTF-8 comes back unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(trim_unicode(c.in), c.want);
    }
}

TEST(Text, LowerCaseUsesFullMapping)
{
    EXPECT_EQ(lower_unicode("ИГРОК Ёж"), "игрок ёж");
    EXPECT_EQ(lower_unicode("\u0130"), "i\u0307");  // mapping, not folding: grows by one code point
    EXPECT_EQ(lower_unicode("STRASSE"), "strasse");
    EXPECT_EQ(lower_unicode("\u1E9E"), "\u00DF");   // capital sharp s lower-cases to ß, no folding to ss
}

TEST(Text, Utf8Validation)
{
    EXPECT_TRUE(is_valid_utf8("ok ✓"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xe2\x9c"));          // truncated
    EXPECT_EQ(count_scalars("ёж✓"), 3u);
}

TEST(Text, CutsAtACharacterBoundaryCountingAsAsked)
{
    struct Case {
        std::string_view in;
        std::size_t limit;
        TextCount count;
        std::string_view want;
    };
    const Case cases[] = {
        {"abc", 3, TextCount::Utf16Units, "abc"},
        {"abcd", 3, TextCount::Utf16Units, "abc"},
        {"ёжик", 3, TextCount::Utf16Units, "ёжи"},       // two bytes each, one unit each
        {"a\U0001F600b", 2, TextCount::Utf16Units, "a"},  // the pair does not fit in one unit
        {"a\U0001F600b", 3, TextCount::Utf16Units, "a\U0001F600"},
        {"a\U0001F600b", 2, TextCount::Scalars, "a\U0001F600"},
        {"ёжик", 3, TextCount::Bytes, "ё"},               // never half a letter
        {"ёжик", 4, TextCount::Bytes, "ёж"},
        {"", 0, TextCount::Scalars, ""},
        // A continuation byte with no lead byte counts as one unit of its own.
        {"\x80\x80" "ab", 2, TextCount::Scalars, "\x80\x80"},
        {"\xc3\xa9\x80x", 2, TextCount::Utf16Units, "\xc3\xa9\x80"},
        {"\xc3\xa9\x80x", 2, TextCount::Bytes, "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + std::to_string(c.limit));
        std::string s(c.in);
        const bool cut = cut_text(s, c.limit, c.count);
        EXPECT_EQ(s, c.want);
        EXPECT_EQ(cut, c.want.size() != c.in.size());
    }
}

TEST(Text, HexDigits)
{
    EXPECT_EQ(hex_lower(std::string_view("\x00\x0a\xff", 3)), "000aff");
    EXPECT_EQ(hex_lower(""), "");
}

}  // namespace
}  // namespace vt
