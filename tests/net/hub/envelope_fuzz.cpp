// libFuzzer target over the readers of outside text: a hub frame and room_settings.json.
// Whatever the input, reading must end in a value or an error, and a frame that reads must
// read back to the same envelope from what we write for it.

#include "net/hub/envelope.h"
#include "net/hub/room_settings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vt::hub;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto e = Envelope::from_json(text)) {
        auto again = Envelope::from_json(e->to_json());
        if (!again || !(*again == *e)) __builtin_trap();
    }
    if (auto s = RoomSettings::from_json(text)) {
        auto again = RoomSettings::from_json(s->to_json_pretty());
        if (!again || !(*again == *s)) __builtin_trap();
    }
    return 0;
}
