#pragma once

#include <QByteArray>

namespace WebSiteFileWriter {

// Writes `data` whole into a new file without a name in the folder of `target` (an encoded local
// path), then gives it that name, replacing an older file of that name. Returns 0 once the file is
// in place, an errno value when writing failed, or -1 when this system cannot make such files (the
// caller then writes another way); nothing half-written ever has the name.
[[nodiscard]] int writeUnnamedThenLink(const QByteArray& data, const QByteArray& target);

} // namespace WebSiteFileWriter
