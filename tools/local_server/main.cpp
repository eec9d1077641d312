// vormu-local-server: a hub, account and update server on 127.0.0.1 for trying the launcher
// without any server on the internet. Its state, CA and certificate live in its data folder;
// the launcher trusts the CA through SSL_CERT_FILE=<data>/ca.pem. At each start it makes the
// release it serves under "/updates" into <data>/release from this build's launcher, the
// stand-in game and the stand-in media.
//
//   vormu-local-server [--port N] [--data DIR]
//
// Port 0 takes any free port. The first line on standard output is
// "listening on 127.0.0.1:PORT"; SIGINT or SIGTERM ends it.

#include "release.h"
#include "server_core.h"
#include "store.h"

#include "tls/test_ca.h"

#include <sodium.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using vt::test::CertPair;

constexpr std::uint16_t DefaultPort = 47631;
constexpr long CertificateDays = 3650;

int usage(const std::string& why)
{
    std::cerr << "vormu-local-server: " << why << "\nusage: vormu-local-server [--port N] [--data DIR]\n";
    return 2;
}

std::optional<std::string> read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& file, const std::string& text, fs::perms perms)
{
    const fs::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        fs::permissions(part, perms);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + part.string());
    }
    fs::rename(part, file);
}

// The CA and the server certificate, made on the first start and read on every later one.
CertPair certificate(const fs::path& data)
{
    const fs::path ca = data / "ca.pem", cert = data / "server.pem", key = data / "server.key";
    auto cert_pem = read_file(cert), key_pem = read_file(key);
    if (cert_pem && key_pem && fs::exists(ca)) return {*cert_pem, *key_pem};
    auto made = vt::test::make_loopback_authority(CertificateDays);
    write_file(key, made.server.key_pem, fs::perms::owner_read | fs::perms::owner_write);
    write_file(cert, made.server.cert_pem, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                               fs::perms::others_read);
    write_file(ca, made.ca_cert_pem, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
    std::cerr << "[server] made a CA and a certificate in " << data.string() << std::endl;
    return made.server;
}

vt::local_server::ReleaseSources release_sources()
{
    return {RELEASE_LAUNCHER, RELEASE_GAME, {{RELEASE_DEMO_GAME, ""}, {RELEASE_MEDIA, "lobby_media/"}}};
}

fs::path default_data()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : ".") / ".local/share";
    return base / "vormu-local-server";
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint16_t port = DefaultPort;
    fs::path data = default_data();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--port") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc{} || end != value.data() + value.size()) return usage("bad port: " + value);
        } else if (arg == "--data") {
            data = value;
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (sodium_init() < 0) {
        std::cerr << "vormu-local-server: libsodium does not start\n";
        return 1;
    }
    // Only the waiting thread below takes these; the hub's thread inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_all);
        vt::local_server::Store store(data / "server.db");
        vt::local_server::ServerCore core(store);
        const fs::path release = data / "release";
        const std::string version = vt::local_server::make_release(release_sources(), release);
        vt::test::LoopbackHub::Options options;
        options.port = port;
        options.record = false;
        vt::test::LoopbackHub hub(certificate(data), options);
        core.attach(hub);
        hub.set_http_route("/updates/", [release](const vt::test::LoopbackHub::HttpRequest& r) {
            try {
                return vt::local_server::answer_release(release, r);
            } catch (const std::exception& e) {
                std::cerr << "[updates] " << r.target << ": " << e.what() << std::endl;
                vt::test::LoopbackHub::HttpAnswer failed;
                failed.status = 500;
                failed.content_type = "text/plain";
                failed.body = "server error";
                return failed;
            }
        });
        std::cout << "listening on " << hub.host() << std::endl;
        std::cerr << "[server] listening on " << hub.host() << ", data in " << data.string() << ", release "
                  << version << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
        std::cerr << "[server] stopping" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "vormu-local-server: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
