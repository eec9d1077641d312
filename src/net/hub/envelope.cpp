/*
 * Converts an envelope to compact JSON and back, with one table naming the four members, all
 * required on reading.
 */
#include "net/hub/envelope.h"

namespace vt::hub {

using json::field;
using json::Missing;

const json::RecordDesc<Envelope>& Envelope::fields()
{
    static constexpr json::FieldDesc<Envelope> table[] = {
        field<&Envelope::v>("v", Missing::Required),
        field<&Envelope::from>("from", Missing::Required),
        field<&Envelope::seq>("seq", Missing::Required),
        field<&Envelope::body>("body", Missing::Required),
    };
    // Static, so the returned reference stays valid after the call.
    static const json::RecordDesc<Envelope> desc{"struct Envelope", table};
    return desc;
}

std::string Envelope::to_json() const { return json::write_compact(*this); }

Result<Envelope> Envelope::from_json(std::string_view text)
{
    // On a failed result, Connection::on_text drops the frame and keeps the link up.
    return json::read_text<Envelope>(text, json::MaxDepth, FrameValueLimit);
}

}  // namespace vt::hub
