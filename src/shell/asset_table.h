#pragma once
// The embedded page: every built page file as one brotli stream under its absolute path
// ("/index.html", "/assets/index-<tag>.js"). The table is generated at build time from the
// page's build output and compiled into the executable; looking a key up does no start-up work.

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vt::shell {

struct AssetEntry {
    std::string_view key;                  // exact, case-sensitive, begins with "/"
    std::span<const unsigned char> brotli; // the file's bytes as one brotli stream
};

struct AssetTable {
    std::span<const AssetEntry> entries;   // sorted by key (byte order)
    // The page script's digest in content-security-policy hash form: 'sha256-<44 base64>'.
    // Only a content security policy would use it, and the launcher sets none.
    std::string_view script_hash;
    std::map<std::string, std::string> per_page_hashes;  // empty

    // The entry for `key`, or nullptr. Keys are compared exactly, without decoding.
    const AssetEntry* find(std::string_view key) const;
};

// The table of the page built into this executable (generated source, target vt_page_assets).
const AssetTable& page_asset_table();

}  // namespace vt::shell
