// The commands the launcher answers itself, through the dispatcher, against a real database
// and a launcher folder of the test's own.

#include "cmds/profile_put.h"
#include "harness.h"
#include "platform/folders.h"
#include "profile/repo.h"
#include "profile/store.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace vt::cmds {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns the bytes unchanged. A missing file reads as an empty string, so a test that must tell
// the two apart checks fs::exists itself.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent folders and replaces any earlier content. The length comes from the view,
// so NUL bytes inside it are written too. The temporary stream closes at the end of its statement,
// which puts the content in the file before the next command reads it.
void write_file(const fs::path& p, std::string_view content)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

class LocalCommands : public ::testing::Test {
protected:
    // Runs a command that is expected to succeed. Going through text turns the answer into plain
    // json, whose comparison ignores the order of the keys; tests that care about the order call
    // h.call directly. On failure the test is marked failed and goes on with a null value.
    json ok(const std::string& name, const json& args = json::object())
    {
        auto o = h.call(name, args);
        EXPECT_TRUE(o && *o) << name << ": " << (o && !*o ? o->error().text : "not found");
        return o && *o ? json::parse(o->value().dump()) : json();
    }

    // Inserts a row directly, without the commands, and returns it as stored, including the id it
    // was given.
    profile::Profile store(profile::Profile p)
    {
        auto r = h.state->db.with([&](db::Connection& c) { return profile::repo::insert(c, p); });
        EXPECT_TRUE(r) << r.error().text;
        return r ? r.value() : p;
    }

    test::Harness h;
};

TEST_F(LocalCommands, NewDatabaseAnswersTheDefaultProfileInRecordOrder)
{
    // Taken before the first get_profile, because that call creates the row and stamps it with the
    // current time in seconds.
    const int64_t before = profile::unix_now();
    auto o = h.call("get_profile");
    ASSERT_TRUE(o && *o);
    const json& created = o->value()["createdAt"];
    ASSERT_TRUE(created.is_number_integer());
    EXPECT_GE(created.get<int64_t>(), before);
    // One value serves both stamps, since a new row has equal createdAt and updatedAt. The text
    // comparison also pins the order of the keys.
    const std::string t = std::to_string(created.get<int64_t>());
    EXPECT_EQ(o->value().dump(),
              R"({"id":1,"name":"Игрок","landName":"Лонзон","avatarId":"lords/00","flagColor1":0,)"
              R"("flagColor2":1,"flagSign":0,"difficulty":6,"email":null,"createdAt":)" + t +
                  R"(,"updatedAt":)" + t + "}");
    // Asked again, the same stored row.
    EXPECT_EQ(h.call("get_profile")->value(), o->value());
}

TEST_F(LocalCommands, UpdateProfilePatchRules)
{
    const json own = ok("get_profile");

    // An empty patch changes nothing, updated_at included.
    EXPECT_EQ(ok("update_profile", {{"patch", json::object()}}), own);
    EXPECT_EQ(ok("update_profile", {{"patch", json::array()}}), own);

    // Null fields are left alone; the array form is in field order.
    json p = ok("update_profile", {{"patch", {nullptr, "Земля", "lords/07", 3, nullptr, -2147483648LL, nullptr, "e@x"}}});
    EXPECT_EQ(p["id"], 1);
    EXPECT_EQ(p["name"], own["name"]);
    EXPECT_EQ(p["landName"], "Земля");
    EXPECT_EQ(p["avatarId"], "lords/07");
    EXPECT_EQ(p["flagColor1"], 3);
    EXPECT_EQ(p["flagColor2"], own["flagColor2"]);
    EXPECT_EQ(p["flagSign"], -2147483648LL);
    EXPECT_EQ(p["email"], "e@x");

    // The object form follows the same null rule and ignores keys it does not know. Difficulty is
    // stored as given, up to the highest 32-bit value; the cut to 0..6 happens only when the lobby
    // profile is built.
    p = ok("update_profile", {{"patch", {{"landName", nullptr}, {"difficulty", 2147483647}, {"unknown", 1}}}});
    EXPECT_EQ(p["landName"], "Земля");
    EXPECT_EQ(p["difficulty"], 2147483647);

    // A refused patch reaches no worker.
    EXPECT_FALSE(*h.call("update_profile", {{"patch", {{"flagColor2", 2147483648LL}}}}));
    EXPECT_FALSE(*h.call("update_profile", {{"patch", json::array({nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                     nullptr, nullptr, nullptr, nullptr})}}));
    EXPECT_EQ(ok("get_profile"), p);
}

TEST_F(LocalCommands, PatchNamingAnotherProfileChangesThatProfile)
{
    // The own profile has to be created first, so that it takes id 1 and the stranger gets another
    // id.
    ok("get_profile");
    profile::Profile other = store({.name = "Странник", .land_name = "L", .avatar_id = "lords/01", .email = std::nullopt,
                                    .created_at = 10, .updated_at = 10});
    const json own = ok("get_profile");

    // The name selects the row without regard to case, Cyrillic letters included, and is then
    // stored in its new spelling. The own profile must stay as it was.
    json p = ok("update_profile", {{"patch", {{"name", "СТРАННИК"}, {"flagSign", 9}}}});
    EXPECT_EQ(p["id"], other.id);
    EXPECT_EQ(p["name"], "СТРАННИК");
    EXPECT_EQ(p["flagSign"], 9);
    EXPECT_EQ(ok("get_profile"), own);

    // A name that matches nobody renames the own profile.
    p = ok("update_profile", {{"patch", {{"name", "Новый"}}}});
    EXPECT_EQ(p["id"], 1);
    EXPECT_EQ(p["name"], "Новый");
}

TEST_F(LocalCommands, FailedNameLookupPatchesTheOwnProfile)
{
    const json own = ok("get_profile");
    // A stored flag value outside i32 makes the strict column readers refuse the row, and so
    // the lookup by name.
    auto broken = h.state->db.with([](db::Connection& c) {
        c.exec("INSERT INTO profile (id, name, land_name, avatar_id, flag_color1, created_at, updated_at) "
               "VALUES (2, 'b', 'L', 'lords/00', 4294967296, 1, 1)");
    });
    ASSERT_TRUE(broken) << broken.error().text;
    // Confirms that the lookup fails outright instead of finding nobody, although the broken row
    // has a different name. The patch below therefore tests the path after an error.
    ASSERT_FALSE(*h.call("get_profile_by_name", {{"name", "Кто-то"}}));

    // With no usable lookup result the patch goes to the own profile and renames it, just as for a
    // name that matches nobody.
    json p = ok("update_profile", {{"patch", {{"name", "Кто-то"}, {"difficulty", 1}}}});
    EXPECT_EQ(p["id"], 1);
    EXPECT_EQ(p["name"], "Кто-то");
    EXPECT_EQ(p["difficulty"], 1);
    EXPECT_EQ(ok("get_profile"), p);
    EXPECT_EQ(p["landName"], own["landName"]);
}

TEST_F(LocalCommands, ProfileByName)
{
    // Creates the default row, since a lookup by name needs one to find.
    ok("get_profile");
    EXPECT_EQ(ok("get_profile_by_name", {{"name", "ИГРОК"}})["id"], 1);
    EXPECT_EQ(ok("get_profile_by_name", {{"name", " Игрок"}}), nullptr);  // not trimmed
    EXPECT_EQ(ok("get_profile_by_name", {{"name", "нет такого"}}), nullptr);
}

TEST_F(LocalCommands, ProfilePutCarriesTheHubFields)
{
    // The id and the email are set but must not appear in the parameters. updated_at is in seconds
    // and goes out in milliseconds: 1700000000 becomes 1700000000000.
    profile::Profile p{.id = 4, .name = "n", .land_name = "l", .avatar_id = "a", .flag_color1 = 1,
                       .flag_color2 = 2, .flag_sign = 3, .difficulty = 4, .email = "x", .updated_at = 1700000000};
    EXPECT_EQ(profile_put_params(p).dump(),
              R"({"avatar_id":"a","difficulty":4,"flag_color1":1,"flag_color2":2,"flag_sign":3,)"
              R"("land_name":"l","name":"n","updated_ms":1700000000000})");
}

TEST_F(LocalCommands, InstallInfo)
{
    const fs::path file = platform::install_path_file_in(h.launcher);
    const std::string launcher = h.launcher.string();

    // With neither a path file nor a game executable in the launcher folder, the user still has to
    // choose; the launcher folder is the root until then.
    EXPECT_EQ(ok("get_install_info"), (json{{"needs_choice", true}, {"root", launcher}}));
    EXPECT_EQ(ok("install_dir"), launcher);

    // An empty file is enough: the presence of the executable alone settles the choice. It is
    // removed again so that the next cases depend on the path file only.
    write_file(platform::game_executable_in(h.launcher), "");
    EXPECT_EQ(ok("get_install_info"), (json{{"needs_choice", false}, {"root", launcher}}));
    fs::remove(platform::game_executable_in(h.launcher));

    // A path file with nothing but whitespace still counts as a choice already made, and it means
    // the launcher folder.
    write_file(file, " \n\t ");
    EXPECT_EQ(ok("get_install_info"), (json{{"needs_choice", false}, {"root", launcher}}));

    // This folder is never created, so the stored path is answered without a check that it exists.
    // The newline at the end is cut off.
    const fs::path elsewhere = h.dir.path() / "game";
    write_file(file, elsewhere.string() + "\n");
    EXPECT_EQ(ok("get_install_info"), (json{{"needs_choice", false}, {"root", elsewhere.string()}}));
    EXPECT_EQ(ok("install_dir"), elsewhere.string());

    // The record's key order.
    EXPECT_EQ(h.call("get_install_info")->value().dump(), R"({"root":")" + elsewhere.string() + R"(","needs_choice":false})");

    // A control character inside the stored path: the file counts as missing.
    for (std::string_view spoiled : {std::string_view("/games\0/evil", 12), std::string_view("/games\x1b[2J")}) {
        SCOPED_TRACE(testing::PrintToString(std::string(spoiled)));
        write_file(file, spoiled);
        EXPECT_EQ(ok("get_install_info"), (json{{"needs_choice", true}, {"root", launcher}}));
        EXPECT_EQ(ok("install_dir"), launcher);
    }
}

TEST_F(LocalCommands, SetInstallRootStoresTheTrimmedAbsoluteFolder)
{
    const fs::path file = platform::install_path_file_in(h.launcher);

    // Blank: the launcher folder itself.
    EXPECT_EQ(ok("set_install_root", {{"path", "   "}}), h.launcher.string());
    EXPECT_EQ(read_file(file), h.launcher.string());
    EXPECT_EQ(ok("get_install_info"), (json{{"needs_choice", false}, {"root", h.launcher.string()}}));

    const fs::path target = h.dir.path() / "games" / "vormu";
    // The spaces and the tab around the path are trimmed, and the missing parent folder "games" is
    // created along with the target.
    EXPECT_EQ(ok("set_install_root", {{"path", "  " + target.string() + "\t"}}), target.string());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(read_file(file), target.string());
    EXPECT_EQ(ok("install_dir"), target.string());

    // A relative folder is stored as the absolute one it named when it was chosen.
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it is changed for this one call and
    // restored before any assertion can leave the test.
    fs::current_path(h.dir.path());
    auto rel = h.call("set_install_root", {{"path", "rel/game"}});
    fs::current_path(cwd);
    ASSERT_TRUE(rel && *rel) << rel->error().text;
    const fs::path absolute = h.dir.path() / "rel" / "game";
    EXPECT_EQ(rel->value(), absolute.string());
    EXPECT_EQ(read_file(file), absolute.string());
    EXPECT_TRUE(fs::is_directory(absolute));
}

TEST_F(LocalCommands, SetInstallRootFailures)
{
    const fs::path file = platform::install_path_file_in(h.launcher);
    // "plain" is a regular file, so creating a folder below it fails with error 20. The folder is
    // created before the path is stored, which is why no path file may exist afterwards.
    write_file(h.dir.path() / "plain", "x");
    const fs::path under_file = h.dir.path() / "plain" / "sub";
    EXPECT_EQ(h.text("set_install_root", {{"path", under_file.string()}}),
              "error: создать " + under_file.string() + ": Not a directory (os error 20)");
    EXPECT_FALSE(fs::exists(file));

    // A control character is refused before anything is created or written.
    write_file(file, "/kept");
    // The control characters are a NUL, a tab and U+0085. They sit inside the path, where trimming
    // the ends does not remove them.
    for (const std::string& name : {std::string("games\0", 6) + "/evil", std::string("games\t2"), std::string("games\u0085x")}) {
        SCOPED_TRACE(testing::PrintToString(name));
        const fs::path bad = h.dir.path() / name;
        EXPECT_EQ(h.text("set_install_root", {{"path", bad.string()}}),
                  "error: создать " + bad.string() + ": Invalid argument (os error 22)");
        // Would fail if the path were cut at its NUL, since that would create the folder "games".
        EXPECT_FALSE(fs::exists(h.dir.path() / "games"));
        EXPECT_EQ(read_file(file), "/kept");
    }

    // No launcher folder to write into: the target stays created, nothing else is written.
    h.launcher = h.dir.path() / "gone";
    const fs::path target = h.dir.path() / "target";
    EXPECT_EQ(h.text("set_install_root", {{"path", target.string()}}),
              "error: записать install_path.txt: No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_FALSE(fs::exists(h.launcher));
}

TEST_F(LocalCommands, PickInstallFolderAnswersFromTheTaskRuntime)
{
    std::thread::id picked_on;
    std::optional<std::string> choice = "/chosen/folder";
    // Stands in for the folder dialog: it notes the thread it was called on and answers through
    // done before it returns.
    h.env.pick_folder = [&](std::function<void(std::optional<std::string>)> done) {
        picked_on = std::this_thread::get_id();
        done(choice);
    };
    EXPECT_EQ(h.text("pick_install_folder"), R"("/chosen/folder")");
    EXPECT_NE(picked_on, std::this_thread::get_id());
    // An empty choice stands for a dialog closed without picking a folder.
    choice.reset();
    EXPECT_EQ(h.text("pick_install_folder"), "null");
    // The picker's answer dropped unanswered (dialog never opened) is null too.
    h.env.pick_folder = [](std::function<void(std::optional<std::string>)>) {};
    EXPECT_EQ(h.text("pick_install_folder"), "null");
}

TEST_F(LocalCommands, WindowCommands)
{
    std::vector<std::string> fixed;
    std::thread::id fixed_on;
    // Records which window was styled and on which thread, so that the test can check both.
    h.env.fix_window_style = [&](shell::WindowOps& w) {
        fixed.push_back(w.label());
        fixed_on = std::this_thread::get_id();
    };
    EXPECT_EQ(h.text("frontend_ready"), "null");
    EXPECT_TRUE(h.app.main.shown);
    EXPECT_TRUE(h.app.main.focused);
    EXPECT_EQ(fixed, std::vector<std::string>{"main"});
    EXPECT_EQ(fixed_on, std::this_thread::get_id());  // a sync command runs on the caller's thread

    // With no main window the command still succeeds, and the style hook is not called a second
    // time.
    h.app.has_main = false;
    EXPECT_EQ(h.text("frontend_ready"), "null");
    EXPECT_EQ(fixed.size(), 1u);

    // Stopping a lobby that was never started is no error, however often it is repeated. None of
    // the commands so far may ask the application to exit.
    EXPECT_EQ(h.text("lobby_stop"), "null");
    EXPECT_EQ(h.text("lobby_stop"), "null");
    EXPECT_TRUE(h.app.exit_codes().empty());
    EXPECT_EQ(h.text("quit_app"), "null");
    EXPECT_EQ(h.app.exit_codes(), std::vector<int>{0});
}

TEST_F(LocalCommands, RelaunchExitsOnlyWhenTheNewProcessStarted)
{
    // The new process cannot start, so the launcher must report the system's error and keep
    // running; exiting here would leave the user with no launcher at all.
    h.executable = h.dir.path() / "no-such-launcher";
    const std::string answer = h.text("relaunch_app");
    EXPECT_EQ(answer, "error: не удалось перезапустить лаунчер: " + h.executable.string() +
                          ": No such file or directory (os error 2)");
    EXPECT_TRUE(h.app.exit_codes().empty());

    // An empty path fails as well. Only the prefix is compared, so the wording of the reason stays
    // open.
    h.executable.clear();
    EXPECT_TRUE(h.text("relaunch_app").starts_with("error: "));
    EXPECT_TRUE(h.app.exit_codes().empty());

    // This program starts and ends at once. A successful start is all that the exit with code 0
    // waits for.
    h.executable = "/bin/true";
    EXPECT_EQ(h.text("relaunch_app"), "null");
    EXPECT_EQ(h.app.exit_codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace vt::cmds
