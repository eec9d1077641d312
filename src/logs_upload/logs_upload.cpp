/*
 * Follows one game and sends its logs in chunks. run wakes once per period, asks whether the game
 * has ended and starts a pass; the pass collects the files and handles them one after another,
 * each chunk being read, posted and answered before the next. UploadState carries the progress: an
 * offset moves forward only when the server has taken the chunk, so a failed one is tried again in
 * a later pass. Failures go to stderr and end only the current file's turn.
 */
#include "logs_upload/logs_upload.h"

#include "base/system_error.h"
#include "base/text.h"
#include "http/engine.h"
#include "http/proxy.h"
#include "logs_upload/collect_files.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vt::logs_upload {
namespace fs = std::filesystem;

namespace {

void log_failure(std::string_view name, std::uint64_t offset, const std::string& text)
{
    std::fprintf(stderr, "[logs_upload] upload %s (off=%llu) failed: %s\n", escape_debug(name).c_str(),
                 static_cast<unsigned long long>(offset), text.c_str());
}

// Exactly `length` bytes from `offset`; the file is closed again before this returns. Error:
// the system's text, or the end-of-file text when the file has become shorter.
Result<std::string> read_chunk(const fs::path& file, std::uint64_t offset, std::size_t length)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error{system_error_text(errno)};
    std::string buffer(length, '\0');
    std::size_t got = 0;
    int err = 0;
    while (got < length) {
        // pread may return fewer bytes than asked for, so the loop goes on from offset + got until
        // the chunk is full, an error occurs or the file ends.
        ssize_t n = ::pread(fd, buffer.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Checked before the length, since a failed read leaves the buffer short too and would
    // otherwise be reported as an end of file.
    if (err != 0)
        return Error{system_error_text(err)};
    if (got < length)
        return Error{"failed to fill whole buffer"};
    return buffer;
}

// The server's verdict on a chunk: Taken moves the offset on, Restart sets it back to 0, Refused
// leaves it alone.
enum class Sent { Taken, Restart, Refused };

// One chunk's request. Refused carries its log text in `why`.
boost::asio::awaitable<Sent> send_chunk(UploadState& state, const std::string& name, std::uint64_t offset,
                                        std::string body, std::string& why)
{
    const std::string url = state.base_url + "/api/logs/" + state.session_id;
    // Two levels of optional: the outer one is empty until a lookup has succeeded, the inner one
    // is the answer itself, where none leaves the choice to libcurl. A failed lookup is not
    // stored, so the next request asks again.
    if (!state.proxy) {
        auto proxy = http::system_proxy_for(url);
        if (!proxy) {
            why = "builder error: " + proxy.error().text;
            co_return Sent::Refused;
        }
        state.proxy = std::move(proxy).value();
    }
    http::Request r;
    r.method = "POST";
    r.url = url;
    r.headers = {{"X-Log-Name", name},
                 {"X-Log-Offset", std::to_string(offset)},
                 {"Content-Type", "text/plain; charset=utf-8"},
                 {"Authorization", "Bearer " + (state.token.empty() ? std::string("anon") : state.token)}};
    r.body = std::move(body);
    r.limits.connect = state.connect_limit;
    r.limits.total = state.request_limit;
    r.proxy = *state.proxy;
    // Only the status counts; the body is read (so the connection can serve the next chunk)
    // and dropped.
    r.on_body = [](std::string_view) { return true; };
    http::Outcome outcome = co_await http::Engine::shared().perform(std::move(r));
    if (!outcome) {
        const auto& chain = outcome.error().chain.messages;
        // Only the first message of the chain is logged; libcurl's text and the cause are left
        // out.
        why = chain.empty() ? std::string("error sending request") : chain.front();
        co_return Sent::Refused;
    }
    const unsigned status = outcome->status;
    if (status >= 200 && status <= 299)
        co_return Sent::Taken;
    if (status == 409)
        co_return Sent::Restart;
    why = "server status " + std::to_string(status);
    co_return Sent::Refused;
}

boost::asio::awaitable<void> upload_file(UploadState& state, const fs::path& file)
{
    const std::string name = file.filename().native();
    if (!is_valid_utf8(name))
        co_return;
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        co_return;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // Testing with contains first keeps operator[] from adding an entry for a file that has had
    // nothing sent yet.
    std::uint64_t offset = state.offsets.contains(name) ? state.offsets[name] : 0;
    if (size < offset)
        offset = 0;  // truncated or replaced: sent again from its start

    // The size was taken once above, so bytes appended meanwhile wait for the next pass. A file of
    // 2,000,000 bytes goes out as 0 to 786,432, to 1,572,864 and to 2,000,000.
    for (int chunk = 0; chunk < ChunksPerFilePerPass && offset < size; ++chunk) {
        const std::uint64_t end = std::min(offset + ChunkBytes, size);
        // libcurl would send a line break in a header value as a header of its own.
        if (has_control_character(name)) {
            log_failure(name, offset, "builder error: failed to parse header value");
            co_return;
        }
        auto bytes = read_chunk(file, offset, static_cast<std::size_t>(end - offset));
        if (!bytes) {
            log_failure(name, offset, bytes.error().text);
            co_return;
        }
        std::string why;
        std::string body = std::move(bytes).value();
        const Sent sent = co_await send_chunk(state, name, offset, std::move(body), why);
        switch (sent) {
        case Sent::Taken:
            offset = end;
            state.offsets[name] = end;
            // Continues the for loop, not the switch: on to the next chunk.
            continue;
        case Sent::Restart:
            // The file is sent again from its first byte in the next pass, not in this one, so a
            // server that keeps answering 409 cannot hold the loop.
            state.offsets[name] = 0;
            co_return;
        case Sent::Refused:
            log_failure(name, offset, why);
            co_return;
        }
    }
}

}  // namespace

boost::asio::awaitable<void> upload_pass(UploadState& state, bool)
{
    if (state.base_url.empty())
        co_return;  // no server host in this build: the task only follows the game
    for (const fs::path& file : collect_files(state.game_dir, state.launch_time))
        co_await upload_file(state, file);
}

// The state is taken by value and lives in this coroutine's frame, which keeps the references
// handed to each pass valid across its suspensions.
boost::asio::awaitable<void> run(platform::StartedProcess game, UploadState state, game::GameExitFlag::Sender exit,
                                 std::chrono::milliseconds period)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        timer.expires_after(period);
        // as_tuple returns the timer's error code as a value instead of throwing, so an aborted
        // wait leads straight into a pass.
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        // Asked once, before the pass, and reused after it: a game that ends during the upload
        // gets one more full pass, which picks up its last lines.
        const bool ended = game.ended();
        if (ended)
            exit.set_ended();
        co_await upload_pass(state, ended);
        if (ended)
            co_return;
    }
}

}  // namespace vt::logs_upload
