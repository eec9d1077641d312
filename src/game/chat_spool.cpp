/*
 * Carries chat between the launcher and a running game through text files in the save folder.
 * Lines for the game are appended to the chat_in files by write_line, called from ChatBridge;
 * lines from the game are picked up by run(), which polls the chat_out files and hands whole lines
 * to the Forward callbacks. ChatBridge keeps the current folder, role and room under a mutex.
 * open() must come first: it returns the generation number that run() takes, so a poller left over
 * from an earlier game neither reads for nor closes a newer one.
 */
#include "game/chat_spool.h"

#include "base/system_error.h"
#include "base/text.h"
#include "game/clock.h"
#include "game/files.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unicode/utf8.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

namespace vt::game {
namespace fs = std::filesystem;

nlohmann::ordered_json game_chat_json(const GameChatLine& line)
{
    nlohmann::ordered_json j;
    j["role"] = line.role;
    j["text"] = line.text;
    j["ts_ms"] = line.ts_ms;
    return j;
}

namespace chat_spool {

std::string clean_text(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // Control characters become a space, TAB and LF among them, since those two separate the
        // fields and lines of the spool file: a name of "a", TAB, "b" is written as "a b". A
        // malformed sequence gives a negative c and is copied through unchanged.
        if (c >= 0 && (c < 0x20 || (c >= 0x7F && c <= 0x9F)))
            out += ' ';
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

// "in" and "out" are named from the game's side: the launcher writes the in file and reads the out
// file.
fs::path input_file(const fs::path& game_dir, std::string_view role)
{
    return game_dir / "save" / ("chat_in_" + std::string(role) + ".txt");
}

fs::path output_file(const fs::path& game_dir, std::string_view role)
{
    return game_dir / "save" / ("chat_out_" + std::string(role) + ".txt");
}

namespace {

// The lines written go to the log one line a minute, not one a line: a busy room would fill it.
void note_written(std::string_view role, std::string_view kind, std::size_t size)
{
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static std::size_t unlogged = 0;
    static std::optional<Clock::time_point> logged;
    std::lock_guard lock(mutex);
    ++unlogged;
    const auto now = Clock::now();
    // The first line is logged at once, as nothing was logged before. Five more within the minute
    // are only counted, and the next one after it reports 6.
    if (logged && now - *logged < std::chrono::minutes(1))
        return;
    std::fprintf(stderr, "[chat_spool] в игру: роль=%s вид=%s длина=%zu, строк с прошлой записи в журнал: %zu\n",
                 std::string(role).c_str(), std::string(kind).c_str(), size, unlogged);
    unlogged = 0;
    logged = now;
}

}  // namespace

void write_line(const fs::path& game_dir, std::string_view role, std::string_view kind, std::string_view name,
                std::string_view text)
{
    const fs::path path = input_file(game_dir, role);
    // One record is time, kind, name and text, separated by TAB and ended by LF. The kind is not
    // cleaned, so callers must pass a word without TAB or LF.
    std::string line = std::to_string(unix_millis());
    line += '\t';
    line += kind;
    line += '\t';
    line += clean_text(name);
    line += '\t';
    line += clean_text(text);
    line += '\n';
    if (auto written = append_whole(path, line); !written) {
        std::fprintf(stderr, "[chat_spool] в игру: не записать %s: %s\n", platform::path_text(path).c_str(),
                     written.error().text.c_str());
        return;
    }
    note_written(role, kind, text.size());
}

void remove_files(const fs::path& game_dir)
{
    for (const fs::path& p : {output_file(game_dir, "host"), output_file(game_dir, "client"),
                              input_file(game_dir, "host"), input_file(game_dir, "client")})
        ::unlink(p.c_str());
}

namespace {

// Exactly `size` bytes at `offset`; none on any failure or a short read.
std::optional<std::string> read_range(const fs::path& file, std::uint64_t offset, std::uint64_t size)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes(size, '\0');
    std::uint64_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the end of the file: it shrank since its size was taken, and the short count
        // below discards what was read.
        if (n <= 0)
            break;
        got += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (got != size)
        return std::nullopt;
    return bytes;
}

// What the game wrote after the first TAB (or the whole line), trimmed; "" to skip.
std::string message_of(std::string_view raw)
{
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
        raw.remove_suffix(1);
    std::string line = lossy_utf8(raw);
    if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
        line.erase(0, tab + 1);
    return trim_unicode(line);
}

}  // namespace

// Forwards the whole lines added since offset and moves offset past them. With offset 0 and a file
// holding "hello", LF, "wor", 9 bytes are read, only "hello" is forwarded and offset becomes 6;
// the next poll that finds the file grown starts again at "wor".
void pump_outgoing(const fs::path& file, std::string_view role, const ChatSpoolTarget& target,
                   const Forward& forward, std::uint64_t& offset)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (length < offset)
        offset = 0;  // truncated or replaced
    if (length == offset)
        return;
    auto bytes = read_range(file, offset, length - offset);
    // On a failed read offset stays put, so the same bytes are tried again at the next poll.
    if (!bytes)
        return;

    std::size_t consumed = 0;
    for (std::size_t nl; (nl = bytes->find('\n', consumed)) != std::string::npos; consumed = nl + 1) {
        const std::string text = message_of(std::string_view(*bytes).substr(consumed, nl + 1 - consumed));
        if (text.empty())
            continue;
        if (target.kind == ChatSpoolTarget::Kind::LocalTest) {
            // The line gets the launcher's clock; whatever the game wrote before the first TAB was
            // cut off by message_of.
            if (forward.local_line)
                forward.local_line(GameChatLine{std::string(role), text, unix_millis()});
        } else if (target.kind == ChatSpoolTarget::Kind::Room) {
            if (forward.room_line)
                forward.room_line(target.room_id, text);
        }
    }
    offset += consumed;  // an unfinished last line waits for its LF
}

boost::asio::awaitable<void> run(std::shared_ptr<ChatBridge> bridge, fs::path game_dir, ChatSpoolTarget target,
                                 GameExitFlag::Receiver exit, std::uint64_t generation, Forward forward,
                                 std::chrono::milliseconds period)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    std::uint64_t host_offset = 0;
    std::uint64_t client_offset = 0;
    for (;;) {
        timer.expires_after(period);
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        // Read before the files are: if the game has ended, what it wrote up to then is still
        // forwarded by this last pass. Read after them, lines written in between would be lost.
        const bool ended = exit.ended();
        // A later start removed and recreated the files: their lines are the newer game's.
        if (bridge->holds(generation)) {
            pump_outgoing(output_file(game_dir, "host"), "host", target, forward, host_offset);
            pump_outgoing(output_file(game_dir, "client"), "client", target, forward, client_offset);
        }
        if (ended) {
            bridge->close(generation);
            co_return;
        }
    }
}

}  // namespace chat_spool

std::uint64_t ChatBridge::open(const fs::path& game_dir, const ChatSpoolTarget& target)
{
    const std::uint64_t generation = counter_.fetch_add(1) + 1;
    const bool room = target.kind == ChatSpoolTarget::Kind::Room;
    const std::string description = room ? "онлайн, роль " + target.role : "локальный тест";
    {
        std::lock_guard lock(mutex_);
        state_.game_dir = game_dir;
        // No role marks a local test; mirror_room_chat and local_room tell the two cases apart by
        // it.
        state_.role = room ? std::optional<std::string>(target.role) : std::nullopt;
        state_.room_id = target.room_id;
        state_.generation = generation;
    }
    std::fprintf(stderr, "[chat_spool] в игру: открыт (%s), поколение %llu\n", description.c_str(),
                 static_cast<unsigned long long>(generation));
    return generation;
}

void ChatBridge::close(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    if (!state_.game_dir || state_.generation != generation)
        return;
    // An empty game_dir is what closed means. The other fields keep their old values, so a reader
    // must look at game_dir first.
    state_.game_dir.reset();
    std::fprintf(stderr, "[chat_spool] в игру: закрыт, поколение %llu\n", static_cast<unsigned long long>(generation));
}

bool ChatBridge::holds(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return state_.game_dir && state_.generation == generation;
}

void ChatBridge::mirror_room_chat(const hub::Uuid& room_id, bool own, const std::string& name,
                                  const std::string& text)
{
    // Held through the write, so open() and close() cannot change the folder, role or room while
    // the line is on its way to the file.
    std::lock_guard lock(mutex_);
    if (!state_.game_dir || !state_.role || state_.room_id != room_id)
        return;
    chat_spool::write_line(*state_.game_dir, *state_.role, own ? "me" : "peer", name, text);
}

void ChatBridge::local_room(std::string_view from_name, std::string_view text)
{
    std::lock_guard lock(mutex_);
    if (!state_.game_dir || state_.role)
        return;
    // Both sides of a local test get the line, each from its own viewpoint: as the host's own and
    // as a peer's for the client.
    chat_spool::write_line(*state_.game_dir, "host", "me", from_name, text);
    chat_spool::write_line(*state_.game_dir, "client", "peer", from_name, text);
}

void ChatBridge::letter(std::string_view from_name)
{
    std::lock_guard lock(mutex_);
    if (!state_.game_dir)
        return;
    // The text field stays empty: the game learns who wrote, not what. A local test has no role,
    // so the host's file is used.
    chat_spool::write_line(*state_.game_dir, state_.role.value_or("host"), "dm", from_name, "");
}

lobby::RoomChatMirror ChatBridge::mirror_of(std::shared_ptr<ChatBridge> bridge)
{
    // The callback shares ownership, so the bridge lives at least as long as the callback does,
    // whoever else drops it.
    return [bridge = std::move(bridge)](const hub::Uuid& room, bool own, const std::string& name,
                                        const std::string& text) { bridge->mirror_room_chat(room, own, name, text); };
}

}  // namespace vt::game
