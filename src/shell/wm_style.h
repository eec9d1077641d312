#pragma once
// The window's style as the launcher has always logged it: Win32 style bits, here derived from
// the window-manager functions (Motif hints) that X11 window managers honour.
//
//   close    <-> WS_SYSMENU     0x00080000 (the window menu)
//   minimize <-> WS_MINIMIZEBOX 0x00020000
//   maximize <-> WS_MAXIMIZEBOX 0x00010000
//   resize   <-> WS_THICKFRAME  0x00040000
//   move     <-> WS_CAPTION     0x00C00000
// All functions together are WS_OVERLAPPEDWINDOW (0x00CF0000).

#include <cstdint>
#include <optional>
#include <string>

namespace vt::shell {

// Motif function bits, the same values as GdkWMFunction.
enum WmFunction : std::uint32_t {
    WmFuncAll = 1,
    WmFuncResize = 2,
    WmFuncMove = 4,
    WmFuncMinimize = 8,
    WmFuncMaximize = 16,
    WmFuncClose = 32,
};

inline constexpr std::uint32_t StyleSysMenu = 0x00080000;
inline constexpr std::uint32_t StyleMinimizeBox = 0x00020000;
inline constexpr std::uint32_t StyleMaximizeBox = 0x00010000;
inline constexpr std::uint32_t StyleThickFrame = 0x00040000;
inline constexpr std::uint32_t StyleCaption = 0x00C00000;

// The functions a window grants, from its Motif hints: `hinted` false (no function hint)
// means all; WmFuncAll in `functions` means all but the listed ones.
std::uint32_t effective_functions(bool hinted, std::uint32_t functions);

std::uint32_t style_from_functions(std::uint32_t effective);
// Plain function bits (never WmFuncAll) for a style.
std::uint32_t functions_from_style(std::uint32_t style);

// "[window] стиль окна: вернули сворачивание 0x000A0000 -> 0x000A0000"-style line when the
// two styles differ, else none.
std::optional<std::string> style_change_line(std::uint32_t old_style, std::uint32_t new_style);

}  // namespace vt::shell
