#pragma once
// Small records of the hub protocol: the chat language, a peer of the hub's peer list and a
// stored chat line. Field order is the order written and the order of the array form.

#include "net/hub/json_fields.h"
#include "net/hub/uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::hub {

enum class ChatLang : std::uint8_t { Ru, En };  // Ru is what a missing language means

std::string_view chat_lang_name(ChatLang lang);  // "ru", "en"

// The optional argument "lang" of a page command: absent or null gives none; otherwise "ru",
// "en" or {"ru": null}; errors are the whole "invalid args `lang` for command ..." text.
Result<std::optional<ChatLang>> chat_lang_from_command_arg(const nlohmann::json& args,
                                                           std::string_view command);

struct WirePeer {
    Uuid peer_id{};
    std::string name;
    std::string avatar_id;
    std::uint8_t flag_color1 = 0;
    std::uint8_t flag_color2 = 0;
    std::uint16_t flag_sign = 0;
    std::string land_name;
    std::uint16_t avatar_index = 0;
    std::uint8_t difficulty = 2;

    static const json::RecordDesc<WirePeer>& fields();
    bool operator==(const WirePeer&) const = default;
};

struct ChatMsgWire {
    Uuid from_peer_id{};
    std::string from_name;
    std::string from_avatar_id;
    std::string text;
    std::uint64_t ts_ms = 0;
    ChatLang lang = ChatLang::Ru;

    static const json::RecordDesc<ChatMsgWire>& fields();
    bool operator==(const ChatMsgWire&) const = default;
};

}  // namespace vt::hub

namespace vt::hub::json {

// A string ("ru", "en") or a one-member object whose key is the name and whose value is null;
// inside hub messages the value may also be an empty object. Written as the string.
template <>
struct Codec<ChatLang> {
    static constexpr std::string_view expecting = "string or map";
    static Result<void> read(const Ctx& c, const Node& n, ChatLang& out);
    static void write(std::string& out, ChatLang v, int);
};

}  // namespace vt::hub::json
