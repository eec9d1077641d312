/*
 * Checks how window-manager function hints become window style bits and back, and when a style
 * change yields a log line.
 */
#include "shell/wm_style.h"

#include <gtest/gtest.h>

namespace vt::shell {
namespace {

TEST(WmStyle, FunctionsMapToStyleBits)
{
    struct Case {
        const char* name;
        bool hinted;
        std::uint32_t functions, style;
    };
    // With WmFuncAll set, the other bits name what is taken away: adding WmFuncMinimize clears
    // 0x00020000, so 0x00CF0000 becomes 0x00CD0000.
    const Case cases[] = {
        {"no hint: everything", false, 0, 0x00CF0000},
        {"all", true, WmFuncAll, 0x00CF0000},
        {"all but minimize", true, WmFuncAll | WmFuncMinimize, 0x00CD0000},
        {"all but close and minimize", true, WmFuncAll | WmFuncClose | WmFuncMinimize, 0x00C50000},
        {"move and resize only", true, WmFuncMove | WmFuncResize, 0x00C40000},
        {"nothing", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = style_from_functions(effective_functions(c.hinted, c.functions));
        EXPECT_EQ(style, c.style);
        EXPECT_EQ(style_from_functions(functions_from_style(style)), style);  // round trip
    }
}

TEST(WmStyle, LineOnlyWhenTheStyleChanges)
{
    EXPECT_FALSE(style_change_line(0x00CF0000, 0x00CF0000));
    // The two added bits make 0x000A0000, which turns 0x00C40000 into 0x00CE0000.
    auto line = style_change_line(0x00C40000, 0x00C40000 | StyleSysMenu | StyleMinimizeBox);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "[window] стиль окна: вернули сворачивание 0x00C40000 -> 0x00CE0000");
    // Small values are still padded to eight hex digits.
    EXPECT_EQ(*style_change_line(0, 0xA0000), "[window] стиль окна: вернули сворачивание 0x00000000 -> 0x000A0000");
}

}  // namespace
}  // namespace vt::shell
