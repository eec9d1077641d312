/*
 * Prepares the application in one pass: the private data folder, the command state with its lobby
 * events and chat bridge, the main window, helper threads and the tray. Each step builds on
 * earlier ones, as the state opens inside the folder just created and the tray's icon path uses
 * the data home the desktop entry is written to. Most failures return an Error at once and skip
 * the remaining steps, while a thread that cannot be started ends the process.
 */
#include "app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/context.h"
#include "app/window_handlers.h"
#include "cmds/app_state.h"
#include "cmds/task_runtime.h"
#include "game/chat_spool.h"
#include "platform/audio_labels.h"
#include "platform/desktop_entry.h"
#include "platform/folders.h"
#include "shell/app_icon.h"

namespace vt::app {
namespace {

// _Exit runs neither exit handlers nor static destructors, so threads already started do not have
// statics destroyed beneath them. The flush comes first because _Exit need not write out buffered
// text.
[[noreturn]] void fatal_spawn_failure()
{
    std::fprintf(stderr, "failed to spawn thread\n");
    std::fflush(stderr);
    std::_Exit(101);
}

// The desktop entry and the icons a desktop shows for the window (under Wayland the only
// source of its name and icon). Thread body: file work kept off the window's thread.
void keep_desktop_identity(std::filesystem::path data_home)
{
    platform::DesktopIdentity identity{std::string(AppIdentifier), std::string(ProductName),
                                       platform::executable_path(), {}};
    for (const auto& image : shell::app_icon_images())
        identity.icons.push_back(
            {image.size, std::string_view(reinterpret_cast<const char*>(image.png.data()), image.png.size())});
    // The outcome reaches the log only: a failure costs the desktop entry but not the start, and
    // an empty list, meaning no file was written, prints nothing.
    auto kept = platform::keep_desktop_entry(data_home, identity);
    if (!kept)
        std::fprintf(stderr, "[window] desktop entry not kept: %s\n", kept.error().text.c_str());
    else if (!kept->empty())
        std::fprintf(stderr, "[window] desktop entry and icons: %zu files written under %s\n", kept->size(),
                     data_home.c_str());
}

}  // namespace

Result<void> setup_application(shell::Application& app, const SetupOptions& options)
{
    std::fprintf(stderr, "[env] launcher backend target = %s\n", options.build_target.c_str());

    auto data_dir = app.app_data_dir();
    if (!data_dir)
        return Error{"resolve app_data_dir: " + data_dir.error().text};
    if (auto made = platform::create_private_dir(data_dir.value()); !made)
        return made.error();

    lobby::NetServiceConfig lobby;
    lobby.endpoint.host = options.server_host;
    lobby.events = [emitter = app.emitter()](std::string name, nlohmann::ordered_json payload) {
        (void)emitter.emit(name, payload);
    };
    // Room lines of the lobby reach a running game through this launcher's chat bridge.
    auto bridge = std::make_shared<game::ChatBridge>();
    // The mirror has to be taken while `bridge` still holds the object; the call that opens the
    // state moves the pointer away and leaves it null.
    lobby.mirror = game::ChatBridge::mirror_of(bridge);
    cmds::CommandSettings commands = cmds::settings_for_host(options.server_host);
    commands.update_public_key = options.update_public_key;
    auto state = cmds::open_app_state(data_dir.value(), std::move(lobby), std::move(commands), std::move(bridge));
    if (!state)
        return state.error();
    // The token store may ask the Secret Service, which the GTK thread must not wait for;
    // once read here, every reader is served from memory.
    cmds::TaskRuntime::shared().post([held = state.value()] { (void)held->token.load(); });
    // This moves the state out of the result, so the token task above must take its own copy
    // before this line.
    app.manage(std::move(state).value());

    const std::string main_label(MainWindowLabel);
    if (shell::WindowOps* w = app.window(main_label)) {
        (void)w->set_decorations(false);
        (void)w->set_fullscreen(true);
        fix_main_window_style(*w);
    }

    // Detached because the thread sleeps through the whole delay, 8000 ms by default, and joining
    // it would hold up the set-up that long. Destroying the std::thread while still joinable would
    // call std::terminate.
    if (app.window(main_label)) {
        try {
            std::thread(show_main_window_fallback, app.window_handle(main_label), options.show_fallback_delay)
                .detach();
        } catch (const std::system_error&) {
            fatal_spawn_failure();
        }
    }

    auto data_home = platform::roaming_app_data_dir();
    if (data_home) {
        try {
            std::thread(keep_desktop_identity, data_home.value()).detach();
        } catch (const std::system_error&) {
            fatal_spawn_failure();
        }
    }

    shell::TrayConfig tray;
    tray.id = TrayIconId;
    tray.tooltip = ProductName;
    tray.menu = {{std::string(TrayShowId), "Show", true}, {std::string(TrayQuitId), "Quit", true}};
    tray.menu_on_left_click = false;
    const auto& icon = app.context().default_window_icon;
    if (!icon)
        return Error{"default_window_icon missing"};
    tray.icon = *icon;
    // Adds the further square sizes that carry RGBA pixels and leaves out the default icon's own
    // width. With a default icon 32 wide, a 32 image is skipped and a 64 image with pixels is
    // added.
    for (const auto& image : shell::app_icon_images())
        if (!image.rgba.empty() && image.size != icon->width)
            tray.icon_sizes.push_back(shell::Icon{image.size, image.size, {image.rgba.begin(), image.rgba.end()}});
    // The detached thread above may still be writing the icon files at this point; the pixel icons
    // are set whether or not a data home was found.
    if (data_home) {
        tray.icon_name = AppIdentifier;
        tray.icon_theme_path = platform::icon_theme_dir(data_home.value()).string();
    }
    tray.on_menu = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
    tray.on_icon = [&app](const shell::TrayIconEvent& e) { handle_tray_icon_event(app, e); };
    if (auto r = app.add_tray(std::move(tray)); !r)
        return r.error();

    if (auto r = platform::spawn_audio_session_labeller(); !r)
        fatal_spawn_failure();
    return {};
}

}  // namespace vt::app
