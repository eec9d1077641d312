// The connection's TLS and its connect limit against listeners that present other
// certificates or stall the handshake.

#include "connection_fixture.h"
#include "net/hub/tls_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::hub {
namespace {

using namespace conn_test;

// A TLS listener presenting the given certificate; it records each ClientHello (the server
// name it carried, "" for none, and when it came) and then hangs up.
class TlsProbe {
public:
    struct Hello {
        std::string name;
        Clock::time_point at;
    };
    // Port 0 lets the system pick a free port, which port() reads back. The order matters: the
    // name callback is in place and the first accept is pending before the thread starts, because
    // run() returns at once when it has no work.
    explicit TlsProbe(const test::CertPair& cert)
        : tls_(test::server_context(cert)),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        // OpenSSL calls this for a ClientHello without a server name too, which is how connects by
        // address get recorded.
        SSL_CTX_set_tlsext_servername_callback(tls_.native_handle(), &TlsProbe::on_hello);
        SSL_CTX_set_tlsext_servername_arg(tls_.native_handle(), this);
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~TlsProbe()
    {
        // The pending accept would keep run() going forever, so join() would never return without
        // this stop. The join comes before the members go, as the handlers use them.
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<Hello> hellos() const
    {
        std::lock_guard lock(mutex_);
        return hellos_;
    }

private:
    // Runs on the probe's thread inside the handshake, while the test thread may be copying
    // hellos_, hence the lock.
    static int on_hello(SSL* ssl, int*, void* arg)
    {
        auto* self = static_cast<TlsProbe*>(arg);
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::lock_guard lock(self->mutex_);
        self->hellos_.push_back({name ? name : "", Clock::now()});
        return SSL_TLSEXT_ERR_OK;
    }
    // Takes one connection and then queues the next accept from its own handler. An accept error
    // ends the chain.
    void accept()
    {
        acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
            if (ec)
                return;
            auto stream = std::make_shared<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>(
                std::move(s), tls_);
            // The handler's copy of the pointer keeps the stream alive during the handshake. When
            // the handshake ends, well or badly, the last copy goes and the socket closes, which
            // is the hang-up.
            stream->async_handshake(boost::asio::ssl::stream_base::server,
                                    [stream](boost::system::error_code) {});
            // Queued without waiting for the handshake above, so a slow client does not hold up
            // the next one.
            accept();
        });
    }

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    mutable std::mutex mutex_;
    std::vector<Hello> hellos_;
    std::thread thread_;  // depends-on: everything above
};

// ---- TLS and the connect limit ----

TEST_F(HubConnection, CertificatesThatDoNotProveTheHostAreFailedAttemptsWithBackOff)
{
    struct Case {
        const char* name;
        test::CertPair cert;
        bool by_name;  // "localhost:port" rather than "127.0.0.1:port"
    };
    const Case cases[] = {
        {"untrusted issuer", test::TestCa::self_signed_loopback(), false},
        {"another host, reached by address", ca_.issue_wrong_host(), false},
        {"another host, reached by name", ca_.issue_wrong_host(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsProbe probe(c.cert);
        const std::string host = (c.by_name ? "localhost:" : "127.0.0.1:") + std::to_string(probe.port());
        // A refused certificate must leave nothing on stderr, so the whole life of the transport
        // is captured.
        testing::internal::CaptureStderr();
        auto started = start(host);
        // Attempts at 0, 1, 3 and 7 units: four failures, one Disconnected.
        const bool four = eventually([&] { return probe.hellos().size() >= 4; }, 10s);
        // Collected after the fourth hello, so an event repeated for each of the earlier failures
        // would show up here.
        const auto got = events_within(started.events, 50ms);
        // The transport goes before the captured text is read, so output from its shutdown counts
        // too. The capture ends before the ASSERT, which would otherwise return with stderr still
        // redirected.
        started.transport.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(four);
        EXPECT_EQ(got, std::vector<std::string>{"Disconnected"});
        const auto hellos = probe.hellos();
        // The gaps between attempts at 0, 1, 3 and 7 units of 100 ms. For i = 2 the fourth hello
        // must come at least 400 - 30 = 370 ms after the third. Only lower bounds are checked, so
        // a slow machine cannot fail the test by waiting longer.
        const std::chrono::milliseconds want[] = {100ms, 200ms, 400ms};
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_GE(hellos[i + 1].at - hellos[i].at, want[i] - 30ms) << "wait " << i + 1;
    }
}

TEST_F(HubConnection, TrustedCertificateConnectsByAddressAndByName)
{
    for (const bool by_name : {false, true}) {
        SCOPED_TRACE(by_name ? "by name" : "by address");
        auto& h = hub();
        const std::string host = by_name ? "localhost:" + std::to_string(h.port()) : h.host();
        auto started = start(host);
        ASSERT_TRUE(h.wait_for_frames(0, 1));
        // Silence here includes no Disconnected, the event a refused certificate gives.
        EXPECT_EQ(events_within(started.events, 200ms), std::vector<std::string>{});
    }
}

TEST_F(HubConnection, ServerNameIsSentForAHostNameButNotForAnAddress)
{
    // The name is recorded from the ClientHello, before the client has seen any certificate, so
    // the result does not depend on how the handshake ends.
    TlsProbe probe(ca_.issue_loopback());
    struct Case {
        std::string host;
        std::string want;
    };
    const Case cases[] = {
        {"localhost:" + std::to_string(probe.port()), "localhost"},
        {"127.0.0.1:" + std::to_string(probe.port()), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // The list only grows, so this count is the index of the case's first hello. If the first
        // case left two hellos, the second reads hellos()[2].
        const std::size_t before = probe.hellos().size();
        auto started = start(c.host);
        ASSERT_TRUE(eventually([&] { return probe.hellos().size() > before; }));
        // Ends this connection before the next case takes its count, as the probe hangs up and a
        // retry would add hellos.
        started.transport.reset();
        EXPECT_EQ(probe.hellos()[before].name, c.want);
    }
}

TEST_F(HubConnection, StalledListenersEndInFailedAttemptsAfterTheConnectLimit)
{
    for (auto mode : {StallingListener::Mode::NeverAccept, StallingListener::Mode::AcceptAndHold}) {
        SCOPED_TRACE(mode == StallingListener::Mode::NeverAccept ? "never accepts" : "accepts, never answers");
        StallingListener listener(mode);
        testing::internal::CaptureStderr();
        // Taken before start(), so the measured time covers the whole connect limit. The listener
        // never answers in either mode, and only that limit can end the attempt.
        const auto started_at = Clock::now();
        Timings t = fast();
        t.connect_limit = 300ms;
        auto started = start(listener.host(), config(), t);
        auto e = started.events.recv_for(5s);
        const auto failed_at = Clock::now();
        ASSERT_TRUE(e);
        EXPECT_EQ(event_name(*e), "Disconnected");
        EXPECT_GE(failed_at - started_at, 300ms - 30ms);
        if (mode == StallingListener::Mode::AcceptAndHold) {
            // The next attempt follows the limit plus one unit of back-off. Counted from the
            // start: the listener stamps an accept when its thread runs, which under load can be
            // well after the connect, so the gap between two stamps may look short.
            eventually([&] { return listener.accepted().size() >= 2; });
            // The result of the wait above is not used, because the size check on this copy fails
            // the test if the second accept never came.
            const auto accepted = listener.accepted();
            ASSERT_GE(accepted.size(), 2u);
            EXPECT_GE(accepted[1] - started_at, 300ms + Unit - 30ms);
        }
        // Later attempts fail as well, but the one Disconnected already received must stay the
        // only event.
        EXPECT_EQ(events_within(started.events, 200ms), std::vector<std::string>{});
        started.transport.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// ---- small parts ----

TEST(HubTransportError, Texts)
{
    EXPECT_EQ(TransportError::not_started().text(), "transport not started");
    EXPECT_EQ(TransportError::io("Resource temporarily unavailable").text(),
              "io: Resource temporarily unavailable");
    EXPECT_EQ(TransportError::closed().text(), "send to closed channel");
}

TEST(HubHostPort, HostAndPortParts)
{
    struct Case {
        const char* in;
        bool ok;
        const char* host;
        std::uint16_t port;
        bool is_ip;
    };
    // Without a port the result is 443. "::1" has no brackets, so its last colon does not start a
    // port, while "[::1]:9000" needs them to carry one. An empty host, an empty port, port 0 and a
    // port above 65535 are refused.
    const Case cases[] = {
        {"lobby.example.ru", true, "lobby.example.ru", 443, false},
        {"lobby.example.ru:8443", true, "lobby.example.ru", 8443, false},
        {"127.0.0.1:47631", true, "127.0.0.1", 47631, true},
        {"[::1]:9000", true, "::1", 9000, true},
        {"::1", true, "::1", 443, true},
        {"host:", false, "", 0, false},
        {"host:0", false, "", 0, false},
        {"host:70000", false, "", 0, false},
        {":443", false, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto hp = parse_host_port(c.in);
        ASSERT_EQ(hp.has_value(), c.ok);
        if (!hp)
            continue;
        EXPECT_EQ(hp->host, c.host);
        EXPECT_EQ(hp->port, c.port);
        EXPECT_EQ(hp->is_ip, c.is_ip);
        // The header keeps the input as written: "[::1]:9000" gives the host "::1", but its header
        // still has the brackets and the port.
        EXPECT_EQ(hp->header, c.in);
    }
}

}  // namespace
}  // namespace vt::hub

