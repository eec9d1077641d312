#pragma once
// UpdateServer: the update server and the log endpoint of the tests, as two routes of a
// LoopbackHub ("/updates/" and "/api/logs/"), so that the end-to-end build finds them on the
// one listener that also serves "/ws".
//  - Files by path from memory, each with its status, Content-Type, extra headers (a
//    redirect's Location), piece size and delay, a stall before or after the head, and a cut
//    after N bytes. A path without a file answers 404.
//  - publish() signs a document at test time and serves it with its ".sig" beside it.
//  - Log uploads answer by rules on (name, offset, size); without a matching rule, 200.
//  - What was asked: the hub's request log (method, target, headers in received order, body).
// Every method may be called from any thread.

#include "hub/loopback_hub.h"
#include "signing/signing_key.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::test {

class UpdateServer {
public:
    using Answer = LoopbackHub::HttpAnswer;

    explicit UpdateServer(LoopbackHub& hub);

    std::string base_url() const;  // "https://127.0.0.1:PORT"

    // ---- files ----

    // The answer for GET `path` ("/updates/launcher.exe"). Content type defaults to
    // application/octet-stream.
    void put(const std::string& path, Answer answer);
    void put(const std::string& path, std::string body);
    void remove(const std::string& path);
    // Changes the answer stored for `path` in place.
    void change(const std::string& path, const std::function<void(Answer&)>& edit);

    // The document at `path` and its signature at `path` + ".sig" (base64, no line end).
    void publish(const std::string& path, std::string document, const SigningKey& key);
    // launcher.json naming `exe` (its SHA-256, version "test") and launcher.exe itself.
    void publish_launcher(const std::string& exe, const SigningKey& key);

    struct GameFile {
        GameFile(std::string p, std::string b, std::string u = {})
            : path(std::move(p)), body(std::move(b)), url_path(std::move(u)) {}
        std::string path;  // as the manifest gives it
        std::string body;
        std::string url_path;  // where it is served under /updates/files; default: path with "/"
    };
    // manifest.json listing the files (their real sizes and digests) and the files themselves.
    void publish_manifest(const std::string& version, const std::vector<GameFile>& files, const SigningKey& key,
                          bool force = false);

    // ---- log uploads ----

    struct UploadRule {
        std::optional<std::string> name;      // X-Log-Name
        std::optional<std::uint64_t> offset;  // X-Log-Offset
        std::optional<std::size_t> size;      // body size
        Answer answer;
        int times = -1;  // how many requests it answers; -1: every one
    };
    void add_upload_rule(UploadRule rule);

    // ---- what was asked ----

    std::vector<LoopbackHub::HttpRequest> requests(const std::string& prefix = "/") const;
    // Uploads answered so far (without copying the request log).
    std::size_t upload_count() const;
    std::vector<std::string> targets(const std::string& prefix = "/") const;

    static std::string sha256_hex(std::string_view bytes);

private:
    Answer answer_file(const LoopbackHub::HttpRequest& req);
    Answer answer_upload(const LoopbackHub::HttpRequest& req);

    LoopbackHub& hub_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> files_;   // guarded by mutex_
    std::vector<UploadRule> upload_rules_;  // guarded by mutex_
    std::size_t uploads_ = 0;               // guarded by mutex_
};

// The two signed documents in the form the updater reads: launcher.json naming the launcher's
// digest, and manifest.json listing the game files (path as the manifest gives it, with "\"
// or "/", the size and the digest).
struct ManifestLine {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};
std::string launcher_document(std::string_view sha256_hex, std::string_view version);
std::string manifest_document(std::string_view version, const std::vector<ManifestLine>& files, bool force = false);

// The value of a header of the request (first of that name, case-insensitive); empty if absent.
std::string header_of(const LoopbackHub::HttpRequest& req, std::string_view name);

}  // namespace vt::test
