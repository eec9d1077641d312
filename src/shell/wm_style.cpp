/*
 * Translates window functions to style bits and back through one table, so both directions agree.
 * Raw hints go through effective_functions() first, because style_from_functions() reads plain
 * function bits and gives WmFuncAll no meaning.
 */
#include "shell/wm_style.h"

#include <array>
#include <cstdio>

namespace vt::shell {
namespace {

struct Pair {
    std::uint32_t function, style;
};
constexpr std::array<Pair, 5> pairs{{
    {WmFuncClose, StyleSysMenu},
    {WmFuncMinimize, StyleMinimizeBox},
    {WmFuncMaximize, StyleMaximizeBox},
    {WmFuncResize, StyleThickFrame},
    {WmFuncMove, StyleCaption},
}};
constexpr std::uint32_t AllFunctions = WmFuncResize | WmFuncMove | WmFuncMinimize | WmFuncMaximize | WmFuncClose;

}  // namespace

std::uint32_t effective_functions(bool hinted, std::uint32_t functions)
{
    if (!hinted)
        return AllFunctions;
    // With WmFuncAll set the other bits are exclusions: 1 | 8 leaves all but minimize, 62 & ~9 =
    // 54, which becomes style 0x00CD0000.
    if (functions & WmFuncAll)
        return AllFunctions & ~functions;
    return functions & AllFunctions;
}

std::uint32_t style_from_functions(std::uint32_t effective)
{
    std::uint32_t style = 0;
    for (const auto& p : pairs)
        if (effective & p.function)
            style |= p.style;
    return style;
}

std::uint32_t functions_from_style(std::uint32_t style)
{
    std::uint32_t f = 0;
    // StyleCaption is two bits, so the whole mask must be present; one of them alone does not
    // grant move.
    for (const auto& p : pairs)
        if ((style & p.style) == p.style)
            f |= p.function;
    return f;
}

std::optional<std::string> style_change_line(std::uint32_t old_style, std::uint32_t new_style)
{
    if (old_style == new_style)
        return std::nullopt;
    char buf[128];
    std::snprintf(buf, sizeof buf, "[window] стиль окна: вернули сворачивание 0x%08X -> 0x%08X",
                  static_cast<unsigned>(old_style), static_cast<unsigned>(new_style));
    return std::string(buf);
}

}  // namespace vt::shell
