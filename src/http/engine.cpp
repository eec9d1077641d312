/*
 * Runs HTTPS requests on one background thread around a libcurl multi handle. start() prepares a
 * Transfer on the caller's thread, queues it under the mutex and wakes Impl::run, which adds it to
 * the multi handle, drives it and passes its result to finish(). The request's on_head and on_body
 * callbacks therefore run on the engine's thread, as does done for a transfer that got that far,
 * and a slow callback holds up the other transfers. When start() itself fails, done runs on the
 * caller's thread before start() returns.
 */
#include "http/engine.h"

#include "http/failure.h"

#include <curl/curl.h>
#include <pthread.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace vt::http {
namespace {

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_header(const Request& r, std::string_view name)
{
    for (const auto& [k, v] : r.headers)
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    return false;
}

// One request in flight; it lives on the engine's thread from add to finish.
struct Transfer {
    // libcurl keeps pointers into this object (the request body, errbuf and the object itself as
    // callback data), so it must stay at one address. That is why the queue and the active list
    // hold unique_ptr.
    Request req;
    std::function<void(Outcome)> done;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Response response;
    bool head_done = false;  // head_only: the transfer was cut on purpose after the head
    bool sink_refused = false;
    char errbuf[CURL_ERROR_SIZE] = {};

    ~Transfer()
    {
        // The easy handle goes first, as it still refers to the header list.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

// Whether libcurl goes on to the Location of this response.
bool redirect_followed(const Transfer& t, long status)
{
    // With redirects off, a 302 is itself the final reply; so is a 304 that carries no Location.
    if (t.req.max_redirects <= 0 || status < 300 || status > 399)
        return false;
    for (const auto& [k, v] : t.response.headers)
        if (k.size() == 8 && strncasecmp(k.c_str(), "location", 8) == 0)
            return true;
    return false;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    // The full count must be returned even though line is trimmed below, because libcurl takes any
    // other number as a write error.
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t.response.headers.clear();  // a new head: an interim 1xx or a followed redirect came before
        return n;
    }
    if (line.empty()) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        // For the sequence 100, 302 with a followed Location, 200, only the last head is final, so
        // on_head sees 200 alone.
        const bool final_head = status >= 200 && !redirect_followed(t, status);
        if (final_head && t.req.on_head)
            t.req.on_head(static_cast<unsigned>(status));
        if (t.req.head_only && final_head) {
            t.head_done = true;
            return 0;  // ends the transfer here; finish() reports it as a reply
        }
        return n;
    }
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        t.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // With a receiver the bytes go straight to it and response.body stays empty.
    if (t.req.on_body) {
        if (!t.req.on_body(std::string_view(data, n))) {
            t.sink_refused = true;
            return 0;
        }
        return n;
    }
    t.response.body.append(data, n);
    return n;
}

void set_up(Transfer& t)
{
    CURL* e = t.easy;
    const Request& r = t.req;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    // Keeps libcurl from using signals for timeouts, which would be unsound in a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    if (r.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        if (r.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        // POST makes libcurl send the body; for other methods CUSTOMREQUEST only replaces the word
        // in the request line, so a PUT sends its body the same way.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        // libcurl does not copy these bytes: they stay in t.req until the transfer is over. The
        // explicit size lets a body contain NUL bytes.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    }

    for (const auto& [k, v] : r.headers)
        t.headers = curl_slist_append(t.headers, (k + ": " + v).c_str());
    // libcurl adds these of its own accord; a request carries only the caller's headers.
    if (!has_header(r, "Accept"))
        t.headers = curl_slist_append(t.headers, "Accept:");
    // A name with a colon and nothing after it tells libcurl to leave its own header out.
    if (!has_header(r, "Expect"))
        t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    if (r.limits.connect.count() > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.limits.connect.count()));
    // Zero leaves the option unset, which for the total time means no limit.
    if (r.limits.total.count() > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.limits.total.count()));
    if (r.limits.stall_bytes_per_second > 0 && r.limits.stall_time.count() > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, r.limits.stall_bytes_per_second);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.limits.stall_time.count()));
    }
    if (r.max_redirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.max_redirects));
        // The protocol list for the first URL does not govern redirects, so they get their own; a
        // redirect to plain http fails.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    if (r.proxy)
        curl_easy_setopt(e, CURLOPT_PROXY, r.proxy->c_str());

    // Read afresh for every request: a test trusts its own CA through these.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(e, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        curl_easy_setopt(e, CURLOPT_CAPATH, dir);
}

Failure stopped_failure(const std::string& url)
{
    return Failure{ErrorChain{{"error sending request for url (" + url + ")", "the HTTP engine has stopped"}}, false, 0};
}

}  // namespace

struct Engine::Impl {
    // The comma operator makes the global initialization run before the first handle is created.
    Impl() : multi((global_init(), curl_multi_init())) {}
    ~Impl() { curl_multi_cleanup(multi); }

    void run()
    {
        pthread_setname_np(pthread_self(), "http");
        std::vector<std::unique_ptr<Transfer>> active;
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> fresh;
            {
                std::lock_guard lock(mutex);
                // Only the swap happens under the lock, so start() does not wait for network work,
                // and a done callback called from the loop below may start another request.
                fresh.swap(queued);
                if (stopping)
                    break;
            }
            for (auto& t : fresh) {
                if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                    finish(*t, CURLE_FAILED_INIT);
                    continue;
                }
                active.push_back(std::move(t));
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE)
                    continue;
                // Both values are copied out first because removing the handle invalidates the
                // message m.
                CURL* easy = m->easy_handle;
                const CURLcode rc = m->data.result;
                curl_multi_remove_handle(multi, easy);
                for (auto it = active.begin(); it != active.end(); ++it) {
                    if ((*it)->easy == easy) {
                        // Ownership leaves the list before done runs, and the Transfer is
                        // destroyed at the end of this block, once its handle is out of the multi
                        // handle.
                        std::unique_ptr<Transfer> t = std::move(*it);
                        active.erase(it);
                        finish(*t, rc);
                        break;
                    }
                }
            }
            // Sleeps until a socket is ready, curl_multi_wakeup is called or a second has passed.
            // A wakeup sent before this call makes it return at once, so a request queued in
            // between does not wait.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        for (auto& t : active) {
            curl_multi_remove_handle(multi, t->easy);
            t->done(stopped_failure(t->req.url));
        }
        std::lock_guard lock(mutex);
        for (auto& t : queued)
            t->done(stopped_failure(t->req.url));
        queued.clear();
    }

    static void finish(Transfer& t, CURLcode rc)
    {
        // on_header cuts a head_only transfer by returning 0, which libcurl reports as a write
        // error; head_done tells that cut from a real failure.
        if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.head_done)) {
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            t.response.status = static_cast<unsigned>(status);
            t.done(std::move(t.response));
            return;
        }
        // A refusal by on_body is a write error as well, so it is named here before the general
        // mapping.
        if (t.sink_refused) {
            t.done(Failure{ErrorChain{{"error reading body from url (" + t.req.url + ")", "the receiver refused the body"}},
                           false, rc});
            return;
        }
        t.done(failure_of(t.easy, rc, t.errbuf, t.req.url));
    }

    CURLM* multi;
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> queued;  // guarded by mutex
    bool stopping = false;                         // guarded by mutex
    std::thread thread;                            // depends-on: everything above
};

Engine& Engine::shared()
{
    // Deliberately leaked: see the header.
    static Engine* engine = new Engine();
    return *engine;
}

Engine::Engine() : impl_(std::make_unique<Impl>())
{
    // The thread gets a plain pointer to Impl, which stays valid because the destructor joins
    // before impl_ is released.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

Engine::~Engine()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // Without the wakeup the loop could sleep for up to a second before it sees the flag. The join
    // means an Engine must not be destroyed from one of its own callbacks, since a thread cannot
    // join itself.
    curl_multi_wakeup(impl_->multi);
    impl_->thread.join();
}

void Engine::start(Request request, std::function<void(Outcome)> done)
{
    auto t = std::make_unique<Transfer>();
    t->req = std::move(request);
    t->done = std::move(done);
    t->easy = curl_easy_init();
    if (!t->easy) {
        t->done(Failure{ErrorChain{{"error sending request for url (" + t->req.url + ")", "curl_easy_init failed"}},
                        false, CURLE_FAILED_INIT});
        return;
    }
    set_up(*t);
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->stopping) {
            // From here the engine's thread may finish and free the transfer at any time, so it is
            // not touched again. A t that is still set after the block means the engine was
            // stopping.
            impl_->queued.push_back(std::move(t));
            t = nullptr;
        }
    }
    if (t) {
        t->done(stopped_failure(t->req.url));
        return;
    }
    curl_multi_wakeup(impl_->multi);
}

}  // namespace vt::http
