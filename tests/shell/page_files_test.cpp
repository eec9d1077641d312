/*
 * Checks how a page file is served from an asset table: its content type from the key's extension,
 * its bytes from a Brotli stream, and an error for an unknown key or a damaged stream. The tests
 * compress their own text and build small tables from it, so they do not depend on the assets
 * compiled into the build. Whole files go through load_page_file, while broken streams are given
 * straight to decode_brotli.
 */
#include "shell/page_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace vt::shell {
namespace {

std::vector<unsigned char> compress(std::string_view text)
{
    // The worst-case size for this input, used as the buffer's capacity. The encoder replaces it
    // with the length it wrote, and the resize below drops the rest.
    size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(PageFiles, ContentTypeByExtension)
{
    struct Case {
        std::string_view key, type;
    };
    // The last three have no usable extension: no dot at all, a dot that begins the file name, and
    // a dot that belongs to a folder.
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-DY9h-ogd.js", "text/javascript; charset=utf-8"},
        {"/assets/index-DNLApZqQ.css", "text/css; charset=utf-8"},
        {"/avatars/manifest.json", "application/json"},
        {"/assets/btn-tile-BNjTRjeo.png", "image/png"},
        {"/assets/marble-CmirPpQ7.jpg", "image/jpeg"},
        {"/icon.svg", "image/svg+xml"},
        {"/assets/VormuPixel-BAWMFeBj.ttf", "font/ttf"},
        {"/no-extension", "application/octet-stream"},
        {"/.png", "application/octet-stream"},
        {"/dir.png/file", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(content_type_for(c.key), c.type);
    }
}

TEST(PageFiles, LookupIsExactAndDecodesWholeFiles)
{
    std::string big(300 * 1024, 'x');  // several output chunks
    // A letter at every seventh byte, such as 'h' at 7 and 'o' at 14, so that a lost or misplaced
    // chunk shows in the comparison; a run of one letter would hide a swap.
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    auto a = compress("<!doctype html>");
    auto b = compress(big);
    // Listed in key order, as the compiled table is.
    std::vector<AssetEntry> entries{{"/assets/big.js", b}, {"/index.html", a}};
    AssetTable table{entries, "", {}};

    auto index = load_page_file(table, "/index.html");
    ASSERT_TRUE(index) << index.error().text;
    EXPECT_EQ(index->bytes, "<!doctype html>");
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");

    auto js = load_page_file(table, "/assets/big.js");
    ASSERT_TRUE(js) << js.error().text;
    EXPECT_EQ(js->bytes, big);

    for (std::string_view missing : {"/INDEX.html", "/", "index.html", "/index.html?x", "/%69ndex.html"}) {
        SCOPED_TRACE(missing);
        auto r = load_page_file(table, missing);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "not found");
    }
}

TEST(PageFiles, CorruptOrTruncatedStreamsFail)
{
    auto good = compress(std::string(5000, 'q'));
    std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<unsigned char> garbage{0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    // A complete stream with one byte after it: reaching the end of the stream is not enough, the
    // input has to be used up as well.
    std::vector<unsigned char> trailing = good;
    trailing.push_back(0x42);
    EXPECT_FALSE(decode_brotli(truncated));
    EXPECT_FALSE(decode_brotli(garbage));
    EXPECT_FALSE(decode_brotli(trailing));
    auto ok = decode_brotli(good);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 5000u);
}

}  // namespace
}  // namespace vt::shell
