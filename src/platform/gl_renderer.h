#pragma once
// Which GL renderer this machine's web view would draw with, asked of EGL on the display the
// web process draws with, so the shell can keep WebKit's GL compositor off where that renderer
// is a software one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// The DRM render node WebKitGTK's web process takes its display from (GBM on that node); none
// where it takes the surfaceless platform: no render node, or WebKit's own variables turn the
// hardware buffers or GBM off. `dri` is the device folder, /dev/dri.
std::optional<std::filesystem::path> web_process_render_node(const std::filesystem::path& dri = "/dev/dri");

// GL_RENDERER of a GLES context on that display ("llvmpipe (LLVM 15.0.6, 256 bits)", "AMD
// Radeon ..."); none when EGL or the context fails. The display is terminated again, so its
// driver's threads and memory go with it.
std::optional<std::string> gl_renderer();

// CPU rasterisers: Mesa's llvmpipe, softpipe and swrast, Google's SwiftShader, and the
// Microsoft Basic Render Driver (WSL's software adapter).
bool is_software_renderer(std::string_view renderer);

}  // namespace vt::platform
