#pragma once
// The release of the local trial server: remade at each start into a folder of its data from
// the build's launcher, the stand-in game and the demo files, with launcher.json and
// manifest.json signed by the end-to-end build's test key; and "/updates/" served from that
// folder alone.
//
//   <folder>/launcher.exe, launcher.json(.sig), manifest.json(.sig), files/<game file>

#include "hub/loopback_hub.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vt::local_server {

struct ReleaseSources {
    std::filesystem::path launcher;  // served as launcher.exe
    std::filesystem::path game;      // the game executable, code\Wex\Vormu.exe
    struct Tree {
        std::filesystem::path dir;
        std::string prefix;  // put before each file's path under dir: "lobby_media/"
    };
    std::vector<Tree> trees;  // further game files
};

// Makes the release anew in `folder` and returns its version; throws when a source cannot be
// read or the folder written.
std::string make_release(const ReleaseSources& sources, const std::filesystem::path& folder);

// GET "/updates/<path>": the file at <path> under `folder`, percent-decoded. A path that
// would leave the folder ("..", an encoded slash, a symbolic link) or names no regular file
// is refused with 404, a malformed one with 400, anything but GET with 405.
test::LoopbackHub::HttpAnswer answer_release(const std::filesystem::path& folder,
                                             const test::LoopbackHub::HttpRequest& request);

}  // namespace vt::local_server
