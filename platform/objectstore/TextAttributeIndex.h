#pragma once

#include "foundation/Error.h"

#include <QList>
#include <QMultiHash>
#include <QString>

#include <utility>
#include <vector>

class EntityDescription;
class ManagedObject;
class ManagedObjectContext;

// Every object of one entity (without sub-entities) by the text of one attribute, made without loading
// the records: saved records count with their stored text, objects loaded or inserted in the context
// with their current one; deleted objects are left out. It keeps hashes of the texts, so whoever asks
// checks each object it gets against its value.
class TextAttributeIndex
{
public:
    bool build(ManagedObjectContext* context, const QString& entityName, const QString& attributeName,
               Error* error = nullptr);
    // The objects whose text may be `text`; records not loaded yet come as faults.
    [[nodiscard]] QList<ManagedObject*> objectsWithText(const QString& text) const;
    // Files an object inserted after the index was made.
    void add(ManagedObject* object, const QString& text);

private:
    ManagedObjectContext* m_context = nullptr;
    const EntityDescription* m_entity = nullptr;
    QString m_storeIdentifier;
    // (hash, primary key), sorted.
    std::vector<std::pair<quint64, qint64>> m_stored;
    QMultiHash<quint64, ManagedObject*> m_inserted;
};
