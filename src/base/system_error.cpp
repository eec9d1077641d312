/*
 * Looks the code up as an errno value, in the generic category.
 */
#include "base/system_error.h"

#include <system_error>

namespace vt {

std::string system_error_text(int err)
{
    return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace vt
