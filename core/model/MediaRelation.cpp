#include "model/MediaRelation.h"

#include "model/BaseMedia.h"
#include "model/BaseMediaRelationAssignment.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/MediaContainer.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/RecordSupport_p.h"
#include "model/Source.h"
#include "objectstore/ManagedObjectContext.h"

namespace {
const QString kOrder = QStringLiteral("order");
const QString kMediaContainer = QStringLiteral("mediaContainer");
const QString kBaseMedia = QStringLiteral("baseMedia");
const QString kAssignment = QStringLiteral("mediaRelationAssignment");
} // namespace

QSet<QString> MediaRelation::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames() + QSet<QString>{kOrder};
}

QSet<QString> MediaRelation::syncedToOneRelationNames() const
{
    return SyncedObject::syncedToOneRelationNames() + QSet<QString>{kMediaContainer, kBaseMedia};
}

QSet<QString> MediaRelation::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{kMediaContainer, kBaseMedia};
}

float MediaRelation::order() const
{
    return modelValue(kOrder).toFloat();
}

void MediaRelation::setOrder(float order)
{
    setValue(order, kOrder);
}

MediaContainer* MediaRelation::mediaContainer() const
{
    return dynamic_cast<MediaContainer*>(toOne(kMediaContainer));
}

BaseMedia* MediaRelation::baseMedia() const
{
    return dynamic_cast<BaseMedia*>(toOne(kBaseMedia));
}

BaseMediaRelationAssignment* MediaRelation::mediaRelationAssignment() const
{
    return dynamic_cast<BaseMediaRelationAssignment*>(toOne(kAssignment));
}

QDateTime MediaRelation::dateForSortingForPerson(const Person* person)
{
    if (!person)
        return {};
    const QDateTime birth = person->birthDateAsDate();
    const QDateTime death = person->deathDateAsDate();
    if (!birth.isValid())
        return death;
    if (!death.isValid())
        return birth;
    return birth.addMSecs(birth.msecsTo(death) / 2);
}

QDateTime MediaRelation::dateForSorting() const
{
    const MediaContainer* container = mediaContainer();
    if (const auto* person = dynamic_cast<const Person*>(container))
        return dateForSortingForPerson(person);
    if (const auto* event = dynamic_cast<const PersonEvent*>(container))
        return event->dateAsDate();
    if (const auto* event = dynamic_cast<const FamilyEvent*>(container))
        return event->dateAsDate();
    if (const auto* source = dynamic_cast<const Source*>(container))
        return source->dateAsDate();
    if (const auto* family = dynamic_cast<const Family*>(container)) {
        const QDateTime marriage = family->marriageDateAsDate();
        if (marriage.isValid())
            return marriage;
        if (const QDateTime man = dateForSortingForPerson(family->man()); man.isValid())
            return man;
        return dateForSortingForPerson(family->woman());
    }
    return {};
}

bool MediaRelation::hasMediaRelationAssignment() const
{
    return toOne(kAssignment) != nullptr;
}

QImage MediaRelation::hasMediaRelationAssignmentIcon() const
{
    return hasMediaRelationAssignment() ? RecordSupport::coreImage(QStringLiteral("SmallHasMediaRelationAssignmentIcon.png"))
                                        : QImage();
}

void MediaRelation::setHasMediaRelationAssignment(bool has)
{
    if (has && !hasMediaRelationAssignment())
        createMediaRelationAssignment();
    else if (!has && hasMediaRelationAssignment())
        setToOne(nullptr, kAssignment);
}

BaseMediaRelationAssignment* MediaRelation::createMediaRelationAssignment()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return nullptr;
    if (ManagedObject* existing = toOne(kAssignment))
        context->deleteObject(existing);
    const BaseMedia* media = baseMedia();
    const QString entityName = media ? media->entityNameForMediaRelationAssignment() : QString();
    if (entityName.isEmpty())
        return nullptr;
    auto* assignment = dynamic_cast<BaseMediaRelationAssignment*>(context->insertNewObjectForEntityForName(entityName));
    if (!assignment)
        return nullptr;
    setToOne(assignment, kAssignment);
    return assignment;
}
