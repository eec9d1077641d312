// The page payloads as exact compact JSON text: every key present, in its order, ids in
// lower case, null where a value is missing.

#include "net/lobby/payloads.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::lobby {
namespace {

// Takes the parsed value without checking it, so every id given here must be well-formed.
Uuid uuid(std::string_view text) { return hub::parse_uuid(text).value(); }

// These strings are both parsed into ids and pasted into the expected JSON, so they must stay in
// lower case, the form the payloads print.
const std::string PeerA = "0123abcd-0000-4000-8000-0000000000aa";
const std::string PeerB = "0123abcd-0000-4000-8000-0000000000bb";
const std::string Room = "fedcba98-7654-4321-8fed-cba987654321";

LobbyPlayer player_a()
{
    // A flag_sign of 300 does not fit in eight bits: narrowed to a byte on the way it would print
    // as 44.
    return LobbyPlayer{uuid(PeerA), "Ян", "lords/04", "127.0.0.1", 1, 2, 300, "Земля", 4, 6};
}

// Must match player_a() value for value; the room view case splices it in as a member too.
const std::string PlayerAText =
    R"({"peer_id":")" + PeerA +
    R"(","name":"Ян","avatar_id":"lords/04","ip":"127.0.0.1","flag_color1":1,"flag_color2":2,)"
    R"("flag_sign":300,"land_name":"Земля","avatar_index":4,"difficulty":6})";

TEST(Payloads, ExactText)
{
    // The stamp is 2^64 - 1: a signed 64-bit integer would print it as -1, and a double would lose
    // its last digits.
    ChatLine global{uuid(PeerA), "a \"q\"\n", "", std::nullopt, "", 18446744073709551615u, ChatLang::Ru};
    ChatLine in_room{uuid(PeerB), "b", "lords/01", uuid(Room), "hi", 5, ChatLang::En};

    RoomView room;
    room.room_id = uuid(Room);
    room.host_id = uuid(PeerA);
    room.host_name = "?";
    room.title = "t";
    room.max_players = 255;
    room.members = {player_a()};
    room.settings = RoomSettings::defaults();

    PrivateMessageView dm{"bob", Uuid{}, false, "x", 7, "", "", ""};

    struct Case {
        const char* name;
        std::string got, want;
    };
    // Both texts of a case are built here, before the first comparison. The room case takes its
    // settings from to_json(), so it checks how they are embedded, not their own keys.
    const Case cases[] = {
        {"global chat line: room null, texts escaped",
         payload_text(global),
         R"({"from_peer_id":")" + PeerA +
             R"(","from_name":"a \"q\"\n","from_avatar_id":"","room_id":null,"text":"",)"
             R"("ts_ms":18446744073709551615,"lang":"ru"})"},
        {"room chat line",
         payload_text(in_room),
         R"({"from_peer_id":")" + PeerB + R"(","from_name":"b","from_avatar_id":"lords/01","room_id":")" +
             Room + R"(","text":"hi","ts_ms":5,"lang":"en"})"},
        {"player", payload_text(player_a()), PlayerAText},
        {"room view with default settings",
         payload_text(room),
         R"({"room_id":")" + Room + R"(","host_id":")" + PeerA +
             R"(","host_name":"?","title":"t","max_players":255,"members":[)" + PlayerAText +
             R"(],"settings":)" + RoomSettings::defaults().to_json() + "}"},
        {"room started",
         payload_text(RoomStartedView{uuid(Room), 4294967295u, "", {uuid(PeerB), uuid(PeerA)}}),
         R"({"room_id":")" + Room + R"(","seed":4294967295,"host_ip":"","members":[")" + PeerB +
             R"(",")" + PeerA + R"("]})"},
        {"nick change", payload_text(NickChangeView{"old", "new"}), R"({"old_name":"old","new_name":"new"})"},
        {"self", payload_text(SelfView{uuid(PeerA), "me"}), R"({"peer_id":")" + PeerA + R"(","name":"me"})"},
        {"private message from a name nobody bears: nil id, empty strings not null",
         payload_text(dm),
         R"({"peer":"bob","peer_id":"00000000-0000-0000-0000-000000000000","from_self":false,"text":"x",)"
         R"("ts_ms":7,"peer_avatar_id":"","room_id":"","room_title":""})"},
        {"empty player list", payload_text(std::vector<LobbyPlayer>{}), "[]"},
        {"empty room list", payload_text(std::vector<RoomView>{}), "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch does not stop the loop, so one run reports every case that differs.
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Payloads, SettingsKeepTheirOrderAndSaveToContinue)
{
    RoomView room;
    room.settings.load_save = hub::LoadSaveSpec{"g1", 5, true};
    auto j = payload_json(room);
    const auto& settings = j.at("settings");
    // Adding or removing a setting changes this count.
    ASSERT_EQ(settings.size(), 29u);
    // In an object sorted by key, "load_save" would come before this one, so a lost order shows
    // here.
    EXPECT_EQ(settings.begin().key(), "map_size_index");
    EXPECT_EQ(payload_text(settings), room.settings.to_json());
    EXPECT_EQ(payload_text(settings.at("load_save")), R"({"game_id":"g1","turn":5,"continue_branch":true})");
}

TEST(Payloads, InvalidUtf8FromTheWireStillGivesValidJson)
{
    // The literal is split because a hex escape takes every hex digit after it: "\xffb" would read
    // as one escape.
    SelfView self{Uuid{}, std::string("a\xff") + "b"};
    // The byte 0xff never occurs in UTF-8 and comes out as U+FFFD, the bytes ef bf bd, with its
    // neighbours kept. Raw literals ignore escapes, so those bytes sit in an ordinary one.
    EXPECT_EQ(payload_text(self), R"({"peer_id":"00000000-0000-0000-0000-000000000000","name":"a)"
                                  "\xef\xbf\xbd"
                                  R"(b"})");
}

}  // namespace
}  // namespace vt::lobby
