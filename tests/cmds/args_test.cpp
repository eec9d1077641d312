// Argument reading through the dispatcher: every type's refusals with their exact texts, and
// the readings that must succeed (those reach the worker, which in this build may be a stage).

#include "harness.h"

namespace vt::cmds {
namespace {

using nlohmann::json;

std::string args_error(std::string_view key, std::string_view cmd, std::string_view fault)
{
    return "error: invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(fault);
}

// An absent key names the command and the key twice, once in the frame and once in the fault: for
// role and launch_vormu the text ends in "for command `launch_vormu`: command launch_vormu missing
// required key role".
std::string missing(std::string_view key, std::string_view cmd)
{
    return args_error(key, cmd, "command " + std::string(cmd) + " missing required key " + std::string(key));
}

// The start commands' answer in a launcher folder without the game (its path follows).
const std::string NoGame = "error: Не удалось найти игру: файл не существует по пути\n";
// The answer of get_turn_signal when no tier has a file: path and bytes are null and legacy is
// false for all five. The loop puts a comma after every entry; the last comma is then overwritten
// with the closing bracket, so the order of these steps matters. The text is compared as it
// stands, so the order of tiers and members counts too.
std::string standard_tiers()
{
    std::string out = R"({"tiers":[)";
    for (const char* tier : {"saint", "good", "neutral", "evil", "dark"})
        out += std::string(R"({"tier":")") + tier + R"(","path":null,"bytes":null,"legacy":false},)";
    out.back() = ']';
    return out + "}";
}
// What a lobby command says once its arguments are read and no lobby session runs.
const std::string NotRunning = "error: net service not running — call lobby_start first";

const json Settings = json::object();  // every field at its absent-key default
// The hyphenated spelling. The upper-case, simple, braced and URN cases below write the same
// value, so they differ from it in form only.
const char* const Room = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// Arguments that launch_solo accepts, without the optional ones. The test copies them and then
// spoils, removes or adds single keys, so that a refusal can only come from that change.
json solo_args()
{
    return {{"selfName", "a"}, {"selfLand", "b"}, {"selfC1", 1},    {"selfC2", 2},
            {"selfSign", 3},   {"selfAvatar", 4}, {"settings", Settings}};
}

// want is the whole answer, except when it equals NoGame, which is compared as a prefix; what only
// labels a failure.
struct Case {
    const char* what;
    std::string cmd;
    json args;
    std::string want;
};

// Refusals must match to the letter. A reading that succeeds is shown by the answer of a later
// stage: NotRunning, NoGame, null or a complaint about the value itself, such as the nickname's
// length, comes only once the arguments have been accepted.
TEST(CommandArgs, RefusalsAndReadings)
{
    // Two faults at once: selfC1 does not fit in u8 and settings is missing. The expected answer
    // names selfC1, so a missing key gets no precedence over an earlier argument with a bad value.
    json solo_bad_c1_no_settings = solo_args();
    solo_bad_c1_no_settings["selfC1"] = 999;
    solo_bad_c1_no_settings.erase("settings");
    json solo_null_optionals = solo_args();
    // For an optional argument null has to read like an absent key, so with all five set to null
    // the command still gets as far as looking for the game.
    for (const char* k : {"selfDifficulty", "loadGameId", "loadTurn", "title", "dispMode"})
        solo_null_optionals[k] = nullptr;

    // Type faults and range faults have different texts. An integer that does not fit is an
    // invalid value: 300 for u8 gives "invalid value: integer `300`, expected u8". Another kind of
    // value is an invalid type, even a whole float: 2.0 for i32 gives "invalid type: floating
    // point `2.0`, expected i32". A payload that is no object counts as one without keys, so a
    // required key is reported missing, while a command without arguments runs as usual.
    const std::vector<Case> cases = {
        // missing keys and payloads that are no object
        {"empty object", "lobby_join_room", json::object(), missing("roomId", "lobby_join_room")},
        {"array payload", "lobby_join_room", json::array({Room}), missing("roomId", "lobby_join_room")},
        {"string payload", "launch_vormu", "host", missing("role", "launch_vormu")},
        {"no-argument command, array payload", "lobby_leave_room", json::array(), NotRunning},
        {"key case matters", "get_profile_by_name", {{"Name", "x"}}, missing("name", "get_profile_by_name")},
        // wrong types
        {"null for required text", "get_profile_by_name", {{"name", nullptr}},
         args_error("name", "get_profile_by_name", "invalid type: null, expected a string")},
        {"number for text", "set_install_root", {{"path", 5}},
         args_error("path", "set_install_root", "invalid type: integer `5`, expected a string")},
        {"whole float for i32", "set_battle_speed", {{"value", 2.0}},
         args_error("value", "set_battle_speed", "invalid type: floating point `2.0`, expected i32")},
        {"string for u8", "lobby_set_self_difficulty", {{"difficulty", "1"}},
         args_error("difficulty", "lobby_set_self_difficulty", "invalid type: string \"1\", expected u8")},
        {"integer for bool", "set_relation", {{"owner", "a"}, {"peer", "b"}, {"kind", "friend"}, {"on", 1}},
         args_error("on", "set_relation", "invalid type: integer `1`, expected a boolean")},
        {"string for a UUID list", "lobby_spawn_vormu_client",
         {{"hostIp", ""}, {"roomId", Room}, {"seed", 1}, {"members", Room}},
         args_error("members", "lobby_spawn_vormu_client",
                    "invalid type: string \"" + std::string(Room) + "\", expected a sequence")},
        {"number for a UUID", "lobby_close_room", {{"roomId", 7}},
         args_error("roomId", "lobby_close_room", "invalid type: integer `7`, expected a formatted UUID string")},
        {"object for optional text", "launch_vormu", {{"role", "host"}, {"hostIp", json::object()}},
         args_error("hostIp", "launch_vormu", "invalid type: map, expected a string")},
        // values out of range
        {"negative for u8", "lobby_set_self_difficulty", {{"difficulty", -1}},
         args_error("difficulty", "lobby_set_self_difficulty", "invalid value: integer `-1`, expected u8")},
        {"300 for u8", "lobby_set_self_difficulty", {{"difficulty", 300}},
         args_error("difficulty", "lobby_set_self_difficulty", "invalid value: integer `300`, expected u8")},
        {"u16 above range", "lobby_update_self_profile",
         {{"profileName", "p"}, {"avatarId", "a"}, {"flagColor1", 0}, {"flagColor2", 0}, {"flagSign", 65536}},
         args_error("flagSign", "lobby_update_self_profile", "invalid value: integer `65536`, expected u16")},
        {"u32 above range", "lobby_create_room_from_save",
         {{"title", "t"}, {"gameId", "g"}, {"turn", 4294967296}, {"continueBranch", true}},
         args_error("turn", "lobby_create_room_from_save", "invalid value: integer `4294967296`, expected u32")},
        {"i32 above range", "set_anim_speed", {{"value", 2147483648}},
         args_error("value", "set_anim_speed", "invalid value: integer `2147483648`, expected i32")},
        {"i32 below range", "set_smooth", {{"value", -2147483649}},
         args_error("value", "set_smooth", "invalid value: integer `-2147483649`, expected i32")},
        {"optional u8 out of range", "launch_vormu", {{"role", "host"}, {"dispMode", 256}},
         args_error("dispMode", "launch_vormu", "invalid value: integer `256`, expected u8")},
        // UUID texts
        {"short UUID", "lobby_join_room", {{"roomId", "abc"}},
         args_error("roomId", "lobby_join_room",
                    "UUID parsing failed: invalid length: expected length 32 for simple format, found 3")},
        {"bad UUID in a list", "lobby_spawn_vormu_client",
         {{"hostIp", ""}, {"roomId", Room}, {"seed", 1}, {"members", {Room, "x"}}},
         args_error("members", "lobby_spawn_vormu_client",
                    "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
                    "[0-9a-fA-F-], found `x` at 1")},
        // the first faulty argument of the row wins
        {"earlier argument named", "launch_solo", solo_bad_c1_no_settings,
         args_error("selfC1", "launch_solo", "invalid value: integer `999`, expected u8")},
        {"missing settings after good arguments", "launch_local_test",
         {{"selfName", "a"}, {"selfLand", "b"}, {"selfC1", 1}, {"selfC2", 2}, {"selfSign", 3}, {"selfAvatar", 4},
          {"oppName", "c"}, {"oppLand", "d"}},
         missing("settings", "launch_local_test")},
        // records
        {"null patch", "update_profile", {{"patch", nullptr}},
         args_error("patch", "update_profile", "invalid type: null, expected struct ProfileUpdate")},
        {"missing patch", "update_profile", json::object(), missing("patch", "update_profile")},
        {"float in a patch", "update_profile", {{"patch", {{"flagColor1", 1.5}}}},
         args_error("patch", "update_profile", "invalid type: floating point `1.5`, expected i32")},
        {"patch value above i32", "update_profile", {{"patch", {{"difficulty", 2147483648}}}},
         args_error("patch", "update_profile", "invalid value: integer `2147483648`, expected i32")},
        {"null settings where required", "lobby_update_room_settings", {{"roomId", Room}, {"settings", nullptr}},
         args_error("settings", "lobby_update_room_settings", "invalid type: null, expected struct RoomSettings")},

        // readings that succeed
        {"u8 at its top", "lobby_set_self_difficulty", {{"difficulty", 255}}, NotRunning},
        {"integer for i32", "set_battle_speed", {{"value", 2}}, "null"},
        {"i32 at its bottom", "set_anim_speed", {{"value", -2147483648LL}}, "null"},
        {"upper-case UUID", "lobby_join_room", {{"roomId", "67E55044-10B1-426F-9247-BB680E5FE0C8"}},
         NotRunning},
        {"simple UUID", "lobby_join_room", {{"roomId", "67e5504410b1426f9247bb680e5fe0c8"}}, NotRunning},
        {"braced UUID", "lobby_join_room", {{"roomId", "{67e55044-10b1-426f-9247-bb680e5fe0c8}"}},
         NotRunning},
        {"URN UUID", "lobby_join_room", {{"roomId", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}},
         NotRunning},
        {"optionals absent", "lobby_send_chat", {{"text", "hi"}}, NotRunning},
        {"optionals null", "lobby_send_chat", {{"text", "hi"}, {"roomId", nullptr}, {"lang", nullptr}},
         NotRunning},
        {"room id of a private message is plain text", "lobby_send_private",
         {{"toName", "b"}, {"text", "t"}, {"roomId", "abc"}}, "error: не в лобби"},
        {"no settings", "lobby_create_room", {{"title", "t"}, {"maxPlayers", 2}}, NotRunning},
        {"null settings where optional", "lobby_create_room", {{"title", "t"}, {"maxPlayers", 2}, {"settings", nullptr}},
         NotRunning},
        {"only role", "launch_vormu", {{"role", "host"}}, NoGame},
        {"every optional null", "launch_solo", solo_null_optionals, NoGame},
        {"UUID list", "lobby_spawn_vormu_client", {{"hostIp", ""}, {"roomId", Room}, {"seed", 1}, {"members", {Room}}},
         NoGame},
        {"text list", "lobby_start", {{"nickname", " "}, {"avatarIds", {"lords/01"}}},
         "error: nickname must be 1..=32 chars"},
        {"extra members ignored", "get_turn_signal", {{"x", 1}, {"tier", nullptr}}, standard_tiers()},
    };
    // One harness serves all cases, so a command that succeeds, such as set_battle_speed, may
    // leave its effect for the later ones; a new case should not rely on a fresh state.
    test::Harness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The path after this text depends on the harness's folder, so only the start can be
        // fixed.
        if (c.want == NoGame)
            EXPECT_TRUE(h.text(c.cmd, c.args).starts_with(NoGame));
        else
            EXPECT_EQ(h.text(c.cmd, c.args), c.want);
    }
}

TEST(CommandArgs, ChatLanguageIsReadByItsRecordReader)
{
    test::Harness h;
    // lang may be a text or an object. The doubled braces in the next call build the object
    // {"ru":null}, which shows that a null member is accepted too.
    EXPECT_EQ(h.text("lobby_send_chat", {{"text", "a"}, {"lang", "en"}}), NotRunning);
    EXPECT_EQ(h.text("lobby_send_chat", {{"text", "a"}, {"lang", {{"ru", nullptr}}}}), NotRunning);
    // Only the start is compared: it fixes which argument is blamed and leaves the reader's own
    // wording open.
    EXPECT_TRUE(h.text("lobby_send_chat", {{"text", "a"}, {"lang", "de"}})
                    .starts_with("error: invalid args `lang` for command `lobby_send_chat`: "));
}

TEST(CommandArgs, StateIsReadBeforeThePageArguments)
{
    test::Harness h;
    // Two faults are now present, no state and no name, so the answer shows which is looked at
    // first. If the arguments were read before the state, the missing-key text would come back
    // here.
    h.env.state.reset();
    EXPECT_EQ(h.text("get_profile_by_name", json::object()),
              "error: state not managed for command `get_profile_by_name`");
}

// What the argument fuzzer relies on: with arguments_only, a body stops once its values are
// read, so no worker runs, and a faulty argument still answers with its own text.
TEST(CommandArgs, ArgumentsOnlyStopsEveryBodyBeforeItsWorker)
{
    test::Harness h;
    h.env.arguments_only = true;
    // A path in the harness's own folder that nothing in this test creates, so finding it after
    // the call would mean that set_install_root had gone on to its work.
    const std::filesystem::path target = h.dir.path() / "chosen";
    EXPECT_EQ(h.text("set_install_root", {{"path", target.string()}}), "error: arguments read");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(h.text("quit_app"), "error: arguments read");
    // quit_app is called without arguments and must stop as well; a recorded exit code would mean
    // that the application had been told to quit.
    EXPECT_TRUE(h.app.exit_codes().empty());
    EXPECT_EQ(h.text("lobby_start", {{"nickname", "n"}}), "error: arguments read");
    // The missing key ends the reading before the stop is reached, so the flag leaves refusals as
    // they are.
    EXPECT_EQ(h.text("lobby_join_room", json::object()), missing("roomId", "lobby_join_room"));
}

}  // namespace
}  // namespace vt::cmds
