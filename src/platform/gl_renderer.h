#pragma once
// Which GL renderer this machine's web view would draw with, so the shell can keep WebKit's GL
// compositor off where that renderer is a software one. Asking loads the whole GL driver, so it
// is done only in a short-lived process of its own (gl_probe_main); the launcher reads the
// answer from its output. The fingerprint of what the answer depends on is read without any
// driver.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

// ---- the device WebKitGTK's web process draws with ----

// One DRM device as libdrm lists it: its nodes ("/dev/dri/card0", "/dev/dri/renderD128"), empty
// where it has none of that kind.
struct DrmDeviceNodes {
    std::string primary, render;
};

// What the device choice rests on, read from WebKit's variables, EGL and libdrm.
struct WebDeviceFacts {
    std::optional<std::string> device_file;  // WEBKIT_WEB_RENDER_DEVICE_FILE, when set and not empty
    bool dmabuf_off = false;                 // WEBKIT_DISABLE_DMABUF_RENDERER
    bool shared_memory_only = false;         // WEBKIT_DMABUF_RENDERER_FORCE_SHM
    bool gbm_off = false;                    // WEBKIT_DMABUF_RENDERER_DISABLE_GBM
    // The EGL client extensions name EGL_KHR_platform_gbm or EGL_MESA_platform_surfaceless.
    bool buffer_platforms = true;
    // The EGL display of the window's display (X11 or Wayland) could be initialised, and it
    // imports DMA-BUF images (EGL_KHR_image_base and EGL_EXT_image_dma_buf_import).
    bool display_imports_buffers = false;
    // That display's EGL device, where EGL_EXT_device_query gives one: its render node
    // (EGL_EXT_device_drm_render_node; an empty text where it names none, as a software device
    // does) and its primary node (EGL_EXT_device_drm).
    bool device_query = false;
    std::optional<std::string> device_render_node, device_primary_node;
    std::vector<DrmDeviceNodes> drm_devices;  // libdrm's list, in its order
};

// Where the web process's EGL display comes from: GBM on `render_node`, else the surfaceless
// platform. `reason` says why, for the log.
struct WebDisplayChoice {
    std::optional<std::string> render_node;
    std::string reason;
};

WebDisplayChoice web_display_choice(const WebDeviceFacts& facts);

// The facts of this machine and environment: opens its own connection to the display GTK
// would open (Wayland, else X11, as GDK_BACKEND allows) and initialises EGL on it.
WebDeviceFacts read_web_device_facts();

// ---- the probe ----

struct GlProbeAnswer {
    std::string display;                  // "GBM on /dev/dri/renderD128", "surfaceless", ...
    std::optional<std::string> renderer;  // GL_RENDERER; none when no GLES context was made
    bool software = false;                // a renderer that was read and is a CPU rasteriser
    // The errno of the GBM step on the render node (opening it, GBM's device) where that step
    // failed with one, else 0. Such a failure may pass (EBUSY, EMFILE, ENOMEM), and the answer
    // is then the fallback's, not the node's.
    int gbm_error = 0;
};

// Asks EGL on the display the web process would take (GBM on the node when it opens, else
// surfaceless, else the default display), as WebKit falls through; terminates it again.
GlProbeAnswer ask_web_display(const WebDisplayChoice& choice);

// The whole probe: this machine's facts, the choice, the answer.
GlProbeAnswer probe_gl();

// The answer as the probe process writes it ("display ...\nrenderer ...\nsoftware yes|no\n",
// then "gbm-error N\n" where the GBM step failed with errno N), and read back; none for text
// that is not one.
std::string format_gl_answer(const GlProbeAnswer& answer);
std::optional<GlProbeAnswer> parse_gl_answer(std::string_view text);

// The argument that makes the launcher's executable the probe, first thing in main().
inline constexpr std::string_view GlProbeArgument = "--gl-probe";

// The probe process: dies with the thread that started it and at `limit_s` seconds at the
// latest, writes the answer to standard output and exits at once (code 0).
[[noreturn]] void gl_probe_main(unsigned limit_s = 30);

// CPU rasterisers by GL_RENDERER: Mesa's llvmpipe, softpipe and swrast, Google's SwiftShader,
// and the Microsoft Basic Render Driver (WSL's software adapter). Only where the EGL device
// does not say so itself (EGL_MESA_device_software).
bool is_software_renderer(std::string_view renderer);

// ---- what the answer depends on, read without a driver ----

// Text naming the GPUs and their kernel drivers (/sys/class/drm) and whether this process may
// open each of their nodes, the process's groups, the identity (path, size, change time,
// inode) of the GL libraries, of the driver files and of the dynamic linker's cache (which
// finds drivers installed elsewhere: /usr/local, /opt), the display kind, the variables that
// steer Mesa, libglvnd, GDK and WebKit, and the launcher's version. Equal text: the same
// answer. `root` is where the machine's folders are read ("/"; a test's own tree).
std::string gl_fingerprint(std::string_view launcher_version, const std::filesystem::path& root = "/");

}  // namespace vt::platform
