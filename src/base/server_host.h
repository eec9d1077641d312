#pragma once
// A build may leave its one server host unset. Then no address of any server exists, nothing
// is ever sent, and whatever would talk to a server fails at once with this text.

#include <string_view>

namespace vt {

inline constexpr std::string_view NoServerHostText = "адрес сервера не задан в этой сборке";

}  // namespace vt
