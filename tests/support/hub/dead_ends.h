#pragma once
// Loopback addresses where nothing answers, for the failures a client must report.

#include <cstdint>

namespace vt::test {

// A port that was bound and closed again: a connect is refused.
std::uint16_t closed_port();

// A listener that never accepts: the kernel completes the TCP handshake (or, with its queue
// full, drops it), and no TLS handshake ever comes back.
class Unaccepted {
public:
    Unaccepted();  // throws std::system_error
    ~Unaccepted();
    Unaccepted(const Unaccepted&) = delete;
    Unaccepted& operator=(const Unaccepted&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace vt::test
