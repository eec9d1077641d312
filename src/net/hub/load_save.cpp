/*
 * Lists the JSON names of a saved-game reference in one static table, reads the reference from a
 * page value, and judges by its bytes whether a name can be one path component.
 */
#include "net/hub/load_save.h"

namespace vt::hub {

using json::field;
using json::Missing;

const json::RecordDesc<LoadSaveSpec>& LoadSaveSpec::fields()
{
    static constexpr json::FieldDesc<LoadSaveSpec> table[] = {
        field<&LoadSaveSpec::game_id>("game_id", Missing::Required),
        field<&LoadSaveSpec::turn>("turn", Missing::Required),
        field<&LoadSaveSpec::continue_branch>("continue_branch", Missing::Default),
    };
    static const json::RecordDesc<LoadSaveSpec> desc{"struct LoadSaveSpec", table};
    return desc;
}

Result<LoadSaveSpec> LoadSaveSpec::from_value(const nlohmann::json& value)
{
    return json::read_value<LoadSaveSpec>(value);
}

bool LoadSaveSpec::game_id_is_plain() const { return is_plain_path_component(game_id); }

bool is_plain_path_component(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    // Unsigned matters: as signed chars, UTF-8 bytes from 0x80 up would be negative, compare below
    // 0x20 and be refused.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace vt::hub
