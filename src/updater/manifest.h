#pragma once
// The two signed documents of the update server, "launcher.json" (LauncherMeta) and
// "manifest.json" (Manifest with its FileEntry list), their readers and the digest text that
// binds a downloaded file to them. Readers take the document's bytes exactly as served; their
// errors are the JSON layer's texts ("missing field `sha256` at line 1 column 20").
// Pure functions; any thread.

#include "base/result.h"
#include "net/hub/json_fields.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::updater {

// Update documents may nest one level deeper than hub frames.
inline constexpr int DocumentMaxDepth = 128;

struct LauncherMeta {
    std::string sha256;   // hexadecimal, either case
    std::string version;  // not used by the update run

    static Result<LauncherMeta> from_json(std::string_view text);
    static const hub::json::RecordDesc<LauncherMeta>& fields();
};

struct FileEntry {
    std::string path;  // relative to the install root, "/" or "\" between components
    std::uint64_t size = 0;  // the progress total; never compared with what arrives
    std::string sha256;

    static Result<FileEntry> from_json(std::string_view text);
    static const hub::json::RecordDesc<FileEntry>& fields();
};

struct Manifest {
    std::string version;
    std::vector<FileEntry> files;  // in the order they are compared and downloaded
    bool force = false;

    static Result<Manifest> from_json(std::string_view text);
    static const hub::json::RecordDesc<Manifest>& fields();
};

// Lower-case hexadecimal, two digits per byte: 00 0A FF -> "000aff".
std::string hex_lower(std::string_view bytes);

// The computed lower-case digest against a document's digest, which may be in either case;
// nothing is trimmed.
bool digest_matches(std::string_view computed_hex, std::string_view document_hex);

// The document's digest in lower case (ASCII letters only; anything else stays and so never
// matches).
std::string lower_hex(std::string_view document_hex);

}  // namespace vt::updater
