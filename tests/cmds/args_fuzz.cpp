// libFuzzer target over the reading of the page's arguments: a command name, a line break and
// the JSON text of the argument object, read through the command table the way the dispatcher
// runs a command, but with every body ending once its values are read (Env::arguments_only),
// so no worker runs. Whatever the input, reading must end in an answer that the bridge can
// send: a value, the end-of-reading text, or an error text that is valid UTF-8.
//
// A name that is in no row takes the row of its first byte, so mutated names still reach the
// commands.

#include "cmds/app_state.h"
#include "cmds/dispatch.h"

#include "base/text.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace vt;

class NoWindows : public shell::AppControl {
public:
    shell::WindowOps* window(const std::string&) override { return nullptr; }
    void exit(int) override {}
};

struct Fixture {
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-args-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            __builtin_trap();
        launcher = pattern;
        auto db = db::Db::open(":memory:");
        if (!db)
            __builtin_trap();
        env.app = &app;
        env.state = std::make_shared<cmds::AppState>(std::move(db.value()), launcher / "lobby.db");
        env.launcher_dir = [this] { return launcher; };
        env.executable = [] { return std::filesystem::path(); };
        env.arguments_only = true;
    }
    ~Fixture() { std::filesystem::remove_all(launcher); }

    NoWindows app;
    std::filesystem::path launcher;
    cmds::Env env;
};

void check(const cmds::Outcome& outcome)
{
    if (outcome) {
        (void)outcome.value().dump();  // throws on text the page could not receive
        return;
    }
    const std::string& text = outcome.error().text;
    if (text != cmds::ArgumentsOnlyText && (!text.starts_with("invalid args `") || !is_valid_utf8(text)))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    if (line_end == std::string_view::npos || line_end == 0)
        return 0;
    std::string name(input.substr(0, line_end));
    const auto args = nlohmann::json::parse(input.substr(line_end + 1), nullptr, false);
    if (args.is_discarded())
        return 0;

    const cmds::Command* cmd = cmds::find_command(name);
    if (!cmd) {
        const auto table = cmds::command_table();
        cmd = &table[static_cast<unsigned char>(name.front()) % table.size()];
        name = std::string(cmd->name);
    }
    const cmds::Call call{fixture.env, name, args};
    if (cmd->body) {
        check(cmd->body(call));
        return 0;
    }
    bool answered = false;
    cmd->async_body(call, [&](cmds::Outcome outcome) {
        answered = true;
        check(outcome);
    });
    // A body that reads values answers before it would hand anything to a runtime; the folder
    // picker, with no picker set, answers null at once.
    if (!answered)
        __builtin_trap();
    return 0;
}
