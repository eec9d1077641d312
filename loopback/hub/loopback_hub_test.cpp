// The loopback hub against plain Beast WebSocket clients over TLS: trust through the test CA,
// the deliberately bad certificates, relaying, the hub's own answers and the scripted faults.

#include "hub/loopback_hub.h"
#include "hub/raw_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

namespace vt::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

const std::string A = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string B = "bbbbbbbb-0000-4000-8000-000000000002";

// The body is spliced in as JSON, not as a quoted string, so callers pass a complete object.
std::string frame(const std::string& from, std::uint64_t seq, const std::string& body)
{
    return R"({"v":1,"from":")" + from + R"(","seq":)" + std::to_string(seq) + R"(,"body":)" + body + "}";
}

class LoopbackHubTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no two tests share a CA.
    TestCa ca;
};

TEST_F(LoopbackHubTest, RelaysBetweenTwoClientsAndAnswersWithTheNilSender)
{
    LoopbackHub hub(ca);
    hub.set_peer_list_on_hello(true);
    // The order of the connects fixes the ids used below: a is client 0, b is client 1.
    RawClient a(ca), b(ca);
    ASSERT_FALSE(a.connect(hub.port()));
    ASSERT_FALSE(b.connect(hub.port(), "localhost"));
    // connect returns when the client's side of the handshake is done, which can be before the hub
    // has recorded the link. Without this wait the hello could be relayed before b is among the
    // receivers.
    ASSERT_TRUE(hub.wait_for_clients(2));

    const std::string hello = frame(A, 0, R"({"kind":"hello","profile_name":"Ann","avatar_id":"lords/01","tcp_port":0})");
    a.write(hello);
    auto [ec, relayed] = b.read();
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(relayed, hello);  // byte for byte, `from` included
    EXPECT_EQ(hub.client_named("Ann"), 0u);
    EXPECT_FALSE(hub.client_named("Bob"));

    auto [ec2, list] = a.read();
    ASSERT_FALSE(ec2) << ec2.message();
    auto pl = hub::Envelope::from_json(list);
    ASSERT_TRUE(pl) << pl.error().text;
    EXPECT_EQ(pl->from, hub::Uuid{});
    // The one peer listed is a itself: its hello is counted before the list is made.
    ASSERT_EQ(std::get<hub::msg::PeerList>(pl->body).peers.size(), 1u);
    EXPECT_EQ(hub::uuid_text(std::get<hub::msg::PeerList>(pl->body).peers[0].peer_id), A);

    hub.set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
        if (rpc.method == "silent") return std::nullopt;
        return LoopbackHub::RpcReply{true, {{"echo", rpc.params}}, ""};
    });
    // Request 5 gets no answer and request 6 does, so the first thing b reads must be the result
    // with id 6; an answer to 5 would arrive ahead of it and fail the comparison.
    b.write(frame(B, 0, R"({"kind":"rpc","id":5,"method":"silent","params":{}})"));
    b.write(frame(B, 1, R"({"kind":"rpc","id":6,"method":"m","params":{"x":1}})"));
    auto [ec3, answer] = b.read();
    ASSERT_FALSE(ec3) << ec3.message();
    EXPECT_EQ(answer, R"({"v":1,"from":"00000000-0000-0000-0000-000000000000","seq":0,"body":{"kind":"rpc_result","id":6,"ok":true,"data":{"echo":{"x":1}},"error":""}})");

    hub.send(0, hub::msg::DmPush{"Bob", "hi", 7, "", ""});
    auto [ec4, dm] = a.read();
    ASSERT_FALSE(ec4);
    EXPECT_EQ(std::get<hub::msg::DmPush>(hub::Envelope::from_json(dm)->body).text, "hi");

    // Not relayed: rpc, unreadable text. Recorded: everything.
    a.write("not json");
    a.ping();
    // The hub reads a link's frames in order, so once the ping is counted, "not json" has been
    // read as well.
    EXPECT_TRUE(hub.wait_until([&] { return hub.pings(0) == 1; }));
    // A timeout also shows that the unreadable text brought no answer. The timed-out read cancels
    // the client's pending socket work, so from here on the test asks nothing more of that link.
    EXPECT_EQ(a.read(200ms).first, net::error::timed_out);  // the pong arrives while reading
    EXPECT_EQ(a.pongs, 1);
    EXPECT_EQ(b.read(200ms).first, net::error::timed_out);
    // Pings are counted apart from frames: frame 0 is the hello and frame 1 is "not json", kept as
    // text without an envelope.
    ASSERT_TRUE(hub.wait_for_frames(0, 2));
    EXPECT_FALSE(hub.frames(0)[1].envelope);
    // Both rpcs are recorded, the one left unanswered included.
    EXPECT_EQ(hub.envelopes(1).size(), 2u);
    EXPECT_TRUE(hub.wait_for_kind(1, hub::Kind::Rpc));
}

TEST_F(LoopbackHubTest, RefusedSignInGetsHubErrorThenClose)
{
    LoopbackHub hub(ca);
    hub.refuse_sign_in("401", "bad token");
    RawClient a(ca);
    ASSERT_FALSE(a.connect(hub.port()));
    a.write(frame(A, 0, R"({"kind":"auth","token":"t"})"));
    auto [ec, text] = a.read();
    ASSERT_FALSE(ec);
    EXPECT_EQ(text, R"({"v":1,"from":"00000000-0000-0000-0000-000000000000","seq":0,"body":{"kind":"hub_error","code":"401","message":"bad token"}})");
    // write_loop sends a requested close only after its queue is empty, which is why the error
    // text can be read before the close.
    EXPECT_EQ(a.read().first, websocket::error::closed);
    EXPECT_TRUE(hub.wait_closed(0));
}

TEST_F(LoopbackHubTest, ScriptedFaults)
{
    LoopbackHub hub(ca);
    {
        RawClient a(ca);
        ASSERT_FALSE(a.connect(hub.port()));
        ASSERT_TRUE(hub.wait_for_clients(1));
        hub.drop(0);
        // No close frame precedes the end of the connection, so the exact error is left open; it
        // only must not be the client's own timeout.
        auto ec = a.read().first;
        EXPECT_TRUE(ec && ec != net::error::timed_out) << ec.message();
        EXPECT_TRUE(hub.wait_closed(0));
    }
    hub.set_refuse_connects(true);
    {
        RawClient a(ca);
        EXPECT_TRUE(a.connect(hub.port()));
        // The count is raised on the hub's thread, so it is waited for and not read at once.
        EXPECT_TRUE(hub.wait_until([&] { return hub.refused_count() == 1; }));
    }
    hub.set_refuse_connects(false);
    // run_websocket copies this setting when a handshake completes, so it has to be set before the
    // client connects.
    hub.set_silent(true);
    {
        RawClient a(ca);
        // The handshake still succeeds on a silent link; the hub just never reads afterwards, so
        // the ping stays unanswered.
        ASSERT_FALSE(a.connect(hub.port()));
        a.ping();
        EXPECT_EQ(a.read(300ms).first, net::error::timed_out);
        EXPECT_EQ(a.pongs, 0);
    }
    RawClient wrong_path(ca);
    // TLS succeeds here; it is the WebSocket upgrade that fails, as only "/ws" accepts it.
    EXPECT_TRUE(wrong_path.connect(hub.port(), "127.0.0.1", "/other"));
}

TEST_F(LoopbackHubTest, BadCertificatesAreRefusedByAVerifyingClient)
{
    struct Case {
        LoopbackHub::Cert cert;
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {LoopbackHub::Cert::Good, "127.0.0.1", true},
        {LoopbackHub::Cert::Good, "localhost", true},
        {LoopbackHub::Cert::Good, "127.0.0.2", false},
        {LoopbackHub::Cert::SelfSigned, "127.0.0.1", false},
        {LoopbackHub::Cert::WrongHost, "localhost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(static_cast<int>(c.cert)));
        LoopbackHub hub(ca, {c.cert});
        RawClient client(ca);
        auto ec = client.connect(hub.port(), c.name);
        EXPECT_EQ(!ec, c.ok) << ec.message();
    }
}

TEST_F(LoopbackHubTest, CaFileServesClientsThatUseTheDefaultVerifyPaths)
{
    // Has to come before set_default_verify_paths, because OpenSSL consults SSL_CERT_FILE when the
    // default paths are set up.
    ca.trust_via_environment();
    net::ssl::context ctx(net::ssl::context::tls_client);
    ctx.set_default_verify_paths();
    // The store still belongs to ctx, so it is not freed below.
    X509_STORE* store = SSL_CTX_get_cert_store(ctx.native_handle());
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    BIO* bio = BIO_new_mem_buf(ca.cert_pem().data(), static_cast<int>(ca.cert_pem().size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    // No extra chain is passed, so the result is 1 only if the store filled from the default paths
    // already trusts this CA certificate.
    X509_STORE_CTX_init(check, store, cert, nullptr);
    EXPECT_EQ(X509_verify_cert(check), 1);
    // Freed before cert, which it refers to without owning.
    X509_STORE_CTX_free(check);
    X509_free(cert);
    BIO_free(bio);
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // run after this one.
    unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace vt::test
