#pragma once
// An XEmbed tray host (trayer) on the test's display, when trayer is installed and no tray
// runs there yet. Tests that start one hold the ctest lock "system_tray".

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "x11_probe.h"

extern char** environ;

namespace vt::test {

class TrayHost {
public:
    TrayHost()
    {
        if (access("/usr/bin/trayer", X_OK) != 0 || test::system_tray_present())
            return;
        char arg0[] = "trayer", a1[] = "--edge", a2[] = "bottom";
        char* argv[] = {arg0, a1, a2, nullptr};
        if (posix_spawn(&pid_, "/usr/bin/trayer", nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~TrayHost()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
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
    pid_t pid_ = -1;
};

}  // namespace vt::test
