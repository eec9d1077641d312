/*
 * Exercises preference reading and writing, the custom turn signal lookup, the WAV and base64
 * checks and the sound bank reader against input built byte by byte. Preference and bank tests
 * write a real file into a temp folder and then call the code on it, so results depend on what the
 * previous step left on disk. The WAV and base64 tests work on strings in memory. Small builders
 * assemble well-formed chunks and objects, and the damaged cases bend one field or cut the bytes
 * short. Failures are mostly compared by their exact text, so rewording an error message breaks a
 * test here.
 */
#include "game/local_prefs.h"
#include "game/turn_sound.h"

#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt::game {
namespace {
namespace fs = std::filesystem;

// SetUp makes only the save folder. The preference file stays absent until a test writes it, which
// lets a test begin with the missing-file case.
class Prefs : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_.path() / "save"); }
    fs::path file() const { return local_prefs::path(dir_.path()); }
    test::TempDir dir_{"vt-prefs"};
};

TEST_F(Prefs, ReadersTakeTheFirstLineThatParses)
{
    // With no file on disk each setting gives its default: 20, 2 and 0.
    EXPECT_EQ(read_pref(dir_.path(), AnimSpeed), 20);
    EXPECT_EQ(read_pref(dir_.path(), BattleSpeed), 2);
    EXPECT_EQ(read_pref(dir_.path(), SmoothMoves), 0);
    struct Case {
        std::string_view text;
        const PrefSetting& setting;
        std::int32_t want;
    };
    // Numbers outside a setting's range are clamped, so 0 becomes 1 and 99 becomes 40. 2147483648
    // is one more than an int32 holds, so it counts as unparsable and gives the default 20, not
    // the upper bound 40. Spaces around the number are accepted, but a space before the key or
    // another letter case makes it a different key.
    const Case cases[] = {
        {"refresh_delay=0\n", AnimSpeed, 1},
        {"refresh_delay=1\n", AnimSpeed, 1},
        {"refresh_delay=2\n", AnimSpeed, 2},
        {"refresh_delay=99\n", AnimSpeed, 40},
        {"battle_speed=-3\n", BattleSpeed, 0},
        {"battle_speed=13\r\n", BattleSpeed, 12},
        {"smooth=7", SmoothMoves, 1},
        {"smooth=0\nsmooth=1\n", SmoothMoves, 0},
        {"refresh_delay=abc\nrefresh_delay=15\n", AnimSpeed, 15},
        {"refresh_delay= 7 \n", AnimSpeed, 7},
        {"refresh_delay=+8\n", AnimSpeed, 8},
        {"refresh_delay=2147483648\n", AnimSpeed, 20},
        {" refresh_delay=5\nREFRESH_DELAY=5\n", AnimSpeed, 20},
        {"refresh_delay=5x\n", AnimSpeed, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::write_file(file(), c.text);
        EXPECT_EQ(read_pref(dir_.path(), c.setting), c.want);
    }
    // Unlike read_pref, get takes the later of two lines with the same key. It strips the trailing
    // tab and CR but keeps the leading space.
    EXPECT_EQ(local_prefs::get("k=a \nk= b\t\r\nother=1", "k"), " b");
    // A key with nothing after the equals sign is present and empty, which differs from the
    // nullopt of an absent key.
    EXPECT_EQ(local_prefs::get("k=\n", "k"), "");
    EXPECT_EQ(local_prefs::get("kk=1\n", "k"), std::nullopt);
}

TEST_F(Prefs, SetReplacesTheFirstLineAndDropsTheRest)
{
    ASSERT_TRUE(write_pref(dir_.path(), AnimSpeed, 25));
    EXPECT_EQ(test::read_file(file()), "refresh_delay=25\n");
    // Values are clamped before they are stored, so the file holds 40 for 1000 and 1 for -5.
    const std::pair<std::int32_t, std::string> anim[] = {{0, "1"}, {1000, "40"}, {-5, "1"}};
    for (const auto& [in, want] : anim) {
        ASSERT_TRUE(write_pref(dir_.path(), AnimSpeed, in));
        EXPECT_EQ(test::read_file(file()), "refresh_delay=" + want + "\n");
    }
    // In an empty file a new key is appended, so the lines end up in the order of the writes.
    test::write_file(file(), "");
    ASSERT_TRUE(write_pref(dir_.path(), BattleSpeed, -1));
    ASSERT_TRUE(write_pref(dir_.path(), SmoothMoves, 5));
    EXPECT_EQ(test::read_file(file()), "battle_speed=0\nsmooth=1\n");

    // Other lines keep their bytes and order, CR LF becomes LF, a missing final LF is added.
    test::write_file(file(), "a=1\r\nbattle_speed=3\r\n\r\n\xff\xfe=raw\nbattle_speed=4\nz=9");
    // The new value takes the place of battle_speed=3, and the later battle_speed=4 line goes
    // away. The blank line and the bytes that are not UTF-8 must survive.
    ASSERT_TRUE(write_pref(dir_.path(), BattleSpeed, 7));
    EXPECT_EQ(test::read_file(file()), "a=1\nbattle_speed=7\n\n\xff\xfe=raw\nz=9\n");
}

// CI runs as root: a folder in a file's place stands for a file that cannot be written.
TEST_F(Prefs, FailedWritesLeaveTheFileAsItWas)
{
    test::write_file(file(), "refresh_delay=3\n");
    // New content goes to the .tmp name first, so blocking that name makes the write fail before
    // the real file is touched.
    fs::create_directory(file().string() + ".tmp");
    auto r = write_pref(dir_.path(), AnimSpeed, 9);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "write local_prefs.ini.tmp: Is a directory (os error 21)");
    EXPECT_EQ(test::read_file(file()), "refresh_delay=3\n");
    // The obstacle has to go, or the next case could not show that no .tmp file was created.
    fs::remove(file().string() + ".tmp");

    fs::remove(file());
    fs::create_directories(file() / "x");
    // Writing starts by reading the old content. That read fails on the folder, so the call ends
    // before any .tmp file appears.
    r = write_pref(dir_.path(), AnimSpeed, 9);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "read local_prefs.ini: Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
    EXPECT_EQ(read_pref(dir_.path(), AnimSpeed), 20);  // readers never fail
}

TEST_F(Prefs, TurnSignalTiersFromThePreferences)
{
    test::write_file(dir_.path() / "old.wav", "12345");
    test::write_file(dir_.file("abs.wav"), "123");
    const std::string prefs = "turn_signal_custom=old.wav\nturn_signal_custom_good=\n"
                              "turn_signal_custom_evil=" + dir_.file("abs.wav").string() + "\n"
                              "turn_signal_custom_dark=save\\custom_sounds\\turn_signal_dark.wav\n";
    // Saint and neutral have no key of their own and fall back to turn_signal_custom, marked
    // legacy. Good has an empty value, which blocks that fallback and gives null. Dark names a
    // file that does not exist, so its path is kept as written and only bytes is null.
    const auto tiers = turn_sound::collect_tiers(prefs, dir_.path());
    EXPECT_EQ(turn_sound::tiers_json(tiers).dump(),
              R"({"tiers":[{"tier":"saint","path":"old.wav","bytes":5,"legacy":true},)"
              R"({"tier":"good","path":null,"bytes":null,"legacy":false},)"
              R"({"tier":"neutral","path":"old.wav","bytes":5,"legacy":true},)"
              R"({"tier":"evil","path":")" + dir_.file("abs.wav").string() + R"(","bytes":3,"legacy":false},)"
              R"({"tier":"dark","path":"save\\custom_sounds\\turn_signal_dark.wav","bytes":null,"legacy":false}]})");
    // Backslashes in a stored path act as folder separators, also on Linux, and a relative path is
    // taken from the given root.
    EXPECT_EQ(turn_sound::resolve_sound_path(dir_.path(), "save\\custom_sounds\\a.wav"),
              dir_.path() / "save/custom_sounds/a.wav");
    EXPECT_EQ(turn_sound::parse_tier("Saint").error().text, "неизвестная ступень кармы: Saint");
}

// ---- WAV checks ----

std::string le(std::uint32_t v, int bytes)
{
    // Lowest byte first: le(44100, 4) gives 44 AC 00 00 in hex. Keep bytes at 4 or less, since a
    // shift by 32 is undefined for this type.
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}
// Passing claimed makes the size field disagree with the body, as in the case of 4 bytes that
// claim 5. No pad byte is added after an odd body, so the caller must append it.
std::string chunk(std::string_view id, std::string_view body, std::optional<std::uint32_t> claimed = std::nullopt)
{
    return std::string(id) + le(claimed.value_or(static_cast<std::uint32_t>(body.size())), 4) + std::string(body);
}
// The byte rate assumes 16-bit samples and the block align is fixed at 4, whatever channels and
// bits say. The mono 16-bit sound below passes with these values.
std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    return chunk("fmt ", le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * 2, 4) + le(4, 2) + le(bits, 2));
}
// The RIFF size leaves out the first 8 bytes but counts the WAVE tag, hence the 4.
std::string riff(std::string_view chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + std::string(chunks); }

TEST(TurnSoundWav, EveryText)
{
    const std::string pcm = fmt(1, 2, 44100, 16);
    // Order matters: data ahead of fmt is reported as a missing fmt, even though one follows. The
    // bare LIST is 4 bytes, too short for a chunk header of 8. The rates 7999 and 96001 lie one
    // step outside the allowed range.
    const std::pair<std::string, std::string> cases[] = {
        {"", "не WAV (нет RIFF/WAVE)"},
        {"RIFF" + le(4, 4) + "WAVX", "не WAV (нет RIFF/WAVE)"},
        {riff("LIST"), "нет блока fmt"},
        {riff(chunk("fmt ", "0123456789")), "обрезанный fmt"},
        {riff(chunk("data", "ab") + pcm), "нет блока fmt"},
        {riff(pcm + chunk("data", "abcd", 5)), "блок data длиннее файла"},
        {riff(fmt(1, 1, 8000, 8) + chunk("data", "ab")), "нужен PCM 16 бит, а тут формат 1, 8 бит"},
        {riff(fmt(3, 1, 8000, 16) + chunk("data", "ab")), "нужен PCM 16 бит, а тут формат 3, 16 бит"},
        {riff(fmt(1, 3, 8000, 16) + chunk("data", "ab")), "каналов 3, можно 1 или 2"},
        {riff(fmt(1, 1, 7999, 16) + chunk("data", "ab")), "частота 7999 Гц вне 8000..96000"},
        {riff(fmt(1, 1, 96001, 16) + chunk("data", "ab")), "частота 96001 Гц вне 8000..96000"},
        {riff(pcm + chunk("data", "")), "пустой звук"},
        {riff(pcm), "нет блока data"},
        {riff(chunk("LIST", "12345678")), "нет блока fmt"},
    };
    for (const auto& [bytes, want] : cases) {
        SCOPED_TRACE(want);
        auto r = turn_sound::validate_wav(bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, want);
    }

    // One second of stereo is 44100 * 2 channels * 2 bytes = 176400 bytes.
    auto second = turn_sound::validate_wav(riff(pcm + chunk("data", std::string(176400, '\0'))));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->seconds, 1.0);
    EXPECT_EQ(second->channels, 2);
    EXPECT_EQ(second->sample_rate, 44100u);
    // An odd LIST chunk with its pad byte before fmt, a later fmt replacing an earlier one.
    auto padded = turn_sound::validate_wav(
        riff(chunk("LIST", "abc") + std::string(1, '\0') + fmt(1, 1, 8000, 8) + fmt(1, 1, 8000, 16) +
             chunk("data", std::string(16000, 'x'))));
    // The 8-bit fmt would be refused on its own, so the format may be judged only once a later fmt
    // has had its chance to replace it. The length is 16000 / (8000 * 2) = 1 second.
    ASSERT_TRUE(padded) << padded.error().text;
    EXPECT_EQ(padded->seconds, 1.0);
    EXPECT_EQ(turn_sound::fixed_text(4.0000001, 1), "4.0");
    EXPECT_EQ(turn_sound::fixed_text(1, 2), "1.00");
}

TEST(TurnSoundBase64, OriginalPaddedCanonical)
{
    EXPECT_EQ(turn_sound::base64_encode("ab?"), "YWI/");
    EXPECT_EQ(turn_sound::base64_encode("a"), "YQ==");
    EXPECT_EQ(turn_sound::base64_decode("YWI/").value(), "ab?");
    EXPECT_EQ(turn_sound::base64_decode("").value(), "");
    // Refused in turn: missing padding, leftover bits that are not zero, the URL alphabet, data
    // after the padding, a space, and foreign characters. YR== would otherwise decode to the same
    // "a" as YQ==.
    for (const char* bad : {"YQ", "YR==", "YWI_", "YQ==YQ==", "Y Q==", "!!!!"}) {
        SCOPED_TRACE(bad);
        auto r = turn_sound::base64_decode(bad);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text.starts_with("base64: "));
    }
}

// ---- the sound bank ----

std::string be(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Properties come before the object they belong to, each with its own length. The data size is
// written twice, with equal values.
std::string object(std::string_view data, int props = 0)
{
    std::string out;
    for (int i = 0; i < props; ++i)
        out += "prop" + be(0x4E414D45) + be(3) + "abc";
    return out + "SAMP" + be(static_cast<std::uint32_t>(data.size())) + be(static_cast<std::uint32_t>(data.size())) +
           std::string(data);
}
// The count is not derived from the objects, so a bank can promise more than it holds.
std::string bank(std::uint32_t count, std::string_view objects) { return "slh.ALL." + be(count) + std::string(objects); }

// path_ is initialized from dir_, so dir_ must stay declared first. Each read replaces the bank
// written before it.
class SoundBank : public ::testing::Test {
protected:
    Result<std::string> read(std::string_view bytes, std::uint32_t index)
    {
        test::write_file(path_, bytes);
        return turn_sound::read_datafile_object(path_, index);
    }
    test::TempDir dir_{"vt-bank"};
    fs::path path_ = dir_.file("spell_sound.dat");
};

TEST_F(SoundBank, ReadsTheWantedObjectPastPropertiesAndOthers)
{
    // Indexes start at 0. Reaching object 2 means stepping over two properties, two whole objects
    // and one more property.
    const std::string good = bank(3, object("zero", 2) + object("one") + object("two!", 1));
    EXPECT_EQ(read(good, 2).value(), "two!");
    EXPECT_EQ(read(good, 0).value(), "zero");
}

TEST_F(SoundBank, DamagedBanksGiveTheirTexts)
{
    const std::string p = path_.string();
    const std::string huge = "SAMP" + be(0xFFFFFFFF) + be(0xFFFFFFFF) + "tiny";
    // Each case asks for index 2, and the text names the object where reading stopped, which may
    // be an earlier one. A claimed size of 0xFFFFFFFF with 4 bytes behind it must end as an
    // ordinary short read. The 16-byte cut keeps the 12-byte header and 4 of 9 data bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"slh.ALL.", p + ": failed to fill whole buffer"},
        {"slh!ALL." + be(1), p + ": не несжатый Allegro-датафайл"},
        {"slh.ALL!" + be(1), p + ": не несжатый Allegro-датафайл"},
        {bank(2, object("a") + object("b")), "в банке 2 объектов, а нужен 2"},
        {bank(3, object("a")), "объект 1: failed to fill whole buffer"},
        {bank(3, object("a") + object("b") + huge), "объект 2: failed to fill whole buffer"},
        {bank(3, object("a") + object("b") + object("full data").substr(0, 16)), "объект 2: failed to fill whole buffer"},
        {bank(3, object("a") + "prop" + be(1)), "свойство объекта 1: failed to fill whole buffer"},
        {bank(3, object("a") + "SA"), "объект 1: failed to fill whole buffer"},
    };
    for (const auto& [bytes, want] : cases) {
        SCOPED_TRACE(want);
        auto r = read(bytes, 2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, want);
    }
    // The index is checked against the count before any object is read, otherwise this empty bank
    // would report a short read.
    EXPECT_EQ(read(bank(100, ""), 214).error().text, "в банке 100 объектов, а нужен 214");
    fs::remove(path_);
    EXPECT_EQ(turn_sound::read_datafile_object(path_, 0).error().text, p + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vt::game
