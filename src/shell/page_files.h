#pragma once
// Serving the embedded page: content types and brotli decoding. Pure functions; the page
// scheme in schemes.cpp calls them on the GTK thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/asset_table.h"

namespace vt::shell {

// Content type by the key's extension (html, js, css, json, png, jpg, svg, ttf and a few
// more); "application/octet-stream" for anything else.
std::string_view content_type_for(std::string_view key);

// One brotli stream, decoded whole. Error on a corrupt or truncated stream.
Result<std::string> decode_brotli(std::span<const unsigned char> stream);

struct PageFile {
    std::string bytes;
    std::string_view content_type;
};

// The file for the request path `key` (exact, case-sensitive, no decoding); error text
// "not found" when the table has no such key, or the decoder's text.
Result<PageFile> load_page_file(const AssetTable& table, std::string_view key);

}  // namespace vt::shell
