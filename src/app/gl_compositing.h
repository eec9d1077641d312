#pragma once
// Whether the web view keeps WebKit's GL compositor. Where GL is a software renderer (no GPU:
// many virtual machines, older laptops, remote desktops) the compositor rasterises every layer
// on the CPU through GL and costs the page several times the memory and CPU of drawing
// without it. Only a renderer the probe read and knows to be a software one turns it off; a
// probe that fails or does not answer keeps WebKit's own policy.
//
// The probe loads the whole GL driver (llvmpipe brings libLLVM, some 100 MB to page in on a
// cold start), so it runs in a short-lived process of its own, never beside GDK's GL nor under
// the launcher's exit, and its answer is remembered with a fingerprint of what it depends on.
// A start whose fingerprint matches the record decides at once and loads no driver; a record
// older than a few days is asked again in the background, for the next start. A probe that
// gives no answer is remembered too, for a short while, as WebKit's default: a hanging driver
// holds back only the first start's window.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gl_renderer.h"
#include "platform/process.h"

namespace vt::app {

// The decision for an answer, with the one log line that says it; `source` follows the
// renderer's name in that line (" (remembered)").
struct GlChoice {
    bool compositing = true;
    std::string log_line;
};
GlChoice gl_choice(const platform::GlProbeAnswer& answer, std::string_view source = {});
// The decision of a first start whose probe has not answered within `limit`.
GlChoice gl_choice_unanswered(std::chrono::milliseconds limit);

// The last answer on this machine and the fingerprint it was asked under.
struct GlRecord {
    std::string fingerprint;
    std::int64_t asked_s = 0;  // seconds since the epoch
    // None: the probe gave no answer (it hung, or ended without one), which means WebKit's
    // default, as a late answer does.
    std::optional<platform::GlProbeAnswer> answer;
    // Seconds after which it is asked again; none: GlRecordStaleAfter. Short for what may not
    // last: no answer, or an answer whose GBM step failed with an errno.
    std::optional<std::int64_t> life_s;
};
std::string format_gl_record(const GlRecord& record);
std::optional<GlRecord> parse_gl_record(std::string_view text);

// A short digest of platform::gl_fingerprint()'s text.
std::string gl_fingerprint_digest(std::string_view text);
// The digest of this machine's fingerprint for this launcher.
std::string launcher_gl_fingerprint();

// The window waits this long for the probe where no record matches (a first start, a new
// driver). Measured on an 8-core machine: 0.5-1.2 s at a load of about 28; beside 12 busy
// processes (a load of 28-38) a median of 3.3 s, 4.8 s with the driver's files out of the page
// cache, and 9.7 s at the worst. The probe runs while the application context is built, so
// the window loses less than this; a later answer still decides the next start.
inline constexpr std::chrono::milliseconds GlFirstStartLimit{6000};
// The probe's process is ended at this age; its answer then counts as none.
inline constexpr std::chrono::milliseconds GlProbeLimit{20000};
// A record this old is asked again, in the background.
inline constexpr std::chrono::hours GlRecordStaleAfter{72};
inline constexpr std::chrono::milliseconds GlStaleAskDelay{15000};
// "No answer" is remembered this long, so that while a driver hangs no start waits for it; an
// answer whose GBM step failed with an errno counts for the next start only.
inline constexpr std::chrono::hours GlNoAnswerLife{1};

struct GlStart {
    std::filesystem::path record_file;  // empty: nothing is remembered
    std::string fingerprint;            // the digest
    platform::ProcessStart probe{""};   // writes the answer to its standard output
    std::chrono::milliseconds window_limit = GlFirstStartLimit;
    std::chrono::milliseconds probe_limit = GlProbeLimit;
    std::chrono::seconds stale_after = GlRecordStaleAfter;
    std::chrono::seconds no_answer_life = GlNoAnswerLife;
    // A stale record's probe waits this long first, so it does not take the CPU from the
    // window's own start.
    std::chrono::milliseconds stale_delay = GlStaleAskDelay;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// The launcher's own: this machine's fingerprint, the record in `data_folder`, and the running
// executable entered again with platform::GlProbeArgument as the probe.
GlStart launcher_gl_start(const std::filesystem::path& data_folder);

// One start's decision. Made from the record at once where it matches; else the probe starts
// now, and decide() waits for it until window_limit after the start.
class GlCompositing {
public:
    static std::shared_ptr<GlCompositing> start(GlStart start);
    ~GlCompositing();

    // Logs the choice on the first call and answers it (the same answer on every later call).
    bool decide();

    // What decide() went by.
    enum class Source { Record, Probe, Late };
    Source source() const { return source_; }

    // Whether this start runs the probe (no matching record, or a stale one).
    bool probing() const;
    // Waits until the probe's process has ended and its answer is stored; false at `timeout`.
    bool wait_probe(std::chrono::milliseconds timeout);
    // The probe process's pid while it runs, 0 before and after.
    int probe_pid() const;

    struct Job;

private:
    GlCompositing() = default;
    GlStart start_;
    std::optional<bool> from_record_;
    std::string record_line_;
    std::shared_ptr<Job> job_;
    std::chrono::steady_clock::time_point window_deadline_;
    std::optional<bool> decided_;
    Source source_ = Source::Record;
};

}  // namespace vt::app
