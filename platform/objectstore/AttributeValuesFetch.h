#pragma once

#include "foundation/Error.h"

#include <QStringList>
#include <QVariantList>

#include <optional>

class ManagedObjectContext;

// A few attribute values of every record of an entity (its sub-entities included), for figures over
// a whole database: `keys.size()` values per record, record after record, in no particular order of
// records. Read with one query per table and without objects when the store speaks SQL and nothing
// unsaved is in the context; from the records themselves otherwise, so unsaved changes count.
namespace AttributeValuesFetch {

[[nodiscard]] std::optional<QVariantList> fetch(ManagedObjectContext* context, const QString& entityName,
                                                const QStringList& keys, Error* error = nullptr);

} // namespace AttributeValuesFetch
