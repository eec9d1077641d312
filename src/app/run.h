#pragma once
// The launcher's start-up: the launcher log first, then the shell's registrations, the
// application context built on an 8 MiB-stack thread, and the event loop.

#include <string>

#include "shell/application.h"

namespace vt::app {

struct RunConfig {
    std::string server_host;   // every server URL is built from it
    std::string update_public_key;  // the key of the update documents (44 base64 characters)
    std::string build_target;  // printed by the set-up hook
    bool allow_automation = false;  // WebDriver may drive the view (test build only)
};

// The shell's options of the launcher: media from <install root>/lobby_media, storage under
// the roaming application-data folder.
shell::ShellOptions shell_options(bool allow_automation);

// Returns the process exit code; fatal start-up failures end the process with 101.
int run(const RunConfig& config);

}  // namespace vt::app
