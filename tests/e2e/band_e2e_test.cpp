// The band's fade as it reaches the X screen, at desktop scales 1 and 2: a strip across the
// band read from the screen every half millisecond or so, from before the first change of pictures until the
// band has been still for a while. What is checked does not hang on the machine's speed: every
// picture the screen showed is a sharp blend of the two pictures at rest (drawn at one pixel a
// device pixel, the outgoing one at its size, never torn between two steps) and the shares only
// fall. How large the changes that reached the screen were and how long each showed hangs on
// how fast the web process draws a frame: a loaded machine drops frames of its own, so that is
// measured in bench/ (BM_BandFade), with the same reading.

#include "players_fixture.h"
#include "x11_screen.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

constexpr int FadeSteps = 96;  // the page's steps of a fade

class BandFade : public Players, public ::testing::WithParamInterface<int> {
protected:
    std::map<std::string, std::string> extra_environment() const override
    {
        auto env = Players::extra_environment();
        env["GDK_SCALE"] = std::to_string(GetParam());
        return env;
    }

    // The first, a middle and the last picture one under the other, as a test artifact.
    static void keep_strip(const std::vector<ScreenPicture>& pictures, const ScreenRect& r, const std::string& name)
    {
        if (pictures.size() < 2)
            return;
        const ScreenPicture* picked[] = {&pictures.front(), &pictures[pictures.size() / 2], &pictures.back()};
        std::vector<guchar> rgb;
        for (const auto* p : picked)
            rgb.insert(rgb.end(), p->rgb.begin(), p->rgb.end());
        GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, r.width, 3 * r.height, r.width * 3,
                                                 nullptr, nullptr);
        fs::create_directories(ARTIFACT_DIR);
        gdk_pixbuf_save(pb, (fs::path(ARTIFACT_DIR) / name).c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }
};

TEST_P(BandFade, EveryPictureOnTheScreenIsASharpStepOfTheFade)
{
    Player& a = add_player("alpha", "Альфа");
    sign_in(a);
    ASSERT_FALSE(HasFatalFailure());
    auto& page = *a.page;
    ASSERT_TRUE(page.wait_for(present(".hero[data-band-drawn]"), 30s));
    const json box = call(page, "Promise.resolve((() => { const r = document.querySelector('.hero').getBoundingClientRect();"
                                "return [r.left, r.top, r.width, r.height, window.innerWidth]; })())");
    ASSERT_TRUE(box.contains("ok") && box["ok"].is_array()) << box.dump();
    const auto window = shown_window(10s);
    ASSERT_TRUE(window);
    const auto origin = x11_window_origin(window->id);
    ASSERT_TRUE(origin);
    const double scale = window->width / box["ok"][4].get<double>();
    ASSERT_NEAR(scale, GetParam(), 0.01);
    // A strip 24 px high across the band, below its middle: the pictures' scenes, under nothing
    // of the top bar.
    auto px = [&](double css) { return static_cast<int>(std::lround(css * scale)); };
    const auto& b = box["ok"];
    const ScreenRect strip{origin->first + px(b[0].get<double>()),
                           origin->second + px(b[1].get<double>() + b[3].get<double>() * 0.6), px(b[2].get<double>()), px(24)};
    ScreenSampler sampler(strip);
    ASSERT_TRUE(sampler.error().empty()) << sampler.error();

    // The first fade comes 45 s after the lobby shows; it is over once the band has been still for
    // longer than any step holds.
    const bool faded =
        wait_until([&] { return sampler.picture_count() > 2 && Clock::now() - sampler.last_change() > 1500ms; }, 90s);
    sampler.stop();
    ASSERT_TRUE(sampler.error().empty()) << sampler.error();
    ASSERT_TRUE(faded) << sampler.picture_count() << " pictures";
    const auto pictures = sampler.pictures();
    keep_strip(pictures, sampler.rect(), "band_fade_scale" + std::to_string(GetParam()) + ".png");
    const FadeReading fade = read_fade(pictures);
    ASSERT_GE(fade.contrast, 40) << "the two pictures are too alike to read a fade";

    int worst_off = 0, worst_gap = 0;
    double worst_step = 0;
    auto longest = Clock::duration::zero();
    std::size_t read_across_gaps = 0;
    for (std::size_t i = 0; i < fade.steps.size(); ++i) {
        const FadeStep& s = fade.steps[i];
        const double before = i == 0 ? 1.0 : fade.steps[i - 1].share;
        if (i + 1 < fade.steps.size()) {
            worst_off = std::max(worst_off, s.off);
            longest = std::max(longest, s.held);
        }
        worst_gap = std::max(worst_gap, s.gap);
        worst_step = std::max(worst_step, (before - s.share) * FadeSteps);
        if (s.unread_before > 8ms)
            ++read_across_gaps;
        EXPECT_LE(s.share, before + 0.5 / FadeSteps) << "picture " << i + 1 << " goes back in the fade";
    }
    std::cout << "[ fade    ] scale " << GetParam() << ": " << fade.steps.size() << " pictures after the first over "
              << sampler.samples() << " samples (" << read_across_gaps << " read across more than 8 ms), contrast "
              << fade.contrast << "; worst off a blend " << worst_off << ", largest step " << worst_gap << " levels ("
              << worst_step << " steps of the fade), longest shown "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms\n";
    EXPECT_LE(worst_off, 4);
    // How many of its steps reach the screen is the machine's frame rate (BM_BandFade counts
    // them); a cut shows none between the two pictures at rest, a fade at least one.
    EXPECT_GE(fade.steps.size(), 2u) << "the fade came as a cut";
}

INSTANTIATE_TEST_SUITE_P(Scales, BandFade, ::testing::Values(1, 2), [](const auto& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vt::test
