#pragma once

#include <QList>
#include <QString>

class ManagedObject;
class ManagedObjectContext;

// ContextLabels: the labels of a family database.
namespace ContextLabels {
ManagedObject* createNewLabel(ManagedObjectContext* context);
// The label titled exactly `title` (the last match); null for an empty title or no match.
[[nodiscard]] ManagedObject* labelWithTitle(ManagedObjectContext* context, const QString& title);
void removeAllLabels(ManagedObjectContext* context);
// In a database without any label: Important, Incomplete and Noteworthy; otherwise nothing.
void addStandardLabels(ManagedObjectContext* context);
[[nodiscard]] QList<ManagedObject*> allLabelsInContext(ManagedObjectContext* context);
}
