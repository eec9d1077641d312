// The lobby's views in real windows: two players sign in through their login windows, one
// types a line into the global chat and sends it with Enter, the other's chat shows it after
// the sender's name, read back from its glyph boxes.

#include "players_fixture.h"

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class LobbyViewsE2e : public Players {
protected:
    // The width of the vertical scroll bar of the first element the selector finds, with a tall
    // filler inside it while it is measured.
    static json bar_width(WebDriverSession& page, const std::string& selector)
    {
        return call(page, "Promise.resolve((() => { const el = document.querySelector(" + json(selector).dump() + ");"
                          "if (!el) return 'missing';"
                          "const filler = document.createElement('div'); filler.style.height = '5000px'; el.append(filler);"
                          "const width = el.offsetWidth - el.clientWidth; filler.remove(); return width; })())");
    }
};

bool some_contains(const std::vector<std::string>& texts, const std::string& part)
{
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST_F(LobbyViewsE2e, ALineTypedInOneChatShowsInTheOther)
{
    Player& a = add_player("alpha", "Альфа");
    Player& b = add_player("beta", "Бета");
    sign_in(a);
    sign_in(b);
    ASSERT_FALSE(HasFatalFailure());

    const std::string line = "Привет, Бета! 42";
    type(*a.page, "input[aria-label='Сообщение в чат']", line + std::string(EnterKey));

    // The name's and the text's glyph boxes; the plain space between them has none.
    const std::string shown = "Альфа:" + line;
    EXPECT_TRUE(wait_until([&] { return some_contains(pixel_texts(*b.page, ".chat-messages .msg"), shown); }, 20s))
        << "B's chat: " << testing::PrintToString(pixel_texts(*b.page, ".chat-messages .msg"));
    // The sender sees its own line too, and its input is empty again.
    EXPECT_TRUE(wait_until([&] { return some_contains(pixel_texts(*a.page, ".chat-messages .msg"), shown); }, 10s));
    EXPECT_EQ(call(*a.page, "Promise.resolve(document.querySelector(\"input[aria-label='Сообщение в чат']\").value)"),
              json({{"ok", ""}}));

    keep_screenshot(*b.page, "lobby_views_b.png");
}

// The eye's tooltip lies above the login window; the chat lists and the avatar grid draw the
// thin bars of their own style (the engine's scroll-bar parts, which the standard scroll-bar
// properties would switch off).
TEST_F(LobbyViewsE2e, TheEyesTooltipAndTheScrollBarsOfTheChatsAndTheAvatarGrid)
{
    Player& a = add_player("alpha", "Альфа");
    sign_in(a, [&](WebDriverSession& page) {
        ASSERT_TRUE(page.execute("document.querySelector('.auth-eye').dispatchEvent(new PointerEvent('pointerover', { bubbles: true }))"));
        ASSERT_TRUE(page.wait_for(present(".data-tip-pop"), 5s));
        // The pop-up lets the pointer through; were it solid, it would be what lies at its centre.
        EXPECT_EQ(call(page, "Promise.resolve((() => { const pop = document.querySelector('.data-tip-pop');"
                             "pop.style.pointerEvents = 'auto'; const r = pop.getBoundingClientRect();"
                             "const top = pop.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));"
                             "pop.style.pointerEvents = ''; return top; })())"),
                  json({{"ok", true}}));
        EXPECT_EQ(pixel_texts(page, ".data-tip-pop"), std::vector<std::string>{"Показать пароль"});
        keep_screenshot(page, "lobby_views_login_eye_tip.png");
        ASSERT_TRUE(page.execute("document.querySelector('.auth-eye').dispatchEvent(new PointerEvent('pointerout', { bubbles: true }))"));
        ASSERT_TRUE(page.wait_for("!document.querySelector('.data-tip-pop')", 5s));
    });
    ASSERT_FALSE(HasFatalFailure());

    // Enough lines for the global chat to scroll.
    const std::string input = "input[aria-label='Сообщение в чат']";
    const std::string words = " - длинная строка, чтобы чат прокручивался: раз два три четыре пять шесть семь восемь девять десять";
    for (int i = 1; i <= 12; ++i)
        type(*a.page, input, "Строка " + std::to_string(i) + words + std::string(EnterKey));
    EXPECT_TRUE(wait_until([&] { return some_contains(pixel_texts(*a.page, ".chat-messages .msg"), "Строка 12"); }, 20s))
        << testing::PrintToString(pixel_texts(*a.page, ".chat-messages .msg"));
    EXPECT_EQ(call(*a.page, "Promise.resolve((() => { const el = document.querySelector('.chat-messages');"
                            "return [el.scrollHeight > el.clientHeight, el.offsetWidth - el.clientWidth]; })())"),
              json({{"ok", {true, 4}}}));
    keep_screenshot(*a.page, "lobby_views_chat_scroll_bar.png");

    click(*a.page, "button[aria-label='Открыть профиль']");
    click(*a.page, "button[aria-label='Сменить аватар']");
    ASSERT_TRUE(a.page->wait_for(present(".avatar-picker-grid .avatar-thumb"), 10s));
    EXPECT_EQ(bar_width(*a.page, ".avatar-picker-grid"), json({{"ok", 10}}));
    keep_screenshot(*a.page, "lobby_views_avatar_grid.png");
    ASSERT_TRUE(a.page->execute("document.querySelector('.avatar-picker-backdrop').click()"));
    ASSERT_TRUE(a.page->execute("document.querySelector('.profile-modal-backdrop').click()"));
    ASSERT_TRUE(a.page->wait_for("!document.querySelector('.profile-modal-backdrop')", 5s));

    click(*a.page, ".actions button[aria-label='Новая игра']");
    click(*a.page, "button[aria-label='Создать']");
    ASSERT_TRUE(a.page->wait_for(present(".room-chat .chat-messages"), 20s));
    EXPECT_EQ(bar_width(*a.page, ".room-chat .chat-messages"), json({{"ok", 4}}));
}

// A long chat in the engine itself: the lines far from the view stand as boxes, the list keeps
// its length wherever it is scrolled, and the lines in view are drawn by the time the scroll's
// event has been handled, before the frame is painted.
TEST_F(LobbyViewsE2e, ALongChatDrawsTheLinesNearItsViewWhereverItIsScrolled)
{
    Player& a = add_player("alpha", "Альфа");
    sign_in(a);
    ASSERT_FALSE(HasFatalFailure());
    constexpr int Lines = 80;
    for (int i = 1; i <= Lines; ++i)
        type(*a.page, "input[aria-label='Сообщение в чат']", "Ряд " + std::to_string(i) + std::string(EnterKey));
    ASSERT_TRUE(a.page->wait_for("document.querySelectorAll('.chat-messages .msg').length === " + std::to_string(Lines), 60s));
    // An own line takes the chat to its bottom a frame after it shows: a scroll before that
    // would be undone by it.
    ASSERT_TRUE(a.page->wait_for("(() => { const el = document.querySelector('.chat-messages');"
                                 "return el.scrollTop + el.clientHeight >= el.scrollHeight - 1; })()",
                                 10s));

    // Scrolls the list and reads it in a listener of the scroll's event, which runs after the
    // list's own.
    auto scrolled_to = [&](const std::string& top) {
        return call(*a.page,
                    "new Promise((done) => { const el = document.querySelector('.chat-messages');"
                    "const read = () => { const box = el.getBoundingClientRect(); const lines = Array.from(el.querySelectorAll('.msg'));"
                    "const inView = lines.filter((l) => { const r = l.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; });"
                    "return { height: el.scrollHeight, drawn: lines.filter((l) => l.querySelector('.bitmap-char')).length,"
                    "blankInView: inView.filter((l) => !l.querySelector('.bitmap-char')).length }; };"
                    "el.addEventListener('scroll', () => done(read()), { once: true }); el.scrollTop = " + top + "; })");
    };
    const json top = scrolled_to("0");
    ASSERT_TRUE(top.contains("ok")) << top.dump();
    EXPECT_EQ(top["ok"]["blankInView"], 0);
    EXPECT_LT(top["ok"]["drawn"].get<int>(), Lines);
    const std::string first = pixel_texts(*a.page, ".chat-messages .msg").front();
    EXPECT_TRUE(first.ends_with("Ряд 1")) << first;
    for (const std::string to : {"el.scrollHeight / 2", "el.scrollHeight"}) {
        const json at = scrolled_to(to);
        EXPECT_EQ(at["ok"]["height"], top["ok"]["height"]) << to;
        EXPECT_EQ(at["ok"]["blankInView"], 0) << to;
        EXPECT_LT(at["ok"]["drawn"].get<int>(), Lines) << to;
    }
}

// The chat scrolled up in a window that is then made larger or smaller (a game that changes the
// screen's resolution, a window maximised): the lines that come into view are drawn by the time
// the list's size has been observed, before the frame is painted.
TEST_F(LobbyViewsE2e, AChatScrolledUpDrawsTheLinesThatComeIntoViewWhenTheWindowGrowsOrShrinks)
{
    Player& a = add_player("alpha", "Альфа");
    sign_in(a);
    ASSERT_FALSE(HasFatalFailure());
    // The smallest window the launcher allows: the list's view grows to more than twice its height.
    ASSERT_TRUE(a.page->set_window_size(1024, 576));
    ASSERT_TRUE(a.page->wait_for("window.innerWidth === 1024 && window.innerHeight === 576", 10s));
    constexpr int Lines = 60;
    for (int i = 1; i <= Lines; ++i)
        type(*a.page, "input[aria-label='Сообщение в чат']", "Строка " + std::to_string(i) + std::string(EnterKey));
    ASSERT_TRUE(a.page->wait_for("document.querySelectorAll('.chat-messages .msg').length === " + std::to_string(Lines), 60s));
    ASSERT_TRUE(a.page->wait_for("(() => { const el = document.querySelector('.chat-messages');"
                                 "return el.scrollTop + el.clientHeight >= el.scrollHeight - 1; })()",
                                 10s));

    // Scrolls the list to the top, then starts a size observer made after the page's own, which
    // reads the list as the page's left it once its height has changed.
    auto scrolled_up_and_watched = [&] {
        return call(*a.page,
                    "new Promise((done) => { const el = document.querySelector('.chat-messages');"
                    "if (el.scrollTop === 0) return done(true);"
                    "el.addEventListener('scroll', () => done(true), { once: true }); el.scrollTop = 0; })"
                    ".then(() => { const el = document.querySelector('.chat-messages'); const from = el.clientHeight;"
                    "window.__chatSeen = new Promise((seen) => { const watch = new ResizeObserver(() => {"
                    "if (el.clientHeight === from) return; watch.disconnect(); const box = el.getBoundingClientRect();"
                    "const inView = Array.from(el.querySelectorAll('.msg')).filter((l) => { const r = l.getBoundingClientRect();"
                    "return r.bottom > box.top && r.top < box.bottom; });"
                    "seen({ height: el.clientHeight, inView: inView.length,"
                    "blank: inView.filter((l) => !l.querySelector('.bitmap-char')).length }); }); watch.observe(el); });"
                    "return from; })");
    };
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1024, 576}}) {
        const json from = scrolled_up_and_watched();
        ASSERT_TRUE(from.contains("ok")) << from.dump();
        ASSERT_TRUE(a.page->set_window_size(width, height));
        const json seen = call(*a.page, "window.__chatSeen");
        ASSERT_TRUE(seen.contains("ok")) << seen.dump();
        EXPECT_NE(seen["ok"]["height"], from["ok"]) << width;
        EXPECT_GT(seen["ok"]["inView"].get<int>(), 3) << seen.dump();
        EXPECT_EQ(seen["ok"]["blank"], 0) << width << "x" << height << ": " << seen.dump();
        keep_screenshot(*a.page, "lobby_views_chat_after_resize_" + std::to_string(width) + ".png");
    }
}

// A player reading the newest lines makes the window smaller: the newest line stays in view,
// and a line another player sends then scrolls in.
TEST_F(LobbyViewsE2e, AChatAtItsEndStaysThereWhenTheWindowChangesSize)
{
    Player& a = add_player("alpha", "Альфа");
    Player& b = add_player("beta", "Бета");
    sign_in(a);
    sign_in(b);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(a.page->set_window_size(1920, 1080));
    ASSERT_TRUE(a.page->wait_for("window.innerWidth === 1920 && window.innerHeight === 1080", 10s));
    constexpr int Lines = 40;
    for (int i = 1; i <= Lines; ++i)
        type(*a.page, "input[aria-label='Сообщение в чат']", "Строка " + std::to_string(i) + std::string(EnterKey));
    ASSERT_TRUE(a.page->wait_for("document.querySelectorAll('.chat-messages .msg').length === " + std::to_string(Lines), 60s));
    // The newest line lies wholly in the list's view, and the list at its end.
    const std::string newest_in_view =
        "(() => { const el = document.querySelector('.chat-messages'); const last = el.lastElementChild;"
        "const box = el.getBoundingClientRect(); const r = last.getBoundingClientRect();"
        "return el.scrollHeight - el.scrollTop - el.clientHeight < 2 && r.top >= box.top && r.bottom <= box.bottom + 1"
        " && !!last.querySelector('.bitmap-char'); })()";
    ASSERT_TRUE(a.page->wait_for(newest_in_view, 10s));

    int sent = 0;
    for (const auto& [width, height] : {std::pair{1920, 800}, std::pair{1280, 720}}) {
        ASSERT_TRUE(a.page->set_window_size(width, height));
        ASSERT_TRUE(a.page->wait_for("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height), 10s));
        EXPECT_TRUE(a.page->wait_for(newest_in_view, 5s)) << width << "x" << height << ": "
            << call(*a.page, "Promise.resolve((() => { const el = document.querySelector('.chat-messages');"
                             "return el.scrollHeight - el.scrollTop - el.clientHeight; })())").dump();
        const std::string line = "Ответ " + std::to_string(++sent);
        type(*b.page, "input[aria-label='Сообщение в чат']", line + std::string(EnterKey));
        EXPECT_TRUE(wait_until([&] { return some_contains(pixel_texts(*a.page, ".chat-messages .msg"), line); }, 20s));
        EXPECT_TRUE(pixel_texts(*a.page, ".chat-messages .msg").back().ends_with(line));
        EXPECT_TRUE(a.page->wait_for(newest_in_view, 5s))
            << width << "x" << height << ": the next line did not scroll in";
        keep_screenshot(*a.page, "lobby_views_chat_at_end_" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    }
}

}  // namespace
}  // namespace vt::test
