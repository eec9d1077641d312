/*
 * Carries out an update: first the launcher's own executable, then the game files listed in the
 * signed manifest. check_and_update waits for its turn in RunQueue, calls run_update and turns a
 * failure or exception into an "error" event. run_update tries the launcher step, whose failure is
 * only logged, and then checks all manifest paths before fetching the stale files one by one. Both
 * kinds of file go through download(), which writes and hashes each piece together, and are
 * committed only after the digest matches. The applied version is recorded last.
 */
#include "updater/update_run.h"

#include "base/server_host.h"
#include "base/system_error.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "updater/digest.h"
#include "updater/manifest.h"
#include "updater/manifest_path.h"
#include "updater/progress.h"
#include "updater/signature.h"
#include "updater/signed_fetch.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace vt::updater {
namespace fs = std::filesystem;

namespace {

// Both names lie under the install root, and update_check.cpp spells them out again as literals,
// so a change has to be made in both places.
constexpr const char* DevMarker = ".devnoupdate";
constexpr const char* AppliedFile = ".applied_manifest";

// One update run at a time: two runs interleaving their renames of the executable could leave
// none in place. Waiters hold no thread; each is resumed on its own executor in turn.
class RunQueue {
public:
    static RunQueue& instance()
    {
        static RunQueue queue;
        return queue;
    }

    // Ownership of the running slot. Moving it empties the source, so release() runs once per
    // turn, also when the run leaves by an exception.
    class Turn {
    public:
        explicit Turn(RunQueue& q) : q_(&q) {}
        Turn(Turn&& o) noexcept : q_(std::exchange(o.q_, nullptr)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn()
        {
            if (q_)
                q_->release();
        }

    private:
        RunQueue* q_;
    };

    boost::asio::awaitable<Turn> wait_turn()
    {
        co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this](auto handler) {
                // std::function needs a copyable callable, but the completion handler may be
                // move-only, so it is kept behind a shared pointer.
                auto held = std::make_shared<decltype(handler)>(std::move(handler));
                auto resume = [held] {
                    auto ex = boost::asio::get_associated_executor(*held);
                    // Posting instead of calling means the waiter never continues inside release()
                    // or on the stack of the run that just ended.
                    boost::asio::post(ex, [held] { (*held)(); });
                };
                {
                    std::lock_guard lock(mutex_);
                    // Testing and setting busy_ under one lock keeps two arrivals from both
                    // finding the queue free.
                    if (busy_) {
                        waiting_.push_back(std::move(resume));
                        return;
                    }
                    busy_ = true;
                }
                // Reached only when the queue was free, and outside the lock, so the mutex is not
                // held while the executor is called.
                resume();
            },
            boost::asio::use_awaitable);
        co_return Turn(*this);
    }

private:
    void release()
    {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                busy_ = false;
                return;
            }
            // With A running and B and C waiting, A's release takes out B and leaves busy_ true,
            // so a newcomer D lines up behind C instead of slipping in ahead of B.
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        next();  // the turn passes on; busy_ stays set
    }

    std::mutex mutex_;
    bool busy_ = false;                          // guarded by mutex_
    std::deque<std::function<void()>> waiting_;  // guarded by mutex_
};

UpdateProgress phase(const char* name)
{
    UpdateProgress p;
    p.phase = name;
    return p;
}

void emit(const UpdateContext& ctx, const UpdateProgress& p)
{
    if (ctx.progress)
        ctx.progress(p);
}

// Follows symbolic links, and counts every stat failure as "not there", not just a missing file.
bool entry_exists(const fs::path& p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

// One streamed download into a replacement file, hashed as it arrives.
struct Download {
    // The digest covers only the pieces that were written, so it means something only when
    // write_error is 0 and the request succeeded.
    Got got;
    int write_error = 0;
    std::string digest;
};

// file and on_piece are references used while the request is suspended; the callers keep them as
// locals in their own coroutine frames.
boost::asio::awaitable<Download> download(const Client& client, std::string url, platform::FileReplacement& file,
                                          const std::function<void(std::uint64_t received)>& on_piece)
{
    Sha256 sha;
    int write_error = 0;
    std::uint64_t received = 0;
    http::BodySink sink = [&](std::string_view piece) {
        // A failed write ends the piece before it is hashed or counted. Its errno is kept in
        // write_error, which callers check before the request's outcome so that the disk error is
        // the one reported.
        if ((write_error = file.write(piece)) != 0)
            return false;
        sha.update(piece);
        received += piece.size();
        if (on_piece)
            on_piece(received);
        return true;
    };
    Got got = co_await client.get(std::move(url), std::move(sink));
    co_return Download{std::move(got), write_error, sha.finish_hex()};
}

// NothingToDo also stands for a launcher document that could not be fetched or parsed, so those
// cases pass without a log line.
enum class LauncherOutcome { Swapped, NothingToDo };

// GCC 12 takes the coroutine frame's release through asio's own operator delete for a
// mismatch with the aligned allocation behind asio's operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The launcher step: a failure text only ends this step.
boost::asio::awaitable<Result<LauncherOutcome>> launcher_step(const UpdateContext& ctx, const Client& client,
                                                              const fs::path& exe)
{
    // The two requests are made here and not through fetch_with_signature because the outcomes
    // differ: an unreachable document or signature quietly means nothing to do, while a signature
    // that fails verification is an error.
    const std::string meta_url = ctx.base_url + "/updates/launcher.json";
    Got meta = co_await client.get(meta_url);
    if (!meta.outcome || meta.error_status())
        co_return LauncherOutcome::NothingToDo;
    const std::string sig_url = meta_url + ".sig";
    Got sig = co_await client.get(sig_url);
    if (sig.no_response() || sig.error_status())
        co_return LauncherOutcome::NothingToDo;
    // A signature whose body broke off becomes empty text, which verify_signature then refuses.
    const std::string sig_text = sig.outcome ? response_text(sig.outcome.value()) : std::string();
    const std::string& document = meta.outcome.value().body;
    if (auto checked = verify_signature(document, sig_text, ctx.public_key); !checked)
        co_return checked.error();
    auto wanted = LauncherMeta::from_json(document);
    if (!wanted)
        co_return LauncherOutcome::NothingToDo;

    FileHasher hasher;
    auto own = hasher.hex_of(exe);
    if (!own)
        co_return Error{"read self: " + system_error_text(own.error())};
    if (digest_matches(own.value(), wanted->sha256))
        co_return LauncherOutcome::NothingToDo;
    // The mode is read while the old executable is still in place, and is given to the new one at
    // commit.
    struct stat st{};
    if (::stat(exe.c_str(), &st) != 0)
        co_return Error{"read self: " + system_error_text(errno)};

    // Both siblings are in the executable's own folder, so the renames below stay within one
    // directory.
    const fs::path new_path = sibling_with_extension(exe, "new");
    const fs::path old_path = sibling_with_extension(exe, "old");
    auto file = platform::FileReplacement::begin(new_path, 0777);
    if (!file)
        co_return Error{"write launcher.new: " + system_error_text(file.error())};
    const std::string exe_url = ctx.base_url + "/updates/launcher.exe";
    const std::function<void(std::uint64_t)> no_progress;
    Download d = co_await download(client, exe_url, file.value(), no_progress);
    if (d.write_error != 0)
        co_return Error{"write launcher.new: " + system_error_text(d.write_error)};
    if (d.got.no_response())
        co_return Error{"launcher dl: " + failure_description(d.got.outcome.error())};
    if (auto status = d.got.error_status())
        co_return Error{"launcher http: " + status_description(*status, exe_url)};
    if (d.got.body_failed())
        co_return Error{"launcher body: " + body_description(exe_url)};
    // Compared before commit and before either rename, so a wrong download leaves the running
    // executable where it is.
    if (!digest_matches(d.digest, wanted->sha256))
        co_return Error{"launcher hash mismatch after download"};
    // The running executable's mode: written 0644 it would never start again.
    if (int err = file->commit(st.st_mode & 07777); err != 0)
        co_return Error{"write launcher.new: " + system_error_text(err)};

    // Renaming the running file is fine; its process keeps the old inode.
    if (::rename(exe.c_str(), old_path.c_str()) != 0)
        co_return Error{"rename running exe -> .old: " + system_error_text(errno)};
    if (::rename(new_path.c_str(), exe.c_str()) != 0) {
        // errno is saved first because the rename that puts the old executable back may overwrite
        // it.
        const int err = errno;
        (void)::rename(old_path.c_str(), exe.c_str());
        co_return Error{"rename .new -> exe: " + system_error_text(err)};
    }
    co_return LauncherOutcome::Swapped;
}

#pragma GCC diagnostic pop

// Steps of one queued game file; a failure ends the run.
boost::asio::awaitable<Result<void>> fetch_file(const UpdateContext& ctx, const Client& client, const fs::path& root,
                                                const FileEntry& entry, const std::vector<std::string>& parts,
                                                std::uint64_t index, std::uint64_t count)
{
    // p stays unchanged as the template for later events. Sent as it is, with bytes_done at 0, it
    // is the start event. index counts from 0, so three files report 0, 1 and 2 of 3.
    UpdateProgress p = phase("download");
    p.current = index;
    p.total = count;
    p.file = entry.path;
    p.bytes_total = entry.size;
    emit(ctx, p);

    const fs::path target = local_file(root, parts);
    const fs::path folder = target.parent_path();
    // The error_code overload reports failure without throwing, and folders that already exist are
    // no error.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        co_return Error{"mkdir " + platform::path_text(folder) + ": " + system_error_text(ec.value())};
    const std::string target_text = platform::path_text(target);
    // A new game executable must be startable; other new files are plain data.
    const mode_t new_mode = target == platform::game_executable_in(root) ? 0777 : 0666;
    // Opened before the request, so a target that cannot be written fails without downloading
    // anything.
    auto file = platform::FileReplacement::begin(target, new_mode);
    if (!file)
        co_return Error{"write " + target_text + ": " + system_error_text(file.error())};

    const std::string url = ctx.base_url + "/updates/files" + url_path(parts);
    // With pieces ending at 300000, 600000, 900000 and 1130000 bytes, the gate lets through 600000
    // and 1130000: only these lie at least 524288 beyond the last report.
    ProgressGate gate;
    const std::function<void(std::uint64_t)> progress = [&](std::uint64_t received) {
        if (auto done = gate.after_piece(received)) {
            UpdateProgress during = p;
            during.bytes_done = *done;
            emit(ctx, during);
        }
    };
    Download d = co_await download(client, url, file.value(), progress);
    if (d.write_error != 0)
        co_return Error{"write " + target_text + ": " + system_error_text(d.write_error)};
    if (d.got.no_response())
        co_return Error{"download " + entry.path + ": " + failure_description(d.got.outcome.error())};
    if (auto status = d.got.error_status())
        co_return Error{"download " + entry.path + " http: " + status_description(*status, url)};
    if (d.got.body_failed())
        co_return Error{"download " + entry.path + " body: " + body_description(url)};
    // The whole digest has to match before commit() is called; both values go into the message in
    // lower case so they can be compared by eye.
    if (!digest_matches(d.digest, entry.sha256))
        co_return Error{"хеш не сошёлся для " + entry.path + ": манифест ждёт " + lower_hex(entry.sha256) +
                        ", скачано " + d.digest + " — обновление отменено"};
    if (int err = file->commit(); err != 0)
        co_return Error{"write " + target_text + ": " + system_error_text(err)};
    co_return Result<void>{};
}

}  // namespace

// The ordered JSON type keeps the keys in the order they are added here; the plain one would sort
// them.
nlohmann::ordered_json progress_json(const UpdateProgress& p)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["phase"] = p.phase;
    out["current"] = p.current;
    out["total"] = p.total;
    out["file"] = p.file;
    out["bytes_done"] = p.bytes_done;
    out["bytes_total"] = p.bytes_total;
    return out;
}

// Replaces only the last extension: "launcher.exe" and "launcher" both give "launcher.new", while
// "app-1.2" gives "app-1.new".
fs::path sibling_with_extension(const fs::path& executable, const char* extension)
{
    fs::path out = executable;
    out.replace_extension(extension);
    return out;
}

// On success the text is "dev-skip", "relaunching" or the manifest's version. ctx is held by
// reference throughout, so it must outlive the run.
boost::asio::awaitable<Result<std::string>> run_update(const UpdateContext& ctx)
{
    emit(ctx, phase("check"));
    if (ctx.base_url.empty())
        co_return Error{std::string(NoServerHostText)};
    // Tested before any request or file change. The "done" event is still sent, so a listener sees
    // the run end.
    if (entry_exists(ctx.install_root() / DevMarker)) {
        std::fprintf(stderr, "[updater] .devnoupdate present — skipping update (dev machine)\n");
        emit(ctx, phase("done"));
        co_return std::string("dev-skip");
    }
    auto client = Client::create(ctx.base_url, ctx.client);
    if (!client)
        co_return client.error();

    // Starts as a "no such file" error, so an empty executable path ends in the "skipped" log line
    // below and the run goes on to the game files.
    Result<LauncherOutcome> step = Error{system_error_text(ENOENT)};
    // The unlink removes the ".old" file a previous swap left behind; its result is ignored
    // because usually there is none.
    if (!ctx.executable.empty()) {
        (void)::unlink(sibling_with_extension(ctx.executable, "old").c_str());
        step = co_await launcher_step(ctx, client.value(), ctx.executable);
    }
    if (step && step.value() == LauncherOutcome::Swapped) {
        emit(ctx, phase("launcher"));
        auto started = platform::start_process(platform::ProcessStart(ctx.executable));
        if (started) {
            // The run ends here whether or not an exit callback is set, before the manifest is
            // fetched, so no game file is touched.
            if (ctx.exit_app)
                ctx.exit_app();
            co_return std::string("relaunching");
        }
        // The new executable stays in place for the next start; this one goes on.
        std::fprintf(stderr, "[updater] relaunch failed: %s: %s\n", platform::path_text(ctx.executable).c_str(),
                     system_error_text(started.error().code).c_str());
    } else if (!step) {
        std::fprintf(stderr, "[updater] launcher self-update skipped: %s\n", step.error().text.c_str());
    }
    emit(ctx, phase("launcher_ok"));

    // Unlike the launcher step, a failure here ends the run, since without a manifest there is
    // nothing to compare.
    auto manifest = co_await fetch_manifest(client.value(), ctx.base_url, ctx.public_key);
    if (!manifest)
        co_return manifest.error();

    const fs::path root = ctx.install_root();
    std::vector<std::vector<std::string>> parts;
    parts.reserve(manifest->files.size());
    // All paths are checked before a file is compared or fetched, so a bad last entry stops the
    // run before the first download. parts[k] always belongs to files[k].
    for (const auto& entry : manifest->files) {
        auto kept = manifest_path_components(entry.path);
        if (!kept)
            co_return kept.error();
        parts.push_back(std::move(kept).value());
    }

    const std::vector<std::size_t> queue = stale_entries(root, manifest->files, parts);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // i is the place in the queue, k the place in the manifest. If entries 1 and 4 are stale,
        // the second download has i = 1 and k = 4.
        const std::size_t k = queue[i];
        auto fetched = co_await fetch_file(ctx, client.value(), root, manifest->files[k], parts[k], i, queue.size());
        // Files already committed stay. The next run finds that their digests match and queues
        // only the rest.
        if (!fetched)
            co_return fetched.error();
    }
    UpdateProgress done = phase("done");
    // An empty queue reports 0 of 0. The version is written after this event, once every queued
    // file has succeeded; a failure to write it is ignored, so the run still returns the version.
    done.current = done.total = queue.size();
    emit(ctx, done);

    (void)platform::replace_file(root / AppliedFile, manifest->version);
    co_return manifest->version;
}

boost::asio::awaitable<Result<std::string>> check_and_update(const UpdateContext& ctx)
{
    // Held in the coroutine frame until the end, so the error event is also sent before the next
    // run may start.
    RunQueue::Turn turn = co_await RunQueue::instance().wait_turn();
    // A throw inside the run (the digest's set-up, memory running out) is one more failure of
    // the run: the page hears of it the same way.
    Result<std::string> result = Error{"update run failed"};
    try {
        result = co_await run_update(ctx);
    } catch (const std::exception& e) {
        result = Error{e.what()};
    }
    if (!result) {
        UpdateProgress failed = phase("error");
        // The event has no field for errors, so the message travels in file.
        failed.file = result.error().text;
        emit(ctx, failed);
        std::fprintf(stderr, "[updater] обновление не прошло: %s\n", result.error().text.c_str());
    }
    co_return result;
}

}  // namespace vt::updater
