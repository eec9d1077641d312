/*
 * Answers questions about windows, the tray and processes from outside the program under test. The
 * window walks list the root's children, read their properties through shared helpers and drop a
 * window when the XErrorTrap on the connection reports a failed request. The free functions that
 * talk to X open a connection for the one call, and without a display they return an empty or
 * false result. X11DamageWatch keeps its connection open instead, because the damage events gather
 * there between takes.
 */
#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "x11_errors.h"

namespace vt::test {
namespace {

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// Reads at most 64 items of a 32-bit property. nullopt means the server does not know the name,
// the request failed or the window lacks the property. A property of another type or format gives
// an empty vector instead, so callers check the size before indexing.
std::optional<std::vector<unsigned long>> cardinals(Display* d, Window w, const char* name, Atom type)
{
    Atom atom = XInternAtom(d, name, True);
    if (atom == None)
        return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom, 0, 64, False, type, &actual, &format, &n, &after, &data) != Success || !data)
        return std::nullopt;
    std::vector<unsigned long> out;
    if (format == 32) {
        // Xlib returns format 32 data as an array of C longs, 8 bytes apiece on 64-bit Linux, so a
        // uint32_t pointer would misread it.
        auto* v = reinterpret_cast<unsigned long*>(data);
        out.assign(v, v + n);
    }
    XFree(data);
    if (actual == None)
        return std::nullopt;
    return out;
}

// Prefers the UTF-8 _NET_WM_NAME, even when it is empty, and falls back to WM_NAME only when the
// first is absent. A window with neither gives an empty string.
std::string title_of(Display* d, Window w)
{
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &actual, &format, &n, &after, &data) == Success && data) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        return out;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

// The root's children, bottom to top.
std::vector<Window> top_level_windows(Display* d)
{
    Window root_ret = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &count))
        out.assign(children, children + count);
    if (children)
        XFree(children);
    return out;
}

}  // namespace

bool X11Window::fullscreen() const
{
    return std::find(net_wm_state.begin(), net_wm_state.end(), "_NET_WM_STATE_FULLSCREEN") != net_wm_state.end();
}

std::vector<X11Window> find_x11_windows(pid_t pid, const std::string& title)
{
    std::vector<X11Window> found;
    DisplayPtr d(XOpenDisplay(nullptr), XCloseDisplay);
    if (!d)
        return found;
    Display* dpy = d.get();
    // Other programs open and close windows meanwhile: one that is gone between the tree and
    // the questions about it is skipped.
    XErrorTrap trap(dpy);
    for (Window w : top_level_windows(dpy)) {
        auto pids = cardinals(dpy, w, "_NET_WM_PID", XA_CARDINAL);
        // failed() stands first so that it runs for every window and clears the flag; after a
        // short-circuiting test, an old error could be charged to the next window.
        if (trap.failed() || !pids || pids->empty() || static_cast<pid_t>((*pids)[0]) != pid)
            continue;
        X11Window info;
        info.id = w;
        info.title = title_of(dpy, w);
        // Asked here too, so that a window gone while its title was read is not taken for the
        // next one's failure.
        if (trap.failed() || info.title != title)
            continue;
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(dpy, w, &attrs)) {
            info.viewable = attrs.map_state == IsViewable;
            info.width = attrs.width;
            info.height = attrs.height;
        }
        if (auto states = cardinals(dpy, w, "_NET_WM_STATE", XA_ATOM))
            for (unsigned long a : *states)
                if (char* n = XGetAtomName(dpy, a)) {
                    info.net_wm_state.emplace_back(n);
                    XFree(n);
                }
        Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", True);
        // This property's type is its own atom. The first three items are flags, functions and
        // decorations: 2, 0, 0 makes undecorated() true, while a shorter list leaves
        // has_motif_hints false.
        if (motif != None)
            if (auto hints = cardinals(dpy, w, "_MOTIF_WM_HINTS", motif); hints && hints->size() >= 3) {
                info.has_motif_hints = true;
                info.motif_flags = static_cast<std::uint32_t>((*hints)[0]);
                info.motif_functions = static_cast<std::uint32_t>((*hints)[1]);
                info.motif_decorations = static_cast<std::uint32_t>((*hints)[2]);
            }
        // A window lost during the reads above would leave a half-filled entry, so it is dropped
        // whole.
        if (trap.failed())
            continue;
        found.push_back(std::move(info));
    }
    return found;
}

// Keeps the bottom to top order of the tree. States and Motif hints are not read, so fullscreen()
// and undecorated() are false on these entries whatever the window shows.
std::vector<X11Window> viewable_x11_windows()
{
    std::vector<X11Window> found;
    DisplayPtr d(XOpenDisplay(nullptr), XCloseDisplay);
    if (!d)
        return found;
    Display* dpy = d.get();
    XErrorTrap trap(dpy);
    for (Window w : top_level_windows(dpy)) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, w, &attrs) || trap.failed() || attrs.map_state != IsViewable)
            continue;
        X11Window info;
        info.id = w;
        info.title = title_of(dpy, w);
        info.viewable = true;
        info.width = attrs.width;
        info.height = attrs.height;
        if (!trap.failed())
            found.push_back(std::move(info));
    }
    return found;
}

bool unmap_x11_window(unsigned long id)
{
    DisplayPtr d(XOpenDisplay(nullptr), XCloseDisplay);
    if (!d)
        return false;
    XUnmapWindow(d.get(), static_cast<Window>(id));
    XSync(d.get(), False);
    return true;
}

bool close_x11_window(unsigned long id)
{
    DisplayPtr d(XOpenDisplay(nullptr), XCloseDisplay);
    if (!d)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(id);
    e.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the message to the client that created the window.
    // That program decides whether to close, so true does not mean the window is gone.
    XSendEvent(d.get(), static_cast<Window>(id), False, NoEventMask, &e);
    XSync(d.get(), False);
    return true;
}

bool system_tray_present()
{
    DisplayPtr d(XOpenDisplay(nullptr), XCloseDisplay);
    if (!d)
        return false;
    Atom sel = XInternAtom(d.get(), "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(d.get(), sel) != None;
}

// Compares the full target of /proc/PID/exe and whole NUL-separated environment items: "K=V" does
// not match "K=V2". A process whose link cannot be read, having ended or belonging to another
// user, is skipped.
std::vector<pid_t> find_processes(const std::string& exe, const std::string& entry)
{
    namespace fs = std::filesystem;
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::error_code ec2;
        auto target = fs::read_symlink(e.path() / "exe", ec2);
        if (ec2 || target.string() != exe)
            continue;
        std::ifstream env(e.path() / "environ", std::ios::binary);
        std::string item;
        while (std::getline(env, item, '\0'))
            if (item == entry) {
                out.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
    }
    return out;
}

X11DamageWatch::X11DamageWatch()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    int error_base = 0;
    if (!XDamageQueryExtension(d, &event_base_, &error_base)) {
        XCloseDisplay(d);
        return;
    }
    // Raw rectangles arrive as one event per drawing and need no XDamageSubtract to keep coming.
    // The sync makes sure the watch is in place before the constructor returns.
    damage_ = XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
    XSync(d, False);
    // Set last, so ok() is true only once the extension was found and the watch requested.
    display_ = d;
}

X11DamageWatch::~X11DamageWatch()
{
    if (!display_)
        return;
    auto* d = static_cast<Display*>(display_);
    XDamageDestroy(d, damage_);
    XCloseDisplay(d);
}

std::vector<X11Rect> X11DamageWatch::take()
{
    std::vector<X11Rect> rects;
    if (!display_)
        return rects;
    auto* d = static_cast<Display*>(display_);
    // False keeps the queued events; True would discard the very rectangles to be returned.
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // The server assigns extension event numbers at run time, hence the offset from the base.
        if (e.type != event_base_ + XDamageNotify)
            continue;
        const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
        rects.push_back({n.area.x, n.area.y, n.area.width, n.area.height, n.timestamp});
    }
    return rects;
}

}  // namespace vt::test
