#include "game/game_process.h"

#include "base/system_error.h"
#include "base/text.h"
#include "platform/folders.h"
#include "platform/running_programs.h"

#include <cstdio>

namespace vt::game {
namespace fs = std::filesystem;

std::optional<GameRole> parse_role(std::string_view role)
{
    if (role == "host")
        return GameRole::Host;
    if (role == "client")
        return GameRole::Client;
    if (role == "solo")
        return GameRole::Solo;
    return std::nullopt;
}

std::string_view role_flag(GameRole role)
{
    switch (role) {
    case GameRole::Host:
        return "qlobby";
    case GameRole::Client:
        return "qclobby";
    case GameRole::Solo:
        break;
    }
    return "qsolo";
}

std::vector<std::string> launch_args(GameRole role, std::string_view extra, std::string_view session_id,
                                     std::uint8_t disp_mode)
{
    std::vector<std::string> args{std::string(role_flag(role))};
    if (!extra.empty())
        args.emplace_back(extra);
    if (!session_id.empty())
        args.push_back("sid=" + std::string(session_id));
    args.push_back("disp=" + std::to_string(disp_mode));
    return args;
}

std::vector<std::string> spawn_args(GameRole role, std::string_view extra, std::optional<std::uint8_t> slot,
                                    std::uint8_t disp_mode)
{
    std::vector<std::string> args{std::string(role_flag(role))};
    if (!extra.empty())
        args.emplace_back(extra);
    if (slot)
        args.push_back("me=" + std::to_string(*slot));
    args.push_back("disp=" + std::to_string(disp_mode));
    return args;
}

StartError start_error_of(const platform::StartFailure& failure)
{
    return StartError{platform::windows_error_code(failure.code), system_error_text(failure.code)};
}

std::string argument_list_text(const std::vector<std::string>& args)
{
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        for (char c : args[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    out += ']';
    return out;
}

std::string launch_error_text(const std::vector<std::string>& args, const StartError& error)
{
    std::fprintf(stderr, "[spawn] Vormu.exe %s не запустился: %s\n", argument_list_text(args).c_str(),
                 error.text.c_str());
    if (!error.windows_code)
        return "Игра не запустилась: " + error.text;
    const int code = *error.windows_code;
    const std::string n = std::to_string(code);
    switch (code) {
    case 2:
    case 3:
        return "Файл игры пропал (код " + n + "), часто его забирает антивирус. Проверь карантин и перезапусти лаунчер.";
    case 5:
        return "Windows не дала запустить игру: отказано в доступе (код " + n +
               "). Обычно это антивирус: добавь папку игры в его исключения.";
    case 32:
        return "Файл игры занят другой программой (код " + n + "). Подожди минуту и попробуй снова.";
    case 193:
    case 216:
        return "Файл игры повреждён (код " + n + "). Перезапусти лаунчер, он скачает его заново.";
    case 225:
    case 226:
        return "Антивирус не дал запустить игру (код " + n +
               "): он считает Vormu.exe опасным. Добавь папку игры в исключения антивируса и верни файл из карантина.";
    case 740:
        return "Игра просит права администратора (код " + n +
               "). Сними в свойствах Vormu.exe галочку «Запускать от имени администратора».";
    case 1260:
    case 4551:
        return "Windows запрещает запуск неподписанных программ (код " + n +
               "): это Smart App Control или политика безопасности компьютера.";
    default:
        return "Windows не дала запустить игру (код " + n + "): " + error.text;
    }
}

std::optional<std::string> canonical_lower(const fs::path& path)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return lower_unicode(platform::path_text(canonical));
}

namespace {

// The kernel keeps at most 15 bytes of a process's name.
constexpr std::size_t CommBytes = 15;

// Wine's loader as it shows while it loads a Windows program ("wine64-preloade" is the
// preloader's name cut to 15 bytes).
bool is_wine_loader(std::string_view file_name)
{
    const std::string lower = lower_unicode(file_name);
    return lower == "wine" || lower == "wine64" || lower == "wine-preloader" || lower == "wine64-preloader" ||
           lower == "wine64-preloade";
}

// The game file as the scan compares arguments with it: its file name, lower-cased, as given
// and as resolved, and its canonical path, lower-cased.
struct GameFile {
    std::string name;
    std::string resolved_name;
    std::string canonical;
};

// The last component of an argument read as a Windows or a Unix path; only text.
std::string_view last_component(std::string_view arg)
{
    const std::size_t cut = platform::is_drive_path(arg) ? arg.find_last_of("\\/") : arg.rfind('/');
    return cut == std::string_view::npos ? arg : arg.substr(cut + 1);
}

// An argument naming the game file: a Unix path, a relative one taken from the process's
// working folder, or a Windows path as Wine writes it, in the process's own Wine prefix. Only an
// argument with the game file's name is looked up on disk: any other program's path may lie on
// a share that no longer answers, and a look there would hold the caller until it does.
bool names_file(const platform::RunningProgram& p, const std::string& arg, const GameFile& game)
{
    if (arg.empty())
        return false;
    const std::string name = lower_unicode(last_component(arg));
    if (name != game.name && name != game.resolved_name)
        return false;
    fs::path named(arg);
    if (platform::is_drive_path(arg)) {
        const auto prefix = platform::wine_prefix_of(p.pid);
        if (!prefix)
            return false;
        named = *platform::wine_unix_path(arg, *prefix);
    }
    if (named.is_relative()) {
        if (p.working_dir.empty())
            return false;
        named = p.working_dir / named;
    }
    return canonical_lower(named) == game.canonical;
}

// Wine's loader still loading the program: "wine64 ./Vormu.exe", "wine64-preloader wine64
// ./Vormu.exe", or the shell of Wine's wrapper script, "/bin/sh /usr/bin/wine ./Vormu.exe".
bool loader_runs(const platform::RunningProgram& p, const GameFile& game)
{
    const auto& args = p.arguments;
    std::size_t i = 0;
    if (!args.empty() && !is_wine_loader(platform::path_text(fs::path(args[0]).filename())))
        i = 1;  // a script's interpreter
    auto loader_at = [&](std::size_t at) {
        return at < args.size() && is_wine_loader(platform::path_text(fs::path(args[at]).filename()));
    };
    if (!loader_at(i))
        return false;
    while (loader_at(i))
        ++i;
    return i < args.size() && names_file(p, args[i], game);
}

}  // namespace

bool is_running(const fs::path& executable)
{
    if (!executable.has_filename())
        return false;
    const std::string name = lower_unicode(platform::path_text(executable.filename()));
    const std::string comm_name = lower_unicode(platform::path_text(executable.filename()).substr(0, CommBytes));
    const auto target = canonical_lower(executable);
    if (!target)
        return false;
    const GameFile game{name, platform::path_text(fs::path(*target).filename()), *target};
    const std::string folder = platform::path_text(fs::path(*target).parent_path());
    auto named_like_the_game = [&](const platform::RunningProgram& p) { return lower_unicode(p.name) == comm_name; };
    // Only these have their command line and working folder read.
    auto may_be_the_game = [&](const platform::RunningProgram& p) {
        if (named_like_the_game(p) || is_wine_loader(p.name))
            return true;
        if (p.executable.empty())
            return false;
        const std::string image = platform::path_text(p.executable.filename());
        return lower_unicode(image) == name || is_wine_loader(image);
    };
    std::vector<platform::RunningProgram> programs;
    if (!platform::list_running_programs(programs, may_be_the_game))
        return false;
    for (const auto& p : programs) {
        // A program the kernel runs itself: its image is the file.
        if (!p.executable.empty() && lower_unicode(platform::path_text(p.executable.filename())) == name &&
            canonical_lower(p.executable) == target)
            return true;
        // A Windows program under Wine: the image is Wine's loader, argv[0] the program's path
        // (whatever name its main thread took), the name the program's; the launcher starts
        // every game from its folder.
        if (p.arguments.empty())
            continue;
        if (names_file(p, p.arguments[0], game) || loader_runs(p, game))
            return true;
        if (named_like_the_game(p) && !p.working_dir.empty() && canonical_lower(p.working_dir) == folder)
            return true;
    }
    return false;
}

}  // namespace vt::game
