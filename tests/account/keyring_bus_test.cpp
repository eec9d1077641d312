// The keyring on a session bus that is slow to answer, as at a busy login: a relay in front of
// a private dbus-daemon holds every new connection for longer than the keyring's limit. The
// keyring gives up on its own connection, and GIO's shared connection, which the tray and
// everything else in the process use, still comes up once the bus answers.

#include "account/keyring.h"

#include "private_bus.h"

#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int unix_socket(const std::string& path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const auto* a = reinterpret_cast<const sockaddr*>(&addr);
    const bool ok = listening ? ::bind(fd, a, sizeof addr) == 0 && ::listen(fd, 16) == 0 : ::connect(fd, a, sizeof addr) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Accepts connections on a socket of its own and, `delay` after each one arrived, relays it
// to the real bus: until then the client's authentication gets no answer.
class SlowRelay {
public:
    SlowRelay(const std::string& bus_socket, std::chrono::milliseconds delay) : target_(bus_socket), delay_(delay)
    {
        listener_ = unix_socket(socket_path(), true);
        EXPECT_GE(listener_, 0) << "relay socket";
        accepting_ = std::thread([this] { accept_loop(); });
    }
    ~SlowRelay()
    {
        stop_ = true;
        accepting_.join();
        for (auto& t : relays_)
            t.join();
        ::close(listener_);
    }
    SlowRelay(const SlowRelay&) = delete;
    SlowRelay& operator=(const SlowRelay&) = delete;

    std::string address() const { return "unix:path=" + socket_path(); }

private:
    std::string socket_path() const { return dir_.file("relay").string(); }

    void accept_loop()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                relays_.emplace_back([this, client, arrived = Clock::now()] { relay(client, arrived); });
        }
    }

    void relay(int client, Clock::time_point arrived)
    {
        while (!stop_ && Clock::now() < arrived + delay_)
            std::this_thread::sleep_for(10ms);
        const int bus = stop_ ? -1 : unix_socket(target_, false);
        pollfd p[2] = {{client, POLLIN, 0}, {bus, POLLIN, 0}};
        char buf[4096];
        while (bus >= 0 && !stop_) {
            if (::poll(p, 2, 50) <= 0)
                continue;
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                open = n > 0 && ::write(p[1 - i].fd, buf, static_cast<size_t>(n)) == n;
            }
            if (!open)
                break;
        }
        if (bus >= 0)
            ::close(bus);
        ::close(client);
    }

    vt::test::TempDir dir_{"slow-bus"};
    const std::string target_;
    const std::chrono::milliseconds delay_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> relays_;  // only touched by accepting_ until it is joined
    std::thread accepting_;
};

// unix:path=/... of the private daemon (it listens on a unix:dir=).
std::string socket_of(const std::string& address)
{
    const auto at = address.find("path=");
    const auto end = address.find(',', at);
    return at == std::string::npos ? "" : address.substr(at + 5, end == std::string::npos ? end : end - at - 5);
}

TEST(KeyringOnASlowBus, GivingUpLeavesTheSharedConnectionToOthers)
{
    vt::test::PrivateBus bus;
    ASSERT_FALSE(socket_of(bus.address()).empty()) << bus.address();
    SlowRelay relay(socket_of(bus.address()), keyring::CallLimit + 1s);
    setenv("DBUS_SESSION_BUS_ADDRESS", relay.address().c_str(), 1);

    // The keyring is the first in the process to ask for the bus.
    auto keyring_start = Clock::now();
    auto presence = std::async(std::launch::async, [] { return keyring::presence(keyring::Asking::Never); });
    std::this_thread::sleep_for(200ms);

    // The tray's side: GIO's shared connection, asked for while the keyring still waits.
    GError* e = nullptr;
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    EXPECT_NE(shared, nullptr) << (e ? e->message : "");
    if (e)
        g_error_free(e);

    EXPECT_EQ(presence.get(), keyring::Presence::Unavailable);
    EXPECT_LT(Clock::now() - keyring_start, 2 * keyring::CallLimit);
    if (shared) {
        GVariant* names = g_dbus_connection_call_sync(shared, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        EXPECT_NE(names, nullptr);
        if (names)
            g_variant_unref(names);
        g_dbus_connection_close_sync(shared, nullptr, nullptr);
        g_object_unref(shared);
    }
}

}  // namespace
}  // namespace vt::account
