// The readers of the two update documents, in both their forms, and the digest text.

#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace vt::updater {
namespace {

// Reduces a result to one comparable text; the values of a success are not looked at.
std::string error_of(const auto& r) { return r ? std::string("ok") : r.error().text; }

// The launcher document comes as an object or as an array in field order, with sha256 required and
// version optional.
TEST(Manifest, LauncherMetaReader)
{
    struct Case { std::string_view text, want; };
    // A success reads "ok", the digest as written and the version, so a missing version leaves a
    // trailing blank. Columns count from 1 and mark where reading stopped: the repeated key in the
    // duplicate case closes at column 22, and a missing field is noticed at the closing brace. A
    // new line starts the columns over. "\r\n\t" after the document is accepted as JSON white
    // space, "\f" is not.
    const Case cases[] = {
        {R"({"sha256":"AB","version":"1.0"})", "ok AB 1.0"},
        {R"({"sha256":"ab"})", "ok ab "},
        {R"( {"extra":[1,{"x":null}],"sha256":"ab"} )" "\r\n\t", "ok ab "},
        {R"(["ab","2"])", "ok ab 2"},
        {R"(["ab"])", "ok ab "},
        {R"({"version":"1"})", "missing field `sha256` at line 1 column 15"},
        {"{\n\"version\": \"1\"\n}", "missing field `sha256` at line 3 column 1"},
        {R"({"sha256":"a","sha256":"b"})", "duplicate field `sha256` at line 1 column 22"},
        {R"({"sha256":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
        {R"({"sha256":"a","version":null})", "invalid type: null, expected a string at line 1 column 28"},
        {R"([])", "invalid length 0, expected struct LauncherMeta with 2 elements at line 1 column 2"},
        {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
        {R"("ab")", "invalid type: string \"ab\", expected struct LauncherMeta at line 1 column 4"},
        {R"({"sha256":"a"} x)", "trailing characters at line 1 column 16"},
        {R"({"sha256":"a"})" "\f", "trailing characters at line 1 column 15"},
        {R"({"sha256":"a")", "EOF while parsing an object at line 1 column 13"},
        {R"({"sha256")", "EOF while parsing an object at line 1 column 9"},
        {R"({"sha256":"a)", "EOF while parsing a string at line 1 column 12"},
        {R"({"sha256":"a\")", "EOF while parsing a string at line 1 column 14"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto r = LauncherMeta::from_json(c.text);
        // Version is joined on even when empty, so a reader that invented a default version would
        // fail here.
        EXPECT_EQ(r ? "ok " + r->sha256 + " " + r->version : r.error().text, c.want);
    }
}

TEST(Manifest, ManifestAndFileEntryReaders)
{
    // Mixes what the reader must take: an unknown field with nested content, one file as an object
    // and one as an array, and the version after the files. The two raw strings form one document,
    // in which the JSON escape a\\b.dll stands for a single backslash.
    auto m = Manifest::from_json(R"({"notes":{"a":[true]},"files":[{"path":"a\\b.dll","size":0,"sha256":"AA"},)"
                                 R"(["c.txt",18446744073709551615,"bb"]],"version":"1.2.3"})");
    // An assertion rather than an expectation, because the lines below read through m.
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->version, "1.2.3");
    EXPECT_FALSE(m->force);
    ASSERT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files[0].path, "a\\b.dll");
    EXPECT_EQ(m->files[0].size, 0u);
    // The largest 64-bit value, 2^64 - 1. Read by way of a double it would be rounded up to 2^64
    // and no longer fit.
    EXPECT_EQ(m->files[1].size, 18446744073709551615u);
    EXPECT_EQ(m->files[1].sha256, "bb");

    // The array form goes by position: version, files, force.
    auto empty = Manifest::from_json(R"(["7",[],true])");
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_TRUE(empty->files.empty());
    EXPECT_TRUE(empty->force);

    struct Case { std::string_view text, want; };
    // Force may be left out in both forms, so ["1",[]] is read while ["1"] lacks its files. Array
    // entries, unlike the manifest itself, have no optional part: two elements are too few and a
    // fourth is trailing. For a size of the wrong kind the column is that of the value's last
    // character: 1.5 fills columns 44 to 46, -1 ends at 45.
    const Case cases[] = {
        {R"({"version":"1","files":[]})", "ok"},
        {R"(["1",[]])", "ok"},
        {R"({"version":"1","files":[],"files":[]})", "duplicate field `files` at line 1 column 33"},
        {R"({"files":[]})", "missing field `version` at line 1 column 12"},
        {R"({"version":"1"})", "missing field `files` at line 1 column 15"},
        {R"({"version":"1","files":{}})", "invalid type: map, expected a sequence at line 1 column 24"},
        {R"({"version":"1","files":[],"force":1})", "invalid type: integer `1`, expected a boolean at line 1 column 35"},
        {R"(["1"])", "invalid length 1, expected struct Manifest with 3 elements at line 1 column 5"},
        {R"(["1",[],false,0])", "trailing characters at line 1 column 15"},
        {R"(true)", "invalid type: boolean `true`, expected struct Manifest at line 1 column 4"},
        {R"({"version":"1","files":[{"path":"a","size":1.5,"sha256":"x"}]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 46"},
        {R"({"version":"1","files":[{"path":"a","size":"1","sha256":"x"}]})",
         "invalid type: string \"1\", expected u64 at line 1 column 46"},
        {R"({"version":"1","files":[{"path":"a","size":-1,"sha256":"x"}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 45"},
        {R"({"version":"1","files":[{"path":"a","size":1}]})", "missing field `sha256` at line 1 column 45"},
        {R"({"version":"1","files":[["a",1]]})",
         "invalid length 2, expected struct FileEntry with 3 elements at line 1 column 31"},
        {R"({"version":"1","files":[["a",1,"x",2]]})", "trailing characters at line 1 column 36"},
        {R"({"version":"1","files":["a"]})", "invalid type: string \"a\", expected struct FileEntry at line 1 column 27"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(error_of(Manifest::from_json(c.text)), c.want);
    }
    // A file entry can also be read as a document by itself.
    EXPECT_EQ(error_of(FileEntry::from_json(R"({"path":"a","size":0,"sha256":"x"})")), "ok");
}

TEST(Manifest, DocumentsNestUpTo128Levels)
{
    // The outer object is the first level, so levels - 1 arrays go inside it; for a single level a
    // plain number takes their place.
    auto nested = [](int levels) {
        std::string deep;
        for (int i = 1; i < levels; ++i)
            deep += '[';
        for (int i = 1; i < levels; ++i)
            deep += ']';
        return R"({"sha256":"a","x":)" + (levels > 1 ? deep : std::string("0")) + "}";
    };
    EXPECT_EQ(error_of(LauncherMeta::from_json(nested(128))), "ok");
    // The text before the arrays is 18 characters long, so the 128th bracket, which opens level
    // 129, stands at column 146.
    EXPECT_EQ(error_of(LauncherMeta::from_json(nested(129))), "recursion limit exceeded at line 1 column 146");
}

TEST(Manifest, DigestText)
{
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(hex_lower(std::string_view("\x00\x0a\xff", 3)), "000aff");
    EXPECT_EQ(hex_lower(""), "");
    // Letter case is ignored, but blanks are not trimmed: a digest with a space before or after it
    // is a different one.
    EXPECT_TRUE(digest_matches("00aaff", "00AAfF"));
    EXPECT_FALSE(digest_matches("00aaff", "00aaff "));
    EXPECT_FALSE(digest_matches("00aaff", " 00aaff"));
    EXPECT_FALSE(digest_matches("00aaff", "00aafe"));
}

}  // namespace
}  // namespace vt::updater
