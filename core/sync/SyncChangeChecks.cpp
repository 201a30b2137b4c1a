#include "sync/SyncChangeChecks_p.h"

#include "model/BaseMedia.h"
#include "model/CoreDataPackageController.h"
#include "model/SyncedObject.h"
#include "objectstore/EntityDescription.h"

#include <QLocale>

namespace SyncChangeChecks {

namespace {

QString shown(const QString& name)
{
    // Names come from the other computer too: a long one is cut for the message.
    return name.size() > 80 ? name.left(80) + QChar(0x2026) : name;
}

} // namespace

bool SyncedNames::contains(const ManagedObject* object, Kind kind, const QString& property)
{
    const auto* synced = dynamic_cast<const SyncedObject*>(object);
    if (!synced)
        return false;
    auto found = m_names[kind].constFind(object->entity());
    if (found == m_names[kind].constEnd())
        found = m_names[kind].insert(object->entity(), kind == Attributes       ? synced->syncedAttributeNames()
                                                       : kind == ToOneRelations ? synced->syncedToOneRelationNames()
                                                                                : synced->syncedToManyRelationNames());
    return found->contains(property);
}

QString neverSynchronised(const ManagedObject* object, const QString& property)
{
    return QStringLiteral("The other computer sent a change of \"%1\" of a %2, which a synchronisation never changes.")
        .arg(shown(property), object->entity()->name());
}

QString refusedValue(const SyncedObject* object, const QString& attribute, const QVariant& value)
{
    const QString entity = object->entity()->name();
    const QLocale locale = QLocale::system();
    if (value.typeId() == QMetaType::QString && value.toString().size() > MaximumTextLength)
        return QStringLiteral("The other computer sent a %1 \"%2\" of %3 characters; a synchronised text holds at most %4.")
            .arg(entity, attribute, locale.toString(value.toString().size()), locale.toString(MaximumTextLength));
    if (value.typeId() == QMetaType::QByteArray && value.toByteArray().size() > MaximumDataLength)
        return QStringLiteral("The other computer sent a %1 \"%2\" of %3 bytes; synchronised data holds at most %4.")
            .arg(entity, attribute, locale.toString(value.toByteArray().size()), locale.toString(MaximumDataLength));
    // The media kinds keep their files' names in attributes named "…FileIdentifier".
    if (dynamic_cast<const BaseMedia*>(object) && attribute.endsWith(QLatin1String("FileIdentifier"))) {
        const QString identifier = value.toString();
        if (!identifier.isEmpty() && !CoreDataPackageController::isValidFileIdentifier(identifier))
            return QStringLiteral("The other computer named the media file \"%1\", which is not a file of a family database.")
                .arg(shown(identifier));
    }
    return {};
}

QString refusedAddition(const ManagedObject* object, const QString& entityName)
{
    if (dynamic_cast<const SyncedObject*>(object))
        return {};
    return QStringLiteral("The other computer sent a new %1, which a synchronisation never adds.").arg(shown(entityName));
}

} // namespace SyncChangeChecks
