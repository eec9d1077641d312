// Stand-in launcher for the log tests: starts the launcher log at argv[1], writes through
// stdout and stderr (one line in two pieces), runs a child that inherits fds 1 and 2, and
// exits with a last line still in the pipe.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/launcher_log.h"

extern char** environ;

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--child") == 0) {
        std::printf("child out\n");
        std::fflush(stdout);
        std::fprintf(stderr, "child err\n");
        return 0;
    }
    if (argc != 2)
        return 2;

    vt::platform::init_launcher_log(argv[1]);
    std::printf("out line\n");
    std::fprintf(stderr, "err ");
    std::fprintf(stderr, "joined\n");

    char child_flag[] = "--child";
    char* child_argv[] = {argv[0], child_flag, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0)
        return 3;
    int status = 0;
    waitpid(pid, &status, 0);

    std::printf("last words\n");
    return 0;
}
