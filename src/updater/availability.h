#pragma once
// What check_updates_available answers: whether the launcher, the game files or a forced
// update are due. It fetches and verifies both documents with a client of its own and changes
// nothing: no file, no event. availability() and availability_json() are pure.

#include "updater/manifest.h"
#include "updater/update_run.h"

#include <boost/asio/awaitable.hpp>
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

// All false, without a request, when the install root holds ".devnoupdate". A failure of the
// launcher's half leaves launcher false; the manifest's failure is the command's.
boost::asio::awaitable<Result<UpdateAvailability>> check_updates_available(const UpdateContext& ctx);

}  // namespace vt::updater
