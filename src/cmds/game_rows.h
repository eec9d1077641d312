#pragma once
// The bodies of the game integration's rows of the command table: each reads its values in
// the row's order, then calls its worker (game_launch.h, game_commands.h).

#include "cmds/call.h"

namespace vt::cmds::game_rows {

Outcome launch_solo(const Call& call);
Outcome launch_local_test(const Call& call);
Outcome launch_local_test_load(const Call& call);
Outcome lobby_launch_game(const Call& call);
Outcome lobby_spawn_vormu_client(const Call& call);
Outcome launch_vormu(const Call& call);
Outcome list_autosaves(const Call& call);
Outcome delete_autosave(const Call& call);
Outcome lobby_create_room_from_save(const Call& call);
Outcome game_chat_local_room(const Call& call);
Outcome game_chat_letter(const Call& call);
Outcome get_anim_speed(const Call& call);
Outcome set_anim_speed(const Call& call);
Outcome get_battle_speed(const Call& call);
Outcome set_battle_speed(const Call& call);
Outcome get_smooth(const Call& call);
Outcome set_smooth(const Call& call);
Outcome get_turn_signal(const Call& call);
Outcome set_turn_signal(const Call& call);
Outcome reset_turn_signal(const Call& call);
Outcome get_turn_signal_clip(const Call& call);
Outcome get_turn_signal_standard(const Call& call);

}  // namespace vt::cmds::game_rows
