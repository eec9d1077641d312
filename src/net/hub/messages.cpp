/*
 * Turns hub message bodies into typed variants and back. Reading settles the kind first, from the
 * "kind" member of an object or the first element of an array, and uses it as an index into a
 * table of readers, one per kind, which fill a fresh struct by its static field table. Writing
 * puts out the kind's name and then the fields from that same table. The name list, the Kind enum,
 * the variant's alternatives and the reader table share one order, so a new kind has to take the
 * same place in each.
 */
#include "net/hub/messages.h"

#include <array>
#include <utility>

namespace vt::hub {

using json::field;
using json::Missing;

namespace {
constexpr auto Req = Missing::Required;
constexpr auto Def = Missing::Default;

// The position is the Kind value: "chat" stands at 5, as Kind::Chat does. Two swapped entries
// would still compile, but each kind would then travel under the other's name.
constexpr std::string_view KindNames[KindCount] = {
    "hello",        "auth",        "peer_list",   "bye",          "peer_profile_updated",
    "chat",         "hub_error",   "rpc",         "rpc_result",   "nick_changed",
    "dm_push",      "chat_history", "room_created", "room_sync",  "room_joined",
    "room_left",    "room_closed", "room_settings_updated",       "room_started",
};
}  // namespace

namespace msg {

// Both statics are local to fields(), so the descriptor is built once, on the first call, and the
// returned reference stays valid from then on. The field list is variadic because the commas
// between its entries would otherwise split it into separate macro arguments.
#define VT_RECORD(Type, Name, ...)                                           \
    const json::RecordDesc<Type>& Type::fields()                             \
    {                                                                        \
        static constexpr json::FieldDesc<Type> table[] = {__VA_ARGS__};      \
        static const json::RecordDesc<Type> desc{Name, table};               \
        return desc;                                                         \
    }

VT_RECORD(Hello, "struct variant LobbyMessage::Hello",
          field<&Hello::profile_name>("profile_name", Req),
          field<&Hello::avatar_id>("avatar_id", Req),
          field<&Hello::tcp_port>("tcp_port", Req),
          field<&Hello::flag_color1>("flag_color1", Def),
          field<&Hello::flag_color2>("flag_color2", Def),
          field<&Hello::flag_sign>("flag_sign", Def),
          field<&Hello::land_name>("land_name", Def),
          field<&Hello::avatar_index>("avatar_index", Def),
          field<&Hello::difficulty>("difficulty", Def))

VT_RECORD(Auth, "struct variant LobbyMessage::Auth", field<&Auth::token>("token", Req))

VT_RECORD(PeerList, "struct variant LobbyMessage::PeerList",
          field<&PeerList::peers>("peers", Req))

const json::RecordDesc<Bye>& Bye::fields()
{
    // Written out by hand because the macro would declare an array with no elements from an empty
    // field list, which C++ does not allow.
    static const json::RecordDesc<Bye> desc{"unit variant LobbyMessage::Bye", {}};
    return desc;
}

// Stricter than Hello: the flag members and the land name must be present here, and only
// avatar_index and difficulty may be left out.
VT_RECORD(PeerProfileUpdated, "struct variant LobbyMessage::PeerProfileUpdated",
          field<&PeerProfileUpdated::profile_name>("profile_name", Req),
          field<&PeerProfileUpdated::avatar_id>("avatar_id", Req),
          field<&PeerProfileUpdated::flag_color1>("flag_color1", Req),
          field<&PeerProfileUpdated::flag_color2>("flag_color2", Req),
          field<&PeerProfileUpdated::flag_sign>("flag_sign", Req),
          field<&PeerProfileUpdated::land_name>("land_name", Req),
          field<&PeerProfileUpdated::avatar_index>("avatar_index", Def),
          field<&PeerProfileUpdated::difficulty>("difficulty", Def))

// room_id may be missing from the object (the global channel) but not from the array form.
VT_RECORD(Chat, "struct variant LobbyMessage::Chat",
          field<&Chat::room_id>("room_id", Def, Req),
          field<&Chat::text>("text", Req),
          field<&Chat::ts_ms>("ts_ms", Req),
          field<&Chat::lang>("lang", Def),
          field<&Chat::from_name>("from_name", Def),
          field<&Chat::from_game>("from_game", Def))

VT_RECORD(HubError, "struct variant LobbyMessage::HubError",
          field<&HubError::code>("code", Def),
          field<&HubError::message>("message", Def))

VT_RECORD(Rpc, "struct variant LobbyMessage::Rpc",
          field<&Rpc::id>("id", Req),
          field<&Rpc::method>("method", Req),
          field<&Rpc::params>("params", Def))

VT_RECORD(RpcResult, "struct variant LobbyMessage::RpcResult",
          field<&RpcResult::id>("id", Req),
          field<&RpcResult::ok>("ok", Req),
          field<&RpcResult::data>("data", Def),
          field<&RpcResult::error>("error", Def))

VT_RECORD(NickChanged, "struct variant LobbyMessage::NickChanged",
          field<&NickChanged::old_name>("old_name", Req),
          field<&NickChanged::new_name>("new_name", Req),
          field<&NickChanged::account_id>("account_id", Def))

VT_RECORD(DmPush, "struct variant LobbyMessage::DmPush",
          field<&DmPush::from_name>("from_name", Req),
          field<&DmPush::text>("text", Req),
          field<&DmPush::ts_ms>("ts_ms", Req),
          field<&DmPush::room_id>("room_id", Def),
          field<&DmPush::room_title>("room_title", Def))

VT_RECORD(ChatHistory, "struct variant LobbyMessage::ChatHistory",
          field<&ChatHistory::room_id>("room_id", Def, Req),
          field<&ChatHistory::msgs>("msgs", Req))

VT_RECORD(RoomCreated, "struct variant LobbyMessage::RoomCreated",
          field<&RoomCreated::room_id>("room_id", Req),
          field<&RoomCreated::title>("title", Req),
          field<&RoomCreated::max_players>("max_players", Req))

VT_RECORD(RoomSync, "struct variant LobbyMessage::RoomSync",
          field<&RoomSync::room_id>("room_id", Req),
          field<&RoomSync::title>("title", Req),
          field<&RoomSync::max_players>("max_players", Req),
          field<&RoomSync::settings>("settings", Req),
          field<&RoomSync::members>("members", Req))

VT_RECORD(RoomJoined, "struct variant LobbyMessage::RoomJoined",
          field<&RoomJoined::room_id>("room_id", Req))
VT_RECORD(RoomLeft, "struct variant LobbyMessage::RoomLeft",
          field<&RoomLeft::room_id>("room_id", Req))
VT_RECORD(RoomClosed, "struct variant LobbyMessage::RoomClosed",
          field<&RoomClosed::room_id>("room_id", Req))

VT_RECORD(RoomSettingsUpdated, "struct variant LobbyMessage::RoomSettingsUpdated",
          field<&RoomSettingsUpdated::room_id>("room_id", Req),
          field<&RoomSettingsUpdated::settings>("settings", Req))

VT_RECORD(RoomStarted, "struct variant LobbyMessage::RoomStarted",
          field<&RoomStarted::room_id>("room_id", Req),
          field<&RoomStarted::seed>("seed", Req),
          field<&RoomStarted::members>("members", Req))

#undef VT_RECORD

}  // namespace msg

namespace {

using ReadFn = Result<LobbyMessage> (*)(const json::Ctx&, const json::Node&, bool array);

// The rest of the body (members other than "kind", or the elements after it) read as kind I.
template <std::size_t I>
Result<LobbyMessage> read_kind(const json::Ctx& c, const json::Node& body, bool array)
{
    using T = std::variant_alternative_t<I, MessageVariant>;
    // Starts from the struct's own initial values, so Hello's difficulty is 2 before anything is
    // read.
    T v{};
    const auto& d = T::fields();
    // Element 0 of the array form is the tag, so ["auth","abc"] reads its token from element 1.
    // subspan(1) needs at least one element, which Codec::read has ensured by refusing an empty
    // array. The object form still has "kind" among its members, so that name is passed along to
    // set it apart from the fields.
    auto r = array ? json::read_array(c, body, std::span<const json::Node>(body.items).subspan(1), d, v)
                   : json::read_object(c, body, d, v, "kind");
    if (!r) return r.error();
    // Built by index rather than by type, so that kind(), which is the variant's index, gives back
    // the kind that was read.
    return LobbyMessage(std::in_place_index<I>, std::move(v));
}

template <std::size_t... I>
constexpr std::array<ReadFn, sizeof...(I)> make_readers(std::index_sequence<I...>)
{
    return {&read_kind<I>...};
}

constexpr auto Readers = make_readers(std::make_index_sequence<KindCount>{});
// Catches an alternative added without raising KindCount, which would otherwise have no reader. It
// compares counts only; the order of names and enumerators is not checked.
static_assert(std::variant_size_v<MessageVariant> == KindCount);

// kind_from_name knows nothing of positions, so its error text is taken out and reported again at
// the offset of the tag.
Result<Kind> tag(const json::Ctx& c, const json::Node& n)
{
    if (n.type != json::Node::Type::String) return json::invalid_type(c, n, "variant identifier");
    auto k = LobbyMessage::kind_from_name(n.text);
    if (!k) return c.at(n.at, k.error().text);
    return k;
}

}  // namespace

// No range check: the value must be below KindCount, as the results of kind_from_name are.
std::string_view kind_name(Kind kind) { return KindNames[static_cast<std::size_t>(kind)]; }

Result<Kind> LobbyMessage::kind_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < KindCount; ++i)
        if (KindNames[i] == name) return static_cast<Kind>(i);
    return Error{json::unknown_variant_text(name, KindNames)};
}

std::string LobbyMessage::to_json() const { return json::write_compact(*this); }

Result<LobbyMessage> LobbyMessage::from_json(std::string_view text)
{
    return json::read_text<LobbyMessage>(text);
}

}  // namespace vt::hub

namespace vt::hub::json {

// The new message is built aside and moved into out as the last step, so a failed read leaves out
// as it was.
Result<void> Codec<LobbyMessage>::read(const Ctx& outer, const Node& n, LobbyMessage& out)
{
    // Keeps the outer text for error positions but sets the source to Hub. Nested readers depend
    // on this: ChatLang's, for one, accepts a form from the hub that it refuses from a page.
    const Ctx c{Source::Hub, outer.text};
    std::optional<Kind> kind;
    bool array = false;
    if (n.is_object()) {
        // The loop goes on after a match, so "kind" may stand anywhere, as in
        // {"token":"x","kind":"auth"}, and a repeat is still noticed.
        for (const auto& m : n.members) {
            if (m.key != "kind") continue;
            // Tested before the value is looked at: {"kind":"bye","kind":7} fails as a duplicate,
            // not for the type of 7.
            if (kind) return c.at(m.key_at, duplicate_field_text("kind"));
            auto k = tag(c, m.value);
            if (!k) return k.error();
            kind = *k;
        }
        // Reported at the closing bracket, since only there is it certain that the member is
        // absent.
        if (!kind) return c.at(n.end, missing_field_text("kind"));
    } else if (n.is_array()) {
        if (n.items.empty()) return c.at(n.end, missing_field_text("kind"));
        auto k = tag(c, n.items.front());
        if (!k) return k.error();
        kind = *k;
        array = true;
    } else {
        return invalid_type(c, n, expecting);
    }
    // The index is in range because the kind came out of tag(), which yields only positions in
    // KindNames.
    auto m = Readers[static_cast<std::size_t>(*kind)](c, n, array);
    if (!m) return m.error();
    out = std::move(m).value();
    return {};
}

// Writes the object form, even for a message that was read from an array. Bye has no fields and
// gives just {"kind":"bye"}.
void Codec<LobbyMessage>::write(std::string& out, const LobbyMessage& m, int)
{
    out += "{\"kind\":";
    write_string(out, kind_name(m.kind()));
    // Visits the same variant whose index chose the name above, so the name and the fields cannot
    // disagree.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            write_members(out, T::fields(), v, -1, false);
        },
        static_cast<const MessageVariant&>(m));
    out += '}';
}

}  // namespace vt::hub::json
