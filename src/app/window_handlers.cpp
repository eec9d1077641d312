/*
 * Puts the main window back into its undecorated fullscreen state when events disturb it, and
 * brings it up on request from the tray or after a delay. Results of the show, focus and
 * fullscreen calls are dropped, so a failed call stops nothing that follows it.
 */
#include "app/window_handlers.h"

#include <cstdio>
#include <thread>

#include "app/context.h"
#include "shell/wm_style.h"

namespace vt::app {

void fix_main_window_style(shell::WindowOps& window)
{
    auto old_style = window.style();
    if (!old_style)
        return;
    std::uint32_t next = old_style.value() | shell::StyleSysMenu | shell::StyleMinimizeBox;
    // Without a change line the style is neither written nor logged, which keeps repeated resize
    // events quiet once both bits are set.
    if (auto line = shell::style_change_line(old_style.value(), next)) {
        window.set_style(next);
        std::fprintf(stderr, "%s\n", line->c_str());
    }
}

void on_main_window_event(shell::WindowOps& window, const shell::WindowEvent& event)
{
    switch (event.kind) {
    case shell::WindowEventKind::Resized:
        fix_main_window_style(window);
        break;
    case shell::WindowEventKind::Focused:
        if (!event.focused)
            break;
        (void)window.set_decorations(false);
        // Fullscreen is requested only when the query succeeds and answers no; a failed query
        // leaves the window as it is.
        if (auto full = window.is_fullscreen(); full && !full.value())
            (void)window.set_fullscreen(true);
        fix_main_window_style(window);
        break;
    default:
        break;
    }
}

void show_main_window(shell::AppControl& app)
{
    shell::WindowOps* w = app.window(std::string(MainWindowLabel));
    if (!w)
        return;
    (void)w->unminimize();
    (void)w->show();
    (void)w->set_focus();
}

void handle_tray_menu_event(shell::AppControl& app, const std::string& item_id)
{
    if (item_id == TrayShowId)
        show_main_window(app);
    else if (item_id == TrayQuitId)
        app.exit(0);
}

void handle_tray_icon_event(shell::AppControl& app, const shell::TrayIconEvent& event)
{
    // One click brings a press and a release; acting on the release alone shows the window once.
    if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::MouseButton::Left &&
        event.state == shell::ButtonState::Up)
        show_main_window(app);
}

void show_main_window_fallback(std::weak_ptr<shell::WindowOps> window, std::chrono::milliseconds delay)
{
    std::this_thread::sleep_for(delay);
    // Locked after the sleep, so the wait itself does not keep the window alive; one destroyed
    // meanwhile yields null.
    auto w = window.lock();
    if (!w)
        return;
    if (auto visible = w->is_visible(); visible && !visible.value())
        (void)w->show();
}

}  // namespace vt::app
