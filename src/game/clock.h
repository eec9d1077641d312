#pragma once
// Wall-clock times as the game files and payloads write them: 0 before 1970.

#include <chrono>
#include <cstdint>

namespace vt::game {

inline std::uint64_t unix_millis()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

inline std::int64_t unix_seconds()
{
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s > 0 ? static_cast<std::int64_t>(s) : 0;
}

}  // namespace vt::game
