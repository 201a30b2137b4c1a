#include "model/Person.h"

#include "model/AdditionalName.h"
#include "model/RecordSupport_p.h"

#include "objectstore/ManagedObjectContext.h"

QList<AdditionalName*> Person::additionalNames() const
{
    return RecordSupport::toManyOf<AdditionalName>(this, QStringLiteral("additionalNames"));
}

QString Person::marriedName() const
{
    QString found;
    for (const AdditionalName* name : additionalNames()) {
        if (name->type() != AdditionalName::MarriedNameType)
            continue;
        found = name->lastName();
        if (!found.isEmpty())
            break;
    }
    return found;
}

void Person::setMarriedName(const QString& married)
{
    AdditionalName* entry = nullptr;
    for (AdditionalName* name : additionalNames()) {
        if (name->type() == AdditionalName::MarriedNameType) {
            entry = name;
            break;
        }
    }
    if (entry) {
        entry->setLastName(married);
        managedObjectContext()->processPendingChanges();
        if (entry->isEmpty()) {
            removeAdditionalName(entry);
            managedObjectContext()->processPendingChanges();
        }
        return;
    }
    if (married.isEmpty())
        return;
    entry = addAdditionName();
    if (!entry)
        return;
    entry->setType(AdditionalName::MarriedNameType);
    entry->setLastName(married);
}

AdditionalName* Person::addAdditionName()
{
    auto* name = dynamic_cast<AdditionalName*>(
        managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("AdditionalName")));
    if (name)
        addObject(name, QStringLiteral("additionalNames"));
    return name;
}

void Person::removeAdditionalName(AdditionalName* name)
{
    if (!name)
        return;
    // The married name may have come from this entry.
    const bool married = name->type() == AdditionalName::MarriedNameType;
    if (married)
        willChangeValueForKey(QStringLiteral("marriedName"));
    name->setToOne(nullptr, QStringLiteral("person"));
    managedObjectContext()->deleteObject(name);
    if (married)
        didChangeValueForKey(QStringLiteral("marriedName"));
}
