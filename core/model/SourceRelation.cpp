#include "model/SourceRelation.h"

#include "model/RecordSupport_p.h"
#include "model/Source.h"
#include "model/SourceContainer.h"

namespace {
const QString kCertainty = QStringLiteral("certainty");
}

QSet<QString> SourceRelation::syncedAttributeNames() const
{
    return BaseObject::syncedAttributeNames() + QSet<QString>{kCertainty, QStringLiteral("page")};
}

QSet<QString> SourceRelation::syncedToOneRelationNames() const
{
    return BaseObject::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("source"), QStringLiteral("sourceContainer")};
}

QSet<QString> SourceRelation::requiredAttributesAfterSyncing() const
{
    return BaseObject::requiredAttributesAfterSyncing()
        + QSet<QString>{QStringLiteral("sourceContainer"), QStringLiteral("source")};
}

bool SourceRelation::isEmpty() const
{
    return false;
}

Source* SourceRelation::source() const
{
    return dynamic_cast<Source*>(toOne(QStringLiteral("source")));
}

SourceContainer* SourceRelation::sourceContainer() const
{
    return dynamic_cast<SourceContainer*>(toOne(QStringLiteral("sourceContainer")));
}

QDateTime SourceRelation::sourceDateAsDate() const
{
    const Source* s = source();
    return s ? s->dateAsDate() : QDateTime();
}

QString SourceRelation::localizedStringForSourceRelationCertainty(int certainty)
{
    static const char* const keys[] = {"_SourceRelation_Certainty_Unreliable", "_SourceRelation_Certainty_Questionable",
                                       "_SourceRelation_Certainty_SecondHand", "_SourceRelation_Certainty_FirstHand"};
    if (certainty < 0 || certainty > 3)
        return {};
    return RecordSupport::coreString(QLatin1String(keys[certainty]), QStringLiteral("SourceRelations"));
}

void SourceRelation::setNilValueForKey(const QString& key)
{
    setModelValue(key == kCertainty ? QVariant(0) : QVariant(), key);
}

void SourceRelation::registerAccessors()
{
    const QString c = QStringLiteral("SourceRelation");
    RecordAccessors::getter(c, QStringLiteral("sourceDateAsDate"), &SourceRelation::sourceDateAsDate);
    // A cleared certainty field means "unreliable".
    ManagedObject::registerAccessor(
        c, QStringLiteral("certainty"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("certainty")); },
        [](ManagedObject* o, const QVariant& v) {
            if (v.isNull())
                static_cast<SourceRelation*>(o)->setNilValueForKey(QStringLiteral("certainty"));
            else
                o->setModelValue(v, QStringLiteral("certainty"));
        });
}
