/*
 * Checks how a parsed JSON value becomes a partial profile, either as an object matched by key or
 * as an array matched by position. Tables pair each input with the expected fields or with the
 * full error text. The JSON library parses the text first, so these tests concern shapes, types
 * and ranges rather than syntax.
 */
#include "profile/profile_update.h"

#include <gtest/gtest.h>

namespace vt::profile {
namespace {

TEST(ProfileUpdate, ReadsBothFormsAndRefusesBadValues)
{
    // A null error means the read must succeed and equal want; with an error set, want is not
    // looked at.
    struct Case {
        const char* json;
        ProfileUpdate want;
        const char* error = nullptr;
    };
    // Null and absent both leave a field unset, while an empty string is a value. Unknown keys are
    // skipped unchecked, so "Name": 5 does no harm. Numbers must be integers within -2147483648 to
    // 2147483647; even 2.0 is refused. An array may be shorter than the eight fields, but a ninth
    // element is an error even when all are null.
    const Case cases[] = {
        {R"({})", {}},
        {R"([])", {}},
        {R"({"name": "Ann", "extra": {"deep": [1.5, null]}, "Name": 5})", {.name = "Ann"}},
        {R"({"email": null, "flagSign": 3})", {.flag_sign = 3}},
        {R"({"name": "", "email": ""})", {.name = "", .email = ""}},
        {R"({"flagColor1": -2147483648, "difficulty": 2147483647})",
         {.flag_color1 = -2147483648, .difficulty = 2147483647}},
        {R"(["Ann"])", {.name = "Ann"}},
        {R"([null, "Land", null, 1, 2, 3, 4, "a@b"])",
         {.land_name = "Land", .flag_color1 = 1, .flag_color2 = 2, .flag_sign = 3, .difficulty = 4,
          .email = "a@b"}},
        {R"({"difficulty": 2147483648})", {}, "invalid value: integer `2147483648`, expected i32"},
        {R"({"flagSign": -2147483649})", {}, "invalid value: integer `-2147483649`, expected i32"},
        {R"({"flagColor2": 18446744073709551615})", {},
         "invalid value: integer `18446744073709551615`, expected i32"},
        {R"({"flagColor1": 1.5})", {}, "invalid type: floating point `1.5`, expected i32"},
        {R"({"flagColor1": 2.0})", {}, "invalid type: floating point `2.0`, expected i32"},
        {R"({"flagColor1": "1"})", {}, "invalid type: string \"1\", expected i32"},
        {R"({"name": 5})", {}, "invalid type: integer `5`, expected a string"},
        {R"({"avatarId": true})", {}, "invalid type: boolean `true`, expected a string"},
        {R"({"landName": []})", {}, "invalid type: sequence, expected a string"},
        {R"({"email": {}})", {}, "invalid type: map, expected a string"},
        // Keys are visited in ascending order, so "difficulty" is met before "name".
        {R"({"name": 1, "difficulty": 1.5})", {}, "invalid type: floating point `1.5`, expected i32"},
        {R"([1])", {}, "invalid type: integer `1`, expected a string"},
        {R"([null, null, null, null, null, null, null, null, null])", {},
         "invalid length 9, expected fewer elements in array"},
        {R"(null)", {}, "invalid type: null, expected struct ProfileUpdate"},
        {R"("name")", {}, "invalid type: string \"name\", expected struct ProfileUpdate"},
        {R"(7)", {}, "invalid type: integer `7`, expected struct ProfileUpdate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto got = ProfileUpdate::read(nlohmann::json::parse(c.json));
        if (c.error) {
            // ASSERT stops here because reading the error of a successful result would be invalid.
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().text, c.error);
        } else {
            ASSERT_TRUE(got) << got.error().text;
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(ProfileUpdate, RepeatedKeyKeepsTheLastValue)
{
    // The JSON library keeps only the last of the repeated keys while parsing, so read sees a
    // single name.
    auto got = ProfileUpdate::read(nlohmann::json::parse(R"({"name": "first", "name": "last"})"));
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->name, "last");
}

TEST(ProfileUpdate, MatchKeyIsExact)
{
    // The index is also the field's position in the array form: name comes first at 0, flagSign is
    // 5 and email is last at 7.
    EXPECT_EQ(ProfileUpdate::match_key("name"), 0u);
    EXPECT_EQ(ProfileUpdate::match_key("email"), 7u);
    EXPECT_EQ(ProfileUpdate::match_key("flagSign"), 5u);
    EXPECT_EQ(ProfileUpdate::match_key("Name"), std::nullopt);
    // The JSON key is landName; the C++ member name must not match.
    EXPECT_EQ(ProfileUpdate::match_key("land_name"), std::nullopt);
}

}  // namespace
}  // namespace vt::profile
