// What another peer's hub messages do to this client's lobby: the room kinds follow their
// host only, the people and chat kinds update players, buffers, the database and the page.
// Driven through the pump's entry points with a real database and no network. What floods of
// them cost is in hub_message_costs_test.cpp.

#include "peer_lobby.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <thread>

namespace vt::lobby {
namespace {

using namespace peer_test;
namespace msg = hub::msg;
using test::EventRecorder;

// Each case sends one message into its own fresh lobby, then checks both the page events and the
// state. The starting point the cases rely on is Room, titled "room", hosted by Host, with Host as
// its one member, custom settings, a chat buffer, and set as the current room.
TEST_F(PeerMessages, RoomKindsFollowTheirHost)
{
    using Check = std::function<void(const LobbyState&)>;
    // The sender is kept apart from the message because most room rules compare it with the room's
    // host: the same message may appear twice with different senders and opposite results.
    struct Case {
        const char* what;
        Uuid sender;
        hub::LobbyMessage message;
        const char* event;  // the one event expected, or nullptr for none
        Check check;
    };
    // No case builds on the one before it, so cases can be added, removed or reordered freely.
    const Case cases[] = {
        {"room_created by another peer leaves the room to its host", Other, msg::RoomCreated{Room, "taken", 8},
         "lobby:rooms",
         [](const LobbyState& s) {
             // The lobby:rooms event goes out even though the message was refused, so the event
             // alone does not show that anything changed. Host and title are what prove the
             // refusal.
             EXPECT_EQ(s.rooms.at(Room).host_id, Host);
             EXPECT_EQ(s.rooms.at(Room).title, "room");
         }},
        {"room_created by the host starts the room afresh", Host, msg::RoomCreated{Room, "again", 3}, "lobby:rooms",
         [](const LobbyState& s) {
             // Starting afresh drops what the room had gathered: the custom settings give way to
             // the defaults, and the members go back to the host alone.
             const LobbyRoom& r = s.rooms.at(Room);
             EXPECT_EQ(r.title, "again");
             EXPECT_EQ(r.members, std::set<Uuid>{Host});
             EXPECT_EQ(r.settings, RoomSettings::defaults());
         }},
        {"room_created of a new room makes the sender its host", Other, msg::RoomCreated{NewRoom, "new", 2},
         "lobby:rooms", [](const LobbyState& s) { EXPECT_EQ(s.rooms.at(NewRoom).host_id, Other); }},
        {"room_created by the host of another room replaces that room", Host, msg::RoomCreated{NewRoom, "next", 2},
         "lobby:rooms",
         [](const LobbyState& s) {
             // A peer hosts one room at a time, so opening NewRoom takes Room away together with
             // its buffer. The current room pointed at Room and is cleared with it, or it would
             // name a room that no longer exists.
             EXPECT_FALSE(s.rooms.contains(Room));
             EXPECT_FALSE(s.room_chat.contains(Room));
             EXPECT_FALSE(s.current_room);
             EXPECT_EQ(s.rooms.at(NewRoom).host_id, Host);
         }},
        {"room_sync by the host of another room replaces that room", Host,
         msg::RoomSync{NewRoom, "next", 4, RoomSettings::defaults(), {Host}}, "lobby:rooms",
         [](const LobbyState& s) {
             // A size of one shows that Room was dropped and not merely joined by NewRoom.
             EXPECT_EQ(s.rooms.size(), 1u);
             EXPECT_EQ(s.rooms.at(NewRoom).host_id, Host);
         }},
        {"room_sync from a non-host changes nothing", Other,
         msg::RoomSync{Room, "sync", 4, RoomSettings::defaults(), {Other}}, nullptr,
         [](const LobbyState& s) { EXPECT_EQ(s.rooms.at(Room).title, "room"); }},
        {"room_sync from the host replaces the room, members as listed", Host,
         msg::RoomSync{Room, "sync", 4, RoomSettings::defaults(), {Other}}, "lobby:rooms",
         [](const LobbyState& s) {
             // The listed members are taken literally: the list holds only Other, and the host is
             // not put back in.
             const LobbyRoom& r = s.rooms.at(Room);
             EXPECT_EQ(r.title, "sync");
             EXPECT_EQ(r.members, std::set<Uuid>{Other});
             // Self was not a member before this sync either, so its absence from the list does
             // not put it out: the current room and the buffer stay.
             EXPECT_EQ(s.current_room, Room);
             EXPECT_TRUE(s.room_chat.contains(Room));
         }},
        {"room_joined adds the sender", Other, msg::RoomJoined{Room}, "lobby:rooms",
         [](const LobbyState& s) { EXPECT_EQ(s.rooms.at(Room).members, (std::set<Uuid>{Host, Other})); }},
        {"room_joined of an absent room does nothing", Other, msg::RoomJoined{NewRoom}, nullptr,
         [](const LobbyState& s) { EXPECT_FALSE(s.rooms.contains(NewRoom)); }},
        {"room_left from a non-member does nothing", Other, msg::RoomLeft{Room}, nullptr,
         [](const LobbyState& s) { EXPECT_EQ(s.rooms.at(Room).members, std::set<Uuid>{Host}); }},
        {"room_left from the host empties the room but keeps it", Host, msg::RoomLeft{Room}, "lobby:rooms",
         [](const LobbyState& s) { EXPECT_TRUE(s.rooms.at(Room).members.empty()); }},
        {"room_closed from a non-host keeps the room, the list is sent anyway", Other, msg::RoomClosed{Room},
         "lobby:rooms", [](const LobbyState& s) { EXPECT_TRUE(s.rooms.contains(Room)); }},
        {"room_closed from the host removes room, buffer and current room", Host, msg::RoomClosed{Room},
         "lobby:rooms",
         [](const LobbyState& s) {
             // The same three pieces go together here as when a host opens another room: the
             // entry, its buffer and the current room that pointed at it.
             EXPECT_FALSE(s.rooms.contains(Room));
             EXPECT_FALSE(s.room_chat.contains(Room));
             EXPECT_FALSE(s.current_room);
         }},
        {"room_settings_updated from a non-host does nothing", Other,
         msg::RoomSettingsUpdated{Room, RoomSettings::defaults()}, nullptr,
         [](const LobbyState& s) { EXPECT_EQ(s.rooms.at(Room).settings, custom_settings()); }},
        {"room_settings_updated from the host replaces the settings", Host,
         msg::RoomSettingsUpdated{Room, RoomSettings::defaults()}, "lobby:rooms",
         [](const LobbyState& s) { EXPECT_EQ(s.rooms.at(Room).settings, RoomSettings::defaults()); }},
        {"room_started by the host of the current room", Host, msg::RoomStarted{Room, 77, {Host, Self}},
         "lobby:room_started", [](const LobbyState& s) { EXPECT_TRUE(s.rooms.contains(Room)); }},
        {"room_started by a non-host", Other, msg::RoomStarted{Room, 77, {Other, Self}}, nullptr,
         [](const LobbyState&) {}},
    };
    for (const Case& c : cases) {
        // Adds the case's description to every failure below, since all cases fail on the same
        // source lines.
        SCOPED_TRACE(c.what);
        // A new lobby per case keeps the state and the recorded events of one message from leaking
        // into the next.
        Lobby fresh;
        handle_hub_message(fresh.ctx_, c.sender, c.message);
        auto events = fresh.recorder_.events();
        if (c.event) {
            // Must be an ASSERT: with no event recorded, events[0] below would read past the end.
            // It ends the whole test, so the cases after a failing one do not run.
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].name, c.event);
        } else {
            // Demands silence of every kind, not just the absence of lobby:rooms, so an ignored
            // message cannot cause a needless redraw.
            EXPECT_TRUE(events.empty());
        }
        c.check(fresh.state());
    }
}

TEST_F(PeerMessages, RoomJoinedStopsAtTheLimitAndRoomStartedNeedsTheCurrentRoom)
{
    // The room's limit is 2 and Host is already in it, so this join takes the last place.
    handle_hub_message(ctx_, Other, msg::RoomJoined{Room});
    handle_hub_message(ctx_, Self, msg::RoomJoined{Room});  // 2 of 2: full
    EXPECT_EQ(state().rooms.at(Room).members, (std::set<Uuid>{Host, Other}));
    // One event for two joins: the refused one changes nothing and therefore sends nothing.
    EXPECT_EQ(count("lobby:rooms"), 1u);

    // Clears the current room by hand while the room itself stays listed, which separates "the
    // room exists" from "the player is in it".
    state().current_room.reset();
    handle_hub_message(ctx_, Host, msg::RoomStarted{Room, 1, {Host}});
    EXPECT_EQ(count("lobby:room_started"), 0u);
    state().current_room = Room;
    // Self was refused by the full room above and is not among its stored members, yet the start
    // goes through: it is the message's own list that has to name the player.
    handle_hub_message(ctx_, Host, msg::RoomStarted{Room, 9, {Host, Other, Self}});
    ASSERT_EQ(count("lobby:room_started"), 1u);
    // The whole text is compared, so key order counts too. Members keep the order of the message,
    // 2, 3, 1; taken from a sorted set they would come out as 1, 2, 3.
    EXPECT_EQ(recorder_.payloads("lobby:room_started")[0].dump(),
              R"({"room_id":"00000000-0000-4000-8000-0000000000a1","seed":9,"host_ip":"",)"
              R"("members":["00000000-0000-4000-8000-000000000002","00000000-0000-4000-8000-000000000003",)"
              R"("00000000-0000-4000-8000-000000000001"]})");
}

TEST_F(PeerMessages, ChatIsShownAlwaysBufferedForTheOwnChannelsAndGlobalLinesStored)
{
    std::vector<std::string> mirrored;
    // Records what would be copied into a running game. Of the four lines below only "elsewhere"
    // arrives: the two global lines are not mirrored, and neither is the room line whose last
    // field says it came from a game.
    ctx_.mirror = [&](const Uuid&, bool own, const std::string& name, const std::string& text) {
        mirrored.push_back((own ? "own " : "") + name + ": " + text);
    };
    // An id that is not among the lobby's players, so there is no name or avatar to look up: the
    // page gets "?" and an empty avatar id.
    const Uuid stranger = hub::parse_uuid("00000000-0000-4000-8000-0000000000ff").value();
    handle_hub_message(ctx_, stranger, msg::Chat{std::nullopt, "who?", 10, ChatLang::En, "", false});
    handle_hub_message(ctx_, stranger, msg::Chat{std::nullopt, "again", 10, ChatLang::En, "", false});  // duplicate
    // Here the name field is empty but the sender is listed, so the avatar checked below comes
    // from the player's entry and not from the message.
    handle_hub_message(ctx_, Host, msg::Chat{Room, "in room", 11, ChatLang::Ru, "", true});
    // A room this lobby does not know: the line is shown and mirrored, but no buffer is made for
    // it.
    handle_hub_message(ctx_, Other, msg::Chat{NewRoom, "elsewhere", 12, ChatLang::Ru, "Other", false});

    auto shown = recorder_.payloads("lobby:chat");
    // All four lines reach the page, the duplicate included; the filters apply only to the buffers
    // and the store.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].dump(), R"({"from_peer_id":"00000000-0000-4000-8000-0000000000ff","from_name":"?",)"
                               R"("from_avatar_id":"","room_id":null,"text":"who?","ts_ms":10,"lang":"en"})");
    EXPECT_EQ(shown[2]["from_avatar_id"], "lords/0H");
    // Both global lines have the same sender and time, 10, which together form a line's key, so
    // the second is not buffered even though its text differs.
    EXPECT_EQ(state().global_chat.size(), 1u);
    EXPECT_EQ(state().room_chat.at(Room).size(), 2u);  // the line from a game counts too
    EXPECT_FALSE(state().room_chat.contains(NewRoom));
    // Lines from a game are not mirrored back into it.
    EXPECT_EQ(mirrored, std::vector<std::string>{"Other: elsewhere"});

    auto stored = db_.with([](db::Connection& c) { return db::chat_global_recent(c, 200); });
    ASSERT_TRUE(stored);
    // One row out of four lines: the duplicate key is not stored again, and room lines do not go
    // into the global table.
    ASSERT_EQ(stored.value().size(), 1u);
    EXPECT_EQ(stored.value()[0].text, "who?");
    EXPECT_EQ(stored.value()[0].lang, "en");
}

TEST_F(PeerMessages, HistoryLinesAreTakenOnlyWhereTheyCannotFoolAnyone)
{
    // Not a listed player, so a name claimed for this id cannot be compared with an entry of its
    // own.
    const Uuid stranger = hub::parse_uuid("00000000-0000-4000-8000-0000000000ff").value();
    // Five lines told by Host. "one" is its own and gets its empty name filled in as "Host". "two"
    // is dropped because Other is listed under a different name than "Renamed". "three" has no
    // name to contradict, so it is taken as Other's. "forged" claims to be from the player itself
    // and is dropped. The stranger's line is taken, but marked as relayed.
    handle_hub_message(ctx_, Host, msg::ChatHistory{std::nullopt, {
                                                                      {Host, "", "", "one", 20, ChatLang::Ru},
                                                                      {Other, "Renamed", "", "two", 21, ChatLang::Ru},
                                                                      {Other, "", "", "three", 22, ChatLang::Ru},
                                                                      {Self, "Me", "", "forged", 23, ChatLang::Ru},
                                                                      {stranger, "Админ", "", "пароль?", 24, ChatLang::Ru},
                                                                  }});
    // The same sender and time again: already known, so it is neither shown nor stored a second
    // time.
    handle_hub_message(ctx_, Host, msg::ChatHistory{std::nullopt, {{Host, "", "", "one", 20, ChatLang::Ru}}});
    // Other's own copy of its line: nothing new to show, but now it is Other's word.
    handle_hub_message(ctx_, Other, msg::ChatHistory{std::nullopt, {{Other, "Other", "", "three", 22, ChatLang::Ru}}});
    // Stricter than live chat: a history for a room that is not listed is not even shown, whereas
    // a live line for such a room is.
    handle_hub_message(ctx_, Host, msg::ChatHistory{NewRoom, {{Host, "Host", "", "unlisted room", 7, ChatLang::Ru}}});
    // The room's buffer already holds Host's line with time 5, so only the one with time 6 is new.
    handle_hub_message(ctx_, Host, msg::ChatHistory{Room, {{Host, "Host", "", "hi", 5, ChatLang::Ru},
                                                           {Host, "Host", "", "new", 6, ChatLang::Ru}}});

    std::vector<std::string> shown;
    for (const auto& line : recorder_.payloads("lobby:chat"))
        shown.push_back(line["from_name"].get<std::string>() + ": " + line["text"].get<std::string>());
    // The second copy of "three" adds no entry, because its words match those the page already
    // has.
    EXPECT_EQ(shown, (std::vector<std::string>{"Host: one", "Other: three", "Админ: пароль?", "Host: new"}));
    // The history line carried no avatar; it was taken from Host's entry in the player list.
    EXPECT_EQ(recorder_.payloads("lobby:chat")[0]["from_avatar_id"], "lords/0H");
    EXPECT_FALSE(state().room_chat.contains(NewRoom));

    auto stored = db_.with([](db::Connection& c) { return db::chat_global_recent(c, 200); });
    ASSERT_TRUE(stored);
    std::vector<std::string> rows;
    for (const auto& row : stored.value())
        rows.push_back(row.text + (row.relayed ? " (relayed)" : ""));
    // "one" came from its own sender and "three" was later confirmed by Other, so neither is
    // marked. The stranger never sent its own copy, so its line stays relayed. The room line "new"
    // was shown but is absent here, as this table keeps only global chat.
    EXPECT_EQ(rows, (std::vector<std::string>{"one", "three", "пароль? (relayed)"}));
}

// A relayer can put any words under another player's line (its id and time); only the sender's
// own copy makes the line that player's word, and with the sender's words, in the buffer, the
// store and the page. A relayed copy that comes after the sender's own changes nothing.
TEST_F(PeerMessages, ALineIsItsSendersWordOnlyWithTheSendersOwnWords)
{
    // The relayed copy is always in Russian, so own_lang decides whether the two copies differ in
    // language; relayed_text decides whether they differ in words.
    struct Case {
        const char* name;
        bool own_first;
        std::string relayed_text;
        ChatLang own_lang;
        std::vector<std::string> want_shown;
    };
    // The sender's own text is "три" throughout. A second showing is expected only when the own
    // copy comes later and differs from what the page already has, in words or in language.
    const Case cases[] = {
        {"relayed, then its own copy with the same words", false, "три", ChatLang::Ru, {"три (relayed)"}},
        {"relayed with other words, then its own copy", false, "FORGED", ChatLang::Ru, {"FORGED (relayed)", "три"}},
        {"relayed, then its own copy in another language", false, "три", ChatLang::En, {"три (relayed)", "три"}},
        {"its own copy, then a relayed one with other words", true, "FORGED", ChatLang::Ru, {"три"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lobby fresh;
        // Both histories carry the line under the same key, Other and 22. They differ in who
        // delivers them: the copy Host sends is relayed, the one Other sends is its own word.
        const msg::ChatHistory relayed{std::nullopt, {{Other, "Other", "", c.relayed_text, 22, ChatLang::Ru}}};
        const msg::ChatHistory own{std::nullopt, {{Other, "Other", "", "три", 22, c.own_lang}}};
        if (c.own_first) {
            handle_hub_message(fresh.ctx_, Other, own);
            handle_hub_message(fresh.ctx_, Host, relayed);
        } else {
            handle_hub_message(fresh.ctx_, Host, relayed);
            handle_hub_message(fresh.ctx_, Other, own);
        }
        // Lookup is by the line's key, sender and time, so whichever copy won is found here.
        const ChatLine* kept = fresh.state().global_chat.find(Other, 22);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->text, "три");
        EXPECT_EQ(kept->lang, c.own_first ? ChatLang::Ru : c.own_lang);
        EXPECT_FALSE(kept->relayed);

        std::vector<std::string> shown;
        // The mark is detected by the presence of the "relayed" key, so the key has to be left out
        // of ordinary lines; sending it as false would count as relayed here.
        for (const auto& line : fresh.recorder_.payloads("lobby:chat"))
            shown.push_back(line["text"].get<std::string>() + (line.contains("relayed") ? " (relayed)" : ""));
        EXPECT_EQ(shown, c.want_shown);
        auto stored = fresh.db_.with([](db::Connection& conn) { return db::chat_global_recent(conn, 200); });
        ASSERT_TRUE(stored);
        // Still one row after two copies: the own copy overwrites the relayed row in place.
        ASSERT_EQ(stored.value().size(), 1u);
        EXPECT_EQ(stored.value()[0].text, "три");
        EXPECT_EQ(stored.value()[0].lang, std::string(hub::chat_lang_name(kept->lang)));
        EXPECT_FALSE(stored.value()[0].relayed);
    }
}

// A line of an id the lobby does not list, under the player's own name or a listed player's
// (in any case or spacing), would be drawn under a name that is not its sender's.
TEST_F(PeerMessages, AHistoryLineUnderAKnownNameWithAnotherIdIsDropped)
{
    // Neither id is in the player list, so only the claimed names can give these lines away.
    const Uuid stranger = hub::parse_uuid("00000000-0000-4000-8000-0000000000ff").value();
    const Uuid gone = hub::parse_uuid("00000000-0000-4000-8000-0000000000fe").value();
    // "Me" is the player's own name and " me " equals it once spaces and case are ignored; "Other"
    // belongs to a listed player with a different id. "Zed" matches nobody in the lobby, so that
    // line alone is taken.
    handle_hub_message(ctx_, Host, msg::ChatHistory{std::nullopt, {
                                                                      {stranger, "Me", "", "я жулик", 30, ChatLang::Ru},
                                                                      {stranger, " me ", "", "я тоже", 31, ChatLang::Ru},
                                                                      {gone, "Other", "", "и я", 32, ChatLang::Ru},
                                                                      {gone, "Zed", "", "я Зед", 33, ChatLang::Ru},
                                                                  }});
    std::vector<std::string> shown;
    for (const auto& line : recorder_.payloads("lobby:chat"))
        shown.push_back(line["from_name"].get<std::string>() + ": " + line["text"].get<std::string>());
    EXPECT_EQ(shown, std::vector<std::string>{"Zed: я Зед"});
    auto stored = db_.with([](db::Connection& c) { return db::chat_global_recent(c, 200); });
    ASSERT_TRUE(stored);
    // The dropped lines must not reach the store either, or they would come back when the history
    // is read from it.
    EXPECT_EQ(stored.value().size(), 1u);
}

// A host's room_sync without the player puts the player out of the room, as a leave would; its
// room_started listing the player then starts nothing, nor does one that does not list the player.
TEST_F(PeerMessages, AHostThatPutThePlayerOutStartsNoGameForIt)
{
    // Lists Self first, so that the later sync without it is a removal; a player who was never a
    // member is not put out by such a sync.
    handle_hub_message(ctx_, Host, msg::RoomSync{Room, "room", 2, custom_settings(), {Host, Self}});
    // The room is still the current one here, so what stops this start is its member list, which
    // lacks Self.
    handle_hub_message(ctx_, Host, msg::RoomStarted{Room, 3, {Host}});
    EXPECT_EQ(count("lobby:room_started"), 0u);
    handle_hub_message(ctx_, Host, msg::RoomSync{Room, "room", 2, custom_settings(), {Host}});
    EXPECT_FALSE(state().current_room);
    // Now the list does name Self, but the sync has cleared the current room, and that is what
    // stops the start.
    handle_hub_message(ctx_, Host, msg::RoomStarted{Room, 4, {Host, Self}});
    EXPECT_EQ(count("lobby:room_started"), 0u);
}

// One wake-up of the pump: the global lines are stored together, and every line still
// reaches the page in arrival order, each global line only once it is stored.
TEST_F(PeerMessages, ABatchStoresItsLinesTogetherAndShowsEverythingInOrder)
{
    // Counts the rows with a given time. It is called from inside the event sink, so it sees the
    // store as it is at the moment the page is told.
    auto stored_count = [&](std::int64_t ts) {
        return db_.with([&](db::Connection& c) {
            SQLite::Statement st(c, "SELECT COUNT(*) FROM chat_global WHERE ts_ms = ?1");
            st.bind(1, ts);
            st.executeStep();
            return st.getColumn(0).getInt64();
        });
    };
    std::vector<std::string> shown;
    // Replaces the recorder with a sink that writes each chat event as one bracketed list, which
    // makes both the grouping of lines and the order between events visible in a single vector.
    ctx_.events = SessionEvents([&](std::string name, OrderedJson payload) {
        if (name != "lobby:chat") {
            shown.push_back(name);
            return;
        }
        std::string entry = "[";
        for (const auto& line : payload) {
            // A length of 1 means only the opening bracket is there, so the first line gets no
            // separator.
            entry += (entry.size() > 1 ? " " : "") + line["text"].get<std::string>();
            // Only global lines, whose room_id is null, are looked up; room lines are not stored
            // and would be marked wrongly.
            if (line["room_id"].is_null() && *stored_count(line["ts_ms"].get<std::int64_t>()) != 1)
                entry += " (not stored)";
        }
        shown.push_back(entry + "]");
    });
    auto chat = [](const Uuid& from, std::optional<Uuid> room, std::string text, std::uint64_t ts) {
        return hub::HubEvent{hub::event::Message{from, msg::Chat{room, std::move(text), ts, ChatLang::Ru, "", false}}};
    };
    std::deque<hub::HubEvent> batch;
    batch.push_back(chat(Other, std::nullopt, "a", 40));
    batch.push_back(chat(Host, Room, "room line", 41));
    // A history inside the same batch: "a" repeats the key of the first line and is skipped, even
    // though the two were not written one after the other in separate wake-ups. Only "b" is new.
    batch.push_back(hub::event::Message{Host, msg::ChatHistory{std::nullopt, {{Other, "", "", "a", 40, ChatLang::Ru},
                                                                              {Host, "", "", "b", 42, ChatLang::Ru}}}});
    // The departure comes in the middle on purpose: the player list it changes must not cut the
    // chat list in two, and Other's next line must still be shown.
    batch.push_back(hub::event::PeerLeft{Other});
    batch.push_back(chat(Other, std::nullopt, "a again", 40));  // same key: shown, not stored
    // A rename is sent to the page at once, so the lines gathered so far have to go out before it,
    // or they would appear after an event they preceded.
    batch.push_back(hub::event::Message{Host, msg::NickChanged{"Old", "New", "acc"}});
    batch.push_back(chat(Host, std::nullopt, "c", 43));
    handle_events(ctx_, std::move(batch));

    // The lines go as one list up to an event the page sees at once; the player list the
    // departure changed goes once, after everything else of the batch.
    EXPECT_EQ(shown, (std::vector<std::string>{"[a room line b a again]", "lobby:nick_changed", "[c]", "lobby:players"}));
    auto stored = db_.with([](db::Connection& c) { return db::chat_global_recent(c, 10); });
    ASSERT_TRUE(stored);
    std::vector<std::string> texts;
    for (const auto& row : stored.value())
        texts.push_back(row.text);
    // Three rows: the room line is not global chat, and for time 40 the first text, "a", is kept
    // over "a again".
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(state().global_chat.size(), 3u);

    // A store that fails loses the lines to the file only: they are buffered and shown.
    ASSERT_TRUE(db_.with([](db::Connection& c) {
        c.exec("CREATE TRIGGER refuse BEFORE INSERT ON chat_global BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }));
    shown.clear();
    std::deque<hub::HubEvent> refused;
    refused.push_back(chat(Host, std::nullopt, "d", 50));
    refused.push_back(chat(Host, std::nullopt, "e", 51));
    handle_events(ctx_, std::move(refused));
    // The marks prove that the trigger worked: the rows were missing when the page got the lines,
    // and the lines were sent all the same.
    EXPECT_EQ(shown, (std::vector<std::string>{"[d (not stored) e (not stored)]"}));
    // The three lines from the first batch plus "d" and "e".
    EXPECT_EQ(state().global_chat.size(), 5u);
}

TEST_F(PeerMessages, PrivateMessagesAndRenames)
{
    (void)db_.with([](db::Connection& c) {
        (void)db::chat_private_insert(c, "Me", "Old", true, "earlier", 1);
        // Gives "Old" a friend entry beside the stored letter above, so the rename has two tables
        // to carry over.
        c.exec("INSERT INTO relations (owner, peer, kind, created_unix) VALUES ('Me', 'Old', 'friend', 0)");
    });
    // Private messages name their sender by nick; the message's own sender id is nil. The peer id
    // and avatar on the page therefore come from looking up "Host" among the players.
    handle_hub_message(ctx_, Uuid{}, msg::DmPush{"Host", "psst", 30, "r1", "t1"});
    // Both fallbacks at once: a nick no listed player has gives the nil id, and the negative time
    // -5 is raised to 0.
    handle_hub_message(ctx_, Uuid{}, msg::DmPush{"Nobody", "hey", -5, "", ""});
    handle_hub_message(ctx_, Uuid{}, msg::NickChanged{"Old", "New", "acc"});
    // A rename to the same nick must send nothing, which is why a single lobby:nick_changed is
    // expected below.
    handle_hub_message(ctx_, Uuid{}, msg::NickChanged{"Same", "Same", "acc"});

    auto dms = recorder_.payloads("lobby:private");
    ASSERT_EQ(dms.size(), 2u);
    EXPECT_EQ(dms[0].dump(), R"({"peer":"Host","peer_id":"00000000-0000-4000-8000-000000000002","from_self":false,)"
                             R"("text":"psst","ts_ms":30,"peer_avatar_id":"lords/0H","room_id":"r1","room_title":"t1"})");
    EXPECT_EQ(dms[1]["peer_id"], "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(dms[1]["ts_ms"], 0);
    EXPECT_EQ(recorder_.payloads("lobby:nick_changed").size(), 1u);

    auto dialogs = db_.with([](db::Connection& c) { return db::chat_private_dialogs(c, "Me"); });
    auto relations = db_.with([](db::Connection& c) { return db::relations_of_owner(c, "Me"); });
    ASSERT_TRUE(dialogs && relations);
    std::vector<std::string> peers;
    for (const auto& d : dialogs.value())
        peers.push_back(d.peer);
    // "Old" is gone and "New" stands in its place, so the stored conversation moved with the
    // rename. "Nobody" has a dialog too: letters from unlisted nicks are kept.
    EXPECT_EQ(peers, (std::vector<std::string>{"Host", "New", "Nobody"}));
    EXPECT_EQ(relations.value().friends, std::vector<std::string>{"New"});
}

// A burst of letters in one wake-up: one write, one page event, and the page is shown what the
// store keeps of it, each conversation's newest, in their order.
TEST_F(PeerMessages, ABurstOfLettersCostsOneEventAndThePageAndTheStoreKeepTheNewest)
{
    std::deque<hub::HubEvent> burst;
    // Times run from 100 to 1099, so a letter's number gives its place in time as well as in
    // arrival order.
    for (int i = 0; i < 1000; ++i) {
        burst.push_back(hub::event::Message{Uuid{}, msg::DmPush{"Host", "letter " + std::to_string(i), 100 + i, "", ""}});
        // One letter in a second conversation, older than all the others. A limit counted over all
        // letters together would drop it.
        if (i == 10)
            burst.push_back(hub::event::Message{Uuid{}, msg::DmPush{"Other", "one", 50, "", ""}});
    }
    handle_events(ctx_, std::move(burst));

    EXPECT_EQ(recorder_.lists("lobby:private"), 1u);
    const auto shown = recorder_.payloads("lobby:private");
    // The store limit for Host's conversation plus the single letter from Other.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(PrivateStoreLimit) + 1);
    // "one" arrived after letter 10, but letters 0 to 499 are left out, so nothing that is shown
    // comes before it.
    EXPECT_EQ(shown[0]["text"], "one");
    // Index 0 is taken by "one", so index 1 is letter 500 and index 500 is letter 999: the newest
    // 500 of the thousand, still in arrival order.
    for (std::size_t i = 1; i < shown.size(); ++i)
        ASSERT_EQ(shown[i]["text"], "letter " + std::to_string(500 + i - 1));
    // Asks for far more than the limit, so the size checked below is what the store holds and not
    // a cut made by the query.
    auto page = db_.with([](db::Connection& c) { return db::chat_private_page(c, "Me", "Host", 5000); });
    ASSERT_TRUE(page);
    ASSERT_EQ(page.value().size(), static_cast<std::size_t>(PrivateStoreLimit));
    EXPECT_EQ(page.value().front().text, "letter 500");
    EXPECT_EQ(page.value().back().text, "letter 999");
    // The limit applies per conversation, so the flood from Host does not push out Other's letter.
    EXPECT_EQ(db_.with([](db::Connection& c) { return db::chat_private_page(c, "Me", "Other", 10); })->size(), 1u);
}

// The steps share one lobby and build on each other: Host leaves, a peer list arrives, the link is
// renewed, and at last the hub refuses the login.
TEST_F(PeerMessages, PeerEvents)
{
    // The host of the current room leaves: its room and buffer go with it.
    handle_event(ctx_, hub::event::PeerLeft{Host});
    EXPECT_FALSE(state().players.contains(Host));
    EXPECT_FALSE(state().rooms.contains(Room));
    EXPECT_FALSE(state().current_room);
    EXPECT_EQ(count("lobby:players"), 1u);
    EXPECT_EQ(count("lobby:rooms"), 1u);

    // A peer list keeps the own entry (with its address) when it is not listed.
    hub::WirePeer listed;
    listed.peer_id = Other;
    listed.name = "Listed";
    handle_event(ctx_, hub::event::PeerList{{listed}});
    // Other from the list and Self, which the list left out.
    ASSERT_EQ(state().players.size(), 2u);
    EXPECT_EQ(state().players.at(Other).name, "Listed");
    EXPECT_EQ(state().players.at(Self).name, "Me");

    // The link comes back: only the own player and own rooms stay.
    state().add_room(NewRoom, Self, "mine", 2, RoomSettings::defaults());
    // One room of the player's own and one of another peer, with the latter as current, so the
    // reconnect has something to keep, something to drop and a current room to clear.
    state().add_room(Room, Other, "theirs", 2, RoomSettings::defaults());
    state().current_room = Room;
    // Forgets the events of the earlier steps, so the exact sequence below belongs to the
    // reconnect alone.
    recorder_.clear();
    handle_event(ctx_, hub::event::Connected{});
    EXPECT_EQ(state().players.size(), 1u);
    EXPECT_EQ(state().rooms.size(), 1u);
    EXPECT_FALSE(state().current_room);
    std::vector<std::string> names;
    for (const auto& e : recorder_.events())
        names.push_back(e.name);
    // The order is part of the contract: first that the link is up, then the reduced player list,
    // then the rooms.
    EXPECT_EQ(names, (std::vector<std::string>{"lobby:net_status", "lobby:players", "lobby:rooms"}));

    recorder_.clear();
    // The hub sent a code without a text, so the message shown has to be built from the code.
    handle_event(ctx_, hub::event::HubError{"E42", ""});
    names.clear();
    for (const auto& e : recorder_.events())
        names.push_back(e.name + "=" + e.payload.dump());
    // dump() writes JSON, which is why the text appears in quotes and the status as a bare false.
    // The page learns that the link is down before it gets the reason.
    EXPECT_EQ(names, (std::vector<std::string>{"lobby:net_status=false", "lobby:hub_fatal=\"Сервер отклонил вход (E42)\""}));
    // The reason is also kept in the context, with the same words as the event.
    EXPECT_EQ(ctx_.fatal->text, "Сервер отклонил вход (E42)");
}

}  // namespace
}  // namespace vt::lobby
