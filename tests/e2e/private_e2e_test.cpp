// Private messages in real windows: two players signed in through their login windows, the hub
// relaying private messages by name as the real one does. One opens the other's conversation
// from the players panel and sends a line; the other sees the letter toast and, once clicked,
// the line in its window. Then the first hosts a room and invites the second from its card;
// the second accepts in the invitation toast and the host's room lists both.

#include "players_fixture.h"

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class PrivateE2e : public Players {
protected:
    // dm_send is answered with its time and pushed to the link whose hello carried the `to`
    // name; the real hub keeps it for a player who is away, which no test here needs.
    void relay_private_messages()
    {
        answer_rpc([this](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
            if (rpc.method != "dm_send" || !rpc.params.is_object())
                return std::nullopt;
            const json& p = rpc.params;
            const auto ts = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            if (auto to = hub_->client_named(p.value("to", "")))
                hub_->send(*to, hub::msg::DmPush{p.value("from", ""), p.value("text", ""), ts, p.value("room_id", ""),
                                                 p.value("room_title", "")});
            return LoopbackHub::RpcReply{true, json{{"ts_ms", ts}}, ""};
        });
    }

    // The 1-based position among the elements `selector` finds of the first whose pixel text
    // is `text`, once one shows.
    std::optional<std::size_t> position_of(WebDriverSession& page, const std::string& selector, const std::string& text)
    {
        std::optional<std::size_t> at;
        wait_until(
            [&] {
                const auto texts = pixel_texts(page, selector);
                const auto it = std::find(texts.begin(), texts.end(), text);
                if (it != texts.end())
                    at = static_cast<std::size_t>(it - texts.begin()) + 1;
                return at.has_value();
            },
            20s);
        return at;
    }

    struct TwoPlayers {
        Player& a;
        Player& b;
    };
    // Alpha and Beta signed in, the hub relaying their private messages.
    TwoPlayers sign_in_two()
    {
        relay_private_messages();
        Player& a = add_player("alpha", "Альфа");
        Player& b = add_player("beta", "Бета");
        sign_in(a);
        sign_in(b);
        return {a, b};
    }

    // The players panel's row of `name` as a CSS selector, once it shows; empty when it never
    // does (the test has been failed then). The position counts every row, the empty boxes of
    // those far from the view too, as :nth-child does.
    std::string panel_row(WebDriverSession& page, const std::string& name)
    {
        const auto row = position_of(page, ".players-list > li", name);
        EXPECT_TRUE(row) << testing::PrintToString(pixel_texts(page, ".players-list > li"));
        return row ? ".players-list li:nth-child(" + std::to_string(*row) + ")" : std::string();
    }

    // Opens the conversation from the row's private-message button and sends `line`.
    void write_from_row(WebDriverSession& page, const std::string& row, const std::string& line)
    {
        click(page, row + " .player-badge");
        ASSERT_TRUE(page.wait_for(present(".dm-window input.dm-input")));
        type(page, ".dm-window input.dm-input", line + std::string(EnterKey));
    }
};

bool some_contains(const std::vector<std::string>& texts, const std::string& part)
{
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST_F(PrivateE2e, ALetterAndAnInvitationReachTheOtherPlayer)
{
    auto [a, b] = sign_in_two();
    ASSERT_FALSE(HasFatalFailure());

    // A: B's row in the players panel, its private-message button.
    const std::string b_row = panel_row(*a.page, "Бета");
    ASSERT_FALSE(b_row.empty());
    const std::string line = "Привет из лички, Бета! 7";
    write_from_row(*a.page, b_row, line);
    ASSERT_FALSE(HasFatalFailure());

    // B: the letter toast names A; a click opens the conversation with the line.
    ASSERT_TRUE(b.page->wait_for(present(".dm-toast"), 20s));
    EXPECT_TRUE(some_contains(pixel_texts(*b.page, ".dm-toast"), "Альфа")) << testing::PrintToString(pixel_texts(*b.page, ".dm-toast"));
    click(*b.page, ".dm-toast");
    EXPECT_TRUE(wait_until([&] { return some_contains(pixel_texts(*b.page, ".dm-window .dm-msg .dm-text"), line); }, 10s))
        << "B's window: " << testing::PrintToString(pixel_texts(*b.page, ".dm-window .dm-msg"));
    EXPECT_EQ(pixel_texts(*b.page, ".dm-window .dm-title-plaque"), std::vector<std::string>{"Альфа"});
    // A's own line stands in A's window too, and the input is empty again.
    EXPECT_TRUE(wait_until([&] { return some_contains(pixel_texts(*a.page, ".dm-window .dm-msg .dm-text"), line); }, 10s));
    EXPECT_EQ(call(*a.page, "Promise.resolve(document.querySelector('.dm-window input.dm-input').value)"), json({{"ok", ""}}));

    // A hosts a room and invites B from B's card.
    click(*a.page, ".dm-window button[aria-label='Закрыть']");
    click(*a.page, "button[aria-label='Новая игра']");
    click(*a.page, "button[aria-label='Создать']");
    ASSERT_TRUE(a.page->wait_for(present(".room-screen"), 20s));
    click(*a.page, b_row + " .player-name");
    click(*a.page, ".opp-modal button[aria-label='Пригласить в игру']");

    // B accepts in the invitation toast once the room is known to it.
    ASSERT_TRUE(b.page->wait_for(present(".invite-toast .btn-pill:not([disabled])"), 20s))
        << testing::PrintToString(pixel_texts(*b.page, ".invite-toast"));
    EXPECT_TRUE(some_contains(pixel_texts(*b.page, ".invite-toast"), "Альфа"));
    click(*b.page, ".invite-toast .btn-pill:not([disabled])");
    const std::string two_members = "document.querySelectorAll('.room-member:not(.room-member-empty)').length === 2";
    EXPECT_TRUE(a.page->wait_for(two_members, 20s)) << testing::PrintToString(pixel_texts(*a.page, ".room-member"));
    EXPECT_TRUE(b.page->wait_for(present(".room-screen"), 20s));

    keep_screenshot(*b.page, "private_b.png");
}

// A letter that comes while the settings dialog is open: its toast lies above the dialog and
// takes the click, which opens the conversation over the dialog. The private note there draws
// its own scroll bar.
TEST_F(PrivateE2e, ALetterToastOverTheOpenSettingsDialogTakesItsClick)
{
    auto [a, b] = sign_in_two();
    ASSERT_FALSE(HasFatalFailure());

    click(*a.page, "button[aria-label='Меню']");
    click(*a.page, ".menu-modal button[aria-label='Настройки']");
    ASSERT_TRUE(a.page->wait_for(present(".settings-modal")));

    const std::string a_row = panel_row(*b.page, "Альфа");
    ASSERT_FALSE(a_row.empty());
    const std::string line = "Настройки подождут";
    write_from_row(*b.page, a_row, line);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(a.page->wait_for(present(".dm-toast"), 20s));
    EXPECT_EQ(call(*a.page, "Promise.resolve((() => { const t = document.querySelector('.dm-toast');"
                            "const r = t.getBoundingClientRect();"
                            "return t.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)); })())"),
              json({{"ok", true}}));
    // At once: the toast goes after its few seconds, and a screenshot through a slow launcher
    // (the sanitizers' build) can take longer.
    click(*a.page, ".dm-toast");
    EXPECT_TRUE(wait_until([&] { return some_contains(pixel_texts(*a.page, ".dm-window .dm-msg .dm-text"), line); }, 10s))
        << "A's window: " << testing::PrintToString(pixel_texts(*a.page, ".dm-window .dm-msg"));
    EXPECT_TRUE(a.page->wait_for(present(".settings-modal"), 1s)) << "the settings dialog stays open";
    keep_screenshot(*a.page, "private_letter_over_settings.png");

    // A note longer than its panel scrolls beside a 6 px bar.
    click(*a.page, ".dm-window .dm-note-toggle");
    ASSERT_TRUE(a.page->wait_for(present(".dm-note-text")));
    EXPECT_EQ(call(*a.page, "Promise.resolve((() => { const n = document.querySelector('.dm-note-text');"
                            "n.value = 'строка\\n'.repeat(80);"
                            "return n.offsetWidth - n.clientWidth; })())"),
              json({{"ok", 6}}));
    keep_screenshot(*a.page, "private_note_over_settings.png");
}

}  // namespace
}  // namespace vt::test
