#pragma once
// A small WebDriver client for end-to-end tests: starts WebKitWebDriver on a free loopback
// port and drives a WebKitGTK program through it (the program must accept --automation).
// Calls block the test thread; every wait has a deadline.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vt::test {

// One WebKitWebDriver process. The program it starts inherits this environment plus `env`.
class WebDriverServer {
public:
    static Result<std::unique_ptr<WebDriverServer>> start(const std::map<std::string, std::string>& env = {},
                                                          std::chrono::milliseconds deadline = std::chrono::seconds(20));
    ~WebDriverServer();
    WebDriverServer(const WebDriverServer&) = delete;
    WebDriverServer& operator=(const WebDriverServer&) = delete;

    std::string base_url() const;

private:
    WebDriverServer(pid_t pid, int port) : pid_(pid), port_(port) {}
    pid_t pid_;
    int port_;
};

// One WebDriver session with the program's web view.
class WebDriverSession {
public:
    static Result<std::unique_ptr<WebDriverSession>> create(const WebDriverServer& server, const std::string& binary,
                                                            const std::vector<std::string>& args);
    ~WebDriverSession();  // deletes the session when still open
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    // Runs `script` as a function body with `args` (arguments[0]...) and returns its value.
    Result<nlohmann::json> execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
    // The script finishes by calling arguments[arguments.length - 1](value).
    Result<nlohmann::json> execute_async(const std::string& script,
                                         const nlohmann::json& args = nlohmann::json::array());
    // Awaits the promise `expression` evaluates to: {"ok": value} or {"err": reason as text}.
    Result<nlohmann::json> await_promise(const std::string& expression);

    // Polls `condition` (a JS expression) until it is truthy or the deadline passes.
    Result<void> wait_for(const std::string& condition, std::chrono::milliseconds deadline = std::chrono::seconds(15));

    // The element id of the first element matching the CSS selector.
    Result<std::string> find_css(const std::string& selector);
    Result<void> click(const std::string& element_id);
    // Types `text` into the element (WebDriver key codes such as "\ue007", Enter, included).
    Result<void> send_keys(const std::string& element_id, const std::string& text);
    // The page as a PNG (the decoded bytes of the driver's screenshot).
    Result<std::string> screenshot();
    // The same, of a still page too: without the GL compositor WebKit takes the screenshot at
    // the next paint, and a page with no caret or animation may not paint for half a minute,
    // so an invisible pixel changes for a moment first.
    Result<std::string> painted_screenshot();

    // Sets the size of the program's window (leaving full screen first, as the protocol asks).
    Result<void> set_window_size(int width, int height);

    // Closes the session (the driver then ends the program).
    Result<void> close();

private:
    WebDriverSession(std::string base, std::string id) : base_(std::move(base)), id_(std::move(id)) {}
    std::string base_;
    std::string id_;
    bool open_ = true;
};

// The HTTP call underneath: method, URL, JSON body (null for none) -> the "value" member.
Result<nlohmann::json> webdriver_call(const std::string& method, const std::string& url, const nlohmann::json& body,
                                      long timeout_seconds = 60);

}  // namespace vt::test
