/*
 * Finds out whether an update is available without changing anything on disk. It compares the
 * running executable with the signed launcher document, then fetches the signed manifest and
 * passes it to availability() with the contents of the applied-manifest file. Launcher trouble is
 * swallowed, while a manifest failure becomes the result.
 */
#include "updater/availability.h"

#include "base/server_host.h"
#include "platform/read_file.h"
#include "updater/digest.h"
#include "updater/signed_fetch.h"

#include <sys/stat.h>

namespace vt::updater {

boost::asio::awaitable<Result<UpdateAvailability>> check_updates_available(const UpdateContext& ctx)
{
    if (ctx.base_url.empty())
        co_return Error{std::string(NoServerHostText)};
    const std::filesystem::path root = ctx.install_root();
    struct stat st{};
    // The marker's existence is enough, and it is tested before a client is created, so no request
    // is made.
    if (::stat((root / ".devnoupdate").c_str(), &st) == 0)
        co_return UpdateAvailability{};
    auto client = Client::create(ctx.base_url, ctx.check_client);
    if (!client)
        co_return client.error();

    bool launcher = false;
    const std::string meta_url = ctx.base_url + "/updates/launcher.json";
    const std::string meta_sig_url = meta_url + ".sig";
    // launcher turns true only when every step works and the digests differ; a failed fetch, parse
    // or read leaves it false.
    if (auto meta = co_await fetch_with_signature(client.value(), meta_url, meta_sig_url, ctx.public_key)) {
        auto wanted = LauncherMeta::from_json(meta.value());
        if (wanted && !ctx.executable.empty()) {
            FileHasher hasher;
            if (auto own = hasher.hex_of(ctx.executable))
                launcher = !digest_matches(own.value(), wanted->sha256);
        }
    }

    auto manifest = co_await fetch_manifest(client.value(), ctx.base_url, ctx.public_key);
    if (!manifest)
        co_return manifest.error();

    const auto applied = platform::detail::read_whole_file((root / ".applied_manifest").c_str());
    co_return availability(launcher, manifest.value(), applied.value_or(std::string()));
}

}  // namespace vt::updater
