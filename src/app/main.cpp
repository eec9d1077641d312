// Process entry of vormu-lobby and vormu-lobby-e2e. The build constants are defined for this
// file only; everything else takes them as parameters.

#include <cstring>

#include "app/run.h"
#include "platform/audio_labels.h"
#include "platform/folders.h"
#include "platform/gl_renderer.h"
#include "platform/session_bus.h"

#ifndef VORMU_SERVER_HOST
#error "VORMU_SERVER_HOST must be defined by the build"
#endif
#ifndef VORMU_UPDATE_PUBKEY
#error "VORMU_UPDATE_PUBKEY must be defined by the build"
#endif
#ifndef VORMU_BUILD_TARGET
#error "VORMU_BUILD_TARGET must be defined by the build"
#endif
#ifndef VORMU_E2E_BUILD
#define VORMU_E2E_BUILD 0
#endif

int main(int argc, char** argv)
{
    // The GL renderer probe: the launcher's own executable in a process of its own, started by
    // the launcher; it does nothing else.
    if (argc == 2 && argv[1] == vt::platform::GlProbeArgument)
        vt::platform::gl_probe_main();
    vt::platform::capture_executable_path();
    vt::platform::apply_lobby_audio_label();
    vt::platform::close_unknown_session_bus();

    vt::app::RunConfig config;
    config.server_host = VORMU_SERVER_HOST;
    config.update_public_key = VORMU_UPDATE_PUBKEY;
    config.build_target = VORMU_BUILD_TARGET;
#if VORMU_E2E_BUILD
    // The test build lets WebDriver drive it; the flag is read before the window exists.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0)
            config.allow_automation = true;
#else
    // The product takes no other arguments.
    (void)argc;
    (void)argv;
#endif
    return vt::app::run(config);
}
