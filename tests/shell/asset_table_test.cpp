// The page table compiled into this build: every stream decodes, keys are sorted absolute
// paths looked up exactly, and the entry document, the script and its hash agree.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_icon.h"
#include "shell/asset_table.h"

namespace vt::shell {
namespace {

// One-shot decoding needs the output size up front; grow the buffer until it fits.
std::optional<std::string> decompress(std::span<const unsigned char> stream)
{
    // Seven capacities are tried: 64 KiB, 256 KiB, 1, 4, 16, 64 and 256 MiB. The one-shot decoder
    // reports a full buffer and a corrupt stream as the same failure, so a bad stream goes through
    // all of them before it ends as nullopt.
    for (size_t cap = 64 * 1024; cap <= 256 * 1024 * 1024; cap *= 4) {
        std::string out(cap, '\0');
        // In and out: the capacity going in, the decoded length coming back. It is set afresh each
        // round because the call overwrites it.
        size_t size = out.size();
        if (BrotliDecoderDecompress(stream.size(), stream.data(), &size,
                                    reinterpret_cast<uint8_t*>(out.data())) == BROTLI_DECODER_RESULT_SUCCESS) {
            out.resize(size);
            return out;
        }
    }
    return std::nullopt;
}

// An unknown key, a failed decode and an empty file all come back as "", so a caller has to check
// the result before reading anything into it.
std::string file(std::string_view key)
{
    const AssetEntry* e = page_asset_table().find(key);
    if (!e)
        return {};
    return decompress(e->brotli).value_or(std::string{});
}

std::string sha256_base64(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // Base64 writes 4 characters for each started group of 3 bytes, then a NUL: 4 * ((32 + 2) / 3)
    // + 1 = 45. The count EVP_EncodeBlock returns leaves the NUL out, so the string gets 44
    // characters.
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(b64), n);
}

// The key of the module script that the entry document loads.
std::string script_key()
{
    static const std::regex script(R"re(<script type="module" crossorigin src="([^"]+)"></script>)re");
    std::smatch m;
    // A named string, not a temporary: the match holds iterators into it until str() copies the
    // key out.
    std::string html = file("/index.html");
    return std::regex_search(html, m, script) ? m[1].str() : std::string{};
}

TEST(AssetTable, EveryEntryDecodesUnderASortedAbsoluteKey)
{
    const auto& entries = page_asset_table().entries;
    ASSERT_FALSE(entries.empty());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(std::string(entries[i].key));
        EXPECT_TRUE(entries[i].key.starts_with('/'));
        if (i > 0) {
            EXPECT_LT(entries[i - 1].key, entries[i].key);  // sorted and unique
        }
        auto bytes = decompress(entries[i].brotli);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(bytes.has_value());
        EXPECT_FALSE(bytes->empty());
    }
}

TEST(AssetTable, FindMatchesOnlyTheExactKey)
{
    const AssetTable& table = page_asset_table();
    // Entries are taken by reference because addresses are compared: find must return the table's
    // own element, not an equal copy.
    for (const AssetEntry& e : table.entries)
        EXPECT_EQ(table.find(e.key), &e) << e.key;

    struct Case {
        std::string_view key;
    };
    // Near misses in case, slashes, length, query and percent-escape, none of which may be
    // normalised into a hit. The last gives its length explicitly: 11 characters plus the NUL make
    // 12, where a plain literal would stop at the NUL and match.
    const Case missing[] = {
        {"/INDEX.HTML"},     {"/Index.html"}, {"index.html"},       {"/index.html/"}, {"/index.htm"},
        {"/index.html?x=1"}, {"/%69ndex.html"}, {"//index.html"},   {"/"},            {""},
        {"/avatars/MANIFEST.json"}, {std::string_view("/index.html\0", 12)},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(table.find(c.key), nullptr);
    }
}

TEST(AssetTable, EntryDocumentLoadsTheTableScriptAndLinksOnlyTableKeys)
{
    std::string html = file("/index.html");
    ASSERT_FALSE(html.empty());
    std::string script = script_key();
    // The whole key has to match, so the "" that script_key gives when it finds no script tag
    // fails here too.
    ASSERT_TRUE(std::regex_match(script, std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.js)"))) << script;
    EXPECT_NE(page_asset_table().find(script), nullptr);

    // The captured value must begin with a slash, so links that start with a scheme are passed
    // over.
    static const std::regex ref(R"re((?:src|href)="(/[^"]*)")re");
    int refs = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it, ++refs)
        EXPECT_NE(page_asset_table().find((*it)[1].str()), nullptr) << (*it)[1].str();
    EXPECT_GE(refs, 3);  // icon, script, style sheet
}

TEST(AssetTable, DataFilesAreEmbeddedWhole)
{
    struct Case {
        std::string_view key;
        size_t entries;
    };
    for (const Case& c : {Case{"/avatars/manifest.json", 82}, Case{"/herbs/manifest.json", 116}}) {
        SCOPED_TRACE(std::string(c.key));
        // With exceptions off, broken JSON, or the "" of a missing file, parses to a discarded
        // value, which fails the array check below instead of throwing.
        auto doc = nlohmann::json::parse(file(c.key), nullptr, false);
        ASSERT_TRUE(doc.is_array());
        EXPECT_EQ(doc.size(), c.entries);
    }
}

TEST(AssetTable, ScriptHashIsTheScriptsDigestInPolicyForm)
{
    const AssetTable& table = page_asset_table();
    std::string script = file(script_key());
    ASSERT_FALSE(script.empty());
    // The opening quote, 7 characters of "sha256-", 44 of base64 and the closing quote: 1 + 7 + 44
    // + 1 = 53.
    EXPECT_EQ(table.script_hash.size(), 53u);
    EXPECT_EQ(table.script_hash, "'sha256-" + sha256_base64(script) + "'");
    EXPECT_TRUE(table.per_page_hashes.empty());
}

TEST(AppIcon, IsAVisibleEmblemOnATransparentGround)
{
    auto rgba = default_window_icon_rgba();
    // Rows of 32 pixels, 4 bytes each, alpha last: (16, 16) is byte (16 * 32 + 16) * 4 + 3 = 2115.
    auto alpha = [&](int x, int y) { return rgba[(y * 32 + x) * 4 + 3]; };
    // The corners are ground; the middle is the emblem.
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 16), 255);
    int opaque = 0;
    // Steps through the alpha bytes alone: 32 * 32 * 4 = 4096 bytes hold 1024 of them, from index
    // 3 to 4095.
    for (int i = 3; i < 4096; i += 4)
        opaque += rgba[i] == 255;
    EXPECT_GT(opaque, 300);
}

}  // namespace
}  // namespace vt::shell
