/*
 * Reads a rectangle of the X root window on a background thread, folds the reads into timed
 * pictures and measures fades from such a list. The constructor clips the rectangle and starts
 * run(), which opens a display connection and loops in sample() until stop() sets the flag and
 * joins. The pictures, their count, the time of the last change and the error text are shared
 * under one mutex; the stop flag and the sample counter are atomics. read_fade() and its helpers
 * work on a list handed to them, such as the copy from pictures(), so they take no lock.
 */
#include "x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "x11_errors.h"

namespace vt::test {

ScreenSampler::ScreenSampler(ScreenRect rect, std::size_t keep) : rect_(rect), keep_(keep)
{
    // What lies off the screen is never drawn to it.
    if (Display* d = XOpenDisplay(nullptr)) {
        const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
        XCloseDisplay(d);
        // The far edges are taken before x and y move, so a cut at the left or top also shortens
        // the rectangle: x = -10 with width 100 gives x1 = 90, then x = 0 and width 90.
        const int x1 = std::min(rect_.x + rect_.width, sw), y1 = std::min(rect_.y + rect_.height, sh);
        rect_.x = std::max(rect_.x, 0);
        rect_.y = std::max(rect_.y, 0);
        // A rectangle wholly past an edge gives a negative difference (x = 2000 on a 1920 wide
        // screen: 1920 - 2000 = -80), which becomes zero and is refused below.
        rect_.width = std::max(0, x1 - rect_.x);
        rect_.height = std::max(0, y1 - rect_.y);
    }
    if (rect_.width == 0 || rect_.height == 0) {
        // Written without the lock because the thread does not exist yet.
        error_ = "the rectangle is off the screen";
        return;
    }
    // Started last: from here on rect_ and keep_ stay unchanged, which is why the thread reads
    // them without the lock. If no display opened above, the rectangle is unclipped and run()
    // reports the error.
    thread_ = std::thread([this] { run(); });
}

ScreenSampler::~ScreenSampler() { stop(); }

void ScreenSampler::stop()
{
    stop_ = true;
    // False when the constructor gave up or an earlier stop() has already joined, so the
    // destructor can call stop() again after the owner did.
    if (thread_.joinable())
        thread_.join();
}

std::string ScreenSampler::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

std::vector<ScreenPicture> ScreenSampler::pictures() const
{
    // The copy of all pixel data is made under the lock, and the sampler waits for it before it
    // can record its next read. picture_count() and last_change() are the cheap ones to poll.
    std::lock_guard lock(mutex_);
    return pictures_;
}

std::size_t ScreenSampler::picture_count() const
{
    std::lock_guard lock(mutex_);
    // Also counts the pictures past keep_, so it can be larger than pictures().size().
    return seen_;
}

ScreenPicture::Clock::time_point ScreenSampler::last_change() const
{
    std::lock_guard lock(mutex_);
    return changed_;
}

namespace {

// A channel of a pixel by its mask, scaled to 0..255.
struct Channel {
    int shift = 0, bits = 8;
    explicit Channel(unsigned long mask)
    {
        if (mask == 0)
            return;
        // The mask has to be one unbroken run of bits: 0xff0000 gives shift 16 and 8 bits, so
        // pixel 0x123456 reads as 0x12.
        shift = std::countr_zero(mask);
        bits = std::popcount(mask);
    }
    std::uint8_t of(std::uint32_t px) const
    {
        const std::uint32_t v = (px >> shift) & ((1u << bits) - 1);
        // Wide channels lose their low bits (10 bits: 1023 >> 2 = 255); narrow ones are stretched
        // so that their top value is still 255 (5 bits: 31 gives 255, 16 gives 131).
        return static_cast<std::uint8_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1u << bits) - 1));
    }
};

}  // namespace

void ScreenSampler::run()
{
    auto fail = [&](std::string why) {
        std::lock_guard lock(mutex_);
        error_ = std::move(why);
    };
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return fail("no display");
    sample(d);
    // Closed after sample() has returned, because the error trap in there is built on this
    // connection.
    XCloseDisplay(d);
}

void ScreenSampler::sample(Display* d)
{
    auto fail = [&](std::string why) {
        std::lock_guard lock(mutex_);
        error_ = std::move(why);
    };
    XErrorTrap trap(d);
    const int screen = DefaultScreen(d);
    Window root = RootWindow(d, screen);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    const auto w = static_cast<unsigned>(rect_.width), h = static_cast<unsigned>(rect_.height);
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
    bool shared = false;
    if (XShmQueryExtension(d)) {
        image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm, w, h);
        if (image) {
            // Sized by bytes_per_line, since Xlib may pad a row beyond its pixels.
            shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
            shm.shmaddr = image->data = shm.shmid >= 0 ? static_cast<char*>(shmat(shm.shmid, nullptr, 0)) : nullptr;
            shm.readOnly = False;
            shared = shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shm);
            // XShmAttach returns before the server has answered. The round trip brings a refusal
            // in before trap.failed() is asked, and lets the server attach before the segment is
            // marked for removal.
            XSync(d, False);
            if (shm.shmid >= 0)
                shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
            if (!shared || trap.failed()) {
                if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1))
                    shmdt(shm.shmaddr);
                // The pixels live in the mapped segment, not in memory of the image's own, so the
                // image lets go of them before it is destroyed. Sampling then goes on with
                // XGetImage.
                image->data = nullptr;
                XDestroyImage(image);
                image = nullptr;
                shared = false;
            }
        }
    }
    std::vector<char> last_raw;
    const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
    while (!stop_) {
        XImage* got = nullptr;
        if (shared) {
            if (XShmGetImage(d, root, image, rect_.x, rect_.y, AllPlanes))
                got = image;
        } else {
            got = XGetImage(d, root, rect_.x, rect_.y, w, h, AllPlanes, ZPixmap);
        }
        // Taken right after the read, so comparing, converting and waiting for the lock do not
        // shift it.
        const auto at = ScreenPicture::Clock::now();
        // The conversion below walks rows as 32-bit words, so any other layout ends the sampling.
        // Pictures kept so far stay.
        if (!got || got->bits_per_pixel != 32) {
            if (got && got != image)
                XDestroyImage(got);
            fail("the screen's rectangle cannot be read as 32-bit pixels");
            break;
        }
        samples_++;
        const std::size_t size = static_cast<std::size_t>(got->bytes_per_line) * h;
        // Raw bytes are compared, which spares converting an unchanged screen. last_raw starts
        // empty, so the first read counts as a change. Only the read just before is compared: a
        // picture that returns after another gets a new entry.
        const bool same = last_raw.size() == size && std::memcmp(last_raw.data(), got->data, size) == 0;
        {
            std::lock_guard lock(mutex_);
            if (same && !pictures_.empty()) {
                pictures_.back().last = at;
                pictures_.back().samples++;
            } else if (!same) {
                ++seen_;
                changed_ = at;
                if (pictures_.size() < keep_) {
                    ScreenPicture p;
                    p.first = p.last = at;
                    p.samples = 1;
                    if (!pictures_.empty())
                        p.unread_before = at - pictures_.back().last;
                    p.rgb.resize(static_cast<std::size_t>(w) * h * 3);
                    for (unsigned y = 0; y < h; ++y) {
                        // Source rows step by bytes_per_line, padding included, while rgb is
                        // packed at three bytes a pixel.
                        const auto* row = reinterpret_cast<const std::uint32_t*>(got->data + static_cast<std::size_t>(y) * got->bytes_per_line);
                        std::uint8_t* out = p.rgb.data() + static_cast<std::size_t>(y) * w * 3;
                        for (unsigned x = 0; x < w; ++x) {
                            out[3 * x] = red.of(row[x]);
                            out[3 * x + 1] = green.of(row[x]);
                            out[3 * x + 2] = blue.of(row[x]);
                        }
                    }
                    pictures_.push_back(std::move(p));
                }
            }
        }
        if (!same)
            last_raw.assign(got->data, got->data + size);
        // XGetImage allocates a new image at each turn; the shared one is filled again and lives
        // until the loop ends.
        if (got != image)
            XDestroyImage(got);
        // A read every half millisecond or so sees every frame (16.7 ms at 60 a second) many
        // times over, and leaves the program it watches most of a core.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (shared) {
        // The server detaches first and the sync waits for it; then the memory is unmapped here.
        XShmDetach(d, &shm);
        XSync(d, False);
        shmdt(shm.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
    }
}

BlendReading read_blend(const ScreenPicture& from, const ScreenPicture& to, const ScreenPicture& p)
{
    BlendReading r;
    // Pictures of different sizes are compared over their common front part; an empty one gives
    // share 0 and off 0.
    const std::size_t n = std::min({from.rgb.size(), to.rgb.size(), p.rgb.size()});
    double along = 0, length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(from.rgb[i]) - to.rgb[i];
        along += (static_cast<double>(p.rgb[i]) - to.rgb[i]) * d;
        length += d * d;
    }
    // Least squares: with from 200, to 100 and p 130, along = 30 * 100 and length = 100 * 100, so
    // the share is 0.3. It is not clamped to 0..1. Equal ends leave length at 0, and off then
    // measures the distance from `to`.
    r.share = length > 0 ? along / length : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double want = to.rgb[i] + r.share * (static_cast<double>(from.rgb[i]) - to.rgb[i]);
        r.off = std::max(r.off, static_cast<int>(std::lround(std::abs(p.rgb[i] - want))));
    }
    return r;
}

int worst_gap(const ScreenPicture& a, const ScreenPicture& b)
{
    int worst = 0;
    const std::size_t n = std::min(a.rgb.size(), b.rgb.size());
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i])));
    return worst;
}

FadeReading read_fade(const std::vector<ScreenPicture>& pictures)
{
    FadeReading r;
    // A fade needs two ends; with fewer pictures contrast stays 0 and there are no steps.
    if (pictures.size() < 2)
        return r;
    const ScreenPicture& from = pictures.front();
    const ScreenPicture& to = pictures.back();
    r.contrast = worst_gap(from, to);
    for (std::size_t i = 1; i < pictures.size(); ++i) {
        // steps[i - 1] describes pictures[i]. Levels 200, 150, 100, 0 give shares 0.75, 0.5, 0,
        // gaps 50, 50, 100 and contrast 200.
        const BlendReading b = read_blend(from, to, pictures[i]);
        FadeStep s;
        s.share = i + 1 == pictures.size() ? 0 : b.share;
        s.off = b.off;
        s.gap = worst_gap(pictures[i - 1], pictures[i]);
        s.held = pictures[i].last - pictures[i].first;
        s.unread_before = pictures[i].unread_before;
        r.steps.push_back(s);
    }
    return r;
}

std::optional<std::pair<int, int>> x11_window_origin(unsigned long id)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return std::nullopt;
    std::optional<std::pair<int, int>> out;
    {
        // The inner block ends the trap before the display is closed. A window that no longer
        // exists raises an X error, which gives an empty result.
        XErrorTrap trap(d);
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates(d, static_cast<Window>(id), DefaultRootWindow(d), 0, 0, &x, &y, &child) && !trap.failed())
            out = std::make_pair(x, y);
    }
    XCloseDisplay(d);
    return out;
}

}  // namespace vt::test
