/*
 * Answers update downloads and log uploads from memory, through two routes registered on a
 * LoopbackHub. The publish methods hash the given bytes, build the JSON documents, sign them and
 * store the results in files_, where answer_file looks them up by request target. Uploads are
 * matched against upload_rules_ in the order added. One mutex guards the files, the rules and the
 * upload counter, since hub handlers and test code share them; the request history is read back
 * from the hub.
 */
#include "update_server/update_server.h"

#include <openssl/sha.h>

#include <strings.h>

namespace vt::test {
namespace {

// Lower case, high half first, two digits per byte: 0x0A gives "0a", so a SHA-256 digest always
// takes 64 characters.
std::string hex(const unsigned char* p, std::size_t n)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += Digits[p[i] >> 4];
        out += Digits[p[i] & 15];
    }
    return out;
}

// Adds the quotes and escapes the content: the path a\b comes out as "a\\b" in the document.
// dump() throws on text that is not UTF-8.
std::string json_string(std::string_view s)
{
    return nlohmann::json(std::string(s)).dump();
}

}  // namespace

std::string launcher_document(std::string_view sha256_hex, std::string_view version)
{
    return R"({"sha256":)" + json_string(sha256_hex) + R"(,"version":)" + json_string(version) + "}";
}

std::string manifest_document(std::string_view version, const std::vector<ManifestLine>& files, bool force)
{
    std::string doc = "{\"version\":" + json_string(version) + ",\"force\":" + (force ? "true" : "false") +
                      ",\"files\":[";
    // The entries keep the order of files, with a comma before each but the first; no files gives
    // "files":[].
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        doc += (i ? "," : "") + std::string("{\"path\":") + json_string(f.path) +
               ",\"size\":" + std::to_string(f.size) + ",\"sha256\":" + json_string(f.sha256) + "}";
    }
    return doc + "]}";
}

std::string header_of(const LoopbackHub::HttpRequest& req, std::string_view name)
{
    for (const auto& [k, v] : req.headers)
        if (k.size() == name.size() && strncasecmp(k.c_str(), std::string(name).c_str(), name.size()) == 0)
            return v;
    return {};
}

// The handlers capture this, so the server must stay alive for as long as the hub may call them.
UpdateServer::UpdateServer(LoopbackHub& hub) : hub_(hub)
{
    hub_.set_http_route("/updates/", [this](const LoopbackHub::HttpRequest& r) { return answer_file(r); });
    hub_.set_http_route("/api/logs/", [this](const LoopbackHub::HttpRequest& r) { return answer_upload(r); });
}

std::string UpdateServer::base_url() const { return "https://" + hub_.host(); }

std::string UpdateServer::sha256_hex(std::string_view bytes)
{
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    return hex(d, sizeof d);
}

void UpdateServer::put(const std::string& path, Answer answer)
{
    std::lock_guard lock(mutex_);
    files_[path] = std::move(answer);
}

// Takes no lock itself: the overload it ends in locks mutex_, which is not recursive.
void UpdateServer::put(const std::string& path, std::string body)
{
    Answer a;
    a.content_type = "application/octet-stream";
    a.body = std::move(body);
    put(path, std::move(a));
}

void UpdateServer::remove(const std::string& path)
{
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

void UpdateServer::change(const std::string& path, const std::function<void(Answer&)>& edit)
{
    std::lock_guard lock(mutex_);
    // A path without an entry gets a default Answer first, and edit works on that. It runs with
    // mutex_ held, so it must not call methods of this server that lock it.
    edit(files_[path]);
}

void UpdateServer::publish(const std::string& path, std::string document, const SigningKey& key)
{
    Answer sig;
    sig.content_type = "text/plain";
    // Signed before document is moved into the answer below, so the signature covers exactly the
    // bytes that are served.
    sig.body = key.sign_base64(document);
    Answer doc;
    doc.content_type = "application/json";
    doc.body = std::move(document);
    put(path, std::move(doc));
    put(path + ".sig", std::move(sig));
}

void UpdateServer::publish_launcher(const std::string& exe, const SigningKey& key)
{
    // The digest is taken from the same bytes that are served as launcher.exe on the next line, so
    // the two agree.
    publish("/updates/launcher.json", launcher_document(sha256_hex(exe), "test"), key);
    put("/updates/launcher.exe", exe);
}

void UpdateServer::publish_manifest(const std::string& version, const std::vector<GameFile>& files,
                                    const SigningKey& key, bool force)
{
    std::vector<ManifestLine> lines;
    for (const auto& f : files) {
        lines.push_back({f.path, f.body.size(), sha256_hex(f.body)});
        // The manifest keeps the path as given while the URL uses slashes: data\a.bin is served at
        // /updates/files/data/a.bin. A given url_path is used unchanged.
        std::string served = f.url_path;
        if (served.empty()) {
            served = f.path;
            for (char& c : served)
                if (c == '\\')
                    c = '/';
        }
        put("/updates/files/" + served, f.body);
    }
    // Published last, when the files it lists are already in place.
    publish("/updates/manifest.json", manifest_document(version, lines, force), key);
}

void UpdateServer::add_upload_rule(UploadRule rule)
{
    std::lock_guard lock(mutex_);
    upload_rules_.push_back(std::move(rule));
}

// Returns a copy made under the lock, so a later put or change does not alter an answer already
// given.
UpdateServer::Answer UpdateServer::answer_file(const LoopbackHub::HttpRequest& req)
{
    std::lock_guard lock(mutex_);
    auto it = files_.find(req.target);
    if (it != files_.end())
        return it->second;
    Answer missing;
    missing.status = 404;
    missing.content_type = "text/plain";
    missing.body = "not found";
    return missing;
}

UpdateServer::Answer UpdateServer::answer_upload(const LoopbackHub::HttpRequest& req)
{
    const std::string name = header_of(req, "X-Log-Name");
    const std::string offset = header_of(req, "X-Log-Offset");
    std::lock_guard lock(mutex_);
    // Counts each upload, whether a rule answers it or the default does.
    ++uploads_;
    // The first rule that fits wins, so add narrow rules before broad ones. A condition left unset
    // fits any request.
    for (auto& rule : upload_rules_) {
        if (rule.times == 0)
            continue;
        if (rule.name && *rule.name != name)
            continue;
        // Compared as text: offset 10 fits the header "10" but not "010", and a missing header
        // fits no offset.
        if (rule.offset && std::to_string(*rule.offset) != offset)
            continue;
        if (rule.size && *rule.size != req.body.size())
            continue;
        // A rule with times 2 answers two matching uploads, reaches 0 and is skipped from then on;
        // a negative count is never lowered and so never runs out.
        if (rule.times > 0)
            --rule.times;
        return rule.answer;
    }
    Answer ok;
    ok.content_type = "text/plain";
    ok.body = "ok";
    return ok;
}

// Filters the hub's log and keeps its order. mutex_ is not needed, as none of the state it guards
// is read.
std::vector<LoopbackHub::HttpRequest> UpdateServer::requests(const std::string& prefix) const
{
    std::vector<LoopbackHub::HttpRequest> out;
    for (auto& r : hub_.http_requests())
        if (r.target.starts_with(prefix))
            out.push_back(std::move(r));
    return out;
}

std::size_t UpdateServer::upload_count() const
{
    std::lock_guard lock(mutex_);
    return uploads_;
}

// Repeated requests stay in the list, so a test can count retries.
std::vector<std::string> UpdateServer::targets(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const auto& r : requests(prefix))
        out.push_back(r.target);
    return out;
}

}  // namespace vt::test
