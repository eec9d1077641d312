// Exact bytes written for every kind, and the reading rules of envelopes and messages.

#include "net/hub/envelope.h"
#include "net/hub/peer_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::hub {
namespace {

// The form in which ids are written: lower case with hyphens, 36 characters. The columns expected
// by the envelope tests count on that length.
constexpr std::string_view U = "01234567-89ab-cdef-0123-456789abcdef";
// A second id, greater than U, so a list holding U2 before U shows whether the order of members is
// kept.
constexpr std::string_view U2 = "fedcba98-7654-3210-fedc-ba9876543210";

// The result is taken without a check, so the text must be a UUID that parse_uuid reads.
Uuid id(std::string_view s) { return parse_uuid(s).value(); }

// The reader's text without its " at line L column C"; fails the test when there is none.
std::string without_position(const std::string& text)
{
    // Searched from the end, because a message may quote input that holds the same words; the
    // position is the last thing in it.
    auto p = text.rfind(" at line ");
    EXPECT_NE(p, std::string::npos) << text;
    return p == std::string::npos ? text : text.substr(0, p);
}

// Wraps a body in an otherwise valid envelope. The body goes in as it is, neither checked nor
// escaped, so broken text reaches the reader unchanged. It starts after 68 characters: 15 up to
// the id, 36 of the id, 17 up to the body. With {"kind":"bye"}, 14 characters, the whole is 83
// long.
std::string in_envelope(std::string_view body)
{
    return std::string(R"({"v":1,"from":")") + std::string(U) + R"(","seq":0,"body":)" +
           std::string(body) + "}";
}

// Each case is checked both ways: the message must give exactly the text, and the text must read
// back to an equal message. A new field therefore has to be added to the value and, at its place
// in the order, to the text.
TEST(HubMessages, EveryKindIsWrittenWithKindFirstAndEveryFieldInOrder)
{
    RoomSettings s;
    // The quote in the first value makes the nested settings carry an escape, which must come
    // through once and not be escaped again inside the message.
    s.load_save = LoadSaveSpec{"g\"1", 7, true};
    struct Case {
        LobbyMessage msg;
        std::string want;
    };
    // Taken from the settings' own writer: the cases below check that it is embedded unchanged,
    // not what it contains.
    const std::string settings = s.to_json();
    // The values include the ends of their ranges: 255 for max_players, 4294967295 for the seed,
    // 18446744073709551615 for a chat's ts_ms, and a negative ts_ms for dm_push, which is signed.
    // Empty texts, empty lists and an absent room_id are written out, the last as null, and are
    // not left out of the object.
    const Case cases[] = {
        {msg::Hello{"Ann", "lords/03", 0, 1, 2, 300, "Land", 3, 6},
         R"({"kind":"hello","profile_name":"Ann","avatar_id":"lords/03","tcp_port":0,"flag_color1":1,"flag_color2":2,"flag_sign":300,"land_name":"Land","avatar_index":3,"difficulty":6})"},
        {msg::Auth{"tok"}, R"({"kind":"auth","token":"tok"})"},
        {msg::PeerList{{WirePeer{id(U), "", "", 0, 0, 0, "", 0, 2}}},
         R"({"kind":"peer_list","peers":[{"peer_id":"01234567-89ab-cdef-0123-456789abcdef","name":"","avatar_id":"","flag_color1":0,"flag_color2":0,"flag_sign":0,"land_name":"","avatar_index":0,"difficulty":2}]})"},
        {msg::Bye{}, R"({"kind":"bye"})"},
        {msg::PeerProfileUpdated{"Ann", "a", 1, 2, 3, "L", 4, 5},
         R"({"kind":"peer_profile_updated","profile_name":"Ann","avatar_id":"a","flag_color1":1,"flag_color2":2,"flag_sign":3,"land_name":"L","avatar_index":4,"difficulty":5})"},
        {msg::Chat{std::nullopt, "hi", 5, ChatLang::Ru, "", false},
         R"({"kind":"chat","room_id":null,"text":"hi","ts_ms":5,"lang":"ru","from_name":"","from_game":false})"},
        {msg::Chat{id(U), "x", 18446744073709551615u, ChatLang::En, "Bob", true},
         R"({"kind":"chat","room_id":"01234567-89ab-cdef-0123-456789abcdef","text":"x","ts_ms":18446744073709551615,"lang":"en","from_name":"Bob","from_game":true})"},
        {msg::HubError{"401", "bad token"}, R"({"kind":"hub_error","code":"401","message":"bad token"})"},
        {msg::Rpc{1, "profile_get", nullptr}, R"({"kind":"rpc","id":1,"method":"profile_get","params":null})"},
        {msg::RpcResult{2, false, nullptr, ""}, R"({"kind":"rpc_result","id":2,"ok":false,"data":null,"error":""})"},
        {msg::NickChanged{"a", "b", ""}, R"({"kind":"nick_changed","old_name":"a","new_name":"b","account_id":""})"},
        {msg::DmPush{"a", "t", -5, "lobby", ""},
         R"({"kind":"dm_push","from_name":"a","text":"t","ts_ms":-5,"room_id":"lobby","room_title":""})"},
        {msg::ChatHistory{std::nullopt, {ChatMsgWire{id(U), "", "", "t", 9, ChatLang::En}}},
         R"({"kind":"chat_history","room_id":null,"msgs":[{"from_peer_id":"01234567-89ab-cdef-0123-456789abcdef","from_name":"","from_avatar_id":"","text":"t","ts_ms":9,"lang":"en"}]})"},
        {msg::RoomCreated{id(U), "T", 4},
         R"({"kind":"room_created","room_id":"01234567-89ab-cdef-0123-456789abcdef","title":"T","max_players":4})"},
        {msg::RoomSync{id(U), "T", 255, s, {id(U2), id(U)}},
         R"({"kind":"room_sync","room_id":"01234567-89ab-cdef-0123-456789abcdef","title":"T","max_players":255,"settings":)" +
             settings +
             R"(,"members":["fedcba98-7654-3210-fedc-ba9876543210","01234567-89ab-cdef-0123-456789abcdef"]})"},
        {msg::RoomJoined{id(U)}, R"({"kind":"room_joined","room_id":"01234567-89ab-cdef-0123-456789abcdef"})"},
        {msg::RoomLeft{id(U)}, R"({"kind":"room_left","room_id":"01234567-89ab-cdef-0123-456789abcdef"})"},
        {msg::RoomClosed{id(U)}, R"({"kind":"room_closed","room_id":"01234567-89ab-cdef-0123-456789abcdef"})"},
        {msg::RoomSettingsUpdated{id(U), RoomSettings{}},
         R"({"kind":"room_settings_updated","room_id":"01234567-89ab-cdef-0123-456789abcdef","settings":)" +
             RoomSettings{}.to_json() + "}"},
        {msg::RoomStarted{id(U), 4294967295u, {}},
         R"({"kind":"room_started","room_id":"01234567-89ab-cdef-0123-456789abcdef","seed":4294967295,"members":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.msg.to_json(), c.want);
        // Read from the expected text and not from what was just written, so a fault in the writer
        // does not hide or cause one in the reader.
        auto back = LobbyMessage::from_json(c.want);
        // The streamed part is evaluated when the check fails, so error() is not asked of a result
        // that holds a value. A failure here ends the whole test, and the trace names the case it
        // stopped at.
        ASSERT_TRUE(back) << back.error().text;
        EXPECT_TRUE(*back == c.msg);
    }
}

TEST(HubMessages, EnvelopeIsCompactInKeyOrderAndTextsEscapeOnlyWhatTheyMust)
{
    Envelope e{1, id("0123456789ABCDEF0123456789ABCDEF"), 42,
               msg::Auth{"q\"b\\s/\b\t\n\f\r\x01\x1f\x7f \xd0\xaf"}};
    EXPECT_EQ(e.to_json(),
              R"({"v":1,"from":"01234567-89ab-cdef-0123-456789abcdef","seq":42,"body":{"kind":"auth","token":"q\"b\\s/\b\t\n\f\r\u0001\u001f)"
              "\x7f \xd0\xaf\"}}");
    // Invalid UTF-8 in our own text still gives valid JSON.
    Envelope bad{1, id(U), 0, msg::Auth{"a\xff" "b"}};
    // The stray byte 0xff is written as U+FFFD, the three bytes ef bf bd, and the letters around
    // it stay.
    EXPECT_EQ(bad.to_json(), in_envelope("{\"kind\":\"auth\",\"token\":\"a\xef\xbf\xbd" "b\"}"));
    // Done with e and not with bad: a replaced byte cannot come back, so bad would not compare
    // equal to what is read.
    auto back = Envelope::from_json(e.to_json());
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_TRUE(*back == e);
}

TEST(HubMessages, FreeValuesAreHeldAndWrittenWithKeysAscending)
{
    // params has no fixed shape, so it is held as a JSON value. Its keys come in descending order
    // on purpose, at the top, and again in the object inside the array.
    auto m = LobbyMessage::from_json(
        R"({"kind":"rpc","id":3,"method":"m","params":{"b":1,"a":{"d":[2,{"z":1,"y":0}],"c":"x"}}})");
    ASSERT_TRUE(m) << m.error().text;
    // Sorting goes down through nested objects, but the array keeps its order, with 2 still first.
    // The message's own fields stay in their fixed order: kind, id, method, params.
    EXPECT_EQ(m->to_json(),
              R"({"kind":"rpc","id":3,"method":"m","params":{"a":{"c":"x","d":[2,{"y":0,"z":1}]},"b":1}})");
    // Both trailing fields are absent: data then reads as null and error as an empty text.
    auto r = LobbyMessage::from_json(R"({"kind":"rpc_result","id":3,"ok":true})");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(std::get<msg::RpcResult>(*r).data.is_null());
    EXPECT_EQ(std::get<msg::RpcResult>(*r).error, "");
}

TEST(HubMessages, OptionalFieldsTakeTheirDefaults)
{
    // Nearly all absent fields become zero or empty, but difficulty becomes 2.
    auto hello = LobbyMessage::from_json(R"({"kind":"hello","profile_name":"A","avatar_id":"b","tcp_port":0})");
    ASSERT_TRUE(hello) << hello.error().text;
    EXPECT_TRUE(std::get<msg::Hello>(*hello) == (msg::Hello{"A", "b", 0, 0, 0, 0, "", 0, 2}));

    // A peer needs no more than its id. The id is in the braced upper-case form and must equal the
    // one parsed from U, so ids compare by value and not by spelling.
    auto peers = LobbyMessage::from_json(
        R"({"kind":"peer_list","peers":[{"peer_id":"{01234567-89AB-CDEF-0123-456789ABCDEF}"}]})");
    ASSERT_TRUE(peers) << peers.error().text;
    EXPECT_TRUE(std::get<msg::PeerList>(*peers).peers.at(0) == (WirePeer{id(U), "", "", 0, 0, 0, "", 0, 2}));

    // In this kind avatar_index and difficulty may be absent while the flag fields may not; the
    // next test has the refusal for flag_sign.
    auto ppu = LobbyMessage::from_json(
        R"({"kind":"peer_profile_updated","profile_name":"A","avatar_id":"b","flag_color1":1,"flag_color2":2,"flag_sign":3,"land_name":"L"})");
    ASSERT_TRUE(ppu) << ppu.error().text;
    EXPECT_EQ(std::get<msg::PeerProfileUpdated>(*ppu).avatar_index, 0);
    EXPECT_EQ(std::get<msg::PeerProfileUpdated>(*ppu).difficulty, 2);

    // The tag stands last here, so the reader cannot count on knowing the kind before it meets the
    // fields. The language defaults to Ru, and an absent room_id is no room.
    auto chat = LobbyMessage::from_json(R"({"text":"t","ts_ms":1,"kind":"chat"})");
    ASSERT_TRUE(chat) << chat.error().text;
    EXPECT_TRUE(std::get<msg::Chat>(*chat) == (msg::Chat{std::nullopt, "t", 1, ChatLang::Ru, "", false}));

    // A message may also be an array: the tag first, then the fields in their written order. Here
    // -1 lands in ts_ms, and the two fields missing at the end take their defaults.
    auto dm = LobbyMessage::from_json(R"(["dm_push","a","t",-1])");
    ASSERT_TRUE(dm) << dm.error().text;
    EXPECT_TRUE(std::get<msg::DmPush>(*dm) == (msg::DmPush{"a", "t", -1, "", ""}));

    // Every field of this kind has a default, so the tag alone is a whole message.
    auto err = LobbyMessage::from_json(R"(["hub_error"])");
    ASSERT_TRUE(err) << err.error().text;
    EXPECT_TRUE(std::get<msg::HubError>(*err) == (msg::HubError{}));
}

// Objects and arrays differ in what they forgive. An object may carry unknown keys, which are
// skipped, but may not repeat a known one. An array may stop early where the remaining fields have
// defaults, but may not run on. Lengths in the messages leave the tag out: ["bye",1] has length 1,
// and ["auth"] has length 0.
TEST(HubMessages, BodyReadingRules)
{
    // The three fragments have no braces, so a case can add a field after them or repeat one of
    // theirs.
    const std::string hello = R"("profile_name":"A","avatar_id":"b","tcp_port":0)";
    const std::string chat = R"("text":"t","ts_ms":1)";
    const std::string room = R"("room_id":"01234567-89ab-cdef-0123-456789abcdef")";
    // Number rules that the cases pin down: a whole number outside the field's range is an invalid
    // value, as 256 for u8, while one with a fraction or exponent is an invalid type, even 7.0.
    // 18446744073709551616 is one past the largest u64 and so is read as floating point, which
    // changes its message from value to type.
    struct Case {
        // The body alone; the loop below puts the envelope around it.
        std::string body;
        std::string error;  // empty: readable; else the text before " at line"
    };
    // Absent and null are different things: an absent difficulty takes its default, but null there
    // is an error, whereas room_id of a chat accepts both. In an array a field cannot be skipped,
    // so ["chat","t",1] tries "t" as the room's id and fails as a UUID. lang may be a text or a
    // map with one key whose value is null or an empty object. The wording of the errors is part
    // of what is checked, down to the list of kinds, so a new kind changes both of those lists.
    const Case cases[] = {
        // the tag
        {R"({"kind":"bye","x":[1,{"y":null}]})", ""},
        {R"({"kind":"Bye"})", "unknown variant `Bye`, expected one of `hello`, `auth`, `peer_list`, `bye`, "
                               "`peer_profile_updated`, `chat`, `hub_error`, `rpc`, `rpc_result`, `nick_changed`, "
                               "`dm_push`, `chat_history`, `room_created`, `room_sync`, `room_joined`, `room_left`, "
                               "`room_closed`, `room_settings_updated`, `room_started`"},
        {R"({"kind":"bye "})", "unknown variant `bye `, expected one of `hello`, `auth`, `peer_list`, `bye`, "
                                "`peer_profile_updated`, `chat`, `hub_error`, `rpc`, `rpc_result`, `nick_changed`, "
                                "`dm_push`, `chat_history`, `room_created`, `room_sync`, `room_joined`, `room_left`, "
                                "`room_closed`, `room_settings_updated`, `room_started`"},
        {R"({"text":"t"})", "missing field `kind`"},
        {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
        {R"({"kind":"bye","kind":"bye"})", "duplicate field `kind`"},
        {R"([])", "missing field `kind`"},
        {R"(["bye"])", ""},
        {R"(["bye",1])", "invalid length 1, expected 0 elements in sequence"},
        {R"("hello")", "invalid type: string \"hello\", expected internally tagged enum LobbyMessage"},
        // presence
        {R"({"kind":"hello","profile_name":"A","avatar_id":"b"})", "missing field `tcp_port`"},
        {R"({"kind":"hello",)" + hello + R"(,"tcp_port":0})", "duplicate field `tcp_port`"},
        {R"({"kind":"hello","profile_name":"A","avatar_id":"b","tcp_port":70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"kind":"hello",)" + hello + R"(,"flag_color1":256})", "invalid value: integer `256`, expected u8"},
        {R"({"kind":"hello",)" + hello + R"(,"flag_color1":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"kind":"hello",)" + hello + R"(,"flag_color1":1.5})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"kind":"hello",)" + hello + R"(,"flag_color1":"1"})", "invalid type: string \"1\", expected u8"},
        {R"({"kind":"hello",)" + hello + R"(,"difficulty":null})", "invalid type: null, expected u8"},
        {R"({"kind":"hello",)" + hello + R"(,"Difficulty":null,"extra":{}})", ""},
        {R"({"kind":"peer_profile_updated","profile_name":"A","avatar_id":"b","flag_color1":1,"flag_color2":2,"land_name":"L"})", "missing field `flag_sign`"},
        {R"({"kind":"peer_list","peers":[]})", ""},
        {R"({"kind":"peer_list"})", "missing field `peers`"},
        {R"({"kind":"peer_list","peers":null})", "invalid type: null, expected a sequence"},
        {R"({"kind":"peer_list","peers":[{"name":"x"}]})", "missing field `peer_id`"},
        {R"({"kind":"peer_list","peers":["x"]})", "invalid type: string \"x\", expected struct WirePeer"},
        {R"({"kind":"peer_list","peers":[{"peer_id":"nope"}]})",
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1"},
        {R"({"kind":"nick_changed","old_name":"a"})", "missing field `new_name`"},
        {R"(["nick_changed","a","b"])", ""},
        {R"(["hello","A","b",0,1,2,3,"L",4,5,6])", "invalid length 10, expected 9 elements in sequence"},
        {R"(["auth"])", "invalid length 0, expected struct variant LobbyMessage::Auth with 1 element"},
        // chat
        {R"({"kind":"chat","room_id":null,)" + chat + "}", ""},
        {R"({"kind":"chat","room_id":"",)" + chat + "}", "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
        {R"({"kind":"chat",)" + chat + R"(,"lang":null})", "invalid type: null, expected string or map"},
        {R"({"kind":"chat",)" + chat + R"(,"lang":{"en":null}})", ""},
        {R"({"kind":"chat",)" + chat + R"(,"lang":{"en":{}}})", ""},
        {R"({"kind":"chat",)" + chat + R"(,"lang":"EN"})", "unknown variant `EN`, expected `ru` or `en`"},
        {R"({"kind":"chat",)" + chat + R"(,"lang":{"en":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"kind":"chat",)" + chat + R"(,"lang":{"ru":null,"en":null}})", "invalid value: map, expected map with a single key"},
        {R"({"kind":"chat",)" + chat + R"(,"lang":["en"]})", "invalid type: sequence, expected string or map"},
        {R"({"kind":"chat",)" + chat + R"(,"from_game":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"kind":"chat",)" + chat + R"(,"from_game":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"kind":"chat","ts_ms":1})", "missing field `text`"},
        {R"({"kind":"chat","text":"t","ts_ms":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"kind":"chat","text":"t","ts_ms":1e12})", "invalid type: floating point `1000000000000.0`, expected u64"},
        {R"({"kind":"chat","text":"t","ts_ms":18446744073709551616})", "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"kind":"chat",)" + chat + R"(,"text":"u"})", "duplicate field `text`"},
        {R"(["chat",null,"t",1])", ""},
        {R"(["chat","t",1])", "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `t` at 1"},
        {R"(["chat",null,"t"])", "invalid length 2, expected struct variant LobbyMessage::Chat with 6 elements"},
        {R"({"kind":"dm_push","from_name":"a","text":"t","ts_ms":-9223372036854775808})", ""},
        {R"({"kind":"dm_push","from_name":"a","text":"t","ts_ms":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"kind":"dm_push","from_name":"a","text":"t","ts_ms":1,"room_id":null})", "invalid type: null, expected a string"},
        {R"({"kind":"chat_history","msgs":[]})", ""},
        {R"({"kind":"chat_history","msgs":null})", "invalid type: null, expected a sequence"},
        {R"({"kind":"chat_history","msgs":[{"text":"t","ts_ms":1}]})", "missing field `from_peer_id`"},
        {R"({"kind":"chat_history","msgs":[["01234567-89ab-cdef-0123-456789abcdef","n","a","t",1]]})", ""},
        {R"({"kind":"chat_history","msgs":[["01234567-89ab-cdef-0123-456789abcdef","t",1]]})", "invalid type: integer `1`, expected a string"},
        // rpc and hub errors
        {R"({"kind":"rpc_result","id":1,"ok":false,"error":null})", "invalid type: null, expected a string"},
        {R"({"kind":"rpc_result","id":1,"ok":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"kind":"rpc_result","id":7.0,"ok":true})", "invalid type: floating point `7.0`, expected u64"},
        {R"(["rpc_result",1])", "invalid length 1, expected struct variant LobbyMessage::RpcResult with 4 elements"},
        {R"(["rpc",1,"m"])", ""},
        {R"({"kind":"hub_error","code":401})", "invalid type: integer `401`, expected a string"},
        // rooms
        {R"({"kind":"room_sync",)" + room + R"(,"title":"t","max_players":2,"settings":{}})", "missing field `members`"},
        {R"({"kind":"room_sync",)" + room + R"(,"title":"t","max_players":2,"members":[]})", "missing field `settings`"},
        {R"({"kind":"room_sync",)" + room + R"(,"title":"t","max_players":2,"settings":{},"members":[]})", ""},
        {R"({"kind":"room_sync",)" + room + R"(,"title":"t","max_players":2,"settings":5,"members":[]})", "invalid type: integer `5`, expected struct RoomSettings"},
        {R"({"kind":"room_sync",)" + room + R"(,"title":"t","max_players":2,"settings":{},"members":null})", "invalid type: null, expected a sequence"},
        {R"({"kind":"room_created",)" + room + R"(,"title":"t","max_players":256})", "invalid value: integer `256`, expected u8"},
        {R"({"kind":"room_created",)" + room + R"(,"title":"t","max_players":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"kind":"room_started",)" + room + R"(,"seed":4294967296,"members":[]})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"kind":"room_joined",)" + room + R"(,"title":"x"})", ""},
        {R"({"kind":"room_closed",)" + room + "," + room + "}", "duplicate field `room_id`"},
        {R"({"kind":"room_left","room_id":7})", "invalid type: integer `7`, expected a formatted UUID string"},
        {R"(["room_sync","01234567-89ab-cdef-0123-456789abcdef","t",2])", "invalid length 3, expected struct variant LobbyMessage::RoomSync with 5 elements"},
        {R"(["room_joined","01234567-89ab-cdef-0123-456789abcdef",1])", "invalid length 2, expected 1 element in sequence"},
        {R"(["room_joined"])", "invalid length 0, expected struct variant LobbyMessage::RoomJoined with 1 element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Read through the envelope, so this also shows that an error inside the body comes out as
        // the envelope's error, with its text unchanged.
        auto e = Envelope::from_json(in_envelope(c.body));
        if (c.error.empty()) {
            EXPECT_TRUE(e) << e.error().text;
        } else {
            ASSERT_FALSE(e);
            // The position is cut off because it depends on the envelope's length; the next test
            // checks positions.
            EXPECT_EQ(without_position(e.error().text), c.error);
        }
    }
}

// Here the position counts too. Lines start at 1, and the column is the number of characters of
// that line read so far, so an empty text fails at column 0 and a line break starts the count
// again.
TEST(HubMessages, EnvelopeReadingRules)
{
    // 14 characters; with the 45 of the from member below, the expected columns can be worked out
    // by hand. A repeated seq is reported at the end of its second key: 7 + 45 + 8 + 6 = 66. A
    // missing seq is noticed at the closing brace: 7 + 45 + 8 + 14 + 1 = 75.
    const std::string body = R"({"kind":"bye"})";
    const std::string from = std::string(R"("from":")") + std::string(U) + "\"";
    struct Case {
        std::string text;
        std::string error;  // empty: readable; else the whole text, position included
    };
    // Any u32 is accepted for v, 0 and 2 included, so the reader does not judge the version. The
    // cut texts show what was awaited: 30 and 50 characters end inside the id, 60 ends right after
    // the value of seq, and 61 takes in the comma as well. In [1,] the trailing comma is reported
    // and not the 1 in the tag's place, so a syntax fault in the body comes before its meaning.
    const Case cases[] = {
        {R"({"v":2,)" + from + R"(,"seq":0,"body":)" + body + "}", ""},
        {R"({"body":)" + body + R"(,"seq":18446744073709551615,)" + from + R"(,"v":0,"x":[{}]})", ""},
        {" \t\r\n" + in_envelope(body) + " \n\r\t", ""},
        {R"({"v":-1,)" + from + R"(,"seq":0,"body":)" + body + "}", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
        {R"({"v":4294967296,)" + from + R"(,"seq":0,"body":)" + body + "}", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
        {"{\n  \"v\": -1}", "invalid value: integer `-1`, expected u32 at line 2 column 9"},
        {R"({"v":1,"from":5,"seq":0,"body":)" + body + "}", "invalid type: integer `5`, expected a formatted UUID string at line 1 column 15"},
        {R"({"v":1,)" + from + R"(,"seq":0,"seq":0,"body":)" + body + "}", "duplicate field `seq` at line 1 column 66"},
        {R"({"v":1,)" + from + R"(,"body":)" + body + "}", "missing field `seq` at line 1 column 75"},
        {in_envelope(body) + in_envelope(body), "trailing characters at line 1 column 84"},
        {in_envelope(body) + " x", "trailing characters at line 1 column 85"},
        {"[1,\"" + std::string(U) + "\",0," + body + "]", ""},
        {"[1,\"" + std::string(U) + "\",0]", "invalid length 3, expected struct Envelope with 4 elements at line 1 column 44"},
        {"[1,\"" + std::string(U) + "\",0," + body + ", 5]", "trailing characters at line 1 column 61"},
        {"5", "invalid type: integer `5`, expected struct Envelope at line 1 column 1"},
        {"null", "invalid type: null, expected struct Envelope at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {in_envelope(body).substr(0, 30), "EOF while parsing a string at line 1 column 30"},
        {in_envelope(body).substr(0, 50), "EOF while parsing a string at line 1 column 50"},
        {in_envelope(body).substr(0, 60), "EOF while parsing an object at line 1 column 60"},
        {in_envelope(body).substr(0, 61), "EOF while parsing a value at line 1 column 61"},
        {R"({"v":1,"x":[1,2)", "EOF while parsing a list at line 1 column 15"},
        {R"({"v":1,)" + from + R"(,"seq":0,"body":[1,]})", "trailing comma at line 1 column 72"},
        {R"({"v":1e400})", "number out of range at line 1 column 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto e = Envelope::from_json(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(e) << e.error().text;
        } else {
            ASSERT_FALSE(e);
            // Compared whole, so a change in how the reader counts characters fails here even when
            // the wording stays.
            EXPECT_EQ(e.error().text, c.error);
        }
    }
}

TEST(HubMessages, UuidsAreReadInFourFormsAndWrittenLowerCaseHyphenated)
{
    // Hyphenated, 32 plain digits, in braces, and with the urn:uuid: prefix; the digits may be of
    // either case, even mixed.
    const std::string forms[] = {
        "01234567-89ab-cdef-0123-456789abcdef", "0123456789ABCDEF0123456789abcdef",
        "{01234567-89AB-CDEF-0123-456789ABCDEF}", "urn:uuid:01234567-89ab-cdef-0123-456789ABCDEF"};
    for (const auto& f : forms) {
        SCOPED_TRACE(f);
        // The same form goes in twice, once as the envelope's sender and once as a field of the
        // body, so both places must accept it.
        auto e = Envelope::from_json(R"({"v":1,"from":")" + f + R"(","seq":3,"body":{"kind":"room_joined","room_id":")" + f + "\"}}");
        ASSERT_TRUE(e) << e.error().text;
        EXPECT_EQ(e->to_json(), R"({"v":1,"from":"01234567-89ab-cdef-0123-456789abcdef","seq":3,"body":{"kind":"room_joined","room_id":"01234567-89ab-cdef-0123-456789abcdef"}})");
    }
    // In turn: a digit short, a hyphen one place late, round brackets, the prefix in upper case, a
    // g among the digits, and a space at the end. The prefix is matched by case although the
    // digits are not, and nothing is trimmed.
    const std::string bad[] = {"01234567-89ab-cdef-0123-456789abcde", "01234567-89abc-def-0123-456789abcdef",
                               "(01234567-89ab-cdef-0123-456789abcdef)", "URN:UUID:01234567-89ab-cdef-0123-456789abcdef",
                               "0123456789abcdef0123456789abcdeg", "01234567-89ab-cdef-0123-456789abcdef "};
    for (const auto& b : bad) {
        SCOPED_TRACE(b);
        auto r = parse_uuid(b);
        EXPECT_FALSE(r);
    }
}

// Outside input never takes the reader down: each of these is an error, not a crash.
TEST(HubMessages, HostileFramesAreErrors)
{
    // The brackets sit in a member that a bye does not have. Skipped values count towards the
    // depth like the ones that are kept.
    std::string deep_ok = in_envelope(R"({"kind":"bye","x":)" + std::string(125, '[') + std::string(125, ']') + "}");
    EXPECT_TRUE(Envelope::from_json(deep_ok));  // 127 levels: envelope, body, 125 arrays
    // One array more makes 128 levels, the first depth that is refused.
    std::string too_deep = in_envelope(R"({"kind":"bye","x":)" + std::string(126, '[') + std::string(126, ']') + "}");
    auto r = Envelope::from_json(too_deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(without_position(r.error().text), "recursion limit exceeded");
    // None of the brackets is closed, yet the error is about depth and not about the end of the
    // text: the reader stops at the limit and does not descend a million levels.
    auto huge = Envelope::from_json(std::string(1'000'000, '['));
    ASSERT_FALSE(huge);
    EXPECT_EQ(without_position(huge.error().text), "recursion limit exceeded");

    // Two million tiny values in a member nobody reads: refused where the limit is reached,
    // while a peer list of a full lobby, the largest kind, still reads.
    std::string zeros = "0";
    // Starts at 1 because the text already holds the first zero. The result has two million values
    // in 3,999,999 characters.
    for (int i = 1; i < 2'000'000; ++i)
        zeros += ",0";
    auto many = Envelope::from_json(in_envelope(R"({"kind":"bye","x":[)" + zeros + "]}"));
    ASSERT_FALSE(many);
    EXPECT_EQ(without_position(many.error().text), "too many values");
    msg::PeerList full;
    // Each peer gets its own id from the number's two low bytes: 300 gives 1 in byte 14 and 44 in
    // byte 15. Ids made this way stay distinct for up to 65536 peers.
    for (std::uint32_t i = 0; i < PeerLimit; ++i) {
        WirePeer p;
        p.peer_id.data[15] = static_cast<std::uint8_t>(i);
        p.peer_id.data[14] = static_cast<std::uint8_t>(i >> 8);
        p.name = "player " + std::to_string(i);
        full.peers.push_back(p);
    }
    // If PeerLimit or the fields of a peer grow, this is the check that tells whether a full list
    // still fits under the limit on values.
    EXPECT_TRUE(Envelope::from_json(Envelope{1, Uuid{}, 0, full}.to_json()));

    // The first five are bad texts: a byte that is not UTF-8, an overlong zero, a surrogate
    // encoded as UTF-8, a lone surrogate as an escape, and a bare line break. Then come a cut
    // frame, a zero byte between tokens, two numbers too large for a double, one closing brace too
    // many, single quotes, and a byte order mark. The text with the zero byte is given its length,
    // 8, because a plain literal would end at that byte.
    const std::string hostile[] = {
        in_envelope("{\"kind\":\"auth\",\"token\":\"\xff\"}"),
        in_envelope("{\"kind\":\"auth\",\"token\":\"\xc0\x80\"}"),
        in_envelope("{\"kind\":\"auth\",\"token\":\"\xed\xa0\x80\"}"),
        in_envelope("{\"kind\":\"auth\",\"token\":\"\\ud800\"}"),
        in_envelope("{\"kind\":\"auth\",\"token\":\"a\nb\"}"),
        in_envelope(R"({"kind":"auth","token":"x"})").substr(0, 60),
        std::string("{\"v\":1\0}", 8),
        in_envelope(R"({"kind":"rpc","id":1,"method":"m","params":)" + std::string(400, '9') + "}"),
        in_envelope(R"({"kind":"rpc","id":1,"method":"m","params":-1e999})"),
        "{\"v\":1,\"from\":\"" + std::string(U) + "\",\"seq\":0,\"body\":{\"kind\":\"bye\"}}}",
        "{'v':1}",
        "\xef\xbb\xbf" + in_envelope(R"({"kind":"bye"})"),
    };
    for (const auto& h : hostile) {
        // Shortened because one of the frames carries 400 digits; a shorter frame is shown whole.
        SCOPED_TRACE(h.substr(0, 80));
        auto e = Envelope::from_json(h);
        ASSERT_FALSE(e);
        // Even these errors say where reading stopped, which without_position and whoever reads
        // the message rely on.
        EXPECT_NE(e.error().text.find(" at line "), std::string::npos) << e.error().text;
        // Printable ASCII throughout: the control characters and broken bytes of these frames must
        // not be carried over into the error text.
        for (unsigned char ch : e.error().text) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << e.error().text;
    }
}

}  // namespace
}  // namespace vt::hub
