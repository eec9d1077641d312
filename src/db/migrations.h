#pragma once
// The local database schema: numbered steps 1..SchemaVersion, recorded one row per step in
// schema_version. Called by Db::open on the connection it has just opened.

#include "base/result.h"
#include "db/db.h"

#include <cstdint>

namespace vt::db {

inline constexpr int32_t SchemaVersion = 12;

// The highest recorded step, 0 when none is recorded.
Result<int32_t> query_schema_version(Connection& conn);

// Applies every step above the recorded version. Each step and its version row commit
// together (BEGIN IMMEDIATE), and the version is read again inside that transaction, so a
// failing step leaves nothing of itself behind and a second process migrating the same file
// at the same moment skips what the first has done. A version above SchemaVersion is left as is.
Result<void> prepare_schema(Connection& conn);

}  // namespace vt::db
