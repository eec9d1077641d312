#pragma once
// X errors on one connection, recorded instead of handled. Xlib hands an error to the
// process's error handler, whose default prints it and ends the process; a walk over other
// programs' windows meets windows that are gone by the time it asks about them (BadWindow).
// The trap is the connection's own (Xlib's per-display error conversion), so neither the
// process's handler nor another connection's errors (GDK's, in a test that runs GTK) are
// touched.

#include <X11/Xlib.h>

#include <vector>

namespace vt::test {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Whether a request on the connection failed since the trap was set or last asked; waits
    // for the server to have answered every request sent so far.
    bool failed();

private:
    using Conversion = Bool (*)(Display*, XErrorEvent*, void*);
    Display* display_;
    std::vector<Conversion> before_;
};

}  // namespace vt::test
