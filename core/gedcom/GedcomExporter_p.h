#pragma once

// The keys the exporter reads from every record, resolved once per entity.

#include "gedcom/GedcomExporter.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"

#include <QHash>

// One key read from many records. Per entity it is resolved once: a stored attribute is read as
// the model holds it, without asking the record class for an accessor of its own first (those of
// the keys below only hand the stored value on); other keys (values the record classes compute)
// are read through their accessors as before.
class GedcomExportField
{
public:
    explicit GedcomExportField(const char* key) : m_key(QString::fromLatin1(key)) {}

    [[nodiscard]] QVariant value(const ManagedObject* object) const
    {
        return isStored(object->entity()) ? object->modelValue(m_key) : object->value(m_key);
    }
    [[nodiscard]] QString text(const ManagedObject* object) const { return value(object).toString(); }
    [[nodiscard]] ManagedObject* object(const ManagedObject* object) const { return object->toOne(m_key); }

private:
    bool isStored(const EntityDescription* entity) const
    {
        if (entity == m_entity)
            return m_stored;
        m_entity = entity;
        m_stored = entity && entity->attributeIndex(m_key) >= 0;
        return m_stored;
    }

    QString m_key;
    mutable const EntityDescription* m_entity = nullptr;
    mutable bool m_stored = false;
};

struct GedcomExporter::Fields
{
    using F = GedcomExportField;
    // Names, of persons and of their additional names.
    F firstName{"firstName"}, lastName{"lastName"}, nameMiddle{"nameMiddle"}, namePrefix{"namePrefix"},
        nameSuffix{"nameSuffix"};
    F type{"type"}, isFemale{"isFemale"}, changeDate{"changeDate"}, creationDate{"creationDate"};
    F familySearchID{"familySearchID"}, familySearchVersion{"familySearchVersion"};
    F isBookmarked{"isBookmarked"}, isStartPerson{"isStartPerson"};
    // Events and their places.
    F userDescription{"userDescription"}, date{"date"}, agency{"agency"}, address{"address"}, cause{"cause"},
        ldsTempleCode{"ldsTempleCode"}, assignedPlace{"assignedPlace"};
    F place{"place"}, state{"state"}, country{"country"}, coordinate{"coordinate"};
    // Links.
    F source{"source"}, certainty{"certainty"}, page{"page"};
    F baseMedia{"baseMedia"}, mediaRelationAssignment{"mediaRelationAssignment"}, order{"order"};
    F family{"family"}, child{"child"}, man{"man"}, woman{"woman"};
    F person{"person"}, sourceContainer{"sourceContainer"}, object{"object"}, mediaContainer{"mediaContainer"};
    F value{"value"}, ldsStatus{"ldsStatus"}, isPrivate{"isPrivate"};

    // What an event's kind and status are written as, worked out once per kind and status.
    struct EventTags
    {
        QString tag;
        QString kind;   // the TYPE of a generic event, empty for a kind with a tag of its own
    };
    QHash<int, EventTags> personEventTags;
    QHash<int, EventTags> familyEventTags;
    QHash<std::pair<const EntityDescription*, qint64>, QString> statusTags;
};
