// The lobby's views in real windows: two players sign in through their login windows, one
// types a line into the global chat and sends it with Enter, the other's chat shows it after
// the sender's name, read back from its glyph boxes.

#include "players_fixture.h"

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class LobbyViewsE2e : public Players {};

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

}  // namespace
}  // namespace vt::test
