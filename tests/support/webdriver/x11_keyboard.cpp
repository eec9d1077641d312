/*
 * Types text into a window with XTest events, over a connection opened for the one call. The
 * server hands these events to whichever window has the focus, so the focus is set and confirmed
 * before the first key. A character without a key ends the call midway, with the keys before it
 * already sent.
 */
#include "x11_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cctype>
#include <memory>
#include <string>
#include <thread>

#include "x11_errors.h"

namespace vt::test {

Result<void> press_keys(unsigned long window, std::string_view keys, std::chrono::milliseconds gap)
{
    std::unique_ptr<Display, decltype(&XCloseDisplay)> d(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!d)
        return Error{"cannot open the display"};
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d.get(), &event, &error, &major, &minor))
        return Error{"no XTest extension"};
    // The window may be gone, or not (yet) mapped.
    XErrorTrap trap(d.get());
    XSetInputFocus(d.get(), window, RevertToParent, CurrentTime);
    // XSetInputFocus only queues its request; failed() waits for the server's verdict.
    if (trap.failed())
        return Error{"the window takes no focus (gone, or not mapped)"};
    const KeyCode shift = XKeysymToKeycode(d.get(), XK_Shift_L);
    for (char c : keys) {
        const unsigned char u = static_cast<unsigned char>(c);
        KeySym sym = NoSymbol;
        if (c == '\t')
            sym = XK_Tab;
        else if (c == '\n')
            sym = XK_Return;
        else if (c == '\x1b')
            sym = XK_Escape;
        else if (std::isalnum(u))
            sym = static_cast<KeySym>(std::tolower(u));  // Latin-1 keysyms are the characters
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d.get(), sym);
        if (code == 0)
            return Error{std::string("no key for '") + c + "'"};
        // 'A' was looked up as 'a', so Shift is held around it: Shift down, a down, a up, Shift
        // up.
        const bool shifted = std::isupper(u);
        if (shifted)
            XTestFakeKeyEvent(d.get(), shift, True, CurrentTime);
        XTestFakeKeyEvent(d.get(), code, True, CurrentTime);
        XTestFakeKeyEvent(d.get(), code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(d.get(), shift, False, CurrentTime);
        // Unflushed events would wait in Xlib's buffer through the pause and arrive bunched
        // together.
        XFlush(d.get());
        std::this_thread::sleep_for(gap);  // the typing rhythm, not a wait for anything
    }
    XSync(d.get(), False);
    return {};
}

}  // namespace vt::test
