// Letters in the real window: one player signed in, the hub pushing private messages to it. The
// messages button's glow at its strongest step looks as the icon's drop shadow of the style
// sheet does, at desktop scales 1 and 2; without a session bus, 89 letters at once sound once and
// start no process, and the page keeps answering.

#include "players_fixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

// A screenshot's pixels, RGB(A) rows as gdk-pixbuf decodes them.
struct Picture {
    int width = 0, height = 0, channels = 0, stride = 0;
    std::string bytes;

    static std::optional<Picture> decode(const std::string& png)
    {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const bool fed = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
        const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
        std::optional<Picture> out;
        if (GdkPixbuf* pb = fed && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
            Picture p;
            p.width = gdk_pixbuf_get_width(pb);
            p.height = gdk_pixbuf_get_height(pb);
            p.channels = gdk_pixbuf_get_n_channels(pb);
            p.stride = gdk_pixbuf_get_rowstride(pb);
            p.bytes.assign(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(pb)),
                           static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height));
            out = std::move(p);
        }
        g_object_unref(loader);
        return out;
    }

    int at(int x, int y, int c) const { return static_cast<unsigned char>(bytes[static_cast<std::size_t>(y * stride + x * channels + c)]); }
};

// How far two shots are apart over a square of `side` px at (x, y), in levels of 255 of their
// colour channels.
struct Gap {
    double mean = 0;
    int worst = 0;
};
Gap gap(const Picture& a, const Picture& b, int x0, int y0, int side)
{
    Gap g;
    long total = 0;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(a.at(x, y, c) - b.at(x, y, c));
                g.worst = std::max(g.worst, d);
                total += d;
            }
    g.mean = static_cast<double>(total) / (3.0 * side * side);
    return g;
}

class Unread : public Players {
protected:
    void push_letter(const std::string& to, const std::string& from, const std::string& text, std::int64_t ts)
    {
        auto client = hub_->client_named(to);
        ASSERT_TRUE(client) << to;
        hub_->send(*client, hub::msg::DmPush{from, text, ts, "", ""});
    }

    static std::int64_t now_ms()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    Picture shot(WebDriverSession& page)
    {
        auto png = page.painted_screenshot();
        EXPECT_TRUE(png) << png.error().text;
        auto p = png ? Picture::decode(png.value()) : std::nullopt;
        EXPECT_TRUE(p) << "the screenshot does not decode";
        return p.value_or(Picture{});
    }
};

class UnreadGlow : public Unread, public ::testing::WithParamInterface<int> {
protected:
    std::map<std::string, std::string> extra_environment() const override
    {
        auto env = Players::extra_environment();
        env["GDK_SCALE"] = std::to_string(GetParam());
        return env;
    }
};

TEST_P(UnreadGlow, TheStrongestStepLooksAsTheIconsDropShadow)
{
    Player& a = add_player("alpha", "Альфа");
    sign_in(a);
    ASSERT_FALSE(HasFatalFailure());
    auto& page = *a.page;
    push_letter("Альфа", "Бета", "привет", now_ms());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(page.wait_for(present(".btn-icon-glow-drawn"), 20s));

    // The glow held at its strongest step (the sprite's last), the badge and the tooltip out of the way.
    ASSERT_TRUE(page.execute("const s = document.createElement('style'); s.id = 'probe';"
                             "s.textContent = '.btn-icon-glow { background-position: -168px 0 !important } .icon-badge { display: none }';"
                             "document.head.append(s);"));
    const json box = call(page, "Promise.resolve((() => { const r = document.querySelector('.btn-icon-glow').getBoundingClientRect();"
                                "return [r.left, r.top, window.innerWidth]; })())");
    ASSERT_TRUE(box.contains("ok") && box["ok"].is_array()) << box.dump();
    std::this_thread::sleep_for(300ms);  // a frame or two for the style to reach the screen
    const Picture ours = shot(page);
    // The icon without its glow, to tell that the glow shows at all.
    ASSERT_TRUE(page.execute("document.getElementById('probe').textContent += ' .btn-icon-glow { background-position: 0 0 !important }';"));
    std::this_thread::sleep_for(300ms);
    const Picture unlit = shot(page);
    // The icon itself with the drop shadow the sprite stands for.
    ASSERT_TRUE(page.execute("document.getElementById('probe').textContent = '.icon-badge { display: none } .btn-icon-glow { visibility: hidden }"
                             " .btn-icon-glow-drawn img { visibility: visible; filter: drop-shadow(0 0 5px rgba(255, 200, 90, 0.9)) }';"));
    std::this_thread::sleep_for(300ms);
    const Picture theirs = shot(page);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_GT(ours.width, 0);

    const double scale = ours.width / box["ok"][2].get<double>();
    EXPECT_NEAR(scale, GetParam(), 0.01);
    const int side = static_cast<int>(std::lround(56 * scale));
    const int x = static_cast<int>(std::lround(box["ok"][0].get<double>() * scale));
    const int y = static_cast<int>(std::lround(box["ok"][1].get<double>() * scale));
    ASSERT_LE(x + side, ours.width);
    ASSERT_LE(y + side, ours.height);
    const Gap g = gap(ours, theirs, x, y, side);
    const Gap lit = gap(ours, unlit, x, y, side);
    std::cout << "[ glow    ] scale " << GetParam() << ": off the drop shadow by " << g.mean << " on average, " << g.worst
              << " at worst; the glow itself " << lit.mean << " on average, " << lit.worst << " at worst\n";
    EXPECT_LT(g.mean, 1.0) << "worst " << g.worst;
    EXPECT_LE(g.worst, 12) << "mean " << g.mean;
    EXPECT_GT(lit.mean, 4 * g.mean + 1) << "the glow does not show";
    keep_screenshot(page, "unread_glow_scale" + std::to_string(GetParam()) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Scales, UnreadGlow, ::testing::Values(1, 2), [](const auto& info) { return "Scale" + std::to_string(info.param); });

// No session bus: neither the address nor a bus socket in the runtime folder.
class UnreadWithoutBus : public Unread {
protected:
    std::map<std::string, std::string> extra_environment() const override
    {
        auto env = Players::extra_environment();
        env["DBUS_SESSION_BUS_ADDRESS"] = "";
        env["XDG_RUNTIME_DIR"] = (runtime_.path()).string();
        return env;
    }
    TempDir runtime_{"unread-runtime"};
};

TEST_F(UnreadWithoutBus, ABurstOfLettersSoundsOnceAndStartsNoProcess)
{
    Player& a = add_player("alpha", "Альфа");
    sign_in(a);
    ASSERT_FALSE(HasFatalFailure());
    auto& page = *a.page;
    ASSERT_TRUE(page.execute("window.__sounds = 0; const play = HTMLMediaElement.prototype.play;"
                             "HTMLMediaElement.prototype.play = function () { if (String(this.src).includes('notification')) window.__sounds++;"
                             " return play.call(this); };"));
    const std::string marker = "XDG_DATA_HOME=" + data_home_;
    auto bus_processes = [&] {
        return find_processes("/usr/bin/dbus-launch", marker).size() + find_processes("/usr/bin/dbus-daemon", marker).size();
    };
    const std::int64_t t0 = now_ms();
    for (int i = 0; i < 89; ++i)
        push_letter("Альфа", "Гость " + std::to_string(i % 30), "письмо " + std::to_string(i), t0 + i);
    ASSERT_FALSE(HasFatalFailure());

    // Every letter counted; meanwhile the page answers and no bus is started for it.
    std::size_t started = 0;
    auto slowest = Clock::duration::zero();
    const bool counted = wait_until(
        [&] {
            started = std::max(started, bus_processes());
            const auto asked = Clock::now();
            const json n = call(page, "Promise.resolve([...document.querySelectorAll('.icon-badge .bitmap-char')].length)");
            slowest = std::max(slowest, Clock::now() - asked);
            return n == json({{"ok", 2}}) && pixel_texts(page, ".icon-badge") == std::vector<std::string>{"89"};
        },
        60s);
    EXPECT_TRUE(counted) << testing::PrintToString(pixel_texts(page, ".icon-badge"));
    for (auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(100ms))
        started = std::max(started, bus_processes());
    EXPECT_EQ(started, 0u) << "bus processes started for the sounds";
    EXPECT_EQ(call(page, "Promise.resolve(window.__sounds)"), json({{"ok", 1}}));
    std::cout << "[ unread  ] slowest answer of the page during the burst: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";
}

}  // namespace
}  // namespace vt::test
