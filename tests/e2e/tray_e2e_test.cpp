// The launcher itself (vormu-lobby-e2e as a plain process) with a session bus and a tray host's
// StatusNotifierWatcher of the test's own: the icon registers, its menu's "Quit" ends the
// launcher with exit code 0, and the launcher log names the tray once.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fs/temp_dir.h"
#include "private_bus.h"
#include "sni_watcher.h"

// Copies the launcher into a temporary folder and spawns it with its own home and data folders,
// the rest of the environment passed on as it is. The bus and the watcher must stand before the
// spawn, and the log's final counts are taken only once the process has been reaped.
extern char** environ;

namespace vt::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Resumes one character past each match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(LauncherTray, QuitFromTheHostsMenuEndsTheLauncherWithCodeZero)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    TempDir dir("launcher-tray");
    ASSERT_TRUE(dir.ok());
    const fs::path launcher = dir.path() / "launcher";
    fs::create_directories(launcher);
    fs::create_directories(dir.path() / "home");
    const fs::path exe = launcher / "vormu-lobby-e2e";
    fs::copy_file(LAUNCHER_E2E_BINARY, exe);

    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SniWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());

    std::vector<std::string> env{"HOME=" + (dir.path() / "home").string(),
                                 "XDG_DATA_HOME=" + (dir.path() / "data").string()};
    // The inherited entries for these two names are dropped, so neither appears twice in the
    // child's environment.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("HOME=") && !std::string_view(*e).starts_with("XDG_DATA_HOME="))
            env.emplace_back(*e);
    std::vector<char*> envp;
    // These pointers reach into the strings of env, so env must not grow or change from here until
    // the spawn.
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // -1 means "not reaped yet"; 0 could not, being the status of a clean exit.
    int status = -1;
    auto items = watcher.wait_for(1, 60s);  // a first start on a loaded machine can take its time
    EXPECT_EQ(items.size(), 1u) << read_file(launcher / "launcher.log");
    if (items.size() == 1) {
        auto title = watcher.item_property(items[0], "Title");
        ASSERT_TRUE(title);
        EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "Vormu Talisbern - Lobby");
        std::string error;
        EXPECT_TRUE(watcher.choose(items[0], "Quit", &error)) << error;
        // With WNOHANG waitpid returns 0 while the launcher still runs, so this polls for up to 30
        // s.
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(50ms);
        }
    }
    // Also reached when the icon count was not one, as the wait above is then skipped; the kill
    // and second waitpid leave no process behind.
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the launcher did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = read_file(launcher / "launcher.log");
    EXPECT_EQ(count_of(log, "[tray] the tray icon is in the StatusNotifierItem tray"), 1u) << log;
    // Counting the bare prefix as well shows that the line above is the sole tray message.
    EXPECT_EQ(count_of(log, "[tray]"), 1u) << log;
}

}  // namespace
}  // namespace vt::test
