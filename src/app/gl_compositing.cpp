#include "app/gl_compositing.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/context.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace vt::app {
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

GlChoice gl_choice(const platform::GlProbeAnswer& answer, std::string_view source)
{
    const std::string src(source);
    if (!answer.renderer)
        return {true, "[shell] GL renderer unknown (the probe found no GLES context" + src +
                          "): the page keeps WebKit's default policy"};
    if (answer.software)
        return {false, "[shell] GL renderer \"" + *answer.renderer + "\"" + src +
                           " is a software one: the page is drawn without WebKit's GL compositor"};
    return {true, "[shell] GL renderer \"" + *answer.renderer + "\"" + src + ": the page keeps WebKit's GL compositor"};
}

GlChoice gl_choice_unanswered(std::chrono::milliseconds limit)
{
    return {true, "[shell] GL renderer unknown (the probe did not answer within " + std::to_string(limit.count()) +
                      " ms): the page keeps WebKit's default policy"};
}

std::string format_gl_record(const GlRecord& r)
{
    std::string out = "fingerprint " + r.fingerprint + "\nasked " + std::to_string(r.asked_s) + "\n";
    if (r.life_s)
        out += "life " + std::to_string(*r.life_s) + "\n";
    return out + (r.answer ? platform::format_gl_answer(*r.answer) : "answer none\n");
}

std::optional<GlRecord> parse_gl_record(std::string_view text)
{
    GlRecord r;
    auto take = [&](std::string_view key) -> std::optional<std::string> {
        const auto end = text.find('\n');
        if (end == std::string_view::npos || !text.starts_with(key) || text.size() <= key.size() ||
            text[key.size()] != ' ')
            return std::nullopt;
        std::string value(text.substr(key.size() + 1, end - key.size() - 1));
        text.remove_prefix(end + 1);
        return value;
    };
    auto seconds = [](const std::optional<std::string>& v) {
        return v && !v->empty() && v->find_first_not_of("0123456789") == std::string::npos && v->size() <= 18;
    };
    auto fingerprint = take("fingerprint");
    auto asked = fingerprint ? take("asked") : std::nullopt;
    if (!fingerprint || fingerprint->empty() || !seconds(asked))
        return std::nullopt;
    if (text.starts_with("life ")) {
        auto life = take("life");
        if (!seconds(life))
            return std::nullopt;
        r.life_s = std::stoll(*life);
    }
    if (text != "answer none\n") {
        r.answer = platform::parse_gl_answer(text);
        if (!r.answer)
            return std::nullopt;
    }
    r.fingerprint = std::move(*fingerprint);
    r.asked_s = std::stoll(*asked);
    return r;
}

std::string gl_fingerprint_digest(std::string_view text)
{
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::string launcher_gl_fingerprint() { return gl_fingerprint_digest(platform::gl_fingerprint(ProductVersion)); }

GlStart launcher_gl_start(const fs::path& data_folder)
{
    GlStart s;
    // One record for the machine: instances beside each other draw on the same GPU.
    if (!data_folder.empty())
        s.record_file = data_folder / "gl_renderer.txt";
    s.fingerprint = launcher_gl_fingerprint();
    s.probe = platform::ProcessStart(platform::executable_path(), {std::string(platform::GlProbeArgument)});
    return s;
}

namespace {

std::int64_t seconds_of(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string day_of(std::int64_t s)
{
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

bool same_drawing(const platform::GlProbeAnswer& a, const platform::GlProbeAnswer& b)
{
    return a.renderer == b.renderer && a.software == b.software;
}

}  // namespace

struct GlCompositing::Job {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;                                // guarded by mutex
    std::optional<platform::GlProbeAnswer> answer;    // guarded by mutex
    int pid = 0;                                      // guarded by mutex
};

namespace {

// A record to go by for long: an answer whose GBM step had no errno.
bool sure(const std::optional<platform::GlProbeAnswer>& answer) { return answer && answer->gbm_error == 0; }

// Stores the answer (none: the probe gave none) for the next start, and says when it differs
// from the record it replaces. What may not last is kept for a short while only, and never
// replaces a sure record of the same fingerprint, which stays (a stale one is asked again at
// the next start).
void remember(const GlStart& start, const std::optional<GlRecord>& before, const std::optional<platform::GlProbeAnswer>& answer)
{
    const bool same_machine = before && before->fingerprint == start.fingerprint;
    if (!sure(answer) && same_machine && sure(before->answer) && !before->life_s) {
        std::fprintf(stderr, "[shell] the GL probe gave no sure answer: the one from %s stays\n", day_of(before->asked_s).c_str());
        return;
    }
    if (answer && same_machine && before->answer && !same_drawing(*before->answer, *answer)) {
        const GlChoice next = gl_choice(*answer);
        std::fprintf(stderr, "[shell] the GL renderer changed from \"%s\" to \"%s\": from the next start the page is %s\n",
                     before->answer->renderer.value_or("unknown").c_str(), answer->renderer.value_or("unknown").c_str(),
                     next.compositing ? "drawn as WebKit's policy says" : "drawn without WebKit's GL compositor");
    }
    GlRecord r{start.fingerprint, seconds_of(std::chrono::system_clock::now()), answer, std::nullopt};
    if (!answer) {
        r.life_s = start.no_answer_life.count();
        std::fprintf(stderr, "[shell] the GL probe gave no answer: the next starts keep WebKit's default policy for %lld min\n",
                     static_cast<long long>(start.no_answer_life.count() / 60));
    } else if (!sure(answer)) {
        r.life_s = 0;
        std::fprintf(stderr, "[shell] the GL probe's GBM step failed (%s): its answer counts for the next start only\n",
                     std::strerror(answer->gbm_error));
    }
    if (start.record_file.empty())
        return;
    if (auto made = platform::create_private_dir(start.record_file.parent_path()); !made) {
        std::fprintf(stderr, "[shell] the GL renderer is not remembered: %s\n", made.error().text.c_str());
        return;
    }
    if (int err = platform::replace_file(start.record_file, format_gl_record(r), 0600))
        std::fprintf(stderr, "[shell] the GL renderer is not remembered: %s: %s\n", start.record_file.c_str(),
                     std::strerror(err));
}

// The probe's process from start to end, on a thread of its own that waits on its pipe (the
// process dies with this thread: it is the one that started it). Reads the answer until the
// pipe closes or `limit` passes, then ends the process. Where the window waits for it and it
// has not answered by `window_deadline`, "no answer" is remembered at once, so that the next
// start decides at once even when this one ends before the probe does.
void run_probe(std::shared_ptr<GlCompositing::Job> job, GlStart start, std::optional<GlRecord> before,
               std::chrono::milliseconds delay, std::optional<SteadyClock::time_point> window_deadline)
{
    pthread_setname_np(pthread_self(), "gl-probe");
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    std::optional<platform::GlProbeAnswer> answer;
    bool remembered = false;  // "no answer"
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "[shell] the GL probe did not start: %s\n", std::strerror(errno));
    } else {
        start.probe.stdout_fd = fds[1];
        auto child = platform::start_process(start.probe);
        ::close(fds[1]);
        if (!child) {
            std::fprintf(stderr, "[shell] the GL probe did not start: %s\n", std::strerror(child.error().code));
        } else {
            {
                std::lock_guard lock(job->mutex);
                job->pid = child.value().pid();
            }
            const auto deadline = SteadyClock::now() + start.probe_limit;
            // max(): the window does not wait for the probe (any more). A plain time point: GCC 12
            // warns of the optional's value as maybe uninitialised where it is compared.
            auto window_until = window_deadline.value_or(SteadyClock::time_point::max());
            std::string text;
            bool closed = false;
            while (!closed) {
                const auto now = SteadyClock::now();
                if (now >= deadline)
                    break;
                if (now >= window_until) {
                    remember(start, before, std::nullopt);
                    remembered = true;
                    window_until = SteadyClock::time_point::max();
                }
                const auto until = std::min(deadline, window_until);
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
                pollfd p{fds[0], POLLIN, 0};
                const int r = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    continue;
                char buf[4096];
                const ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    closed = true;
                else
                    text.append(buf, static_cast<size_t>(n));
            }
            if (!closed) {
                child.value().kill();
                std::fprintf(stderr, "[shell] the GL probe did not answer within %lld ms: ended it\n",
                             static_cast<long long>(start.probe_limit.count()));
            } else if (!(answer = platform::parse_gl_answer(text))) {
                std::fprintf(stderr, "[shell] the GL probe ended without an answer\n");
            }
            if (!answer && !remembered)
                remember(start, before, std::nullopt);
            // Reaped here when it has gone (at once after the kill, or soon after closing its
            // output); one that lingers after its answer is ended too.
            if (child.value().pidfd() >= 0) {
                pollfd p{child.value().pidfd(), POLLIN, 0};
                ::poll(&p, 1, 1000);
            }
            if (!child.value().ended()) {
                child.value().kill();
                pollfd p{child.value().pidfd(), POLLIN, 0};
                if (child.value().pidfd() >= 0)
                    ::poll(&p, 1, 1000);
                (void)child.value().ended();
            }
        }
        ::close(fds[0]);
    }
    if (answer) {
        std::string text = platform::format_gl_answer(*answer);
        text.pop_back();
        for (size_t at; (at = text.find('\n')) != std::string::npos;)
            text.replace(at, 1, "; ");
        std::fprintf(stderr, "[shell] the GL probe answered: %s\n", text.c_str());
        remember(start, before, answer);
    }
    std::lock_guard lock(job->mutex);
    job->answer = std::move(answer);
    job->pid = 0;
    job->done = true;
    job->changed.notify_all();
}

// Read before the window, on its thread: anything but a small regular file is no record.
std::optional<GlRecord> read_record(const fs::path& file)
{
    constexpr std::size_t RecordLimit = 16 * 1024;
    if (file.empty())
        return std::nullopt;
    auto text = platform::detail::read_small_regular_file(file.c_str(), RecordLimit);
    return text ? parse_gl_record(*text) : std::nullopt;
}

}  // namespace

std::shared_ptr<GlCompositing> GlCompositing::start(GlStart start)
{
    std::shared_ptr<GlCompositing> c(new GlCompositing());
    c->window_deadline_ = SteadyClock::now() + start.window_limit;
    auto record = read_record(start.record_file);
    bool ask = true;
    if (record && record->fingerprint == start.fingerprint) {
        const std::int64_t age = seconds_of(start.now) - record->asked_s;
        const std::string when = " (remembered from " + day_of(record->asked_s) + ")";
        const GlChoice choice = record->answer
                                    ? gl_choice(*record->answer, when)
                                    : GlChoice{true, "[shell] GL renderer unknown (the probe gave no answer" + when +
                                                         "): the page keeps WebKit's default policy"};
        c->from_record_ = choice.compositing;
        c->record_line_ = choice.log_line;
        // A clock set back by more than a day counts as stale too. No record lives longer
        // than the longest life this launcher writes.
        const std::int64_t life =
            record->life_s ? std::min(*record->life_s, static_cast<std::int64_t>(start.no_answer_life.count()))
                           : static_cast<std::int64_t>(start.stale_after.count());
        ask = age >= life || age < -86400;
        if (ask && record->life_s)
            c->record_line_ += "\n[shell] that answer counts only for a short while: asking again for the next start";
        else if (ask)
            c->record_line_ += "\n[shell] the GL renderer was last asked " + std::to_string(age / 86400) +
                               " days ago: asking again for the next start";
    }
    c->start_ = start;
    if (ask) {
        c->job_ = std::make_shared<Job>();
        const auto delay = c->from_record_ ? start.stale_delay : std::chrono::milliseconds(0);
        std::optional<SteadyClock::time_point> window_deadline;
        if (!c->from_record_)
            window_deadline = c->window_deadline_;
        std::thread(run_probe, c->job_, std::move(start), std::move(record), delay, window_deadline).detach();
    }
    return c;
}

GlCompositing::~GlCompositing() = default;

bool GlCompositing::decide()
{
    if (decided_)
        return *decided_;
    GlChoice choice;
    if (from_record_) {
        choice = {*from_record_, record_line_};
    } else {
        // No record to go by: the window waits for the probe, up to its limit. A late one
        // decides only what is certain without a driver, and that is nothing about the
        // renderer: a machine without a render node may still draw on a GPU (a proprietary
        // driver through the X display, a remote GLX), and one with a render node may still
        // draw on llvmpipe (Mesa falls back to it where the node's driver is missing, or
        // where the node cannot be opened). So WebKit's default stays; the probe goes on in
        // the background and the next start follows its answer.
        std::unique_lock lock(job_->mutex);
        const bool answered = job_->changed.wait_until(lock, window_deadline_, [&] { return job_->done; });
        source_ = answered ? Source::Probe : Source::Late;
        if (answered && job_->answer)
            choice = gl_choice(*job_->answer);
        else if (answered)
            choice = {true, "[shell] GL renderer unknown (the probe gave no answer): the page keeps WebKit's default policy"};
        else
            choice = gl_choice_unanswered(start_.window_limit);
    }
    std::fprintf(stderr, "%s\n", choice.log_line.c_str());
    decided_ = choice.compositing;
    return *decided_;
}

bool GlCompositing::probing() const { return job_ != nullptr; }

bool GlCompositing::wait_probe(std::chrono::milliseconds timeout)
{
    if (!job_)
        return true;
    std::unique_lock lock(job_->mutex);
    return job_->changed.wait_for(lock, timeout, [&] { return job_->done; });
}

int GlCompositing::probe_pid() const
{
    if (!job_)
        return 0;
    std::lock_guard lock(job_->mutex);
    return job_->pid;
}

}  // namespace vt::app
