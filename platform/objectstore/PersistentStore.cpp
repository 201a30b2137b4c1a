/*
 * Holds what store types share: metadata handling, the names of tables and columns, the
 * corrupt-file error and the coding of metadata as a property list. The three identity keys are
 * kept out of m_metadata by both setters and added again from the store's own state whenever
 * metadata() is called.
 */
#include "objectstore/PersistentStore.h"

#include "plist/PropertyList.h"

const QString PersistentStore::StoreUUIDKey = QStringLiteral("StoreUUID");
const QString PersistentStore::StoreTypeKey = QStringLiteral("StoreType");
const QString PersistentStore::StoreModelVersionHashKey = QStringLiteral("StoreModelVersionHash");

PersistentStore::PersistentStore(std::shared_ptr<const ManagedObjectModel> model, QString path)
    : m_model(std::move(model)), m_path(std::move(path))
{
}

PersistentStore::~PersistentStore() = default;

bool PersistentStore::toManyRefsOfOwners(const RelationshipDescription* relationship, const QList<ObjectRef>& owners,
                                         QHash<qint64, QList<ObjectRef>>* refs, Error* error)
{
    // Fallback that asks toManyRefs() once per owner. It stops at the first failure, and refs then
    // still holds the owners read before it.
    for (const ObjectRef& owner : owners) {
        QList<ObjectRef> found;
        if (!toManyRefs(relationship, owner, &found, error))
            return false;
        if (!found.isEmpty())
            refs->insert(owner.pk, std::move(found));
    }
    return true;
}

QVariantMap PersistentStore::metadata() const
{
    QVariantMap m = m_metadata;
    m.insert(StoreUUIDKey, m_identifier);
    m.insert(StoreTypeKey, type());
    m.insert(StoreModelVersionHashKey, QString::fromLatin1(m_model->versionHash()));
    return m;
}

void PersistentStore::setMetadata(const QVariantMap& metadata)
{
    QVariantMap m = metadata;
    // Identity and model are the store's own; callers cannot change them through metadata.
    m.remove(StoreUUIDKey);
    m.remove(StoreTypeKey);
    m.remove(StoreModelVersionHashKey);
    // Compared after the own keys are gone, so passing the result of metadata() straight back
    // compares equal and marks nothing as changed.
    if (m != m_metadata) {
        m_metadata = m;
        m_metadataChanged = true;
    }
}

// Leaves the changed flag as it is, unlike setMetadata(), so taking over stored values does not by
// itself ask for a write.
void PersistentStore::setStoredMetadata(const QVariantMap& metadata)
{
    m_metadata = metadata;
    m_metadata.remove(StoreUUIDKey);
    m_metadata.remove(StoreTypeKey);
    m_metadata.remove(StoreModelVersionHashKey);
}

QString PersistentStore::columnForAttribute(const AttributeDescription* attribute)
{
    // The prefixes keep kinds of column apart: an attribute "order" becomes "a_order", which is no
    // SQL keyword and cannot clash with a to-one's "r_order" or "e_order".
    return QStringLiteral("a_") + attribute->name();
}

QString PersistentStore::columnForToOne(const RelationshipDescription* relationship)
{
    return QStringLiteral("r_") + relationship->name();
}

QString PersistentStore::columnForToOneEntity(const RelationshipDescription* relationship)
{
    return QStringLiteral("e_") + relationship->name();
}

QString PersistentStore::tableForEntity(const EntityDescription* entity)
{
    return QStringLiteral("E_") + entity->name();
}

Error PersistentStore::corruptFileError(const QString& path, const QString& detail)
{
    Error e(Error::CocoaDomain, Error::FileReadCorruptFile,
            QStringLiteral("The file \"%1\" couldn't be opened because it isn't in the correct format.").arg(path));
    e.setUserInfoValue(Error::FilePathKey, path);
    if (!detail.isEmpty())
        e.setUserInfoValue(QStringLiteral("reason"), detail);
    return e;
}

namespace StoreMetadataCoding {

std::optional<QByteArray> encode(const QVariantMap& metadata, Error* error)
{
    return PropertyList::dataFromPropertyList(metadata, PropertyList::Format::Binary, error);
}

bool decode(const QByteArray& data, QVariantMap* metadata)
{
    // No bytes at all count as empty metadata, not as a failure.
    if (data.isEmpty()) {
        metadata->clear();
        return true;
    }
    const auto plist = PropertyList::propertyListFromData(data);
    // Unreadable data, or a plist whose top level is not a dictionary, fails and leaves *metadata
    // untouched.
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return false;
    *metadata = plist->toMap();
    return true;
}

} // namespace StoreMetadataCoding
