/*
 * Reads the command values whose checks are more than one call: two injected handles, refused with
 * the command's name when null, and the patch.
 */
#include "cmds/args.h"

namespace vt::cmds {

Result<AppArg::type> AppArg::read(const Call& call) const
{
    if (!call.env.app)
        return Error{"no application handle for command `" + call.name + "`"};
    return call.env.app;
}

Result<StateArg::type> StateArg::read(const Call& call) const
{
    if (!call.env.state)
        return Error{"state not managed for command `" + call.name + "`"};
    return call.env.state.get();
}

Result<PatchArg::type> PatchArg::read(const Call& call) const
{
    constexpr std::string_view Key = "patch";
    const nlohmann::json& args = call.args;
    auto it = args.is_object() ? args.find(Key) : args.end();
    // Arguments that are not an object get the same missing-key text as an object without "patch".
    // A null value gets past this test to ProfileUpdate::read.
    if (!args.is_object() || it == args.end())
        return Error{hub::json::invalid_args_text(Key, call.name, hub::json::missing_key_fault(call.name, Key))};
    auto patch = profile::ProfileUpdate::read(*it);
    if (!patch)
        return Error{hub::json::invalid_args_text(Key, call.name, patch.error().text)};
    return patch;
}

}  // namespace vt::cmds
