// The compositor choice from the renderer probe: only a renderer read and known to be a software
// one turns WebKit's GL compositor off; a failed probe or one too slow keeps WebKit's policy.

#include "app/gl_compositing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vt::app {
namespace {

TEST(GlCompositing, OnlyAKnownSoftwareRendererTurnsTheCompositorOff)
{
    struct Case {
        std::optional<std::string> renderer;
        bool compositing;
        std::string line;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false,
         "[shell] GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" is a software one: the page is drawn without "
         "WebKit's GL compositor\n"},
        {"D3D12 (Microsoft Basic Render Driver)", false,
         "[shell] GL renderer \"D3D12 (Microsoft Basic Render Driver)\" is a software one: the page is drawn without "
         "WebKit's GL compositor\n"},
        {"AMD Radeon RX 6600 (navi23)", true,
         "[shell] GL renderer \"AMD Radeon RX 6600 (navi23)\": the page keeps WebKit's GL compositor\n"},
        {std::nullopt, true,
         "[shell] GL renderer unknown (the probe found no GLES context): the page keeps WebKit's default policy\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer.value_or("<none>"));
        auto decide = start_gl_probe([r = c.renderer] { return r; }, std::chrono::seconds(10));
        testing::internal::CaptureStderr();
        EXPECT_EQ(decide(), c.compositing);
        EXPECT_EQ(decide(), c.compositing);  // asked once
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

}  // namespace
}  // namespace vt::app
