#pragma once
// An XEmbed tray host on the test's display, when none runs there yet: trayer, or, where it is
// installed and asked for, xfce4-panel, whose tray embeds icons in a way of its own (with a
// session bus and a home of its own). Tests that start one hold the ctest lock "system_tray".

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fs/temp_dir.h"

#include "x11_probe.h"

extern char** environ;

namespace vt::test {

class TrayHost {
public:
    enum class Kind { Trayer, XfcePanel };

    explicit TrayHost(Kind kind = Kind::Trayer)
    {
        if (test::system_tray_present())
            return;
        if (kind == Kind::XfcePanel && access("/usr/bin/xfce4-panel", X_OK) == 0 &&
            access("/usr/bin/dbus-run-session", X_OK) == 0) {
            start_xfce_panel();
            return;
        }
        if (access("/usr/bin/trayer", X_OK) != 0)
            return;
        char arg0[] = "trayer", a1[] = "--edge", a2[] = "bottom";
        char* argv[] = {arg0, a1, a2, nullptr};
        if (posix_spawn(&pid_, "/usr/bin/trayer", nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~TrayHost()
    {
        if (pid_ > 0) {
            kill(group_ ? -pid_ : pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool wait_ready(std::chrono::milliseconds deadline) const
    {
        for (auto until = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < until;) {
            if (test::system_tray_present())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    // In a process group of its own, which the end takes down whole (the panel, its bus and
    // the services that bus started).
    void start_xfce_panel()
    {
        std::vector<std::string> env{"HOME=" + home_.path().string(),
                                     "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
                                     "XDG_CACHE_HOME=" + (home_.path() / "cache").string()};
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (!v.starts_with("HOME=") && !v.starts_with("XDG_CONFIG_HOME=") && !v.starts_with("XDG_CACHE_HOME=") &&
                !v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
                env.emplace_back(v);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char a0[] = "dbus-run-session", a1[] = "--", a2[] = "xfce4-panel", a3[] = "--disable-wm-check";
        char* argv[] = {a0, a1, a2, a3, nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, "/usr/bin/dbus-run-session", &files, &attr, argv, envp.data()) != 0)
            pid_ = -1;
        else
            group_ = true;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
    }

    TempDir home_{"tray-host"};
    pid_t pid_ = -1;
    bool group_ = false;
};

}  // namespace vt::test
