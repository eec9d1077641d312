#pragma once
// A session bus of the test's own: dbus-daemon with a configuration in a temp folder, its
// socket there too. While it lives, DBUS_SESSION_BUS_ADDRESS of this process names it (the
// shell and any program the test starts then find it); the old value comes back after.

#include <sys/types.h>

#include <string>

#include "fs/temp_dir.h"

namespace vt::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start (the test has been failed then).
    const std::string& address() const { return address_; }
    // Ends the daemon now, as a bus that goes away under its clients.
    void stop();

private:
    TempDir dir_{"session-bus"};
    pid_t pid_ = -1;
    std::string address_;
    bool had_old_ = false;
    std::string old_;
};

}  // namespace vt::test
