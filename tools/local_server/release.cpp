/*
 * Builds a signed release tree on disk and answers HTTP GETs out of it. make_release copies and
 * hashes the sources into a ".part" sibling, derives the version from the game files' digests,
 * signs launcher.json and manifest.json, then swaps the tree into place. answer_release reads that
 * tree afresh for each request, so the two share nothing but the folder, and the release has to be
 * made before it can be served.
 */
#include "release.h"

#include "shell/media_scope.h"
#include "signing/signing_key.h"
#include "update_server/update_server.h"
#include "updater/digest.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace vt::local_server {
namespace {

namespace fs = std::filesystem;
using Answer = test::LoopbackHub::HttpAnswer;

void write_text(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings a full disk to light as an exception; the stream's destructor would
    // swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

// The document and its detached signature beside it.
void publish(const fs::path& folder, const std::string& name, const std::string& document)
{
    // The signature covers these exact bytes, so the same string is written and signed, and
    // write_text's binary mode keeps it unaltered.
    write_text(folder / name, document);
    write_text(folder / (name + ".sig"), test::SigningKey::e2e().sign_base64(document));
}

std::string digest_of(updater::FileHasher& hasher, const fs::path& file)
{
    auto digest = hasher.hex_of(file);
    if (!digest)
        throw std::runtime_error("cannot read " + file.string());
    return digest.value();
}

Answer refusal(unsigned status, const std::string& target, const std::string& why)
{
    std::cerr << "[updates] refused " << target << ": " << why << std::endl;
    Answer a;
    a.status = status;
    a.content_type = "text/plain";
    a.body = status == 405 ? "method not allowed" : status == 400 ? "bad request" : "not found";
    return a;
}

std::string content_type_of(const fs::path& file)
{
    // Just the last extension counts: "manifest.json.sig" is ".sig" and goes out as text/plain.
    const auto ext = file.extension();
    if (ext == ".json")
        return "application/json";
    if (ext == ".sig")
        return "text/plain";
    return "application/octet-stream";
}

}  // namespace

std::string make_release(const ReleaseSources& sources, const fs::path& folder)
{
    // Game files by their manifest path, "/" between components until written out.
    std::vector<std::pair<std::string, fs::path>> files{{"code/Wex/Vormu.exe", sources.game}};
    for (const auto& tree : sources.trees)
        for (const auto& e : fs::recursive_directory_iterator(tree.dir))
            if (e.is_regular_file())
                files.emplace_back(tree.prefix + fs::relative(e.path(), tree.dir).generic_string(), e.path());
    // Directory iteration has no fixed order; without the sort the same files could give another
    // version at each start.
    std::sort(files.begin(), files.end());

    const fs::path part = folder.string() + ".part";
    fs::remove_all(part);
    fs::create_directories(part / "files");
    updater::FileHasher hasher;
    updater::Sha256 whole;
    std::vector<test::ManifestLine> lines;
    for (const auto& [path, source] : files) {
        const fs::path target = part / "files" / path;
        fs::create_directories(target.parent_path());
        // Throws when the target exists, so two sources that map to one manifest path stop the
        // build.
        fs::copy_file(source, target);
        std::string windows_path = path;
        std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
        lines.push_back({windows_path, fs::file_size(target), digest_of(hasher, target)});
        whole.update(windows_path + '\n' + lines.back().sha256 + '\n');
    }
    // The version changes with any file, so a rebuilt game reads as a new release.
    const std::string version = "demo-" + whole.finish_hex().substr(0, 12);

    fs::copy_file(sources.launcher, part / "launcher.exe");
    publish(part, "launcher.json", test::launcher_document(digest_of(hasher, part / "launcher.exe"), version));
    publish(part, "manifest.json", test::manifest_document(version, lines));
    // A directory cannot be renamed over a non-empty one, so the old release goes first. Until
    // here it stayed whole, whatever failed above.
    fs::remove_all(folder);
    fs::rename(part, folder);
    return version;
}

Answer answer_release(const fs::path& folder, const test::LoopbackHub::HttpRequest& request)
{
    const std::string& target = request.target;
    if (request.method != "GET")
        return refusal(405, target, "method " + request.method);
    std::string_view path = target;
    // Needs a target that starts with "/updates", as the route ensures. The slash after it stays:
    // "/updates/files/a?x=1" becomes "/files/a".
    path.remove_prefix(std::string_view("/updates").size());
    path = path.substr(0, path.find('?'));
    // The media scope's resolver: the request is decoded and resolved with realpath, and must
    // stay inside the real release folder.
    const fs::path root = fs::absolute(folder);
    const std::string encoded_root = shell::media_url(root.string()).substr(shell::MediaUrlPrefix.size());
    auto file = shell::resolve_media_request("/" + encoded_root + std::string(path), root);
    if (!file) {
        // The status hangs on the resolver's wording: if its "bad path" text changed, malformed
        // requests would get 404 instead of 400.
        const std::string& why = file.error().text;
        return refusal(why == "bad path" ? 400 : 404, target, why == "not found" ? why : why == "bad path" ? "malformed" : "outside the release folder");
    }

    std::ifstream in(file.value(), std::ios::binary);
    if (!in.is_open())
        return refusal(404, target, "cannot read " + file.value().string());
    std::ostringstream body;
    body << in.rdbuf();
    Answer a;
    a.content_type = content_type_of(file.value());
    a.body = std::move(body).str();
    return a;
}

}  // namespace vt::local_server
