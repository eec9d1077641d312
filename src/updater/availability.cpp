/*
 * Decides which updates are due by comparing the applied version with the manifest's, and renders
 * the answer as JSON.
 */
#include "updater/availability.h"

#include "base/text.h"

namespace vt::updater {

UpdateAvailability availability(bool launcher_differs, const Manifest& manifest, std::string_view applied)
{
    // Content that is not valid UTF-8 counts as no version, so the files are due unless the
    // manifest's version is blank too.
    const std::string have = is_valid_utf8(applied) ? trim_unicode(applied) : std::string();
    UpdateAvailability a;
    a.launcher = launcher_differs;
    a.files = have != trim_unicode(manifest.version);
    a.force = manifest.force && (a.launcher || a.files);
    return a;
}

nlohmann::ordered_json availability_json(const UpdateAvailability& a)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["launcher"] = a.launcher;
    out["files"] = a.files;
    out["force"] = a.force;
    return out;
}

}  // namespace vt::updater
