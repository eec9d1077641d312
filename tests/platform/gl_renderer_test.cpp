// The GL renderer probe, the display it asks, and which renderers count as software ones.

#include "platform/gl_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fs/temp_dir.h"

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
        {"D3D12 (Microsoft Basic Render Driver)", true},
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

// The render node the web process takes GBM on: the first one, or the one WebKit is told;
// none (the surfaceless platform) where WebKit's variables turn hardware buffers or GBM off.
TEST(GlRenderer, AsksTheRenderNodeTheWebProcessDrawsWith)
{
    vt::test::TempDir dri("vt-dri");
    for (const char* name : {"card0", "card1", "renderD129", "renderD128", "renderDx", "by-path"})
        std::ofstream(dri.file(name)) << "";
    const std::vector<const char*> variables = {"WEBKIT_WEB_RENDER_DEVICE_FILE", "WEBKIT_DISABLE_DMABUF_RENDERER",
                                                "WEBKIT_DMABUF_RENDERER_FORCE_SHM",
                                                "WEBKIT_DMABUF_RENDERER_DISABLE_GBM"};
    struct Case {
        const char* name;
        const char* variable;  // set to `value`
        std::string value;
        std::optional<std::filesystem::path> node;
    };
    const Case cases[] = {
        {"the first render node", nullptr, "", dri.file("renderD128")},
        {"the node WebKit is told", "WEBKIT_WEB_RENDER_DEVICE_FILE", dri.file("renderD129").string(),
         dri.file("renderD129")},
        {"a told node that is not there", "WEBKIT_WEB_RENDER_DEVICE_FILE", dri.file("renderD200").string(), std::nullopt},
        {"GBM off", "WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "1", std::nullopt},
        {"GBM switch at 0", "WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "0", dri.file("renderD128")},
        {"shared-memory buffers only", "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1", std::nullopt},
        {"no DMA-BUF renderer", "WEBKIT_DISABLE_DMABUF_RENDERER", "1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* v : variables)
            unsetenv(v);
        if (c.variable)
            setenv(c.variable, c.value.c_str(), 1);
        EXPECT_EQ(web_process_render_node(dri.path()), c.node);
    }
    for (const char* v : variables)
        unsetenv(v);
    EXPECT_EQ(web_process_render_node(dri.file("absent")), std::nullopt);
}

// The threads of this process whose name starts so.
int threads_named(const std::string& prefix)
{
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        n += name.starts_with(prefix);
    }
    return n;
}

// The machine's own renderer, asked twice. The display goes with the probe: no thread of
// Mesa's CPU rasteriser stays behind. Without a render node Mesa has only that rasteriser.
TEST(GlRenderer, ProbeNamesThisMachinesRendererAndLetsGoOfIt)
{
    auto first = gl_renderer();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->empty());
    EXPECT_EQ(gl_renderer(), first);
    if (!std::filesystem::exists("/dev/dri")) {
        EXPECT_TRUE(is_software_renderer(*first)) << *first;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threads_named("llvmpipe") > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(threads_named("llvmpipe"), 0);
}

}  // namespace
}  // namespace vt::platform
