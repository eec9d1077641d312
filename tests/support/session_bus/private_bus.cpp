/*
 * Runs a dbus-daemon as a child process on a configuration written to a temp folder, learns its
 * address through a pipe on its standard output, and publishes that in the environment. Each early
 * return in the constructor leaves the address empty and the variable as it was. The destructor
 * puts the variable back before it ends the daemon.
 */
#include "private_bus.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace vt::test {

PrivateBus::PrivateBus()
{
    // An unset variable is told apart from an empty one, so the destructor knows whether to unset
    // it or set it back.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        had_old_ = true;
        old_ = old;
    }
    if (!dir_.ok())
        return;
    const auto config = dir_.file("session.conf");
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=" << dir_.path().string() << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "no pipe for dbus-daemon";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, which is where --print-address=1 writes.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string config_arg = "--config-file=" + config.string();
    char arg0[] = "dbus-daemon", nofork[] = "--nofork", print[] = "--print-address=1";
    char* argv[] = {arg0, const_cast<char*>(config_arg.c_str()), nofork, print, nullptr};
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, a daemon that died would never show as end of file in
    // the read below.
    close(out[1]);
    if (spawned != 0) {
        // Keeps stop() from signalling a process that was never started.
        pid_ = -1;
        close(out[0]);
        ADD_FAILURE() << "dbus-daemon did not start";
        return;
    }
    // The daemon prints its address once it listens.
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The address may come in pieces, so reads are gathered up to the newline. Each poll waits at
    // most 100 ms, so the 10 second limit holds even when the daemon stays silent.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (auto nl = line.find('\n'); nl != std::string::npos)
        address_ = line.substr(0, nl);
    if (address_.empty()) {
        ADD_FAILURE() << "dbus-daemon printed no address";
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus()
{
    if (had_old_)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    stop();
}

void PrivateBus::stop()
{
    // The pid is cleared once the child is reaped, so a test may call this and the destructor's
    // call then does nothing.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace vt::test
