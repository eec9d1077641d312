/*
 * Builds its dead ends on one helper that binds a loopback socket to a port the kernel picks and
 * hands over the open descriptor. One caller closes it at once and keeps only the number; the two
 * classes listen on it and own it until they are destroyed. The plain-text peer also runs a thread
 * that serves one connection at a time until its stop flag is set.
 */
#include "hub/dead_ends.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vt::test {
namespace {

// A TCP socket bound to 127.0.0.1 on a free port; the port is written to `port`.
int bound_socket(std::uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "bind");
    }
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

std::uint16_t closed_port()
{
    std::uint16_t port = 0;
    ::close(bound_socket(port));
    return port;
}

Unaccepted::Unaccepted()
{
    fd_ = bound_socket(port_);
    if (::listen(fd_, 1) != 0) {
        const int err = errno;
        ::close(fd_);
        throw std::system_error(err, std::generic_category(), "listen");
    }
}

Unaccepted::~Unaccepted() { ::close(fd_); }

PlainTextPeer::PlainTextPeer(Mode mode)
{
    fd_ = bound_socket(port_);
    if (::listen(fd_, 8) != 0) {
        const int err = errno;
        ::close(fd_);
        throw std::system_error(err, std::generic_category(), "listen");
    }
    thread_ = std::thread([this, mode] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout makes an idle thread look at stop_ again every 50 ms.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);
            if (mode == Mode::Reset) {
                // Lingering for zero seconds makes close send a reset instead of an orderly end.
                linger hard{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(c);
                continue;
            }
            static constexpr char Answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            (void)::send(c, Answer, sizeof Answer - 1, MSG_NOSIGNAL);
            ::close(c);
        }
    });
}

PlainTextPeer::~PlainTextPeer()
{
    stop_ = true;
    // The thread still polls fd_, so it must end before the descriptor is closed.
    thread_.join();
    ::close(fd_);
}

}  // namespace vt::test
