// RoomSettings and LoadSaveSpec in their three sources (page value, hub message, file) and
// both writers; the page-argument readers built on the same codecs.

#include "net/hub/envelope.h"
#include "net/hub/room_settings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vt::hub {
namespace {

using Json = nlohmann::json;

// Serves as the writer's expected output and as reader input, so key order and the lack of spaces
// matter. The pieces join into one line of 29 keys, the number of settings that the line counts
// and positional lists below rely on.
const std::string AbsentKeyCompact =
    R"({"map_size_index":2,"max_players":2,"map_type":2,"map_isles":2,"map_dissolve":2,"map_water":2,)"
    R"("map_forest":2,"map_hill":2,"map_swamp":2,"map_population":2,"map_neutrals":4,"map_resource":2,)"
    R"("map_site":2,"map_turn_timer":0,"turn_clock_base_sec":0,"turn_clock_turn_sec":0,)"
    R"("turn_clock_battle_sec":0,"map_borders":0,"diplomacy":false,"fog":true,"difficulty":2,)"
    R"("test_mode":false,"world_template":0,"load_save":null,"solo":false,"ai_players":1,"ally_race":0,)"
    R"("solo_bot":0,"ai_difficulty":2})";

// The settings as a hub message carries them.
Result<RoomSettings> from_hub(const std::string& settings)
{
    // The settings text is pasted in unescaped, so it has to be JSON itself. Error positions then
    // count from the start of the whole message, which is why callers strip them before comparing.
    auto m = LobbyMessage::from_json(
        R"({"kind":"room_settings_updated","room_id":"01234567-89ab-cdef-0123-456789abcdef","settings":)" +
        settings + "}");
    if (!m) return m.error();
    return std::get<msg::RoomSettingsUpdated>(*m).settings;
}

// The text becomes a Json value before the settings reader sees it, so errors from this source
// carry no line or column. Json::parse throws on malformed text, so only well-formed input belongs
// here; syntax errors are tested through from_json.
Result<RoomSettings> from_page(const std::string& settings) { return RoomSettings::from_value(Json::parse(settings)); }

// Cuts at the last marker, leaving earlier text alone. When there is none, rfind gives npos and
// substr returns the whole text, so page errors pass through unchanged and can share one expected
// string with the other sources.
std::string without_position(const std::string& text) { return text.substr(0, text.rfind(" at line ")); }

// getline gives no extra empty entry for a line end that closes the text, so the number of lines
// can't reveal one; the pretty-form test looks at the last character for that.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(RoomSettings, EmptyFormsReadAsTheAbsentKeyRecordWhichIsNotTheDefaultRecord)
{
    // An empty list is the positional form with no elements given, so it has to end in the same
    // record as an object without keys.
    for (const auto* text : {"{}", "[]", " [ ] "}) {
        SCOPED_TRACE(text);
        for (auto r : {RoomSettings::from_json(text), from_hub(text), from_page(text)}) {
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_TRUE(*r == RoomSettings{});
        }
    }
    EXPECT_EQ(RoomSettings{}.to_json(), AbsentKeyCompact);
    EXPECT_TRUE(RoomSettings::from_json(AbsentKeyCompact).value() == RoomSettings{});

    // The two records differ in map_forest alone, 3 against 2: once that field is changed they
    // compare equal. A new field whose default differs from its absent-key value would break the
    // last check.
    RoomSettings d = RoomSettings::defaults();
    EXPECT_FALSE(d == RoomSettings{});
    EXPECT_EQ(d.map_forest, 3);
    d.map_forest = 2;
    EXPECT_TRUE(d == RoomSettings{});
}

TEST(RoomSettings, PrettyFormIsTwoSpacesPerLevelWithoutFinalLineEnd)
{
    auto plain = RoomSettings{}.to_json_pretty();
    auto l = lines(plain);
    // 29 settings plus the two braces make 31 lines, so l[i] holds the i-th setting counted from
    // one.
    ASSERT_EQ(l.size(), 31u);
    EXPECT_EQ(l.front(), "{");
    EXPECT_EQ(l[1], "  \"map_size_index\": 2,");
    EXPECT_EQ(l[24], "  \"load_save\": null,");
    EXPECT_EQ(l[29], "  \"ai_difficulty\": 2");
    EXPECT_EQ(plain.back(), '}');
    // rfind with position 0 can match only at the start, making this a starts-with check. A deeper
    // indent fails too, since a third space would stand where the quote is expected.
    for (std::size_t i = 1; i < 30; ++i) EXPECT_EQ(l[i].rfind("  \"", 0), 0u) << l[i];

    RoomSettings s;
    s.fog = false;
    s.load_save = LoadSaveSpec{"a\\b", 12, false};
    auto nested = lines(s.to_json_pretty());
    // A filled load_save takes five lines instead of one: its opening, three fields and the
    // closing brace. That gives 31 + 4 = 35 lines and moves solo from index 25 to 29.
    ASSERT_EQ(nested.size(), 35u);
    EXPECT_EQ(nested[20], "  \"fog\": false,");
    EXPECT_EQ(nested[24], "  \"load_save\": {");
    // The id holds a single backslash. JSON writes it as two, and the C++ literal doubles each of
    // those again.
    EXPECT_EQ(nested[25], "    \"game_id\": \"a\\\\b\",");
    EXPECT_EQ(nested[26], "    \"turn\": 12,");
    EXPECT_EQ(nested[27], "    \"continue_branch\": false");
    EXPECT_EQ(nested[28], "  },");
    EXPECT_EQ(nested[29], "  \"solo\": false,");
    EXPECT_EQ(nested.back(), "}");
    EXPECT_TRUE(RoomSettings::from_json(s.to_json_pretty()).value() == s);
    EXPECT_NE(s.to_json().find(R"("world_template":0,"load_save":{"game_id":"a\\b","turn":12,"continue_branch":false},"solo":false)"),
              std::string::npos);
}

TEST(RoomSettings, PositionalForm)
{
    // A short list fills the settings in the writer's key order, and the rest keep their
    // absent-key values. Fourteen elements reach map_turn_timer, so the turn clock stays 0 and fog
    // stays true.
    std::string fourteen = "[9,8,7,6,5,4,3,2,1,0,11,12,13,14]";
    auto r = from_page(fourteen);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->map_size_index, 9);
    EXPECT_EQ(r->map_turn_timer, 14);
    EXPECT_EQ(r->turn_clock_base_sec, 0u);
    EXPECT_TRUE(r->fog);

    // The closing bracket is left off so that a 30th element can be appended below. Element 15 is
    // the largest u32, and element 24 is a save in its own positional form, whose omitted third
    // element reads as false.
    std::string all = R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,4294967295,16,17,18,true,false,21,true,23,["g",5],true,26,27,28,29)";
    auto full = from_hub(all + "]");
    ASSERT_TRUE(full) << full.error().text;
    EXPECT_EQ(full->turn_clock_base_sec, 4294967295u);
    EXPECT_EQ(full->load_save, (LoadSaveSpec{"g", 5, false}));
    EXPECT_EQ(full->ai_difficulty, 29);

    // One element too many: each source says it its own way.
    auto page = from_page(all + ",30]");
    auto hub = from_hub(all + ",30]");
    auto file = RoomSettings::from_json(all + ", 30]");
    ASSERT_FALSE(page);
    ASSERT_FALSE(hub);
    ASSERT_FALSE(file);
    EXPECT_EQ(page.error().text, "invalid length 30, expected fewer elements in array");
    EXPECT_EQ(without_position(hub.error().text), "invalid length 30, expected 29 elements in sequence");
    // The file reader stops at the first character of the extra element instead of counting the
    // list. After all come a comma and a space, so the 3 of 30 stands at column all.size() + 3.
    EXPECT_EQ(file.error().text, "trailing characters at line 1 column " + std::to_string(all.size() + 3));
}

TEST(RoomSettings, KeyedReadingRulesInEverySource)
{
    struct Case {
        std::string in;
        std::string error;  // empty: readable
    };
    // One expected text serves the three sources, so it is written without a position. Key names
    // are case-sensitive: Fog is an unknown key and its 1 is skipped, while fog with 1 is refused.
    // A whole number written as 2.0 is still a floating point value and does not pass as an
    // integer.
    const Case cases[] = {
        {R"({"load_save":null})", ""},
        {R"({"Fog":1,"zzz":{"a":[1,{"b":[]}]}})", ""},
        {R"({"map_size_index":255,"turn_clock_base_sec":4294967295})", ""},
        {R"({"fog":null})", "invalid type: null, expected a boolean"},
        {R"({"fog":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"map_size_index":null})", "invalid type: null, expected u8"},
        {R"({"map_size_index":256})", "invalid value: integer `256`, expected u8"},
        {R"({"map_size_index":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"map_size_index":2.0})", "invalid type: floating point `2.0`, expected u8"},
        {R"({"map_size_index":"2"})", "invalid type: string \"2\", expected u8"},
        {R"({"map_size_index":[]})", "invalid type: sequence, expected u8"},
        {R"({"turn_clock_base_sec":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"load_save":"x"})", "invalid type: string \"x\", expected struct LoadSaveSpec"},
        {R"({"load_save":5})", "invalid type: integer `5`, expected struct LoadSaveSpec"},
        {R"({"load_save":{"game_id":"","turn":1}})", ""},
        {R"({"load_save":{"turn":1}})", "missing field `game_id`"},
        {R"({"load_save":{}})", "missing field `game_id`"},
        {R"({"load_save":{"game_id":"g"}})", "missing field `turn`"},
        {R"({"load_save":{"game_id":"g","turn":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"load_save":{"game_id":"g","turn":7.0}})", "invalid type: floating point `7.0`, expected u32"},
        {R"({"load_save":{"game_id":"g","turn":1,"continue_branch":null}})", "invalid type: null, expected a boolean"},
        {R"({"load_save":{"game_id":1,"turn":1}})", "invalid type: integer `1`, expected a string"},
        {R"({"load_save":{"game_id":"g","turn":1,"x":{"y":[1]}}})", ""},
        {R"({"load_save":["g",1]})", ""},
        {R"({"load_save":["g"]})", "invalid length 1, expected struct LoadSaveSpec with 3 elements"},
        {R"({"load_save":[]})", "invalid length 0, expected struct LoadSaveSpec with 3 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        for (auto r : {RoomSettings::from_json(c.in), from_hub(c.in), from_page(c.in)}) {
            if (c.error.empty()) {
                EXPECT_TRUE(r) << r.error().text;
            } else {
                // Has to be an ASSERT, because the next line reads the error, which a successful
                // result doesn't hold. It ends the whole test, so the cases after a failing one
                // are not run.
                ASSERT_FALSE(r);
                EXPECT_EQ(without_position(r.error().text), c.error);
            }
        }
    }
    auto partial = from_page(R"({"load_save":{"game_id":"g","turn":1}})");
    EXPECT_EQ(partial->load_save, (LoadSaveSpec{"g", 1, false}));

    // A save with too many elements shows the same three wordings as an overlong settings list. In
    // the file text the fourth element, 4, is the 26th character, which gives column 26.
    auto long_save = R"({"load_save":["g",1,true,4]})";
    EXPECT_EQ(from_page(long_save).error().text, "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(without_position(from_hub(long_save).error().text), "invalid length 4, expected 3 elements in sequence");
    EXPECT_EQ(RoomSettings::from_json(long_save).error().text, "trailing characters at line 1 column 26");
}

TEST(RoomSettings, RepeatedKeysAreRefusedInTextAndHubButThePageKeepsTheLast)
{
    const std::string twice = R"({"fog":false,"fog":false})";
    // The repeat is refused although both values are equal. Column 18 is the closing quote of the
    // second key, so the error comes before its value is read.
    EXPECT_EQ(RoomSettings::from_json(twice).error().text, "duplicate field `fog` at line 1 column 18");
    EXPECT_EQ(without_position(from_hub(twice).error().text), "duplicate field `fog`");
    // Json::parse has already reduced each repeated key to its last value when from_value runs, so
    // the settings reader has no repeat to notice. Both keys change value here to show that the
    // later one wins.
    auto page = from_page(R"({"fog":false,"fog":true,"load_save":null,"load_save":["g",2]})");
    ASSERT_TRUE(page) << page.error().text;
    EXPECT_TRUE(page->fog);
    EXPECT_EQ(page->load_save, (LoadSaveSpec{"g", 2, false}));
    // A null load_save still counts as a field already seen. The second key ends at column 29.
    EXPECT_EQ(RoomSettings::from_json(R"({"load_save":null,"load_save":null})").error().text,
              "duplicate field `load_save` at line 1 column 29");
}

TEST(RoomSettings, FileReaderTexts)
{
    struct Case {
        std::string in, error;
    };
    // Columns count from one, and 0 means nothing was read on that line. A value of the wrong type
    // is reported at its last character, so null gives column 4. A trailing comma is reported at
    // the bracket after it, and a broken literal at the character that breaks it: the brace after
    // nul, column 18.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n", "EOF while parsing a value at line 2 column 0"},
        {"null", "invalid type: null, expected struct RoomSettings at line 1 column 4"},
        {"\"x\"", "invalid type: string \"x\", expected struct RoomSettings at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"fog\": true,}", "trailing comma at line 1 column 14"},
        {"[1,\n 2,\n]", "trailing comma at line 3 column 1"},
        {"{\n  \"fog\": 1\n}", "invalid type: integer `1`, expected a boolean at line 2 column 10"},
        {"{\"load_save\": nul}", "syntax error while parsing value - invalid literal at line 1 column 18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = RoomSettings::from_json(c.in);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.error);
    }
}

TEST(RoomSettings, PageArgumentTexts)
{
    struct Case {
        Json args;
        std::string error;  // empty: readable
    };
    // Arguments that are an array count as lacking the key, while a null under the key is a type
    // error here. Rows without an error must set map_size_index to 5, because the loop checks that
    // value; the list holding 5 does so through its first position.
    const Case cases[] = {
        {{{"settings", {{"fog", 1}}}},
         "invalid args `settings` for command `launch_solo`: invalid type: integer `1`, expected a boolean"},
        {Json::object(), "invalid args `settings` for command `launch_solo`: command launch_solo missing required key settings"},
        {Json::array(), "invalid args `settings` for command `launch_solo`: command launch_solo missing required key settings"},
        {{{"settings", nullptr}}, "invalid args `settings` for command `launch_solo`: invalid type: null, expected struct RoomSettings"},
        {{{"settings", "x"}}, "invalid args `settings` for command `launch_solo`: invalid type: string \"x\", expected struct RoomSettings"},
        {{{"settings", {{"map_size_index", 5}}}, {"other", 1}}, ""},
        {{{"settings", Json::array({5})}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto r = read_settings_arg(c.args, "launch_solo");
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().text;
            EXPECT_EQ(r->map_size_index, 5);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text, c.error);
        }
    }
    // A missing key and a null both succeed with no settings, unlike in read_settings_arg. An
    // empty object does count as given settings, and a value of the wrong type is still an error,
    // not an absence.
    EXPECT_FALSE(read_optional_settings_arg(Json::object(), "lobby_create_room").value());
    EXPECT_FALSE(read_optional_settings_arg({{"settings", nullptr}}, "lobby_create_room").value());
    EXPECT_TRUE(read_optional_settings_arg({{"settings", Json::object()}}, "lobby_create_room").value());
    EXPECT_EQ(read_optional_settings_arg({{"settings", 1}}, "lobby_create_room").error().text,
              "invalid args `settings` for command `lobby_create_room`: invalid type: integer `1`, expected struct RoomSettings");
}

TEST(PageArguments, SingleValuesUseTheSameWords)
{
    struct Case {
        Json value;
        std::string error;
    };
    // Out-of-range integers are an invalid value, while anything that isn't an integer is an
    // invalid type. So 300 and 2.0 fail with different words, and the text "5" is not converted.
    const Case u8_cases[] = {
        {300, "invalid value: integer `300`, expected u8"},
        {-1, "invalid value: integer `-1`, expected u8"},
        {2.0, "invalid type: floating point `2.0`, expected u8"},
        {nullptr, "invalid type: null, expected u8"},
        {"5", "invalid type: string \"5\", expected u8"},
        {true, "invalid type: boolean `true`, expected u8"},
        {Json::array(), "invalid type: sequence, expected u8"},
        {Json::object(), "invalid type: map, expected u8"},
    };
    for (const auto& c : u8_cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(hub::json::read_value<std::uint8_t>(c.value).error().text, c.error);
    }
    EXPECT_EQ(hub::json::read_value<std::uint8_t>(255).value(), 255);
    // The limits of i32 from both sides: the lowest value is read, and one past the highest,
    // 2147483647, is refused. The LL suffix keeps the constants 64 bits wide, so the reader does
    // the range check and the test narrows nothing.
    EXPECT_EQ(hub::json::read_value<std::int32_t>(-2147483648LL).value(), INT32_MIN);
    EXPECT_EQ(hub::json::read_value<std::int32_t>(2147483648LL).error().text, "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(hub::json::read_value<std::string>(nullptr).error().text, "invalid type: null, expected a string");
    EXPECT_EQ(hub::json::read_value<Uuid>(1).error().text, "invalid type: integer `1`, expected a formatted UUID string");
    EXPECT_EQ(hub::json::read_value<std::vector<Uuid>>("x").error().text, "invalid type: string \"x\", expected a sequence");
    Json deep = Json::array();
    // Each pass wraps the value in another one-element array, giving 201 nested levels. The error
    // names the depth, not the sequence standing where the first setting expects a u8, so depth is
    // checked before the element's type.
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    EXPECT_EQ(RoomSettings::from_value(deep).error().text, "recursion limit exceeded");
}

TEST(PageArguments, ChatLangFromCommandArgument)
{
    struct Case {
        Json args;
        std::optional<ChatLang> want;
        std::string error;
    };
    const std::string pre = "invalid args `lang` for command `lobby_send_chat`: ";
    // A language is given as a plain string or as an object with one key whose value is null; even
    // an empty object is refused in place of that null. A missing lang and a null lang both
    // succeed with no language. Names are case-sensitive, so RU is unknown.
    const Case cases[] = {
        {Json::object(), std::nullopt, ""},
        {{{"lang", nullptr}}, std::nullopt, ""},
        {{{"lang", "en"}}, ChatLang::En, ""},
        {{{"lang", {{"en", nullptr}}}}, ChatLang::En, ""},
        {{{"lang", {{"en", Json::object()}}}}, std::nullopt, pre + "invalid type: map, expected unit"},
        {{{"lang", {{"ru", 1}}}}, std::nullopt, pre + "invalid type: integer `1`, expected unit"},
        {{{"lang", "RU"}}, std::nullopt, pre + "unknown variant `RU`, expected `ru` or `en`"},
        {{{"lang", {{"de", nullptr}}}}, std::nullopt, pre + "unknown variant `de`, expected `ru` or `en`"},
        {{{"lang", Json::object()}}, std::nullopt, pre + "invalid value: map, expected map with a single key"},
        {{{"lang", {{"ru", nullptr}, {"en", nullptr}}}}, std::nullopt, pre + "invalid value: map, expected map with a single key"},
        {{{"lang", 5}}, std::nullopt, pre + "invalid type: integer `5`, expected string or map"},
        {{{"lang", Json::array({"ru"})}}, std::nullopt, pre + "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto r = chat_lang_from_command_arg(c.args, "lobby_send_chat");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().text;
            // The result holds an optional itself: success with nullopt means that no language was
            // given, which differs from an error.
            EXPECT_EQ(*r, c.want);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text, c.error);
        }
    }
}

// Reading an id and accepting it as a folder name are separate steps. Code that builds a path from
// game_id has to call game_id_is_plain first, because a successful read says nothing about
// separators, dot names or control characters.
TEST(LoadSaveSpec, GameIdMustBeOnePlainPathComponentBeforeItNamesAFolder)
{
    struct Case {
        std::string id;
        bool plain;
    };
    // Spaces, inner dots and non-Latin letters are allowed; empty ids, dot names, either slash and
    // control characters are not. The explicit length 3 keeps the zero byte in the string: built
    // from the bare literal, it would end after the a and count as plain.
    const Case cases[] = {
        {"01234567-89ab-cdef-0123-456789abcdef", true}, {"save 1.bak", true}, {"игра", true},
        {"", false}, {".", false}, {"..", false}, {"../x", false}, {"a/b", false}, {"a\\b", false},
        {"C:\\x", false}, {std::string("a\0b", 3), false}, {"a\nb", false}, {"a\x7f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ((LoadSaveSpec{c.id, 0, false}.game_id_is_plain()), c.plain);
        // The reader itself stays permissive: peers may send anything.
        auto r = LoadSaveSpec::from_value(Json{{"game_id", c.id}, {"turn", 1}});
        ASSERT_TRUE(r) << r.error().text;
        // The id must come back unchanged, with refused characters neither stripped nor replaced,
        // so that game_id_is_plain judges exactly what was sent.
        EXPECT_EQ(r->game_id, c.id);
    }
}

}  // namespace
}  // namespace vt::hub
