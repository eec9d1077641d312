/*
 * Checks the launcher's window and tray handlers without a display. FakeWindow and FakeApp stand
 * in for the shell's interfaces: they write down the requests in order and give the answers a test
 * has set. Most tests run a table of cases, each with a fresh fake, and compare the whole list of
 * calls, so an extra request fails a case just as a missing or misplaced one does.
 */
#include "app/window_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmds/local_commands.h"
#include "shell/wm_style.h"

namespace vt::app {
namespace {

using shell::ButtonState;
using shell::MouseButton;
using shell::TrayIconEvent;

// Records every request; style and state answers are set by the test.
class FakeWindow : public shell::WindowOps {
public:
    const std::string& label() const override { return label_; }
    Result<void> set_decorations(bool on) override { return note(on ? "decorations on" : "decorations off"); }
    Result<void> set_fullscreen(bool on) override { return note(on ? "fullscreen on" : "fullscreen off"); }
    // With fullscreen_known off this is an error, which a handler must tell apart from a plain
    // "no".
    Result<bool> is_fullscreen() override
    {
        if (!fullscreen_known)
            return Error{"no answer"};
        return fullscreen;
    }
    Result<bool> is_visible() override
    {
        if (!visible_known)
            return Error{"no answer"};
        return visible;
    }
    Result<void> show() override { return note("show"); }
    Result<void> unminimize() override { return note("unminimize"); }
    Result<void> minimize() override { return note("minimize"); }
    Result<void> begin_move_drag() override { return note("begin_move_drag"); }
    Result<void> set_focus() override { return note("focus"); }
    // The error plays a window that has no X11 style to read.
    Result<std::uint32_t> style() override
    {
        if (!native)
            return Error{"not an X11 window"};
        return style_bits;
    }
    // Does not go through note(), so fail_requests has no effect on it: the style is stored and
    // the call recorded in either case.
    void set_style(std::uint32_t s) override
    {
        style_bits = s;
        calls.push_back("set style");
    }

    std::vector<std::string> calls;
    bool fullscreen = true, fullscreen_known = true;
    bool visible = false, visible_known = true;
    bool native = true;
    // Holds both bits the style fix looks after, so a test that leaves it alone sees no "set
    // style".
    std::uint32_t style_bits = 0x00CF0000;
    bool fail_requests = false;

private:
    // The request is recorded before it is refused, so tests can see what was tried after an
    // earlier failure.
    Result<void> note(std::string what)
    {
        calls.push_back(std::move(what));
        if (fail_requests)
            return Error{"refused"};
        return {};
    }
    std::string label_ = "main";
};

class FakeApp : public shell::AppControl {
public:
    // Null for another label, or when has_window is off, which is how tests play a window that is
    // gone.
    shell::WindowOps* window(const std::string& label) override { return has_window && label == "main" ? &win : nullptr; }
    void exit(int code) override { exits.push_back(code); }

    FakeWindow win;
    bool has_window = true;
    std::vector<int> exits;
};

// The order matters, as the lists are compared element by element: unminimize, then show, then
// focus.
const std::vector<std::string> Shown{"unminimize", "show", "focus"};

TEST(TrayHandlers, OnlyTheLeftButtonsReleaseShowsTheWindow)
{
    struct Case {
        const char* name;
        TrayIconEvent event;
        bool shows;
    };
    using K = TrayIconEvent::Kind;
    // Each of the other cases differs from the first in button, state or kind, so a handler that
    // ignored one of the three would fail here.
    const Case cases[] = {
        {"left release", {K::Click, MouseButton::Left, ButtonState::Up}, true},
        {"left press", {K::Click, MouseButton::Left, ButtonState::Down}, false},
        {"right release", {K::Click, MouseButton::Right, ButtonState::Up}, false},
        {"right press", {K::Click, MouseButton::Right, ButtonState::Down}, false},
        {"middle release", {K::Click, MouseButton::Middle, ButtonState::Up}, false},
        {"double click", {K::DoubleClick, MouseButton::Left, ButtonState::Down}, false},
        {"enter", {K::Enter, MouseButton::Left, ButtonState::Up}, false},
        {"move", {K::Move, MouseButton::Left, ButtonState::Up}, false},
        {"leave", {K::Leave, MouseButton::Left, ButtonState::Up}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        handle_tray_icon_event(app, c.event);
        EXPECT_EQ(app.win.calls, c.shows ? Shown : std::vector<std::string>{});
        EXPECT_TRUE(app.exits.empty());
    }
}

TEST(TrayHandlers, MenuItems)
{
    FakeApp app;
    app.win.fail_requests = true;  // errors are ignored: all three requests still go out
    handle_tray_menu_event(app, "show");
    EXPECT_EQ(app.win.calls, Shown);
    // Ids are matched exactly: "Show" with a capital and the empty id add nothing to the three
    // calls already recorded.
    handle_tray_menu_event(app, "Show");
    handle_tray_menu_event(app, "");
    EXPECT_EQ(app.win.calls, Shown);
    EXPECT_TRUE(app.exits.empty());
    handle_tray_menu_event(app, "quit");
    EXPECT_EQ(app.exits, std::vector<int>{0});

    // Without a window "show" and the click must do nothing, while "quit" still ends the
    // application with 0.
    FakeApp no_window;
    no_window.has_window = false;
    handle_tray_menu_event(no_window, "show");
    handle_tray_icon_event(no_window, {TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
    handle_tray_menu_event(no_window, "quit");
    EXPECT_EQ(no_window.exits, std::vector<int>{0});
}

TEST(WindowStyle, FixRestoresMenuAndMinimizeAndLogsOnlyChanges)
{
    struct Case {
        const char* name;
        std::uint32_t before, after;
        std::string log;
    };
    // The fix sets the bits 0x00080000 and 0x00020000 (together 0x000A0000) and keeps the rest:
    // 0x00CD0000 lacks only 0x00020000 and becomes 0x00CF0000, while 0x00C40000 lacks both and
    // becomes 0x00CE0000. An empty log stands for a style that needs no change.
    const Case cases[] = {
        {"both bits present", 0x00CF0000, 0x00CF0000, ""},
        {"only the two bits", 0x000A0000, 0x000A0000, ""},
        {"minimize lost", 0x00CD0000, 0x00CF0000, "[window] стиль окна: вернули сворачивание 0x00CD0000 -> 0x00CF0000\n"},
        {"both lost", 0x00C40000, 0x00CE0000, "[window] стиль окна: вернули сворачивание 0x00C40000 -> 0x00CE0000\n"},
        {"nothing at all", 0, 0x000A0000, "[window] стиль окна: вернули сворачивание 0x00000000 -> 0x000A0000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow w;
        w.style_bits = c.before;
        testing::internal::CaptureStderr();
        fix_main_window_style(w);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(w.style_bits, c.after);
        // The style must not be written at all when it is already right, not merely written with
        // the same value.
        EXPECT_EQ(w.calls, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{"set style"});
    }

    // Where the style cannot be read, the fix neither writes one nor logs.
    FakeWindow foreign;
    foreign.native = false;
    testing::internal::CaptureStderr();
    fix_main_window_style(foreign);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(foreign.calls.empty());
}

TEST(WindowEvents, ResizeAndFocusGainReapplyTheState)
{
    using shell::WindowEvent;
    using shell::WindowEventKind;
    struct Case {
        const char* name;
        WindowEvent event;
        bool fullscreen, fullscreen_known;
        std::vector<std::string> calls;
    };
    // A resize only repairs the style. Gaining the focus also takes the decorations off, and asks
    // for fullscreen only when the window says it is not fullscreen; with no answer that request
    // is left out. The style fix comes last. The other events cause no request.
    const Case cases[] = {
        {"resized", {WindowEventKind::Resized, false, 1920, 1080}, true, true, {"set style"}},
        {"focus gained, fullscreen", {WindowEventKind::Focused, true}, true, true, {"decorations off", "set style"}},
        {"focus gained, left fullscreen", {WindowEventKind::Focused, true}, false, true,
         {"decorations off", "fullscreen on", "set style"}},
        {"focus gained, no answer", {WindowEventKind::Focused, true}, false, false, {"decorations off", "set style"}},
        {"focus lost", {WindowEventKind::Focused, false}, false, true, {}},
        {"moved", {WindowEventKind::Moved}, false, true, {}},
        {"close requested", {WindowEventKind::CloseRequested}, false, true, {}},
        {"destroyed", {WindowEventKind::Destroyed}, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow w;
        w.style_bits = 0x00CD0000;  // minimize lost, so every style fix shows
        w.fullscreen = c.fullscreen;
        w.fullscreen_known = c.fullscreen_known;
        // The style fix logs here; the text is caught only to keep it out of the test's output,
        // since its wording is checked in the WindowStyle test.
        testing::internal::CaptureStderr();
        on_main_window_event(w, c.event);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(w.calls, c.calls);
    }
}

TEST(ShowFallback, ShowsOnlyAStillHiddenWindow)
{
    struct Case {
        const char* name;
        bool visible, known;
        std::vector<std::string> calls;
    };
    // Only a clear "not visible" leads to a show; a window that gives no answer is left as it is.
    const Case cases[] = {
        {"hidden", false, true, {"show"}},
        {"already visible", true, true, {}},
        {"no answer", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared, because the fallback is handed a weak pointer. The zero delay lets the calls be
        // checked straight after it returns.
        auto w = std::make_shared<FakeWindow>();
        w->visible = c.visible;
        w->visible_known = c.known;
        show_main_window_fallback(w, std::chrono::milliseconds(0));
        EXPECT_EQ(w->calls, c.calls);
    }
    std::weak_ptr<shell::WindowOps> gone;
    show_main_window_fallback(gone, std::chrono::milliseconds(0));  // nothing to touch, no crash
}

TEST(FrontendReady, ShowsFocusesAndFixesTheStyle)
{
    FakeApp app;
    app.win.style_bits = 0x00CD0000;
    // A refused show must not keep the focus request or the style fix from following.
    app.win.fail_requests = true;
    testing::internal::CaptureStderr();
    cmds::frontend_ready(app, fix_main_window_style);
    // The log comes from fix_main_window_style, passed in as the callback, and shows that the lost
    // bit was noticed.
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(app.win.calls, (std::vector<std::string>{"show", "focus", "set style"}));

    // With no window the command just has to return; there is nothing to compare.
    FakeApp none;
    none.has_window = false;
    cmds::frontend_ready(none, fix_main_window_style);
}

}  // namespace
}  // namespace vt::app
