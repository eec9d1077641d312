// A GL probe process for tests: `gl_probe_stub <delay ms> <answer>` dies with the thread that
// started it (as the real probe does), waits, then writes the answer ("\n" in it as the two
// characters \ and n) to standard output. `gl_probe_stub real` is the real probe.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/gl_renderer.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "real")
        vt::platform::gl_probe_main();
    if (argc != 3)
        return 2;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
    std::string out;
    for (std::string_view in(argv[2]); !in.empty(); in.remove_prefix(1)) {
        if (in.starts_with("\\n")) {
            out += '\n';
            in.remove_prefix(1);
        } else {
            out += in.front();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
