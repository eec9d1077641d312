// The GL renderer probe, the display it asks, and which renderers count as software ones.

#include "platform/gl_renderer.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// The display WebKit's web process takes, by its rule, for the facts it rests on.
TEST(GlRenderer, ChoosesTheDisplayTheWebProcessDrawsWith)
{
    const std::vector<DrmDeviceNodes> laptop = {{"/dev/dri/card0", "/dev/dri/renderD128"},   // the discrete GPU
                                                {"/dev/dri/card1", "/dev/dri/renderD129"}};  // the display's
    WebDeviceFacts gpu;  // a display on the second GPU, whose EGL device says so
    gpu.display_imports_buffers = true;
    gpu.device_query = true;
    gpu.device_render_node = "/dev/dri/renderD129";
    gpu.device_primary_node = "/dev/dri/card1";
    gpu.drm_devices = laptop;
    auto with = [&](auto change) {
        WebDeviceFacts f = gpu;
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        WebDeviceFacts facts;
        std::optional<std::string> node;  // none: surfaceless
    };
    const Case cases[] = {
        {"the display's device, not the lowest node", gpu, "/dev/dri/renderD129"},
        {"a software display device names no render node (Xvfb, xrdp, VNC)",
         with([](WebDeviceFacts& f) { f.device_render_node = ""; }), std::nullopt},
        {"only the primary node from EGL: its device's render node",
         with([](WebDeviceFacts& f) { f.device_render_node.reset(); }), "/dev/dri/renderD129"},
        {"no device query: libdrm's first device", with([](WebDeviceFacts& f) {
             f.device_query = false;
             f.device_render_node.reset();
             f.device_primary_node.reset();
         }),
         "/dev/dri/renderD128"},
        {"no render node anywhere", with([](WebDeviceFacts& f) {
             f.device_query = false;
             f.drm_devices = {{"/dev/dri/card0", ""}};
         }),
         std::nullopt},
        {"the node WebKit is told", with([](WebDeviceFacts& f) { f.device_file = "/dev/dri/renderD128"; }),
         "/dev/dri/renderD128"},
        {"a told primary node: its device's render node", with([](WebDeviceFacts& f) { f.device_file = "/dev/dri/card0"; }),
         "/dev/dri/renderD128"},
        {"a told file that is no DRM device (a regular file, a missing one)",
         with([](WebDeviceFacts& f) { f.device_file = "/tmp/not-a-device"; }), std::nullopt},
        {"GBM off", with([](WebDeviceFacts& f) { f.gbm_off = true; }), std::nullopt},
        {"shared-memory buffers only", with([](WebDeviceFacts& f) { f.shared_memory_only = true; }), std::nullopt},
        {"no DMA-BUF renderer", with([](WebDeviceFacts& f) { f.dmabuf_off = true; }), std::nullopt},
        {"a display that takes no DMA-BUF buffers", with([](WebDeviceFacts& f) { f.display_imports_buffers = false; }),
         std::nullopt},
        {"EGL without the GBM and surfaceless platforms", with([](WebDeviceFacts& f) { f.buffer_platforms = false; }),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WebDisplayChoice choice = web_display_choice(c.facts);
        EXPECT_EQ(choice.render_node, c.node) << choice.reason;
        EXPECT_FALSE(choice.reason.empty());
    }
}

// This machine's own display, asked the way the probe asks it: here (no /dev/dri, Xvfb) the
// web process draws surfaceless whatever WEBKIT_WEB_RENDER_DEVICE_FILE names, so the probe
// asks that platform and reads llvmpipe; a node on which GBM fails falls through to it too.
TEST(GlRenderer, AsksWhatTheWebProcessWouldAskHere)
{
    if (std::filesystem::exists("/dev/dri") || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "for a machine without DRM devices, under an X display";
    vt::test::TempDir dir("vt-dri");
    std::ofstream(dir.file("regular")) << "";
    struct Case {
        const char* name;
        std::optional<std::string> device_file;
    };
    const Case cases[] = {
        {"no render node", std::nullopt},
        {"a regular file named", dir.file("regular").string()},
        {"a missing file named", dir.file("missing").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.device_file)
            setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", c.device_file->c_str(), 1);
        else
            unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
        const auto facts = read_web_device_facts();
        EXPECT_EQ(facts.device_file, c.device_file);
        EXPECT_TRUE(facts.drm_devices.empty());
        EXPECT_EQ(web_display_choice(facts).render_node, std::nullopt);
        const GlProbeAnswer answer = probe_gl();
        EXPECT_TRUE(answer.display.starts_with("surfaceless (")) << answer.display;
        ASSERT_TRUE(answer.renderer) << answer.display;
        EXPECT_TRUE(answer.software) << *answer.renderer;
    }
    unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    const GlProbeAnswer fell = ask_web_display({dir.file("regular").string(), "told"});
    EXPECT_TRUE(fell.display.starts_with("surfaceless (GBM on " + dir.file("regular").string() + " failed: "))
        << fell.display;
    EXPECT_TRUE(fell.software);
    // A node that does not open: the fallback's answer, with the errno that may pass.
    const GlProbeAnswer unopened = ask_web_display({dir.file("missing").string(), "told"});
    EXPECT_TRUE(unopened.display.starts_with("surfaceless (GBM on " + dir.file("missing").string() +
                                             " failed: cannot open it: "))
        << unopened.display;
    EXPECT_EQ(unopened.gbm_error, ENOENT);
    EXPECT_TRUE(unopened.software);
}

// What the probe process writes is read back as it was; anything else is no answer.
TEST(GlRenderer, AnswersReadBackOnlyWhole)
{
    const GlProbeAnswer a{"GBM on /dev/dri/renderD128 (x)", "AMD Radeon\nRX", false};
    const auto back = parse_gl_answer(format_gl_answer(a));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->display, a.display);
    EXPECT_EQ(back->renderer, "AMD Radeon RX");  // one line
    EXPECT_FALSE(back->software);
    EXPECT_EQ(back->gbm_error, 0);
    const GlProbeAnswer busy{"surfaceless (GBM on /dev/dri/renderD128 failed: ...)", "llvmpipe", true, EBUSY};
    const auto busy_back = parse_gl_answer(format_gl_answer(busy));
    ASSERT_TRUE(busy_back);
    EXPECT_EQ(busy_back->gbm_error, EBUSY);
    for (const char* bad : {"", "display x\n", "display x\nsoftware yes\n", "display x\nsoftware no",
                            "display x\nfrobs 1\nsoftware no\n", "display x\nsoftware no\ngbm-error 0\n",
                            "display x\nsoftware no\ngbm-error EBUSY\n", "display x\nsoftware no\ngbm-error \n"})
        EXPECT_FALSE(parse_gl_answer(bad)) << bad;
}

// Equal on equal machines, and it moves with what steers the drivers.
TEST(GlRenderer, FingerprintFollowsTheDriversVariables)
{
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    const std::string first = gl_fingerprint("0.1.0");
    EXPECT_EQ(gl_fingerprint("0.1.0"), first);
    EXPECT_NE(first.find("libEGL"), std::string::npos) << first;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    EXPECT_NE(gl_fingerprint("0.1.0"), first);
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    EXPECT_EQ(gl_fingerprint("0.1.0"), first);
    EXPECT_NE(gl_fingerprint("0.1.1"), first);  // a launcher whose probe may ask otherwise
}

// The fingerprint of a machine tree, read by a process of this user and these groups.
std::string fingerprint_as(uid_t uid, const std::vector<gid_t>& groups, const std::filesystem::path& root)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(1);
        const std::string text = gl_fingerprint("0.1.0", root);
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the reader failed";
}

// A user added to the render node's group, a session given the node, a library cache that
// ldconfig rewrote after a driver was installed outside the system's folder: each is another
// machine to the probe.
TEST(GlRenderer, FingerprintFollowsWhatOpensTheNodesAndFindsTheDrivers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "reads as another user and groups, which needs root";
    namespace fs = std::filesystem;
    vt::test::TempDir dir("vt-gl-fp");
    ASSERT_TRUE(dir.ok());
    const fs::path root = dir.path();
    const fs::path sys = root / "sys/class/drm/renderD128";
    fs::create_directories(sys / "device");
    vt::test::write_file(sys / "dev", "226:128\n");
    vt::test::write_file(sys / "uevent", "MAJOR=226\nMINOR=128\nDEVNAME=dri/renderD128\nDEVMODE=0666\n");
    vt::test::write_file(sys / "device/vendor", "0x1002\n");
    vt::test::write_file(sys / "device/device", "0x73ff\n");
    fs::create_directories(root / "dev/dri");
    const fs::path node = root / "dev/dri/renderD128";
    vt::test::write_file(node, "");
    fs::create_directories(root / "etc");
    vt::test::write_file(root / "etc/ld.so.cache", "cache one");
    // A fresh tree readable by the user that reads it; the node is the render group's.
    constexpr uid_t Nobody = 65534;
    constexpr gid_t Render = 64999;
    for (const auto& p : fs::recursive_directory_iterator(root))
        fs::permissions(p.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(root, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chown(node.c_str(), 0, Render), 0);
    ::chmod(node.c_str(), 0660);

    const std::string outside = fingerprint_as(Nobody, {}, root);
    EXPECT_NE(outside.find("drm renderD128 226:128 0x1002:0x73ff  refused\n"), std::string::npos) << outside;
    EXPECT_EQ(fingerprint_as(Nobody, {}, root), outside);

    const std::string in_group = fingerprint_as(Nobody, {Render}, root);
    EXPECT_NE(in_group.find(" open\n"), std::string::npos) << in_group;
    EXPECT_NE(in_group, outside);

    ::chmod(node.c_str(), 0666);  // the node granted to the session, the groups as they were
    const std::string granted = fingerprint_as(Nobody, {}, root);
    EXPECT_NE(granted, outside);
    ::chmod(node.c_str(), 0660);
    EXPECT_EQ(fingerprint_as(Nobody, {}, root), outside);

    const fs::path cache = root / "etc/ld.so.cache";
    vt::test::write_file(root / "etc/ld.so.cache.new", "cache two");
    fs::rename(root / "etc/ld.so.cache.new", cache);  // as ldconfig writes it
    ::chmod(cache.c_str(), 0644);
    EXPECT_NE(fingerprint_as(Nobody, {}, root), outside);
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
    auto first = probe_gl().renderer;
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->empty());
    EXPECT_EQ(probe_gl().renderer, first);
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
