#pragma once
// What reaches the X screen: a rectangle of the root window read on a thread of its own every
// half millisecond or so, through the shared-memory extension (plain GetImage where it is
// missing), each distinct picture kept once with when it was first and last seen.
// A frame the program drew between two samples is lost, so every picture also says how long
// the screen went unread before it (`unread_before`): a change seen across a short gap is one
// frame after the other.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace vt::test {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ScreenPicture {
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> rgb;  // width * height * 3
    Clock::time_point first, last;
    Clock::duration unread_before{};  // from the previous picture's last sample to this one's first
    int samples = 0;
};

class ScreenSampler {
public:
    // Starts sampling `rect` of screen 0 of $DISPLAY (the part of it on the screen), keeping up to `keep` pictures (the later
    // ones are counted, not kept).
    explicit ScreenSampler(ScreenRect rect, std::size_t keep = 2000);
    ~ScreenSampler();
    ScreenSampler(const ScreenSampler&) = delete;
    ScreenSampler& operator=(const ScreenSampler&) = delete;

    // Empty while it samples; else why it could not.
    std::string error() const;
    // Stops the thread; the pictures stay.
    void stop();
    std::vector<ScreenPicture> pictures() const;
    std::size_t picture_count() const;
    // When the screen last changed (the sampler's start before any change).
    ScreenPicture::Clock::time_point last_change() const;
    long samples() const { return samples_.load(); }
    const ScreenRect& rect() const { return rect_; }

private:
    void run();
    void sample(::_XDisplay* display);

    ScreenRect rect_;
    std::size_t keep_;
    std::atomic<bool> stop_{false};
    std::atomic<long> samples_{0};
    mutable std::mutex mutex_;
    std::vector<ScreenPicture> pictures_;
    std::size_t seen_ = 0;
    ScreenPicture::Clock::time_point changed_ = ScreenPicture::Clock::now();
    std::string error_;
    std::thread thread_;
};

// A picture read as a blend of two others of the same rectangle: `share` of `from` over the
// rest of `to`, fitted over all channels, and how far (in levels of 255) its worst channel is
// from that blend. A picture drawn soft, moved or at another size stands out in `off`.
struct BlendReading {
    double share = 0;
    int off = 0;
};
BlendReading read_blend(const ScreenPicture& from, const ScreenPicture& to, const ScreenPicture& p);

// The largest difference of a channel between two pictures of one rectangle, in levels of 255.
int worst_gap(const ScreenPicture& a, const ScreenPicture& b);

// A fade between the first and the last of `pictures` as it reached the screen: each picture
// after the first read as a blend of the two (the last one's share is 0), with its worst gap
// to the picture before it and how long it showed. `contrast` is the worst gap between the
// two ends: what a step of the fade's share moves at most.
struct FadeStep {
    double share = 0;
    int off = 0;
    int gap = 0;
    ScreenPicture::Clock::duration held{}, unread_before{};
};
struct FadeReading {
    int contrast = 0;
    std::vector<FadeStep> steps;
};
FadeReading read_fade(const std::vector<ScreenPicture>& pictures);

// Where the top-level X window `id` has its top-left corner on the screen.
std::optional<std::pair<int, int>> x11_window_origin(unsigned long id);

}  // namespace vt::test
