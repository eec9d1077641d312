#pragma once
// The update run behind check_and_update: the launcher replaces itself when the signed
// "launcher.json" names another executable (then starts the new one and asks the application
// to exit), else every game file of the signed "manifest.json" is brought to its digest and
// the manifest's version goes to ".applied_manifest". Progress goes out as UpdateProgress.
//
// No file is written in place: each download streams into a temporary file beside its target
// while it is hashed, and only a complete file with the right digest is renamed over the
// target. Runs in the caller's coroutine; file work runs inline on its thread.

#include "base/result.h"
#include "updater/client.h"

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vt::updater {

struct UpdateProgress {
    std::string phase;  // "check", "launcher", "launcher_ok", "download", "done", "error"
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string file;  // the manifest path in "download", the error text in "error"
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;

    bool operator==(const UpdateProgress&) const = default;
};

// {"phase":…,"current":…,"total":…,"file":…,"bytes_done":…,"bytes_total":…}
nlohmann::ordered_json progress_json(const UpdateProgress& p);

// What a run and an availability check work with.
struct UpdateContext {
    std::string base_url;    // "https://" + the server host; empty: none set, every call fails at once
    std::string public_key;  // the build's key, base64
    ClientSettings client;                                          // the run's
    ClientSettings check_client{"vormu-lobby-updater", std::chrono::seconds(15), std::chrono::seconds(30)};
    std::function<std::filesystem::path()> install_root;  // read anew at each call
    std::filesystem::path executable;  // the running executable's path as started; empty: unknown
    // Any thread; failures are the receiver's business.
    std::function<void(const UpdateProgress&)> progress;
    std::function<void()> exit_app;  // asks the application to exit with code 0
};

// The run result: "dev-skip", "relaunching" or the manifest's version.
boost::asio::awaitable<Result<std::string>> run_update(const UpdateContext& ctx);

// check_and_update around the run: one run at a time (a second waits, holding no thread, for
// the first to end); on failure the "error" progress and the log line go out before the error
// is returned.
boost::asio::awaitable<Result<std::string>> check_and_update(const UpdateContext& ctx);

// The executable's path with its extension replaced: ".new" and ".old" beside it.
std::filesystem::path sibling_with_extension(const std::filesystem::path& executable, const char* extension);

}  // namespace vt::updater
