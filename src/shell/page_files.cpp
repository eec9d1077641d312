/*
 * Finds an embedded file by its exact key, unpacks it and names its content type. load_page_file
 * joins the steps: a binary search in the asset table, one full brotli decode, then a type chosen
 * from the key's extension. Nothing is kept between calls, so each request decodes again and the
 * caller owns the bytes.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace vt::shell {

std::string_view content_type_for(std::string_view key)
{
    struct Type {
        std::string_view ext, type;
    };
    static constexpr std::array<Type, 17> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".ttf", "font/ttf"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".ogg", "audio/ogg"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
    }};
    auto slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    // Each extension carries its dot, so "a.mjs" cannot match ".js". A name that is nothing but
    // ".js" gets the default type, and so does "A.JS", since case counts.
    for (const auto& t : types)
        if (name.size() > t.ext.size() && name.ends_with(t.ext))
            return t.type;
    return "application/octet-stream";
}

Result<std::string> decode_brotli(std::span<const unsigned char> stream)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state)
        return Error{"brotli: out of memory"};

    std::string out;
    std::array<unsigned char, 64 * 1024> chunk{};
    const uint8_t* next_in = stream.data();
    size_t avail_in = stream.size();
    for (;;) {
        // Output starts at the front of chunk on each pass, while the input pointer keeps the
        // place the decoder reached.
        uint8_t* next_out = chunk.data();
        size_t avail_out = chunk.size();
        auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out,
                                                nullptr);
        // Appended before rc is examined, since the last pass carries output too: 100000 bytes can
        // arrive as 65536 and then 34464.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
        switch (rc) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (avail_in != 0)
                return Error{"brotli: trailing bytes after the stream"};
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // All input was supplied at the start, so a wish for more means the stream is cut short.
        // An empty span ends here too.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return Error{"brotli: truncated stream"};
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return Error{std::string("brotli: ") +
                         BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
        }
    }
}

Result<PageFile> load_page_file(const AssetTable& table, std::string_view key)
{
    // Entries are sorted by key in byte order.
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first key not less than the wanted one, which may be a different key
    // or the end.
    const AssetEntry* entry = it != table.entries.end() && it->key == key ? &*it : nullptr;
    if (!entry)
        return Error{"not found"};
    auto bytes = decode_brotli(entry->brotli);
    if (!bytes)
        return bytes.error();
    return PageFile{std::move(bytes.value()), content_type_for(key)};
}

}  // namespace vt::shell
