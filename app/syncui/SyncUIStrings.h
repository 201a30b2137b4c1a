#pragma once

#include <QString>

namespace SyncUIStrings {

// The sync windows' own table ("LocalizedSync").
[[nodiscard]] QString syncText(const char* key);
// The core framework's shared table ("Common").
[[nodiscard]] QString commonText(const char* key);

} // namespace SyncUIStrings
