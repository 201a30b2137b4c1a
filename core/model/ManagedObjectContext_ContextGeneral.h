#pragma once

#include <QString>

class ManagedObject;
class ManagedObjectContext;

// ContextGeneral: objects as identifier strings, the form in which they travel between panes,
// windows and the clipboard.
namespace ContextGeneral {
[[nodiscard]] QString idForObject(ManagedObjectContext* context, const ManagedObject* object);
// Null for an empty string or one that names no object of this context's stores.
[[nodiscard]] ManagedObject* objectForID(ManagedObjectContext* context, const QString& identifier);
}
