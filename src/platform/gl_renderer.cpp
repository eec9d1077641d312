#include "platform/gl_renderer.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/read_file.h"

#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif

namespace vt::platform {
namespace fs = std::filesystem;

// How WebKitGTK 2.50 picks the display its web process draws with, read in WebKit's own
// sources (the WebKit/WebKit repository): the UI process's buffer modes in
// UIProcess/gtk/AcceleratedBackingStoreDMABuf.cpp (rendererBufferMode), its main device in
// UIProcess/glib/DRMMainDevice.cpp (drmMainDevice) on the EGL display that
// UIProcess/gtk/Display.cpp, DisplayX11.cpp and DisplayWayland.cpp make for GDK's display, the
// node handed over in UIProcess/glib/WebProcessPoolGLib.cpp, and the web process's side in
// WebCore/platform/graphics/gbm/DRMDeviceManager.cpp (initializeMainDevice) and
// WebProcess/glib/WebProcessGLib.cpp (initializePlatformDisplayIfNeeded):
//   - hardware buffers only where WEBKIT_DISABLE_DMABUF_RENDERER and
//     WEBKIT_DMABUF_RENDERER_FORCE_SHM are unset (or "0"), EGL has the GBM or the surfaceless
//     platform, and the window's EGL display imports DMA-BUF images;
//   - the main device: WEBKIT_WEB_RENDER_DEVICE_FILE as it stands; else the render node of
//     that EGL display's device (EGL_EXT_device_query), even where it names none, as a
//     software device does; else, where the device gives only its primary node, that DRM
//     device's render node; else, with no device query, libdrm's first device with a render
//     node;
//   - the web process looks that file up among libdrm's devices by any of their nodes and
//     takes the render node of the one it finds; none found (a regular file, a missing one),
//     WEBKIT_DMABUF_RENDERER_DISABLE_GBM set, no hardware buffers, or GBM failing on it: the
//     surfaceless platform; without that, EGL's default display.
WebDisplayChoice web_display_choice(const WebDeviceFacts& f)
{
    if (f.dmabuf_off)
        return {std::nullopt, "WebKit's DMA-BUF renderer is off"};
    if (!f.buffer_platforms)
        return {std::nullopt, "EGL has neither the GBM nor the surfaceless platform"};
    if (f.shared_memory_only)
        return {std::nullopt, "WebKit is told to share buffers in memory only"};
    if (!f.display_imports_buffers)
        return {std::nullopt, "the display's EGL takes no DMA-BUF buffers"};

    std::optional<std::string> main_file;
    std::string from;
    auto render_of = [&](auto&& match) -> std::optional<std::string> {
        for (const auto& d : f.drm_devices)
            if (match(d))
                return d.render.empty() ? std::nullopt : std::optional(d.render);
        return std::nullopt;
    };
    if (f.device_file) {
        main_file = *f.device_file;
        from = "WEBKIT_WEB_RENDER_DEVICE_FILE";
    } else if (f.device_query && f.device_render_node) {
        if (f.device_render_node->empty())
            return {std::nullopt, "the display's EGL device has no render node"};
        main_file = *f.device_render_node;
        from = "the display's EGL device";
    } else if (f.device_query && f.device_primary_node) {
        main_file = render_of([&](const DrmDeviceNodes& d) { return d.primary == *f.device_primary_node; });
        from = "the display's EGL device";
    } else {
        main_file = render_of([](const DrmDeviceNodes& d) { return !d.render.empty(); });
        from = "libdrm's first device";
    }
    if (!main_file)
        return {std::nullopt, from + " names no render node"};
    if (f.gbm_off)
        return {std::nullopt, "WebKit is told not to use GBM"};
    const auto node = render_of([&](const DrmDeviceNodes& d) { return d.primary == *main_file || d.render == *main_file; });
    if (!node)
        return {std::nullopt, *main_file + " (from " + from + ") is no DRM device with a render node"};
    return {*node, "the render node of " + from};
}

namespace {

// WebKit's own switches: set to anything but "0" turns the thing on.
bool webkit_switch(const char* name)
{
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "0") != 0;
}

// Libraries that are WebKit's dependencies, not ours: loaded only in the probe's process.
struct Library {
    void* handle = nullptr;
    explicit Library(const char* name) : handle(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle)
            ::dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <typename F>
    F* get(const char* symbol) const
    {
        return handle ? reinterpret_cast<F*>(::dlsym(handle, symbol)) : nullptr;
    }
};

// The leading members of libdrm's drmDevice, which are all we read.
struct DrmDevicePrefix {
    char** nodes;
    int available_nodes;
};
constexpr int DrmNodePrimary = 0, DrmNodeRender = 2;

std::vector<DrmDeviceNodes> drm_devices()
{
    std::vector<DrmDeviceNodes> out;
    Library drm("libdrm.so.2");
    auto* get = drm.get<int(uint32_t, DrmDevicePrefix**, int)>("drmGetDevices2");
    auto* free_all = drm.get<void(DrmDevicePrefix**, int)>("drmFreeDevices");
    if (!get || !free_all)
        return out;
    std::array<DrmDevicePrefix*, 64> devices{};
    const int n = get(0, devices.data(), static_cast<int>(devices.size()));
    for (int i = 0; i < n; ++i) {
        DrmDeviceNodes d;
        if (devices[i]->available_nodes & (1 << DrmNodePrimary))
            d.primary = devices[i]->nodes[DrmNodePrimary];
        if (devices[i]->available_nodes & (1 << DrmNodeRender))
            d.render = devices[i]->nodes[DrmNodeRender];
        out.push_back(std::move(d));
    }
    if (n > 0)
        free_all(devices.data(), n);
    return out;
}

// The connection GDK would open: Wayland first, then X11, as GDK_BACKEND allows.
struct WindowDisplay {
    Library wayland{"libwayland-client.so.0"};
    Library x11{"libX11.so.6"};
    void* native = nullptr;
    bool is_wayland = false;

    WindowDisplay()
    {
        const char* backends = std::getenv("GDK_BACKEND");
        auto allowed = [&](std::string_view name) {
            if (!backends || !*backends)
                return true;
            std::string_view list(backends);
            return list.find(name) != std::string_view::npos || list.find('*') != std::string_view::npos;
        };
        // libwayland's own default, wayland-0 in the runtime folder, needs that folder.
        const char* name = std::getenv("WAYLAND_DISPLAY");
        const bool named = (name && name[0] == '/') || std::getenv("XDG_RUNTIME_DIR");
        if (allowed("wayland") && named)
            if (auto* connect = wayland.get<void*(const char*)>("wl_display_connect"); connect && (native = connect(nullptr)))
                is_wayland = true;
        if (!native && allowed("x11"))
            if (auto* open = x11.get<void*(const char*)>("XOpenDisplay"))
                native = open(nullptr);
    }
    ~WindowDisplay()
    {
        if (!native)
            return;
        if (is_wayland) {
            if (auto* disconnect = wayland.get<void(void*)>("wl_display_disconnect"))
                disconnect(native);
        } else if (auto* close = x11.get<int(void*)>("XCloseDisplay")) {
            close(native);
        }
    }
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    EGLDisplay egl() const
    {
        if (!native)
            return EGL_NO_DISPLAY;
        const EGLenum platform = is_wayland ? EGL_PLATFORM_WAYLAND_KHR : EGL_PLATFORM_X11_KHR;
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base"))
            if (EGLDisplay d = eglGetPlatformDisplayEXT(platform, native, nullptr); d != EGL_NO_DISPLAY)
                return d;
        return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(native));
    }
};

EGLDeviceEXT device_of(EGLDisplay display)
{
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_query"))
        return nullptr;
    EGLAttrib device = 0;
    if (!eglQueryDisplayAttribEXT(display, EGL_DEVICE_EXT, &device))
        return nullptr;
    return reinterpret_cast<EGLDeviceEXT>(device);
}

bool has_word(const char* list, std::string_view word)
{
    if (!list)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == word)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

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

// Initialises, asks and terminates; false when the display does not initialise. A software
// device says so itself (EGL_MESA_device_software); the renderer's name counts only where the
// device does not say it (Mesa's GBM falls back to llvmpipe on a hardware node whose driver is
// missing, and that device names no software extension).
bool ask(EGLDisplay display, GlProbeAnswer& answer)
{
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return false;
    answer.renderer = renderer_of(display);
    if (answer.renderer) {
        EGLDeviceEXT device = device_of(display);
        answer.software = (device && has_word(eglQueryDeviceStringEXT(device, EGL_EXTENSIONS), "EGL_MESA_device_software")) ||
                          is_software_renderer(*answer.renderer);
    }
    eglTerminate(display);
    eglReleaseThread();
    return true;
}

struct Gbm {
    Library lib{"libgbm.so.1"};
    void* (*create_device)(int fd) = lib.get<void*(int)>("gbm_create_device");
    void (*destroy_device)(void* device) = lib.get<void(void*)>("gbm_device_destroy");
};

struct GbmFailure {
    std::string text;
    int error = 0;  // errno, where the step failed with one
};

// GBM on the node; what went wrong, else nothing.
std::optional<GbmFailure> ask_gbm(const std::string& node, GlProbeAnswer& answer)
{
    Gbm gbm;
    if (!gbm.create_device || !gbm.destroy_device || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_gbm"))
        return GbmFailure{"no GBM"};
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return GbmFailure{std::string("cannot open it: ") + std::strerror(err), err};
    }
    std::optional<GbmFailure> failure;
    errno = 0;
    if (void* device = gbm.create_device(fd)) {
        if (!ask(eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, device, nullptr), answer))
            failure = GbmFailure{"its EGL display does not initialise"};
        gbm.destroy_device(device);
    } else {
        const int err = errno;
        failure = GbmFailure{"GBM takes no device on it" + (err ? std::string(": ") + std::strerror(err) : std::string()), err};
    }
    ::close(fd);
    return failure;
}

}  // namespace

WebDeviceFacts read_web_device_facts()
{
    WebDeviceFacts f;
    if (const char* file = std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"); file && *file)
        f.device_file = file;
    f.dmabuf_off = webkit_switch("WEBKIT_DISABLE_DMABUF_RENDERER");
    f.shared_memory_only = webkit_switch("WEBKIT_DMABUF_RENDERER_FORCE_SHM");
    f.gbm_off = webkit_switch("WEBKIT_DMABUF_RENDERER_DISABLE_GBM");
    f.buffer_platforms = epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_gbm") ||
                         epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless");
    f.drm_devices = drm_devices();
    WindowDisplay window;
    EGLDisplay display = window.egl();
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
        f.display_imports_buffers = epoxy_has_egl_extension(display, "EGL_KHR_image_base") &&
                                    epoxy_has_egl_extension(display, "EGL_EXT_image_dma_buf_import");
        if (EGLDeviceEXT device = device_of(display)) {
            f.device_query = true;
            const char* extensions = eglQueryDeviceStringEXT(device, EGL_EXTENSIONS);
            if (has_word(extensions, "EGL_EXT_device_drm_render_node")) {
                const char* node = eglQueryDeviceStringEXT(device, EGL_DRM_RENDER_NODE_FILE_EXT);
                f.device_render_node = node ? node : "";
            }
            if (has_word(extensions, "EGL_EXT_device_drm"))
                if (const char* node = eglQueryDeviceStringEXT(device, EGL_DRM_DEVICE_FILE_EXT))
                    f.device_primary_node = node;
        }
        eglTerminate(display);
        eglReleaseThread();
    }
    return f;
}

GlProbeAnswer ask_web_display(const WebDisplayChoice& choice)
{
    GlProbeAnswer answer;
    std::string fell;
    int gbm_error = 0;
    if (choice.render_node) {
        const auto failure = ask_gbm(*choice.render_node, answer);
        if (!failure) {
            answer.display = "GBM on " + *choice.render_node + " (" + choice.reason + ")";
            return answer;
        }
        fell = "GBM on " + *choice.render_node + " failed: " + failure->text;
        gbm_error = failure->error;
    } else {
        fell = choice.reason;
    }
    answer = {};
    answer.gbm_error = gbm_error;
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        answer.display = "surfaceless (" + fell + ")";
        ask(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), answer);
    } else {
        answer.display = "EGL's default display (" + fell + "; no surfaceless platform)";
        ask(eglGetDisplay(EGL_DEFAULT_DISPLAY), answer);
    }
    return answer;
}

GlProbeAnswer probe_gl() { return ask_web_display(web_display_choice(read_web_device_facts())); }

namespace {

// One line each: no line break inside a value.
std::string one_line(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

std::string format_gl_answer(const GlProbeAnswer& a)
{
    std::string out = "display " + one_line(a.display) + "\n";
    if (a.renderer)
        out += "renderer " + one_line(*a.renderer) + "\n";
    out += std::string("software ") + (a.software ? "yes" : "no") + "\n";
    if (a.gbm_error != 0)
        out += "gbm-error " + std::to_string(a.gbm_error) + "\n";
    return out;
}

std::optional<GlProbeAnswer> parse_gl_answer(std::string_view text)
{
    GlProbeAnswer a;
    bool display = false, software = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;  // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        if (key == "display") {
            a.display = value;
            display = true;
        } else if (key == "renderer") {
            a.renderer = std::string(value);
        } else if (key == "software" && (value == "yes" || value == "no")) {
            a.software = value == "yes";
            software = true;
        } else if (key == "gbm-error" && !value.empty() && value.size() <= 4 &&
                   value.find_first_not_of("0123456789") == std::string_view::npos && value != "0") {
            a.gbm_error = std::stoi(std::string(value));
        } else {
            return std::nullopt;
        }
    }
    if (!display || !software || (a.software && !a.renderer))
        return std::nullopt;
    return a;
}

void gl_probe_main(unsigned limit_s)
{
    // Ends with the thread of the launcher that started it, and by itself at the limit.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(limit_s);
    const std::string text = format_gl_answer(probe_gl());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // No teardown: what the driver does at exit is no part of the answer, and a bad driver may
    // hang or crash there.
    ::_exit(0);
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

// ---- fingerprint ----

namespace {

std::string file_identity(const fs::path& p)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return p.string() + " -\n";
    return p.string() + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec) + " " + std::to_string(st.st_ino) + "\n";
}

std::string trimmed_file(const fs::path& p)
{
    auto text = detail::read_whole_file(p.c_str()).value_or("-");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

std::vector<fs::path> sorted_entries(const fs::path& dir)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// The folder the C library was loaded from: the system's library folder for this machine's
// architecture (/lib/x86_64-linux-gnu), where libglvnd, Mesa and the vendors' drivers go.
fs::path library_folder()
{
    fs::path found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("/libc.so.6")) {
                *static_cast<fs::path*>(data) = fs::path(name).parent_path();
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

// The device file of a node under /sys/class/drm: the DEVNAME its uevent names, under /dev.
fs::path device_file(const fs::path& root, const fs::path& sys_entry)
{
    const std::string uevent = detail::read_whole_file((sys_entry / "uevent").c_str()).value_or("");
    for (size_t at = 0; at < uevent.size();) {
        const auto end = std::min(uevent.find('\n', at), uevent.size());
        const std::string_view line(uevent.data() + at, end - at);
        if (line.starts_with("DEVNAME=") && line.size() > 8)
            return root / "dev" / std::string(line.substr(8));
        at = end + 1;
    }
    return root / "dev" / "dri" / sys_entry.filename();
}

// Whether this process may open the node for reading and writing, as GBM opens it: its mode,
// its groups and the desktop's per-session access grant (an ACL) decide, all of which
// access() weighs. Nothing is opened: a primary node's first opener may take the display.
std::string node_access(const fs::path& node)
{
    if (::access(node.c_str(), R_OK | W_OK) == 0)
        return "open";
    return errno == ENOENT ? "missing" : "refused";
}

std::string groups_line()
{
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(n, 0)));
    groups.push_back(::getegid());
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::string out = "groups";
    for (gid_t g : groups)
        out += " " + std::to_string(g);
    return out + "\n";
}

}  // namespace

std::string gl_fingerprint(std::string_view launcher_version, const fs::path& root)
{
    std::string out = "launcher " + one_line(std::string(launcher_version)) + "\n";
    out += "kernel " + trimmed_file(root / "proc/sys/kernel/osrelease") + "\n";
    // GPUs: each card and render node with its PCI ids and kernel driver, and whether this
    // process may open it (a user not yet in the "render" group, a session without its grant:
    // GBM fails on the node and Mesa draws on the CPU).
    for (const auto& entry : sorted_entries(root / "sys/class/drm")) {
        const std::string name = entry.filename().string();
        if (name.find('-') != std::string::npos || name == "version")
            continue;
        std::error_code ec;
        const auto driver = fs::read_symlink(entry / "device" / "driver", ec).filename().string();
        out += "drm " + name + " " + trimmed_file(entry / "dev") + " " + trimmed_file(entry / "device" / "vendor") + ":" +
               trimmed_file(entry / "device" / "device") + " " + driver + " " + node_access(device_file(root, entry)) + "\n";
    }
    out += groups_line();
    // Where the dynamic linker finds libraries outside its default folders (ld.so.conf.d).
    out += file_identity(root / "etc/ld.so.cache");
    // The GL libraries and drivers.
    const fs::path libc_folder = library_folder();
    const fs::path lib = libc_folder.empty() ? fs::path() : root / libc_folder.relative_path();
    constexpr std::array<std::string_view, 12> Prefixes = {"libEGL",  "libGLX",         "libGLdispatch", "libGLES",
                                                           "libgbm",  "libgallium",     "libLLVM",       "libdrm.so",
                                                           "libnvidia-egl", "libnvidia-glcore", "libnvidia-eglcore",
                                                           "libwebkit2gtk-4.1"};
    if (!lib.empty()) {
        for (const auto& p : sorted_entries(lib)) {
            const std::string name = p.filename().string();
            if (std::any_of(Prefixes.begin(), Prefixes.end(), [&](std::string_view x) { return name.starts_with(x); }))
                out += file_identity(p);
        }
        for (const char* sub : {"dri", "gbm"})
            for (const auto& p : sorted_entries(lib / sub))
                out += file_identity(p);
    }
    for (const char* dir : {"usr/share/glvnd/egl_vendor.d", "etc/glvnd/egl_vendor.d", "usr/share/egl/egl_external_platform.d"})
        for (const auto& p : sorted_entries(root / dir))
            out += file_identity(p);
    // The display kind and what steers the drivers and WebKit.
    constexpr std::array<const char*, 27> Variables = {
        "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "GDK_BACKEND", "LD_LIBRARY_PATH", "LD_PRELOAD",
        "LIBGL_ALWAYS_SOFTWARE", "LIBGL_ALWAYS_INDIRECT", "LIBGL_DRIVERS_PATH", "GALLIUM_DRIVER",
        "MESA_LOADER_DRIVER_OVERRIDE", "MESA_D3D12_DEFAULT_ADAPTER_NAME", "DRI_PRIME", "EGL_PLATFORM",
        "EGL_LOG_LEVEL", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS",
        "__GLX_VENDOR_LIBRARY_NAME", "__NV_PRIME_RENDER_OFFLOAD", "__EGL_EXTERNAL_PLATFORM_CONFIG_DIRS",
        "GBM_BACKEND", "GBM_BACKENDS_PATH", "WEBKIT_WEB_RENDER_DEVICE_FILE", "WEBKIT_DISABLE_DMABUF_RENDERER",
        "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "GDK_GL"};
    for (const char* v : Variables) {
        const char* value = std::getenv(v);
        out += std::string("env ") + v + (value ? "=" + one_line(value) : std::string(" unset")) + "\n";
    }
    return out;
}

}  // namespace vt::platform
