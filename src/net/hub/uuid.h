#pragma once
// Peer and room ids: 16-byte UUIDs, written as 36 lower-case characters with hyphens and read
// from any of the four usual text forms (32 digits; hyphenated; hyphenated in braces;
// "urn:uuid:" and hyphenated), hexadecimal digits of either case.

#include "base/result.h"

#include <boost/uuid/uuid.hpp>

#include <string>
#include <string_view>

namespace vt::hub {

using Uuid = boost::uuids::uuid;

// The error text is the parser's reason, e.g. "invalid length: expected length 32 for simple
// format, found 5"; readers put "UUID parsing failed: " in front of it.
Result<Uuid> parse_uuid(std::string_view text);
std::string uuid_text(const Uuid& id);

// A new random (version 4) UUID from the system's random source.
Uuid random_uuid();

}  // namespace vt::hub
