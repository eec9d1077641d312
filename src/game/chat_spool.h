#pragma once
// The chat bridge between the lobby and a running game, through small files in the game's
// save folder: the launcher appends lobby room lines to chat_in_<role>.txt, the game writes
// its own lines to chat_out_host.txt and chat_out_client.txt, and one task per started game
// forwards those, a pass a second.
//
// ChatBridge is one launcher's bridge state (one per AppState). Its lock is a leaf: nothing
// else is taken under it, and the appends of the mirror and the page commands run under it so
// lines never interleave. The mirror runs on the GTK and event-pump threads, the tasks on the
// task runtime; the tasks do not take the lock for their reads.

#include "game/exit_flag.h"
#include "net/hub/uuid.h"
#include "net/lobby/session_parts.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vt::game {

inline constexpr std::string_view EventLocalGameChat = "lobby:local_game_chat";  // GameChatLine

// Where a bridge sends the game's lines and which input file the lobby writes.
struct ChatSpoolTarget {
    enum class Kind { Room, LocalTest, None };
    Kind kind = Kind::None;
    std::string role;  // Room: "host" or "client"
    hub::Uuid room_id{};

    static ChatSpoolTarget room(std::string role, const hub::Uuid& id) { return {Kind::Room, std::move(role), id}; }
    static ChatSpoolTarget local_test() { return {Kind::LocalTest, {}, {}}; }
};

// A line a local test's game wrote, for the page.
struct GameChatLine {
    std::string role;  // "host" or "client": whose output file
    std::string text;
    std::uint64_t ts_ms = 0;  // when it was read
};
nlohmann::ordered_json game_chat_json(const GameChatLine& line);

namespace chat_spool {

// Code points below U+0020 and U+007F..U+009F become spaces.
std::string clean_text(std::string_view text);

// save/chat_in_<role>.txt, save/chat_out_<role>.txt
std::filesystem::path input_file(const std::filesystem::path& game_dir, std::string_view role);
std::filesystem::path output_file(const std::filesystem::path& game_dir, std::string_view role);

// Appends "<ms>\t<kind>\t<name>\t<text>\n" (name and text cleaned). Failures are logged only.
void write_line(const std::filesystem::path& game_dir, std::string_view role, std::string_view kind,
                std::string_view name, std::string_view text);

// Deletes the four bridge files; failures are ignored.
void remove_files(const std::filesystem::path& game_dir);

// Where a task hands the lines it read.
struct Forward {
    std::function<void(const GameChatLine&)> local_line;                        // local test → page
    std::function<void(const hub::Uuid& room_id, std::string text)> room_line;  // network game → room
};

// Forwards the complete new lines of one output file and moves `offset` past them.
void pump_outgoing(const std::filesystem::path& file, std::string_view role, const ChatSpoolTarget& target,
                   const Forward& forward, std::uint64_t& offset);

}  // namespace chat_spool

class ChatBridge {
public:
    ChatBridge() = default;
    ChatBridge(const ChatBridge&) = delete;
    ChatBridge& operator=(const ChatBridge&) = delete;

    // Takes the bridge over for a started game (room or local test); the first open is 1.
    std::uint64_t open(const std::filesystem::path& game_dir, const ChatSpoolTarget& target);
    // Closes only while `generation` still holds the bridge.
    void close(std::uint64_t generation);
    bool holds(std::uint64_t generation) const;

    // A lobby room line into the game's input, when the bridge is open for that room.
    void mirror_room_chat(const hub::Uuid& room_id, bool own, const std::string& name, const std::string& text);
    // game_chat_local_room: during a local test, "me" to the host's input and "peer" to the
    // client's.
    void local_room(std::string_view from_name, std::string_view text);
    // game_chat_letter: a "dm" notice into the bridge's role ("host" in a local test).
    void letter(std::string_view from_name);

    // The lobby's room-chat hook over this bridge.
    static lobby::RoomChatMirror mirror_of(std::shared_ptr<ChatBridge> bridge);

private:
    struct State {
        std::optional<std::filesystem::path> game_dir;  // none: closed
        std::optional<std::string> role;                // none: local test
        hub::Uuid room_id{};
        std::uint64_t generation = 0;
    };

    std::atomic<std::uint64_t> counter_{0};
    mutable std::mutex mutex_;  // leaf lock
    State state_;               // guarded by mutex_
};

namespace chat_spool {

// The bridge task of one started game: every `period` it reads the exit flag, pumps both
// output files and, after the pass that read the flag raised, closes its generation and ends.
// Once a later open has taken the bridge over, it forwards nothing more: the files now belong
// to the newer game.
boost::asio::awaitable<void> run(std::shared_ptr<ChatBridge> bridge, std::filesystem::path game_dir,
                                 ChatSpoolTarget target, GameExitFlag::Receiver exit, std::uint64_t generation,
                                 Forward forward, std::chrono::milliseconds period);

}  // namespace chat_spool
}  // namespace vt::game
