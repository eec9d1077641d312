// The shell's page bridge through a real web view: shell_host driven by WebDriver.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>

#include "fs/temp_dir.h"
#include "shell/media_scope.h"
#include "webdriver.h"
#include "x11_probe.h"

namespace vt::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own temporary home, WebDriver server and host process, so local storage and
// files do not carry over from one test to the next.
class ShellBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(dir_.ok());
        media_ = dir_.path() / "lobby_media";
        fs::create_directories(media_);
        std::ofstream(media_ / "note.txt") << "inside";
        // Beside the media folder, not in it: the file that the media scheme must refuse.
        std::ofstream(dir_.path() / "secret.txt") << "outside";
        // The frame posts to the native message handler directly, as a page without window.vormu
        // still could, and passes its parent both the type of window.vormu and the answer it got.
        std::ofstream(media_ / "frame.html")
            << "<!doctype html><script>\n"
               "const r = { vormu: typeof window.vormu };\n"
               "window.webkit.messageHandlers.vormu.postMessage(JSON.stringify({ t: 'guess', k: 'invoke', n: 'echo', a: {} }))\n"
               "  .then((v) => { r.answer = v; parent.postMessage(r, '*'); }, (e) => { r.answer = String(e); parent.postMessage(r, '*'); });\n"
               "</script>";
        // The host takes over this environment from the server. That puts its storage in the
        // temporary directory and lets a test find the process by its XDG_DATA_HOME.
        auto server = WebDriverServer::start({{"HOME", dir_.path().string()},
                                              {"XDG_DATA_HOME", (dir_.path() / "data").string()}});
        ASSERT_TRUE(server) << server.error().text;
        server_ = std::move(server.value());
        start_host();
    }

    // Apart from SetUp so that a test can start a second host on the same data directory. A failed
    // ASSERT here returns from this function only, so a test that calls it must check
    // HasFatalFailure before using page_.
    void start_host()
    {
        auto session = WebDriverSession::create(*server_, SHELL_HOST_BINARY,
                                                {"--automation", "--media-root", media_.string()});
        ASSERT_TRUE(session) << session.error().text;
        page_ = std::move(session.value());
        // Waits for the page's own load flag as well as the bridge object, since the tests use
        // both straight away.
        auto ready = page_->wait_for("window.hostLoaded === true && !!window.vormu");
        ASSERT_TRUE(ready) << ready.error().text;
    }

    // Runs a promise expression in the page and gives {"ok": value} when it resolves or {"err":
    // text} when it rejects. If the driver itself fails, the failure is recorded and null
    // returned, which matches no expected answer.
    json call(const std::string& expression)
    {
        auto r = page_->await_promise(expression);
        EXPECT_TRUE(r) << r.error().text;
        return r ? r.value() : json();
    }

    // Members are destroyed in reverse order: the session goes first, then the server, and the
    // directory they use last.
    TempDir dir_{"shell-bridge"};
    fs::path media_;
    std::unique_ptr<WebDriverServer> server_;
    std::unique_ptr<WebDriverSession> page_;
};

TEST_F(ShellBridge, EveryInvokeIsAnswered)
{
    struct Case {
        std::string expression;
        json want;
    };
    const Case cases[] = {
        // Arguments arrive as a JSON document: keys sorted, the last repeat kept.
        {R"(window.vormu.invoke('echo', JSON.parse('{"b":1,"a":[1,"é"],"b":2}')))", {{"ok", {{"a", {1, "é"}}, {"b", 2}}}}},
        {"window.vormu.invoke('echo')", {{"ok", json::object()}}},
        {"window.vormu.invoke('fail', { text: 'сервер не ответил (таймаут)' })", {{"err", "сервер не ответил (таймаут)"}}},
        {"window.vormu.invoke('nope')", {{"err", "Command nope not found"}}},
        {"window.vormu.invoke('drop')", {{"err", "command drop ended without an answer"}}},
        {"window.vormu.invoke('emit_from_thread', { name: 'x', payload: 1 })", {{"ok", "sent"}}},
        {"window.vormu.invoke('emit', { name: 'bad name!' })", {{"err", "invalid event name: bad name!"}}},
        {"window.vormu.window.isFullscreen()", {{"ok", false}}},
        // A drag region's press: the window manager takes the move; the page only hears done.
        {"window.vormu.window.startDrag()", {{"ok", nullptr}}},
        // The run's server host, read-only.
        {"(() => { try { window.vormu.serverHost = 'x'; } catch (e) {} return Promise.resolve(window.vormu.serverHost); })()",
         {{"ok", "updates.test:8443"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(call(c.expression), c.want);
    }
}

TEST_F(ShellBridge, EventsReachListenersUntilUnlistened)
{
    // listen gives its unlisten function through a promise, so the script stores it on window for
    // later steps. The wait below makes sure that the listener is in place before anything is
    // emitted.
    ASSERT_TRUE(page_->execute("window.got = []; window.vormu.listen('lobby:chat', (e) => window.got.push([e.event, e.payload]))"
                               ".then((un) => { window.unlisten = un; });"));
    ASSERT_TRUE(page_->wait_for("typeof window.unlisten === 'function'"));

    // Text that would end a naive script: quotes, a closing tag, line separators.
    json tricky = {{"text", "a'b\"c</script>\u2028\u2029\\"}, {"n", 7}};
    // The dumped JSON is pasted into the script as a JavaScript literal, so the text also has to
    // survive the way in, not just the event's way back.
    EXPECT_EQ(call("window.vormu.invoke('emit', { name: 'lobby:chat', payload: " + tricky.dump() + " })"), json({{"ok", nullptr}}));
    // No listener has this name; if it reached the chat listener, window.got would hold a third
    // entry.
    EXPECT_EQ(call("window.vormu.invoke('emit', { name: 'lobby:other', payload: 1 })"), json({{"ok", nullptr}}));
    EXPECT_EQ(call("window.vormu.invoke('emit_from_thread', { name: 'lobby:chat', payload: 'from a thread' })"),
              json({{"ok", "sent"}}));
    // "sent" answers the command, not the delivery, so the thread's event may still be on its way
    // and has to be waited for.
    ASSERT_TRUE(page_->wait_for("window.got.length === 2"));
    auto got = page_->execute("return window.got;");
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value(), json::array({json::array({"lobby:chat", tricky}), json::array({"lobby:chat", "from a thread"})}));

    ASSERT_TRUE(page_->execute("window.unlisten();"));
    EXPECT_EQ(call("window.vormu.invoke('emit', { name: 'lobby:chat', payload: 'late' })"), json({{"ok", nullptr}}));
    // A marker event on a fresh listener proves the late one was delivered and ignored.
    ASSERT_TRUE(page_->execute("window.vormu.listen('marker', () => { window.marker = true; });"));
    EXPECT_EQ(call("window.vormu.invoke('emit', { name: 'marker' })"), json({{"ok", nullptr}}));
    ASSERT_TRUE(page_->wait_for("window.marker === true"));
    EXPECT_EQ(page_->execute("return window.got.length;").value(), 2);
}

// An event's payload is the shell's until the view has run it, and no longer: a busy lobby
// sends a players list of some 40 kB on every join or leave, all evening. 2000 of them kept
// would be 80 MB; the bounds leave room for what the view itself caches and for the allocator.
TEST_F(ShellBridge, DeliveredEventsLeaveNothingBehind)
{
    // 100 payloads of 40,000 bytes are 4 MB a batch, and the 20 measured batches make the 80 MB.
    constexpr int Batch = 100;
    constexpr std::size_t Bytes = 40'000;
    ASSERT_TRUE(page_->execute("window.seen = 0; window.seenBytes = 0;"
                               "window.vormu.listen('lobby:players', (e) => { window.seen += 1; window.seenBytes += e.payload.length; })"
                               ".then(() => { window.listening = true; });"));
    ASSERT_TRUE(page_->wait_for("window.listening === true"));
    // A running total, because window.seen is not reset between batches: the warm-up ends at 300
    // and the measured part at 2300.
    int sent = 0;
    auto send_batch = [&] {
        EXPECT_EQ(call("window.vormu.invoke('emit_many', { name: 'lobby:players', count: " + std::to_string(Batch) +
                       ", bytes: " + std::to_string(Bytes) + " })"),
                  json({{"ok", Batch}}));
        sent += Batch;
        // One batch at a time: the view's queue never holds more than a batch.
        return page_->wait_for("window.seen === " + std::to_string(sent), std::chrono::seconds(60));
    };
    auto memory = [&] { return call("window.vormu.invoke('memory')")["ok"]; };
    // The first calls set up what later ones reuse.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(send_batch());
    // Taken after the three warm-up batches, so one-time set-up does not count as growth.
    const json before = memory();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(send_batch());
    const json after = memory();
    // Shows that the payloads arrived whole, warm-up included: 2300 * 40,000 = 92,000,000.
    EXPECT_EQ(page_->execute("return window.seenBytes;").value(), sent * Bytes);

    constexpr double MiB = 1024.0 * 1024.0;
    // Converted before subtracting, so memory that shrank gives a negative number, which passes.
    const double heap = (after["heap"].get<double>() - before["heap"].get<double>()) / MiB;
    const double anon = (after["anon"].get<double>() - before["anon"].get<double>()) / MiB;
    // Keeping all 2000 payloads would add about 76 MiB, so even a small share of them kept would
    // break this bound.
    EXPECT_LT(heap, 4.0) << "heap in use grew " << heap << " MiB over " << 20 * Batch << " events";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps the pages of freed blocks and their shadow mapped: its anonymous
    // memory tells nothing of what is kept. The heap in use (past its quarantine) does.
    (void)anon;
#else
    EXPECT_LT(anon, 16.0) << "anonymous memory grew " << anon << " MiB over " << 20 * Batch << " events";
#endif
}

// A window closed from outside, as by its close button: the page hears `pagehide` before the
// window goes, so what it writes to local storage then is there at the next start.
TEST_F(ShellBridge, AWindowClosedFromOutsideTellsItsPageFirst)
{
    // The key is removed first, so a value found after the restart can only come from this page's
    // pagehide handler.
    ASSERT_TRUE(page_->execute("localStorage.removeItem('left');"
                               "window.addEventListener('pagehide', () => localStorage.setItem('left', 'told'));"));
    const std::string marker = "XDG_DATA_HOME=" + (dir_.path() / "data").string();
    // The binary's name alone could also match the host of another test running at the same time;
    // the data directory is this test's own.
    const auto hosts = find_processes(SHELL_HOST_BINARY, marker);
    ASSERT_EQ(hosts.size(), 1u);
    bool asked = false;
    // The close call stands before the "or": the other way round, the first success would keep the
    // remaining visible windows from being asked.
    for (const auto& w : find_x11_windows(hosts[0], "shell host"))
        if (w.viewable)
            asked = close_x11_window(w.id) || asked;
    ASSERT_TRUE(asked);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The process has to be gone before the next start, so that the second host reads what the
    // first one left on disk.
    while (!find_processes(SHELL_HOST_BINARY, marker).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(find_processes(SHELL_HOST_BINARY, marker).empty()) << "the host did not end with its window";
    // The old session is dropped here; left to the assignment in start_host, it would be destroyed
    // only after the new session had been created.
    page_.reset();
    start_host();
    // If the restart failed, page_ is still empty and the call below would dereference null.
    ASSERT_FALSE(HasFatalFailure());
    // call awaits a promise, so the plain value is wrapped in one.
    EXPECT_EQ(call("Promise.resolve(localStorage.getItem('left'))"), json({{"ok", "told"}}));
}

TEST_F(ShellBridge, FramesOtherThanThePageCannotCommand)
{
    std::string src = vt::shell::media_url((media_ / "frame.html").string());
    // The message listener is added before the frame, so the frame's report cannot arrive unheard.
    ASSERT_TRUE(page_->execute("window.frameSaid = null; window.addEventListener('message', (e) => { window.frameSaid = e.data; });"
                               "const f = document.createElement('iframe'); f.src = arguments[0]; document.body.appendChild(f);",
                               json::array({src})));
    ASSERT_TRUE(page_->wait_for("window.frameSaid !== null"));
    auto said = page_->execute("return window.frameSaid;");
    ASSERT_TRUE(said);
    // Two separate barriers: the frame is not given the bridge object, and a message posted
    // without it is refused by name.
    EXPECT_EQ((*said)["vormu"], "undefined");
    // The answer crosses the bridge as JSON text inside the reported object, so it is parsed a
    // second time.
    EXPECT_EQ(json::parse((*said)["answer"].get<std::string>()), json({{"err", "Command echo not allowed for this page"}}));
}

TEST_F(ShellBridge, PageAndMediaSchemesServeOnlyWhatTheyMay)
{
    // Dumping the address as JSON gives a quoted and escaped JavaScript string.
    auto status = [&](const std::string& url) {
        return call("fetch(" + json(url).dump() + ").then((r) => r.status)");
    };
    auto text = [&](const std::string& url) {
        return call("fetch(" + json(url).dump() + ").then((r) => r.text())");
    };
    EXPECT_EQ(call("fetch('/data.json').then((r) => r.json())"), json({{"ok", {{"answer", 42}}}}));
    // Differs from the path above in case alone: page paths are matched exactly.
    EXPECT_EQ(status("/DATA.json"), json({{"ok", 404}}));
    EXPECT_EQ(text(vt::shell::media_url((media_ / "note.txt").string())), json({{"ok", "inside"}}));
    EXPECT_EQ(call("fetch(window.vormu.convertFileSrc(" + json((media_ / "note.txt").string()).dump() + ")).then((r) => r.text())"),
              json({{"ok", "inside"}}));
    // The file exists, so 403 tells of the scope and not of a missing file.
    EXPECT_EQ(status(vt::shell::media_url((dir_.path() / "secret.txt").string())), json({{"ok", 403}}));
    // media_url encodes the slashes, so the view sees one path segment and does not fold the
    // dot-dot away; the shell has to resolve it.
    EXPECT_EQ(status(vt::shell::media_url((media_ / ".." / "secret.txt").string())), json({{"ok", 403}}));
    EXPECT_EQ(status(vt::shell::media_url("/etc/passwd")), json({{"ok", 403}}));
}

TEST_F(ShellBridge, LinkClicksOpenInTheBrowserOnlyByTheRules)
{
    struct Case {
        const char* name;
        const char* href;
        const char* target;
        // Pasted into the script as source, while href and target are passed as script arguments.
        const char* init;  // MouseEvent options
        // Also the expected lastClickPrevented: the page's default is cancelled for exactly the
        // clicks that are handed to the browser.
        bool opened;
    };
    // A link needs _blank, Ctrl or Shift to open outside. Alt, Meta, the middle button or a scheme
    // such as file: rules it out even with _blank.
    const Case cases[] = {
        {"_blank https", "https://example.test/1", "_blank", "{}", true},
        {"_blank mailto", "mailto:a@example.test", "_blank", "{}", true},
        {"_blank tel", "tel:+100", "_blank", "{}", true},
        {"ctrl on a plain link", "http://example.test/2", "", "{ ctrlKey: true }", true},
        {"shift on a plain link", "http://example.test/3", "", "{ shiftKey: true }", true},
        {"plain link", "https://example.test/4", "", "{}", false},
        {"alt held", "https://example.test/5", "_blank", "{ altKey: true }", false},
        {"meta held", "https://example.test/6", "_blank", "{ metaKey: true }", false},
        {"middle button", "https://example.test/7", "_blank", "{ button: 1 }", false},
        {"file link", "file:///etc/passwd", "_blank", "{}", false},
        {"javascript link", "javascript:void(0)", "_blank", "{}", false},
    };
    std::vector<std::string> want_opened;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The click lands on a span inside the link, so the handler has to find the enclosing
        // anchor rather than rely on the event's target being one.
        auto prevented = page_->execute(
            "const a = document.createElement('a'); a.href = arguments[0]; if (arguments[1]) a.target = arguments[1];"
            "const inner = document.createElement('span'); inner.textContent = 'x'; a.appendChild(inner);"
            "document.body.appendChild(a);"
            "inner.dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, composed: true }, " +
                std::string(c.init) + "))); a.remove(); return window.lastClickPrevented;",
            json::array({c.href, c.target}));
        ASSERT_TRUE(prevented) << prevented.error().text;
        EXPECT_EQ(prevented.value(), c.opened);
        if (c.opened)
            want_opened.push_back(c.href);
    }
    // A click some handler already cancelled is left alone.
    ASSERT_TRUE(page_->execute("const a = document.getElementById('blank'); const stop = (e) => e.preventDefault();"
                               "a.addEventListener('click', stop); a.click(); a.removeEventListener('click', stop);"));
    // Read once after all the clicks, so an address opened by a refused or cancelled click shows
    // up as an extra entry, and the order is checked too.
    auto opened = call("window.vormu.invoke('opened_urls')");
    EXPECT_EQ(opened, json({{"ok", want_opened}}));

    EXPECT_EQ(call("window.vormu.openUrl('https://example.test/direct').then(() => 'ok')"), json({{"ok", "ok"}}));
    // The last one differs from an accepted address in the case of its scheme, so openUrl compares
    // schemes as written.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/", "HTTPS://example.test/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(call("window.vormu.openUrl(" + json(bad).dump() + ")"),
                  json({{"err", std::string("Not allowed to open url ") + bad}}));
    }
}

}  // namespace
}  // namespace vt::test
