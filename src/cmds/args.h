#pragma once
// Reading a command's values in its row's order: the injected ones ("app", then "state"), then
// the page arguments by key. The first value that cannot be read ends the reading with its
// text, so an error always names the earliest faulty argument.
//
//   auto v = read_args(call, StateArg{}, Req<std::string>{"owner"}, Opt<std::uint8_t>{"dispMode"});
//   if (!v) return v.error();
//   auto& [state, owner, disp_mode] = *v;

#include "cmds/app_state.h"
#include "cmds/call.h"
#include "net/hub/json_fields.h"
#include "net/hub/records.h"
#include "net/hub/room_settings.h"
#include "profile/profile_update.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace vt::cmds {

// The shell handle ("app").
struct AppArg {
    using type = shell::AppControl*;
    Result<type> read(const Call& call) const;
};

// The application state ("state"); an error naming the command before the set-up hook placed it.
struct StateArg {
    using type = AppState*;
    Result<type> read(const Call& call) const;
};

// A required page argument: absent or null is refused.
template <class T>
struct Req {
    using type = T;
    std::string_view key;
    Result<T> read(const Call& call) const { return hub::json::read_arg<T>(call.args, call.name, key); }
};

// An optional page argument: absent or null is none.
template <class T>
struct Opt {
    using type = std::optional<T>;
    std::string_view key;
    Result<type> read(const Call& call) const
    {
        return hub::json::read_optional_arg<T>(call.args, call.name, key);
    }
};

// "settings": RoomSettings, required.
struct SettingsArg {
    using type = hub::RoomSettings;
    Result<type> read(const Call& call) const { return hub::read_settings_arg(call.args, call.name); }
};

// "settings": RoomSettings or none.
struct OptSettingsArg {
    using type = std::optional<hub::RoomSettings>;
    Result<type> read(const Call& call) const
    {
        return hub::read_optional_settings_arg(call.args, call.name);
    }
};

// "lang": ChatLang or none.
struct LangArg {
    using type = std::optional<hub::ChatLang>;
    Result<type> read(const Call& call) const { return hub::chat_lang_from_command_arg(call.args, call.name); }
};

// "patch": ProfileUpdate, required (an object or an array).
struct PatchArg {
    using type = profile::ProfileUpdate;
    Result<type> read(const Call& call) const;
};

template <class... A>
Result<std::tuple<typename A::type...>> read_args(const Call& call, const A&... readers)
{
    std::optional<Error> failed;
    std::tuple<std::optional<typename A::type>...> values;
    auto step = [&](auto& slot, const auto& reader) {
        if (failed)
            return;
        auto r = reader.read(call);
        if (!r)
            failed = r.error();
        else
            slot.emplace(std::move(r).value());
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (step(std::get<I>(values), readers), ...);
    }(std::index_sequence_for<A...>{});
    if (failed)
        return *failed;
    if (call.env.arguments_only)
        return Error{std::string(ArgumentsOnlyText)};
    return std::apply([](auto&... v) { return std::tuple<typename A::type...>(std::move(*v)...); }, values);
}

}  // namespace vt::cmds
