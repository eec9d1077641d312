#include "x11_errors.h"

#include <map>
#include <mutex>
#include <utility>

// Xlib's internal header, for the per-display error conversion; last, as it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vt::test {
namespace {

std::mutex trapped_mutex;
std::map<Display*, bool> trapped;  // guarded by trapped_mutex: whether a request failed

// Returning False keeps the error from the process's handler.
Bool record(Display* display, XErrorEvent*, xError*)
{
    std::lock_guard lock(trapped_mutex);
    trapped[display] = true;
    return False;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display)
{
    {
        std::lock_guard lock(trapped_mutex);
        trapped[display_] = false;
    }
    for (int code = 1; code < 256; ++code)
        before_.push_back(reinterpret_cast<Conversion>(XESetWireToError(display_, code, record)));
}

XErrorTrap::~XErrorTrap()
{
    XSync(display_, False);
    for (int code = 1; code < 256; ++code)
        XESetWireToError(display_, code, reinterpret_cast<Bool (*)(Display*, XErrorEvent*, xError*)>(before_[code - 1]));
    std::lock_guard lock(trapped_mutex);
    trapped.erase(display_);
}

bool XErrorTrap::failed()
{
    XSync(display_, False);
    std::lock_guard lock(trapped_mutex);
    return std::exchange(trapped[display_], false);
}

}  // namespace vt::test
