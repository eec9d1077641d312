#pragma once
// Brotli at default settings, for test pages that go into an asset table.

#include <brotli/encode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vt::test {

inline std::vector<unsigned char> brotli_compress(std::string_view text)
{
    size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::vector<unsigned char> out(size);
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

}  // namespace vt::test
