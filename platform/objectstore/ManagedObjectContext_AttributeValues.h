#pragma once

#include "foundation/Error.h"
#include "objectstore/ManagedObjectID.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

class ManagedObjectContext;

namespace ObjectStoreBulk {

// Every object of one entity (without sub-entities) with its value of one attribute, without loading
// the records: for indexing a whole table by a key. Saved records come with their stored value, objects
// loaded or inserted in the context with their current one; deleted objects are left out.
bool fetchAttributeValues(ManagedObjectContext* context, const QString& entityName, const QString& attributeName,
                          QList<std::pair<ManagedObjectID, QVariant>>* values, Error* error = nullptr);

} // namespace ObjectStoreBulk
