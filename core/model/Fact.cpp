#include "model/Fact.h"

#include "model/Person.h"
#include "model/PersonFact.h"
#include "model/RecordSupport_p.h"

#include "foundation/Format.h"

int Fact::type() const
{
    return modelValue(QStringLiteral("type")).toInt();
}

QString Fact::factKey() const
{
    return factKeyForType(type());
}

QString Fact::localizedFactTypeString() const
{
    return localizedStringForFactKey(factKey());
}

QSet<QString> Fact::syncedAttributeNames() const
{
    return SourceContainer::syncedAttributeNames() + QSet<QString>{QStringLiteral("type"), QStringLiteral("value")};
}

bool Fact::isEmpty() const
{
    if (!RecordSupport::isEmptyText(modelValue(QStringLiteral("value"))))
        return false;
    return SourceContainer::isEmpty();
}

QString Fact::objectIconFileName() const
{
    return QStringLiteral("Fact.png");
}

void Fact::registerAccessors()
{
    using namespace RecordAccessors;
    getter(QStringLiteral("Fact"), QStringLiteral("factKey"), &Fact::factKey);
    getter(QStringLiteral("Fact"), QStringLiteral("localizedFactTypeString"), &Fact::localizedFactTypeString);
}

Person* PersonFact::person() const
{
    return dynamic_cast<Person*>(toOne(QStringLiteral("person")));
}

QString PersonFact::factKey() const
{
    return factKeyForType(type());
}

QSet<QString> PersonFact::syncedToOneRelationNames() const
{
    return Fact::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("person")};
}

QSet<QString> PersonFact::requiredAttributesAfterSyncing() const
{
    return Fact::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("person")};
}

QString PersonFact::objectDescription() const
{
    const Person* owner = person();
    return Format::stringWithFormat(
        RecordSupport::coreString(QStringLiteral("_ObjectDescription_PersonFact"), QStringLiteral("ObjectDescriptions")),
        localizedFactTypeString(), owner ? owner->fullName() : QString());
}
