/*
 * Holds the field tables of the peer and chat-line records that hub messages carry in lists, and
 * the text form of the chat language. A language is written as a plain string, but read from
 * either a string or an object with a single key. Both directions use one name list.
 */
#include "net/hub/records.h"

namespace vt::hub {

using json::field;
using json::Missing;

namespace {
// The position is the ChatLang value, cast both ways without a range check, so the order has to
// match the enum and each enumerator needs a name here.
constexpr std::string_view LangNames[] = {"ru", "en"};
}

std::string_view chat_lang_name(ChatLang lang) { return LangNames[static_cast<int>(lang)]; }

Result<std::optional<ChatLang>> chat_lang_from_command_arg(const nlohmann::json& args,
                                                           std::string_view command)
{
    return json::read_optional_arg<ChatLang>(args, command, "lang");
}

// Only peer_id is required; an entry holding nothing else still reads.
const json::RecordDesc<WirePeer>& WirePeer::fields()
{
    static constexpr json::FieldDesc<WirePeer> table[] = {
        field<&WirePeer::peer_id>("peer_id", Missing::Required),
        field<&WirePeer::name>("name", Missing::Default),
        field<&WirePeer::avatar_id>("avatar_id", Missing::Default),
        field<&WirePeer::flag_color1>("flag_color1", Missing::Default),
        field<&WirePeer::flag_color2>("flag_color2", Missing::Default),
        field<&WirePeer::flag_sign>("flag_sign", Missing::Default),
        field<&WirePeer::land_name>("land_name", Missing::Default),
        field<&WirePeer::avatar_index>("avatar_index", Missing::Default),
        field<&WirePeer::difficulty>("difficulty", Missing::Default),
    };
    static const json::RecordDesc<WirePeer> desc{"struct WirePeer", table};
    return desc;
}

const json::RecordDesc<ChatMsgWire>& ChatMsgWire::fields()
{
    static constexpr json::FieldDesc<ChatMsgWire> table[] = {
        field<&ChatMsgWire::from_peer_id>("from_peer_id", Missing::Required),
        field<&ChatMsgWire::from_name>("from_name", Missing::Default),
        field<&ChatMsgWire::from_avatar_id>("from_avatar_id", Missing::Default),
        field<&ChatMsgWire::text>("text", Missing::Required),
        field<&ChatMsgWire::ts_ms>("ts_ms", Missing::Required),
        field<&ChatMsgWire::lang>("lang", Missing::Default),
    };
    static const json::RecordDesc<ChatMsgWire> desc{"struct ChatMsgWire", table};
    return desc;
}

}  // namespace vt::hub

namespace vt::hub::json {

Result<void> Codec<ChatLang>::read(const Ctx& c, const Node& n, ChatLang& out)
{
    // The offset is a parameter because the name may be a string value or a member's key, and an
    // error should point at whichever it was.
    auto by_name = [&](std::string_view name, std::size_t at) -> Result<void> {
        for (std::size_t i = 0; i < std::size(LangNames); ++i) {
            if (name == LangNames[i]) {
                out = static_cast<ChatLang>(i);
                return {};
            }
        }
        return c.at(at, unknown_variant_text(name, LangNames));
    };
    if (n.type == Node::Type::String) return by_name(n.text, n.at);
    if (!n.is_object()) return invalid_type(c, n, expecting);
    // Refuses {} as well as {"ru":null,"en":null}, which also makes front() below valid.
    if (n.members.size() != 1) return invalid_value(c, n, "map with a single key");
    const auto& m = n.members.front();
    // The key is judged before its value, so {"xx":5} reports the unknown name rather than the 5.
    // A known name is stored in out at this point, before the value is checked.
    auto r = by_name(m.key, m.key_at);
    if (!r) return r;
    // A buffered hub message lets an empty object stand for "no value"; a page argument
    // does not.
    bool empty_map = m.value.is_object() && m.value.members.empty();
    // {"en":null} reads from any source, while {"en":{}} reads from the hub but fails as a page
    // argument.
    if (m.value.is_null() || (empty_map && c.source != Source::Page)) return {};
    return invalid_type(c, m.value, "unit");
}

void Codec<ChatLang>::write(std::string& out, ChatLang v, int)
{
    write_string(out, chat_lang_name(v));
}

}  // namespace vt::hub::json
