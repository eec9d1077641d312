// The GL renderer probe and which renderers count as software ones.

#include "platform/gl_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt::platform {
namespace {

TEST(GlRenderer, SoftwareRenderersAreToldFromHardwareOnes)
{
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"LLVMPIPE (LLVM 17.0.0, 128 bits)", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

// The machine's own renderer, asked twice (the display stays initialised between probes).
// Without a render node Mesa has only its CPU rasteriser.
TEST(GlRenderer, ProbeNamesThisMachinesRenderer)
{
    auto first = gl_renderer();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->empty());
    EXPECT_EQ(gl_renderer(), first);
    if (!std::filesystem::exists("/dev/dri")) {
        EXPECT_TRUE(is_software_renderer(*first)) << *first;
    }
}

}  // namespace
}  // namespace vt::platform
