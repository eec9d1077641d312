#pragma once
// Which GL renderer this machine's web view would draw with, asked of Mesa's EGL the way the
// web process gets its display (the surfaceless platform, else the default display), so the
// shell can keep WebKit's GL compositor off where that renderer is a software one.

#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// GL_RENDERER of a GLES context on that display ("llvmpipe (LLVM 15.0.6, 256 bits)", "AMD
// Radeon ..."); none when EGL or the context fails. Call before WebKit starts: the display
// stays initialised (its driver stays loaded for WebKit), only the context goes.
std::optional<std::string> gl_renderer();

// Mesa's and Google's CPU rasterisers: llvmpipe, softpipe, swrast, SwiftShader.
bool is_software_renderer(std::string_view renderer);

}  // namespace vt::platform
