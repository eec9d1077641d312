#pragma once
// Another peer's hub messages as this client's pump takes them: peers' ids, a player and room
// settings to build them from, and the lobby they land in, with a real database and no network.

#include "event_recorder.h"
#include "fs/temp_dir.h"

#include "db/queries.h"
#include "net/lobby/event_pump.h"
#include "net/lobby/net_service.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::lobby::peer_test {

const Uuid Self = hub::parse_uuid("00000000-0000-4000-8000-000000000001").value();
const Uuid Host = hub::parse_uuid("00000000-0000-4000-8000-000000000002").value();
const Uuid Other = hub::parse_uuid("00000000-0000-4000-8000-000000000003").value();
const Uuid Room = hub::parse_uuid("00000000-0000-4000-8000-0000000000a1").value();
const Uuid NewRoom = hub::parse_uuid("00000000-0000-4000-8000-0000000000a2").value();

inline LobbyPlayer player(const Uuid& id, std::string name)
{
    LobbyPlayer p;
    p.peer_id = id;
    p.name = std::move(name);
    p.avatar_id = "lords/0" + p.name.substr(0, 1);
    return p;
}

inline RoomSettings custom_settings()
{
    RoomSettings s = RoomSettings::defaults();
    s.map_water = 4;
    return s;
}

// Me in the room of Host (2 places), Other in the lobby, one line in the room's buffer.
struct Lobby {
    Lobby()
        : db_(db::Db::open(dir_.file("lobby.db")).value()),
          ctx_{SessionEvents(recorder_.sink()), std::make_shared<StateCell>(), nullptr, db_,
               std::make_shared<FatalCell>(), Self, "Me", nullptr}
    {
        LobbyState& s = state();
        s.players[Self] = player(Self, "Me");
        s.players[Host] = player(Host, "Host");
        s.players[Other] = player(Other, "Other");
        s.add_room(Room, Host, "room", 2, custom_settings());
        s.current_room = Room;
        s.push_chat_line(ChatLine{Host, "Host", "", Room, "hi", 5, ChatLang::Ru});
    }

    LobbyState& state() { return ctx_.state->state; }
    std::size_t count(const std::string& name) const { return recorder_.payloads(name).size(); }

    vt::test::TempDir dir_;
    test::EventRecorder recorder_;
    db::Db db_;
    PumpContext ctx_;
};

class PeerMessages : public ::testing::Test, protected Lobby {};

}  // namespace vt::lobby::peer_test
