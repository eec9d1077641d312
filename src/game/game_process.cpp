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

// argv[0] naming the file `target` (canonical, lower-cased): a Unix path, a relative one
// taken from the process's working folder, or a Windows path as Wine writes it.
bool first_arg_names(const platform::RunningProgram& p, const std::string& target)
{
    if (p.first_arg.empty())
        return false;
    fs::path named = platform::wine_unix_path(p.first_arg).value_or(fs::path(p.first_arg));
    if (named.is_relative()) {
        if (p.working_dir.empty())
            return false;
        named = p.working_dir / named;
    }
    return canonical_lower(named) == target;
}

}  // namespace

bool is_running(const fs::path& executable)
{
    if (!executable.has_filename())
        return false;
    const std::string name = lower_unicode(platform::path_text(executable.filename()));
    const auto target = canonical_lower(executable);
    if (!target)
        return false;
    const std::string folder = platform::path_text(fs::path(*target).parent_path());
    std::vector<platform::RunningProgram> programs;
    if (!platform::list_running_programs(programs))
        return false;
    for (const auto& p : programs) {
        // A program the kernel runs itself: its image is the file.
        if (!p.executable.empty() && lower_unicode(platform::path_text(p.executable.filename())) == name &&
            canonical_lower(p.executable) == target)
            return true;
        // A Windows program under Wine: the image is Wine's loader, the name the program's, and
        // the launcher starts every game from its folder.
        if (lower_unicode(p.name) != name)
            continue;
        if (first_arg_names(p, *target) || (!p.working_dir.empty() && canonical_lower(p.working_dir) == folder))
            return true;
    }
    return false;
}

}  // namespace vt::game
