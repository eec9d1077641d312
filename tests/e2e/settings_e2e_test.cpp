// The settings dialog and the turn sound editor in the real window, against the stand-in game
// folder: the game speed read from and written to local_prefs.ini, a player's own file decoded
// by the web view, cut, encoded and stored in the game's save folder, and a standard clip of
// the game's sound bank decoded for listening.

#include "players_fixture.h"

#include "game/turn_sound.h"
#include "game_standin/sound_files.h"

#include <cmath>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

// Deadlines only bound a failure: a loaded machine takes its time over decoding and commands.
constexpr auto Patience = 30s;

class SettingsE2e : public Players {};

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le(const std::string& b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// Waits for the control, then clicks it.
void press(WebDriverSession& page, const std::string& selector)
{
    auto wanted = page.wait_for(present(selector), Patience);
    ASSERT_TRUE(wanted) << selector << ": " << wanted.error().text;
    click(page, selector);
}

bool some_equal(const std::vector<std::string>& texts, const std::string& want)
{
    return std::find(texts.begin(), texts.end(), want) != texts.end();
}

TEST_F(SettingsE2e, GameSpeedAndAnOwnTurnSoundReachTheGameFolder)
{
    Player& p = add_player("sigma", "Сигма");
    const fs::path prefs = p.game_dir / "save" / "local_prefs.ini";
    fs::create_directories(prefs.parent_path());
    std::ofstream(prefs, std::ios::binary) << "fullscreen=0\nrefresh_delay=24\n";
    // The standard clips: a half-second sine for every tier's bank object.
    std::map<std::uint32_t, std::string> clips;
    for (int tier = 0; tier < 5; ++tier)
        clips[game::turn_sound::standard_object(tier)] = sine_wav(22050, 1, 0.5);
    fs::create_directories(p.game_dir / "dat");
    std::ofstream(p.game_dir / "dat" / "spell_sound.dat", std::ios::binary) << sound_bank(215, clips);

    sign_in(p);
    ASSERT_FALSE(HasFatalFailure());
    WebDriverSession& page = *p.page;

    press(page, "button[aria-label='Меню']");
    press(page, ".menu-modal button[aria-label='Настройки']");
    ASSERT_TRUE(page.wait_for("!!document.querySelector('.settings-modal')", Patience));

    // 24 ms lies midway between two presets: the slower one's name.
    const std::string speed_field = "input[aria-label='Скорость игры, мс']";
    EXPECT_TRUE(page.wait_for("document.querySelector(" + json(speed_field).dump() + ").value === '24'", Patience));
    EXPECT_TRUE(wait_until(
        [&] { return some_equal(pixel_texts(page, ".settings-volume-val"), "Нормально"); }, Patience))
        << testing::PrintToString(pixel_texts(page, ".settings-volume-val"));

    // Select all (Control+A), type 13, leave the field with Tab: the commit writes the game's
    // preference. The driver ends a call at the chord's closing key: the typing has its own.
    type(page, speed_field, "\xee\x80\x89" "a" "\xee\x80\x80");
    type(page, speed_field, "13\xee\x80\x84");
    const auto prefs_hold = [&](const std::string& line) { return read_text(prefs).find(line) != std::string::npos; };
    EXPECT_TRUE(wait_until([&] { return prefs_hold("refresh_delay=13\n"); }, Patience)) << read_text(prefs);
    EXPECT_FALSE(prefs_hold("refresh_delay=24"));
    EXPECT_TRUE(prefs_hold("fullscreen=0\n"));

    press(page, ".settings-modal button[aria-label='Настроить']");
    ASSERT_TRUE(page.wait_for("!!document.querySelector('.ts-window')", Patience));
    EXPECT_TRUE(wait_until(
        [&] { return some_equal(pixel_texts(page, ".ts-row .bitmap-text"), "Стандартный звук игры"); }, Patience));

    // The player's own file: 5 s of stereo at 22,050 Hz, set on the input the way a choice does.
    press(page, ".ts-row[data-tier='good'] button[aria-label='Выбрать']");
    const std::string chosen = game::turn_sound::base64_encode(sine_wav(22050, 2, 5.0));
    auto set = page.execute(
        "const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));"
        "const files = new DataTransfer();"
        "files.items.add(new File([bytes], 'horn.wav', { type: 'audio/wav' }));"
        "const input = document.querySelector('.ts-window input[type=file]');"
        "input.files = files.files;"
        "input.dispatchEvent(new Event('change', { bubbles: true }));",
        json::array({chosen}));
    ASSERT_TRUE(set) << set.error().text;
    ASSERT_TRUE(page.wait_for("!!document.querySelector('.ts-editor .ts-wave')", Patience))
        << testing::PrintToString(pixel_texts(page, ".ts-status"));

    // Sizes follow the rate the web view's audio runs at, whatever it is on this machine.
    const json rate_answer = call(page, "(async () => { const c = new AudioContext(); const r = c.sampleRate; "
                                        "await c.close(); return r; })()");
    ASSERT_TRUE(rate_answer.contains("ok") && rate_answer["ok"].is_number()) << rate_answer;
    const auto rate = rate_answer["ok"].get<std::uint32_t>();
    const std::uint32_t data_bytes = 2 * 3 * rate;
    const std::string size_text =
        std::to_string(std::max<long>(1, std::lround((44.0 + data_bytes) / 1024))) + " КБ";
    EXPECT_EQ(pixel_texts(page, ".ts-summary"),
              std::vector<std::string>{"Кусок 3.00 с из 5.00 с, файл " + size_text});
    keep_screenshot(page, "settings_turn_sound_editor.png");

    press(page, ".ts-editor button[aria-label='Сохранить']");
    const fs::path saved = p.game_dir / "save" / "custom_sounds" / "turn_signal_good.wav";
    EXPECT_TRUE(wait_until(
        [&] { return some_equal(pixel_texts(page, ".ts-status"), "Сохранено: Добрый, 3.00 с"); }, Patience))
        << testing::PrintToString(pixel_texts(page, ".ts-status"));
    const std::string wav = read_text(saved);
    ASSERT_EQ(wav.size(), 44u + data_bytes) << saved;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 20, 2), 1u);   // PCM
    EXPECT_EQ(le(wav, 22, 2), 1u);   // mono
    EXPECT_EQ(le(wav, 24, 4), rate);
    EXPECT_EQ(le(wav, 34, 2), 16u);  // bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), data_bytes);
    EXPECT_TRUE(prefs_hold("turn_signal_custom_good=save\\custom_sounds\\turn_signal_good.wav\n")) << read_text(prefs);
    const std::string good_row = ".ts-row[data-tier='good'] .bitmap-text";
    EXPECT_TRUE(
        wait_until([&] { return some_equal(pixel_texts(page, good_row), "Свой: turn_signal_good.wav"); }, Patience))
        << testing::PrintToString(pixel_texts(page, good_row));
    // The dialog under the editor follows its reports.
    EXPECT_TRUE(some_equal(pixel_texts(page, ".settings-modal .settings-volume-val"), "Свой"))
        << testing::PrintToString(pixel_texts(page, ".settings-modal .settings-volume-val"));

    // Listening to a standard tier decodes its bank clip, with no error. (Playing it needs an
    // audio output, which this machine may lack: nothing here listens.)
    ASSERT_TRUE(page.execute("window.__decoded = [];"
                             "const decode = BaseAudioContext.prototype.decodeAudioData;"
                             "BaseAudioContext.prototype.decodeAudioData = function (...args) {"
                             "  return decode.apply(this, args).then((b) => {"
                             "    window.__decoded.push(b.duration);"
                             "    return b;"
                             "  });"
                             "};"));
    press(page, ".ts-row[data-tier='saint'] button[aria-label='Слушать']");
    EXPECT_TRUE(page.wait_for("window.__decoded.length === 1", Patience))
        << testing::PrintToString(pixel_texts(page, ".ts-status"));
    const json decoded = call(page, "Promise.resolve(window.__decoded)");
    ASSERT_TRUE(decoded.contains("ok") && decoded["ok"].size() == 1) << decoded;
    EXPECT_NEAR(decoded["ok"][0].get<double>(), 0.5, 0.01);
    EXPECT_EQ(pixel_texts(page, ".ts-status"), std::vector<std::string>{"Сохранено: Добрый, 3.00 с"});
}

}  // namespace
}  // namespace vt::test
