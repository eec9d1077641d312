#pragma once
// Loopback addresses where nothing answers, for the failures a client must report.

#include <atomic>
#include <cstdint>
#include <thread>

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

// A peer that does not speak TLS: every connection is answered with a plain HTTP line and
// closed, whatever it sent. Or, with Mode::Reset, reset as soon as the client has spoken.
class PlainTextPeer {
public:
    enum class Mode { Answer, Reset };
    explicit PlainTextPeer(Mode mode = Mode::Answer);  // throws std::system_error
    ~PlainTextPeer();
    PlainTextPeer(const PlainTextPeer&) = delete;
    PlainTextPeer& operator=(const PlainTextPeer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // depends-on: fd_, stop_
};

}  // namespace vt::test
