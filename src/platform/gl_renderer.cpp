#include "platform/gl_renderer.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

// WebKit's own switches: set to anything but "0" turns the thing on.
bool webkit_switch(const char* name)
{
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "0") != 0;
}

// libgbm is WebKit's dependency, not ours: loaded only where there is a render node to open.
struct Gbm {
    void* lib = nullptr;
    void* (*create_device)(int fd) = nullptr;
    void (*destroy_device)(void* device) = nullptr;

    Gbm()
    {
        lib = ::dlopen("libgbm.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        create_device = reinterpret_cast<void* (*)(int)>(::dlsym(lib, "gbm_create_device"));
        destroy_device = reinterpret_cast<void (*)(void*)>(::dlsym(lib, "gbm_device_destroy"));
    }
    ~Gbm()
    {
        if (lib)
            ::dlclose(lib);
    }
    bool ok() const { return create_device && destroy_device; }
};

// GL_RENDERER of a GLES 2 context on an initialised display.
std::optional<std::string> renderer_of(EGLDisplay display)
{
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") || !eglBindAPI(EGL_OPENGL_ES_API))
        return std::nullopt;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        return std::nullopt;
    std::optional<std::string> renderer;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
            renderer = text;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    return renderer;
}

// Initialises, asks and terminates: the software driver's threads (llvmpipe's, one a core) and
// its memory would otherwise stay for the process's whole run.
std::optional<std::string> ask(EGLDisplay display)
{
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return std::nullopt;
    auto renderer = renderer_of(display);
    eglTerminate(display);
    eglReleaseThread();
    return renderer;
}

}  // namespace

// How WebKitGTK 2.50 picks the web process's display, read in its source
// (WebProcess::initializePlatformDisplayIfNeeded in WebProcess/glib/WebProcessGLib.cpp, the
// node from drmMainDevice in UIProcess/glib/DRMMainDevice.cpp and the buffer modes from
// AcceleratedBackingStoreDMABuf::rendererBufferMode): when the UI process offers hardware
// buffers and WEBKIT_DMABUF_RENDERER_DISABLE_GBM is not set, GBM on the main device's render
// node; else the surfaceless platform. The node is WEBKIT_WEB_RENDER_DEVICE_FILE, else the one
// of the window's display, else the first device with a render node. The window's display is
// not there before GTK starts: we take the first render node, which is that display's on any
// machine with one GPU.
std::optional<fs::path> web_process_render_node(const fs::path& dri)
{
    if (webkit_switch("WEBKIT_DISABLE_DMABUF_RENDERER") || webkit_switch("WEBKIT_DMABUF_RENDERER_FORCE_SHM") ||
        webkit_switch("WEBKIT_DMABUF_RENDERER_DISABLE_GBM"))
        return std::nullopt;
    std::error_code ec;
    if (const char* named = std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"); named && *named) {
        if (fs::exists(named, ec))
            return fs::path(named);
        return std::nullopt;
    }
    std::optional<fs::path> first;
    int first_number = 0;
    for (fs::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("renderD") || name.size() == 7 ||
            name.find_first_not_of("0123456789", 7) != std::string::npos)
            continue;
        const int number = std::atoi(name.c_str() + 7);
        if (!first || number < first_number) {
            first = it->path();
            first_number = number;
        }
    }
    return first;
}

std::optional<std::string> gl_renderer()
{
    if (const auto node = web_process_render_node()) {
        Gbm gbm;
        if (!gbm.ok() || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_gbm"))
            return std::nullopt;
        const int fd = ::open(node->c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        std::optional<std::string> renderer;
        if (void* device = gbm.create_device(fd)) {
            renderer = ask(eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, device, nullptr));
            gbm.destroy_device(device);
        }
        ::close(fd);
        return renderer;
    }
    // Without the surfaceless platform WebKit falls back to the default display.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return ask(eglGetDisplay(EGL_DEFAULT_DISPLAY));
    return ask(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
}

bool is_software_renderer(std::string_view renderer)
{
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::array<std::string_view, 6> Names = {"llvmpipe",    "softpipe",    "swrast",
                                                       "software rasterizer", "swiftshader",
                                                       "microsoft basic render driver"};
    return std::any_of(Names.begin(), Names.end(), [&](std::string_view n) { return lower.find(n) != std::string::npos; });
}

}  // namespace vt::platform
