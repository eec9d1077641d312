#pragma once
// The set-up hook: runs once on the GTK thread after the window "main" exists and before
// any page command.

#include <chrono>
#include <string>

#include "base/result.h"
#include "shell/application.h"

namespace vt::app {

struct SetupOptions {
    std::string build_target;  // printed as "[env] launcher backend target = ..."
    std::string server_host;   // the lobby server: "host" or "host:port"
    std::chrono::milliseconds show_fallback_delay{8000};
    std::string update_public_key{};  // base64 Ed25519 key of the update documents
};

Result<void> setup_application(shell::Application& app, const SetupOptions& options);

}  // namespace vt::app
