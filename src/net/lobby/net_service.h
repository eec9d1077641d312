#pragma once
// NetService: the lobby service. Stopped, it owns nothing; start() builds a session: a hub
// transport with its own runtime, a fresh LobbyState and three threads (the state push after
// 200 ms, the chat replay after 250 ms and the event pump, which runs until the transport's
// task has ended). stop() takes the session out and hands it to a teardown thread, so it
// returns at once and may run on the GTK thread; the destructor ends it and joins the
// transport's threads itself (bounded), so a service's end leaves none running.
//
// Locks: `inner_` (the running session) is held by every operation for its whole call,
// events included; under it "avatar", "state" and "db" are taken one at a time ("state" may be
// held while "db" is taken, never the reverse). The session's threads never take `inner_`.
// Any thread may call every method.

#include "base/result.h"
#include "db/db.h"
#include "net/hub/sender_budget.h"
#include "net/hub/transport.h"
#include "net/lobby/event_pump.h"
#include "net/lobby/launch_info.h"
#include "net/lobby/payloads.h"
#include "net/lobby/session_parts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vt::lobby {

inline constexpr std::string_view NotRunningText = "net service not running — call lobby_start first";
inline constexpr std::string_view AlreadyRunningText = "net service already running — call lobby_stop first";

// The service's error; message() is the text the lobby commands hand to the page.
struct NetError {
    enum class Kind { NotRunning, AlreadyRunning, UnknownRoom, NotHost, RoomFull, UnknownMember, Transport, Io };
    Kind kind = Kind::NotRunning;
    std::string detail;  // Transport: the TransportError text; Io: the system's text; UnknownMember: the id

    static NetError not_running() { return {Kind::NotRunning, {}}; }
    static NetError transport(const hub::TransportError& e) { return {Kind::Transport, e.text()}; }

    std::string message() const;
    bool operator==(const NetError&) const = default;
};

template <class T = void>
using NetResult = ::vt::Result<T, NetError>;

// The own public profile as the hub relays it (name, avatar, flag, land, difficulty).
using OwnProfile = hub::SelfProfile;

// Builds a session's hub transport.
using TransportStarter = std::function<hub::TransportResult<std::shared_ptr<hub::HubTransport>>(
    hub::TransportConfig, const hub::HubEndpoint&)>;

// Fixed for the life of the service: where the hub is, where events go, and the chat bridge.
struct NetServiceConfig {
    hub::HubEndpoint endpoint;
    EventSink events;         // unset: events go nowhere
    RoomChatMirror mirror;    // unset until a game's chat bridge exists
    TransportStarter start_transport{};  // unset: hub::server::start
    // Chat lines one sender may put into the lobby (a benchmark of the chat path lifts it).
    hub::BudgetRate chat_line_rate = ChatLineRate;
};

class NetService {
public:
    explicit NetService(NetServiceConfig config = {});
    ~NetService();  // stops a running session
    NetService(const NetService&) = delete;
    NetService& operator=(const NetService&) = delete;

    // ---- lifecycle ----

    // `profile.profile_name` is the own name for the whole session; `token` goes to the hub's
    // auth unchanged; `db` is the application's database handle.
    NetResult<> start(OwnProfile profile, std::string token, db::Db db);
    // Returns at once; without a session it does nothing.
    void stop();
    bool running() const;
    // The hub's last sign-in rejection of the running session.
    std::optional<std::string> fatal_text() const;
    std::optional<Uuid> self_id() const;
    // Threads of any session, running or stopped, that have not ended yet (the teardown
    // included): zero once every stopped session has let go of its transport.
    static std::size_t session_threads_running();

    // ---- rooms ----

    NetResult<Uuid> create_room(std::string title, std::uint8_t max_players, RoomSettings settings);
    NetResult<> join_room(const Uuid& room_id);
    NetResult<> leave_room();
    NetResult<> close_room(const Uuid& room_id);
    NetResult<> update_room_settings(const Uuid& room_id, RoomSettings settings);

    // ---- chat ----

    NetResult<> send_chat(std::string text, std::optional<Uuid> room_id, ChatLang lang, bool from_game);
    // The newest line of the global channel (none) or of a room; none when stopped.
    std::optional<ChatLine> last_chat_line(const std::optional<Uuid>& room_id) const;
    // Emits through the running session (the own chat line the hub never hands back, for
    // one); nothing when stopped.
    void emit(std::string_view name, OrderedJson payload) const;
    // False when the build set no server host: a start would have nowhere to go.
    bool has_server() const { return !config_.endpoint.host.empty(); }
    // The bridge hook of the configuration (may be unset).
    const RoomChatMirror& room_chat_mirror() const { return config_.mirror; }

    // ---- own profile ----

    NetResult<> set_self_profile(OwnProfile profile);
    NetResult<> set_self_difficulty(std::uint8_t difficulty);
    std::optional<std::string> self_name() const;
    // Hands a request to the hub and returns its reply receiver without waiting.
    NetResult<hub::RpcReceiver> rpc_send(std::string method, nlohmann::json params);

    // ---- launch data ----

    NetResult<LaunchInfo> prepare_launch(const Uuid& room_id);
    NetResult<LaunchInfo> client_launch_info(const Uuid& room_id, std::vector<Uuid> members, std::uint32_t seed);
    NetResult<> announce_room_started(const Uuid& room_id, std::uint32_t seed, std::vector<Uuid> members);

private:
    struct Session;
    // Takes the session out; waits up to `join_limit` for its threads to end, else hands them
    // to a teardown thread.
    void end_session(std::chrono::milliseconds join_limit);

    const NetServiceConfig config_;
    mutable std::mutex inner_;
    std::unique_ptr<Session> session_;  // guarded by inner_
};

// The number in an avatar id "lords/N" (an optional "+", then decimal digits, at most 65535);
// 0 for every other text.
std::uint16_t parse_avatar_number(std::string_view avatar_id);

// Milliseconds since the Unix epoch; 0 before 1970.
std::uint64_t unix_millis_now();

}  // namespace vt::lobby
