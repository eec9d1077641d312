#pragma once
// The text of a failed file or process operation: the system's message for its error code,
// then " (os error N)".

#include <string>

namespace vt {

std::string system_error_text(int err);

}  // namespace vt
