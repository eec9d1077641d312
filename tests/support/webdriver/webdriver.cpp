/*
 * Drives a web page through WebKitWebDriver over HTTP. WebDriverServer starts the driver on a
 * loopback port and waits until it answers; WebDriverSession then has it launch the program under
 * test and sends commands under the session's id. Requests go through webdriver_call(), which
 * unwraps the answer's "value" or turns a failure into an Error. The server has to outlive its
 * sessions, since even closing one is a request to the driver.
 */
#include "webdriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace vt::test {
namespace {

// Standard base64 with padding, as WebDriver sends screenshots.
Result<std::string> base64_decode(const std::string& in)
{
    static constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto value = [](char c) -> int {
        auto at = Alphabet.find(c);
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    };
    std::string out;
    unsigned bits = 0;
    int count = 0;
    // Each character adds 6 bits, and a byte is taken as soon as 8 are waiting. For "TWFu" (19,
    // 22, 5, 46) the waiting count goes 6, 12, 10, 8, and the last three steps give "M", "a" and
    // "n", leaving 4, 2 and 0 bits.
    for (char c : in) {
        // Padding needs no handling: in "TQ==" the 4 bits left after "M" are never output.
        if (c == '=' || c == '\n' || c == '\r')
            continue;
        int v = value(c);
        if (v < 0)
            return Error{"screenshot: not base64"};
        // Bits already used are not cleared; they shift out at the top of the unsigned, and the
        // 0xff mask below hides the rest.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}


constexpr const char* DriverBinary = "/usr/bin/WebKitWebDriver";

// Binds to port 0 so that the kernel picks a port, and reads the choice back. The socket is closed
// again because the driver has to bind that port itself; -1 when a step fails.
int free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// libcurl may call this many times for one answer, so it appends. Returning anything but the full
// size would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

}  // namespace

Result<nlohmann::json> webdriver_call(const std::string& method, const std::string& url, const nlohmann::json& body,
                                      long timeout_seconds)
{
    // A function-local static runs curl's global setup once, even with several threads calling,
    // and remembers a failure for later calls.
    static const bool curl_ready = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!curl_ready)
        return Error{"curl init failed"};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return Error{"curl_easy_init failed"};
    std::string response;
    // A null body becomes an empty payload, not the text "null".
    std::string payload = body.is_null() ? "" : body.dump();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    // Keeps a proxy set in the environment from taking requests meant for the loopback address.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // The limit covers the whole request, so a script that runs longer in the page comes back as
    // an "http:" error.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
    if (method == "POST") {
        // libcurl keeps only the pointer, so `payload` must stay alive and unchanged until the
        // transfer is done.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    CURLcode rc = curl_easy_perform(curl.get());
    curl_slist_free_all(headers);
    if (rc != CURLE_OK)
        return Error{std::string("http: ") + curl_easy_strerror(rc)};
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Parsing without exceptions marks bad JSON as discarded. WebDriver wraps its answers in
    // "value", errors too, so an answer without it did not come from a working driver.
    auto json = nlohmann::json::parse(response, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("value"))
        return Error{"webdriver: bad answer (HTTP " + std::to_string(status) + "): " + response};
    if (status != 200) {
        const auto& v = json["value"];
        // A 404 whose value holds the error "no such element" and the message "x" becomes
        // "webdriver no such element: x". Without a text message the whole value is shown instead.
        std::string msg = v.is_object() && v.contains("message") && v["message"].is_string() ? v["message"].get<std::string>()
                                                                                           : v.dump();
        std::string err = v.is_object() && v.contains("error") && v["error"].is_string() ? v["error"].get<std::string>() : "";
        return Error{"webdriver " + err + ": " + msg};
    }
    return json["value"];
}

// ---------------------------------------------------------------------------------------

Result<std::unique_ptr<WebDriverServer>> WebDriverServer::start(const std::map<std::string, std::string>& env,
                                                                std::chrono::milliseconds deadline)
{
    int port = free_loopback_port();
    if (port <= 0)
        return Error{"no free port"};

    std::vector<std::string> env_strings;
    // Variables that `env` sets are left out here, so the child does not get two entries of one
    // name and pick the old one.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos && env.count(entry.substr(0, eq)))
            continue;
        env_strings.push_back(entry);
    }
    for (const auto& [k, v] : env)
        env_strings.push_back(k + "=" + v);
    // These pointers lead into env_strings, which must not grow or go away before the spawn.
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string port_arg = "--port=" + std::to_string(port);
    std::string host_arg = "--host=127.0.0.1";
    std::vector<char*> argv{const_cast<char*>(DriverBinary), port_arg.data(), host_arg.data(), nullptr};
    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, DriverBinary, nullptr, nullptr, argv.data(), envp.data()); rc != 0)
        return Error{std::string("spawn WebKitWebDriver: ") + std::strerror(rc)};

    // From here the object owns the child: the error returns below destroy it, and its destructor
    // ends the process.
    std::unique_ptr<WebDriverServer> server(new WebDriverServer(pid, port));
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        // Failure is normal while the driver is still starting. The 2 second limit keeps one stuck
        // request from using up the deadline.
        auto status = webdriver_call("GET", server->base_url() + "/status", nullptr, 2);
        if (status)
            return server;
        int wstatus = 0;
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            // The child has just been reaped, so its pid may be given to another process; the
            // destructor must not signal it.
            server->pid_ = -1;
            return Error{"WebKitWebDriver exited at start"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Error{"WebKitWebDriver did not answer in time"};
}

WebDriverServer::~WebDriverServer()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid gives 0 while the child still runs. It gets 5 seconds to end after SIGTERM, then
    // SIGKILL, and the blocking wait after that reaps it.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string WebDriverServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// ---------------------------------------------------------------------------------------

Result<std::unique_ptr<WebDriverSession>> WebDriverSession::create(const WebDriverServer& server,
                                                                   const std::string& binary,
                                                                   const std::vector<std::string>& args)
{
    // The driver launches `binary` with `args` itself, so the program is not started by the test.
    // A brace list of pairs that begin with a string becomes a JSON object, while `args`, a
    // vector, stays an array even when empty.
    nlohmann::json caps = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}, {"pageLoadStrategy", "normal"}}}}}};
    auto value = webdriver_call("POST", server.base_url() + "/session", caps);
    if (!value)
        return value.error();
    if (!value->contains("sessionId"))
        return Error{"webdriver: no session id"};
    return std::unique_ptr<WebDriverSession>(
        new WebDriverSession(server.base_url(), (*value)["sessionId"].get<std::string>()));
}

WebDriverSession::~WebDriverSession()
{
    if (open_)
        (void)close();
}

Result<nlohmann::json> WebDriverSession::execute(const std::string& script, const nlohmann::json& args)
{
    // The script is a function body: it must use `return` to give a value, and finds `args` in
    // `arguments`.
    return webdriver_call("POST", base_ + "/session/" + id_ + "/execute/sync", {{"script", script}, {"args", args}});
}

Result<nlohmann::json> WebDriverSession::execute_async(const std::string& script, const nlohmann::json& args)
{
    // The driver adds a callback as the last argument, and the answer is whatever the script
    // passes to it.
    return webdriver_call("POST", base_ + "/session/" + id_ + "/execute/async", {{"script", script}, {"args", args}});
}

Result<nlohmann::json> WebDriverSession::await_promise(const std::string& expression)
{
    // A rejection is a successful call too: the result is {"ok": value} or {"err": text}, and the
    // caller must look which. Evaluating inside then() turns an expression that throws at once
    // into "err" as well. undefined becomes null, because JSON would otherwise drop the "ok" key.
    std::string script = "const done = arguments[arguments.length - 1];\n"
                         "Promise.resolve().then(() => (" +
                         expression +
                         ")).then((v) => done({ ok: v === undefined ? null : v }),"
                         " (e) => done({ err: typeof e === 'string' ? e : String(e && e.message || e) }));";
    return execute_async(script);
}

Result<void> WebDriverSession::wait_for(const std::string& condition, std::chrono::milliseconds deadline)
{
    auto until = std::chrono::steady_clock::now() + deadline;
    std::string last;
    while (std::chrono::steady_clock::now() < until) {
        // A condition that throws counts as not yet true, so "app.ready" can be waited for before
        // `app` exists.
        auto v = execute("try { return !!(" + condition + "); } catch (e) { return false; }");
        if (v && v->is_boolean() && v->get<bool>())
            return {};
        // Driver errors do not end the wait, since the page may still be loading; the latest one
        // is added to the timeout's text.
        if (!v)
            last = v.error().text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Error{"timed out waiting for " + condition + (last.empty() ? "" : " (" + last + ")")};
}

Result<std::string> WebDriverSession::find_css(const std::string& selector)
{
    auto v = webdriver_call("POST", base_ + "/session/" + id_ + "/element",
                            {{"using", "css selector"}, {"value", selector}});
    if (!v)
        return v.error();
    // The answer is an object with a single entry, whose key is a fixed identifier from the
    // standard. Taking the first text value avoids spelling it out.
    for (auto& [k, id] : v->items())
        if (id.is_string())
            return id.get<std::string>();
    return Error{"no element id"};
}

Result<void> WebDriverSession::click(const std::string& element_id)
{
    // The command has no parameters, but WebDriver wants a JSON object in each POST; null would
    // send an empty body.
    auto v = webdriver_call("POST", base_ + "/session/" + id_ + "/element/" + element_id + "/click",
                            nlohmann::json::object());
    if (!v)
        return v.error();
    return {};
}

Result<void> WebDriverSession::send_keys(const std::string& element_id, const std::string& text)
{
    auto v = webdriver_call("POST", base_ + "/session/" + id_ + "/element/" + element_id + "/value", {{"text", text}});
    if (!v)
        return v.error();
    return {};
}

Result<void> WebDriverSession::set_window_size(int width, int height)
{
    // Without x and y in the request the window keeps its position.
    auto v = webdriver_call("POST", base_ + "/session/" + id_ + "/window/rect", {{"width", width}, {"height", height}});
    if (!v)
        return v.error();
    return {};
}

Result<std::string> WebDriverSession::screenshot()
{
    auto v = webdriver_call("GET", base_ + "/session/" + id_ + "/screenshot", nullptr);
    if (!v)
        return v.error();
    if (!v->is_string())
        return Error{"screenshot: no image in the answer"};
    return base64_decode(v->get<std::string>());
}

// Keeps the page repainting while the picture is taken. The script returns after its first tick,
// and timers flip the colour of a nearly invisible pixel 40 times, 50 ms apart, for about 2
// seconds; then the pixel is removed. It ignores the pointer, so clicks pass through. A script
// failure is ignored, and the screenshot is still tried.
Result<std::string> WebDriverSession::painted_screenshot()
{
    (void)execute(R"(const dot = document.createElement('div');
        dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none';
        document.body.appendChild(dot);
        let n = 0;
        const tick = () => { dot.style.background = n % 2 ? '#000' : '#fff'; if (++n < 40) setTimeout(tick, 50); else dot.remove(); };
        tick();)");
    return screenshot();
}

Result<void> WebDriverSession::close()
{
    // Cleared before the request, so the destructor does not send a second DELETE even when this
    // one fails.
    open_ = false;
    auto v = webdriver_call("DELETE", base_ + "/session/" + id_, nullptr, 30);
    if (!v)
        return v.error();
    return {};
}

}  // namespace vt::test
