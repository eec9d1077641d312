#pragma once
// What check_updates_available answers: whether the launcher, the game files or a forced
// update are due. Pure; any thread.

#include "updater/manifest.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace vt::updater {

struct UpdateAvailability {
    bool launcher = false;
    bool files = false;
    bool force = false;
    bool operator==(const UpdateAvailability&) const = default;
};

// files: the applied version and the manifest's differ once both are trimmed of white space;
// force: the manifest forces and something is due. `applied` is the content of
// ".applied_manifest", empty when it could not be read.
UpdateAvailability availability(bool launcher_differs, const Manifest& manifest, std::string_view applied);

// {"launcher":…,"files":…,"force":…} in that order.
nlohmann::ordered_json availability_json(const UpdateAvailability& a);

}  // namespace vt::updater
