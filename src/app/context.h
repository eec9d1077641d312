#pragma once
// The launcher's fixed shell configuration: identity, the window "main", the default window
// icon and the embedded page.

#include "shell/application.h"
#include "shell/asset_table.h"

namespace vt::app {

inline constexpr std::string_view ProductName = "Vormu Talisbern - Lobby";
inline constexpr std::string_view ProductVersion = "0.1.0";
inline constexpr std::string_view AppIdentifier = "com.vormu.lobby";
inline constexpr std::string_view MainWindowLabel = "main";

// Built-in values only; cannot fail. `assets` must outlive the application.
shell::Context generate_context(const shell::AssetTable& assets);

}  // namespace vt::app
