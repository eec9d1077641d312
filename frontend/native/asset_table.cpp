#include "shell/asset_table.h"

#include <algorithm>

namespace vt::shell {

// Entries are sorted by key in byte order at build time, so a lookup is a binary search over
// the compiled-in array with nothing built at start-up.
const AssetEntry* AssetTable::find(std::string_view key) const
{
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

}  // namespace vt::shell
