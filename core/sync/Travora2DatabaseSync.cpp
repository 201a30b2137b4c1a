/*
 * Replays a log of changes from a companion database onto the open desktop database. Opening reads
 * the change records, sorts them by time and prepares a display entry for each, while sync() sends
 * them through a table that picks one handler per kind of object. Handlers copy values from the
 * companion object as it stands in the file, since a record gives just kind, type, time and the
 * two object IDs. Objects created on the way are remembered in mappings from companion URI to
 * desktop object, so later records can refer to them; this makes the order of records matter. Each
 * mapping entry is also logged until the next successful save, so that it can be taken back
 * together with a rollback.
 */
#include "sync/Travora2DatabaseSync.h"

#include "sync/Travora2DatabaseCreator.h"

#include "model/BaseObject.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/MediaPicture.h"
#include "model/Note.h"
#include "model/NoteContainer.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "foundation/StringTables.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>

#include <algorithm>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Travora"), QStringLiteral("GenorraCore"));
}

// The entity is looked up in the object's own model, so the same check serves desktop and
// companion objects. A null object or an entity name that model doesn't have gives false.
bool isKind(const ManagedObject* object, const char* entity)
{
    if (!object)
        return false;
    const EntityDescription* wanted = object->entity()->managedObjectModel()->entityNamed(QString::fromLatin1(entity));
    return wanted && object->entity()->isKindOfEntity(wanted);
}

// Each key has the same name on both sides. Values are not tested first, so an empty value on the
// device overwrites a filled one on the desktop.
void copyKeys(ManagedObject* from, ManagedObject* to, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString k = QString::fromLatin1(key);
        to->setValue(from->value(k), k);
    }
}

// Null gives an empty string, which the ID lookups below treat as "no ID given".
QString uriOf(const ManagedObject* object)
{
    return object ? object->objectID().URIRepresentation() : QString();
}

// Only PNG and JPEG pictures of sane size are taken from the device, stored as PNG.
QByteArray pngFromDeviceData(const QByteArray& data)
{
    // The reader works directly on this buffer, so the buffer has to stay open and alive until the
    // image has been read.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // No format is passed in, so the reader detects it from the bytes themselves.
    if (reader.format() != "png" && reader.format() != "jpeg")
        return {};
    // The size comes from the image header, before any pixels are decoded, so an oversized picture
    // is refused without allocating memory for it. 8192 x 8192 still passes; 8193 x 10 does not.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 8192 || size.height() > 8192)
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    // Every failure ends in an empty array, including a failed write that may have left partial
    // bytes in the buffer. Callers need to test just for emptiness.
    return QImageWriter(&out, "png").write(image) ? png : QByteArray();
}

} // namespace

// Builds the object in steps that depend on each other: model, coordinator, read-only store,
// context, records, then descriptions. An early return destroys the half-built object, which the
// destructor allows for by testing the coordinator.
std::unique_ptr<Travora2DatabaseSync> Travora2DatabaseSync::open(ManagedObjectContext* genorraContext, const QString& path,
                                                                 Error* error)
{
    // The constructor is private, so std::make_unique can't be used here.
    std::unique_ptr<Travora2DatabaseSync> sync(new Travora2DatabaseSync);
    // A plain pointer that is not owned: the desktop context must outlive this object.
    sync->m_genorraContext = genorraContext;
    const auto model = Travora2DatabaseCreator::travoraModel();
    if (!model || !genorraContext)
        return setError(error, Error(Error::PlatformDomain, 4, text(QStringLiteral("_Travora_NotACompanionDatabase")))),
               nullptr;
    sync->m_travoraCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
    Error storeError;
    if (!sync->m_travoraCoordinator->addPersistentStore(SQLiteStore::ReadOnlyStoreType, path, &storeError)) {
        // The user sees the general message, while the store's own error text goes along as the
        // failure reason.
        setError(error, Error(Error::PlatformDomain, 4, text(QStringLiteral("_Travora_NotACompanionDatabase")),
                              {{QStringLiteral("NSLocalizedFailureReason"), storeError.localizedDescription()}}));
        return nullptr;
    }
    sync->m_travoraContext = std::make_unique<ManagedObjectContext>();
    sync->m_travoraContext->setPersistentStoreCoordinator(sync->m_travoraCoordinator);
    sync->m_travoraContext->setUndoManager(nullptr);

    FetchRequest request(QStringLiteral("DatabaseChange"));
    request.setSortDescriptors({SortDescriptor(QStringLiteral("time"))});
    // The loop below reads values from each record straight away, so they are fetched in full
    // rather than loaded one by one.
    request.setReturnsObjectsAsFaults(false);
    sync->m_records = sync->m_travoraContext->executeFetchRequest(request, &storeError);
    // Equal times keep the order the device wrote them in.
    std::stable_sort(sync->m_records.begin(), sync->m_records.end(), [](ManagedObject* a, ManagedObject* b) {
        // The primary key breaks ties. With two records at the same time and keys 7 and 9, 7 comes
        // first, so an insert logged before its update is also applied before it.
        const QDateTime ta = a->value(QStringLiteral("time")).toDateTime();
        const QDateTime tb = b->value(QStringLiteral("time")).toDateTime();
        return ta != tb ? ta < tb : a->primaryKey() < b->primaryKey();
    });
    for (ManagedObject* record : std::as_const(sync->m_records)) {
        QVariantMap entry;
        entry.insert(QStringLiteral("change"), record->variant());
        const QDateTime time = record->value(QStringLiteral("time")).toDateTime();
        // Despite the key's name this is the date alone, converted to local time first, so a
        // change made late in the evening UTC may show the next day. An invalid time gives an
        // empty string.
        entry.insert(QStringLiteral("localizedTime"),
                     time.isValid() ? QLocale().toString(time.toLocalTime().date(), QLocale::ShortFormat) : QString());
        const QString type = changeTypeString(record->value(QStringLiteral("changeType")).toInt());
        if (!type.isEmpty())
            entry.insert(QStringLiteral("localizedChangeTypeString"), type);
        entry.insert(QStringLiteral("affectedClassName"), record->value(QStringLiteral("affectedClassName")).toString());
        // Described now, while nothing has been applied yet. The text stays usable in later
        // messages even when the record goes on to delete its object.
        entry.insert(QStringLiteral("recordDescription"), sync->describe(record));
        sync->m_changeDictionaries.append(entry);
    }
    return sync;
}

// The order matters: the lists point to objects of the companion context and go first, then the
// context, and last the store is taken off the coordinator the context was using.
Travora2DatabaseSync::~Travora2DatabaseSync()
{
    m_changeDictionaries.clear();
    m_records.clear();
    m_travoraContext.reset();
    if (m_travoraCoordinator)
        if (PersistentStore* store = m_travoraCoordinator->firstPersistentStore())
            m_travoraCoordinator->removePersistentStore(store);
}

// The numbers are those the handlers switch on: 0 update, 1 insert, 2 delete. Other numbers give
// an empty string, and open() then leaves the key out of the entry.
QString Travora2DatabaseSync::changeTypeString(int changeType)
{
    switch (changeType) {
    case 0: return text(QStringLiteral("_Travora2DatabaseSync_UpdateChange"));
    case 1: return text(QStringLiteral("_Travora2DatabaseSync_InsertChange"));
    case 2: return text(QStringLiteral("_Travora2DatabaseSync_DeleteChange"));
    default: return {};
    }
}

// Prefers the desktop object's own description. If there is none, the text is built from the
// companion object: a Person with first name "Ann" and last name "Lee" becomes "Person: Ann Lee".
// With neither object, or no filled attribute, the kind alone is returned.
QString Travora2DatabaseSync::describe(ManagedObject* record)
{
    const QString kind = record->value(QStringLiteral("affectedClassName")).toString();
    const QString gnrID = record->value(QStringLiteral("gnrObjectID")).toString();
    if (ManagedObject* gnr = gnrID.isEmpty() ? nullptr : m_genorraContext->objectForURIString(gnrID))
        if (auto* base = dynamic_cast<BaseObject*>(gnr); base && !gnr->isDeleted())
            return base->objectDescription();
    ManagedObject* trv = m_travoraContext->objectForURIString(record->value(QStringLiteral("trvObjectID")).toString());
    if (!trv)
        return kind;
    auto str = [trv](const char* key) {
        const QString k = QString::fromLatin1(key);
        // The kinds don't share one set of attributes, so a key is read only if the entity has it.
        // simplified() also turns line breaks into spaces, which keeps the description on one
        // line.
        return trv->entity()->attributeNamed(k) ? trv->value(k).toString().simplified() : QString();
    };
    QStringList parts;
    for (const char* key : {"firstName", "lastName", "title", "date", "place", "text"})
        if (!str(key).isEmpty())
            parts << str(key).left(80);
    return parts.isEmpty() ? kind : kind + QStringLiteral(": ") + parts.join(QLatin1Char(' '));
}

// An object of the wrong kind is treated like a missing one, so handlers can rely on the kind of
// what they get.
ManagedObject* Travora2DatabaseSync::gnrObjectForURI(const QString& uri, const char* desktopEntity) const
{
    if (uri.isEmpty())
        return nullptr;
    ManagedObject* object = m_genorraContext->objectForURIString(uri);
    return isKind(object, desktopEntity) ? object : nullptr;
}

ManagedObject* Travora2DatabaseSync::trvObjectForURI(const QString& uri, const char* companionEntity) const
{
    if (uri.isEmpty())
        return nullptr;
    ManagedObject* object = m_travoraContext->objectForURIString(uri);
    return isKind(object, companionEntity) ? object : nullptr;
}

ManagedObject* Travora2DatabaseSync::findForGNRID(const QString& gnrID, const QString& trvID,
                                                  const QHash<QString, ManagedObject*>& mapping, const char* desktopEntity)
{
    // A given desktop ID is final: if it finds nothing, the mapping isn't tried. The mapping is
    // for objects that came into being during this sync and so have no desktop ID in the companion
    // file.
    if (!gnrID.isEmpty())
        return gnrObjectForURI(gnrID, desktopEntity);
    ManagedObject* mapped = mapping.value(trvID);
    return mapped && !mapped->isDeleted() ? mapped : nullptr;
}

// For relations whose far end may be one of several kinds, such as the owner of a note, so no
// single mapping can be named by the caller.
ManagedObject* Travora2DatabaseSync::findBaseObjectForGNRID(const QString& gnrID, const QString& trvID,
                                                            const char* desktopEntity)
{
    if (!gnrID.isEmpty())
        return gnrObjectForURI(gnrID, desktopEntity);
    for (const auto* mapping : {&m_newPersonMapping, &m_newFamilyMapping, &m_newPersonEventMapping,
                                &m_newFamilyEventMapping, &m_newMediaMapping, &m_newSourceMapping})
        if (ManagedObject* hit = mapping->value(trvID))
            return isKind(hit, desktopEntity) && !hit->isDeleted() ? hit : nullptr;
    return nullptr;
}

// Follows the relation on the companion side first, then translates the object found there to its
// desktop counterpart. A missing companion object and an empty relation both give null, so callers
// have one case to handle.
ManagedObject* Travora2DatabaseSync::findRelated(ManagedObject* trvObject, const QString& key,
                                                 const QHash<QString, ManagedObject*>& mapping, const char* desktopEntity)
{
    ManagedObject* related = trvObject ? trvObject->toOne(key) : nullptr;
    if (!related)
        return nullptr;
    return findForGNRID(related->value(QStringLiteral("objectIDinGNRDatabase")).toString(), uriOf(related), mapping,
                        desktopEntity);
}

ManagedObject* Travora2DatabaseSync::findRelatedBase(ManagedObject* trvObject, const QString& key, const char* desktopEntity)
{
    ManagedObject* related = trvObject ? trvObject->toOne(key) : nullptr;
    if (!related)
        return nullptr;
    return findBaseObjectForGNRID(related->value(QStringLiteral("objectIDinGNRDatabase")).toString(), uriOf(related),
                                  desktopEntity);
}

// All new mapping entries must go through here; one inserted directly would survive a rollback and
// point to an object that was undone.
void Travora2DatabaseSync::record(QHash<QString, ManagedObject*>& mapping, const QString& trvID, ManagedObject* gnrObject)
{
    const auto before = mapping.constFind(trvID);
    // The old value has to be read before the insert below, which may invalidate the iterator.
    m_recordedNow.append({&mapping, trvID, before == mapping.cend() ? nullptr : before.value()});
    mapping.insert(trvID, gnrObject);
}

void Travora2DatabaseSync::forgetRecordedNow()
{
    // Newest first, so a key recorded twice gets its first value back.
    for (auto it = m_recordedNow.crbegin(); it != m_recordedNow.crend(); ++it) {
        // A null here means the key had no entry before, so it is removed. If key K was recorded
        // as A and then B, undoing B puts A back and undoing A removes K.
        if (it->before)
            it->mapping->insert(it->key, it->before);
        else
            it->mapping->remove(it->key);
    }
    m_recordedNow.clear();
}

QString Travora2DatabaseSync::changeText(qsizetype index) const
{
    // An unknown change type has no type string in the entry; trimmed() then removes the leading
    // space. Both texts go into one arg() call, so a "%1" inside a description isn't replaced.
    const QVariantMap& entry = m_changeDictionaries.at(index);
    return QStringLiteral("%1 %2")
        .arg(entry.value(QStringLiteral("localizedChangeTypeString")).toString(),
             entry.value(QStringLiteral("recordDescription")).toString())
        .trimmed();
}

// On false the context still holds unsaved changes and the mappings hold new entries. The caller
// must roll back and call forgetRecordedNow() before it applies anything else.
bool Travora2DatabaseSync::applyBatch(qsizetype from, qsizetype to)
{
    m_recordedNow.clear();
    QStringList skipped;
    for (qsizetype i = from; i < to; ++i) {
        QString reason;
        const Outcome outcome = handleChange(m_records.at(i), &reason);
        if (outcome == Outcome::Failed)
            return false;
        if (outcome == Outcome::Skipped)
            skipped.append(changeText(i) + QStringLiteral(": ") + reason);
    }
    m_genorraContext->processPendingChanges();
    if (!m_genorraContext->save())
        return false;
    // Skipped records are listed only after the save. Were they added in the loop, a failed batch
    // would list them a second time when its records are applied one by one.
    m_skipped += skipped;
    // These objects are now saved, so a later failure must not take their mapping entries back.
    m_recordedNow.clear();
    return true;
}

void Travora2DatabaseSync::applyOne(qsizetype index, QList<Failure>* failures)
{
    m_recordedNow.clear();
    QString reason;
    Error error;
    Outcome outcome = handleChange(m_records.at(index), &reason);
    // A skipped record is saved like an applied one. If that save fails, the record counts as
    // failed and the save error becomes its reason.
    if (outcome != Outcome::Failed) {
        m_genorraContext->processPendingChanges();
        if (!m_genorraContext->save(&error)) {
            outcome = Outcome::Failed;
            reason = error.localizedDescription();
        }
    }
    const QString what = changeText(index);
    if (outcome == Outcome::Failed) {
        // Undo what this record did, so the database keeps only whole changes.
        m_genorraContext->rollback();
        forgetRecordedNow();
        failures->append({what, reason});
        qWarning().noquote() << QStringLiteral("ERROR SYNCING %1: %2").arg(what, reason);
    } else if (outcome == Outcome::Skipped) {
        m_skipped.append(what + QStringLiteral(": ") + reason);
    }
    m_recordedNow.clear();
}

QList<Travora2DatabaseSync::Failure> Travora2DatabaseSync::sync()
{
    QList<Failure> failures;
    Error error;
    // Saves the user's own pending edits first, because a rollback further down would throw them
    // away too. If this fails, no record is applied and the single failure stands for all changes.
    if (!m_genorraContext->save(&error)) {
        failures.append({text(QStringLiteral("_Travora_AllChanges")), error.localizedDescription()});
        return failures;
    }
    // Records are applied and saved in batches; when one of a batch fails, the batch is undone and
    // applied again one record at a time, so that only the failing record is left out.
    constexpr qsizetype BatchSize = 100;
    // With 250 records the batches are [0, 100), [100, 200) and [200, 250).
    for (qsizetype from = 0; from < m_records.size(); from += BatchSize) {
        const qsizetype to = std::min(m_records.size(), from + BatchSize);
        if (applyBatch(from, to))
            continue;
        // Both steps are needed before the retry: the rollback drops the batch's changes, and the
        // mappings return to their state before the batch. Entries from earlier, saved batches
        // stay.
        m_genorraContext->rollback();
        forgetRecordedNow();
        for (qsizetype i = from; i < to; ++i)
            applyOne(i, &failures);
    }
    m_genorraContext->processPendingChanges();
    if (m_genorraContext->hasChanges() && !m_genorraContext->save(&error))
        failures.append({text(QStringLiteral("_Travora_AllChanges")), error.localizedDescription()});
    return failures;
}

// Resolves both sides of a change once, then hands over to the handler for its kind. Either object
// may still be null, so each handler checks for what it needs.
Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleChange(ManagedObject* change, QString* reason)
{
    const QString kind = change->value(QStringLiteral("affectedClassName")).toString();
    Change c;
    c.record = change;
    c.gnrID = change->value(QStringLiteral("gnrObjectID")).toString();
    c.trvID = change->value(QStringLiteral("trvObjectID")).toString();
    c.type = change->value(QStringLiteral("changeType")).toInt();
    // With other types stopped here, the default branch in each handler can only mean 2, a delete.
    if (c.type < 0 || c.type > 2) {
        *reason = QStringLiteral("unknown change type");
        return Outcome::Skipped;
    }
    using Handler = Outcome (Travora2DatabaseSync::*)(Change&, QString*);
    // One row per kind: the name in the record, which is also the companion entity, the desktop
    // entity to check against, the mapping for new objects and the handler. A new kind needs a row
    // here, and its mapping must be added to findBaseObjectForGNRID() if other objects can hang on
    // it.
    struct Kind
    {
        const char* name;
        const char* desktopEntity;
        QHash<QString, ManagedObject*>* mapping;
        Handler handler;
    };
    const Kind kinds[] = {
        {"Person", "Person", &m_newPersonMapping, &Travora2DatabaseSync::handlePersonChange},
        {"PersonEvent", "PersonEvent", &m_newPersonEventMapping, &Travora2DatabaseSync::handlePersonEventChange},
        {"Family", "Family", &m_newFamilyMapping, &Travora2DatabaseSync::handleFamilyChange},
        {"FamilyEvent", "FamilyEvent", &m_newFamilyEventMapping, &Travora2DatabaseSync::handleFamilyEventChange},
        {"ChildRelation", "ChildRelation", nullptr, &Travora2DatabaseSync::handleChildRelationChange},
        {"MediaPicture", "MediaPicture", &m_newMediaMapping, &Travora2DatabaseSync::handleMediaChange},
        {"MediaRelation", "MediaRelation", &m_newMediaRelationMapping, &Travora2DatabaseSync::handleMediaRelationChange},
        {"Source", "Source", &m_newSourceMapping, &Travora2DatabaseSync::handleSourceChange},
        {"SourceRelation", "SourceRelation", &m_newSourceRelationMapping, &Travora2DatabaseSync::handleSourceRelationChange},
        {"Note", "Note", &m_newNoteMapping, &Travora2DatabaseSync::handleNoteChange},
    };
    for (const Kind& k : kinds) {
        if (kind != QLatin1String(k.name))
            continue;
        // A desktop ID naming an object of another kind finds nothing (and falls back to nothing).
        c.gnrObject = gnrObjectForURI(c.gnrID, k.desktopEntity);
        // Lets an update or delete reach an object that an earlier record of this sync created.
        // ChildRelation has no mapping and is found by desktop ID alone.
        if (!c.gnrObject && k.mapping) {
            ManagedObject* mapped = k.mapping->value(c.trvID);
            c.gnrObject = mapped && !mapped->isDeleted() ? mapped : nullptr;
        }
        c.trvObject = trvObjectForURI(c.trvID, k.name);
        return (this->*k.handler)(c, reason);
    }
    qInfo().noquote() << QStringLiteral("Dropped Change: %1").arg(kind);
    *reason = QStringLiteral("Dropped Change");
    return Outcome::Skipped;
}

// Something already gone counts as skipped, not failed, so it doesn't cause the whole batch to be
// undone and repeated.
Travora2DatabaseSync::Outcome Travora2DatabaseSync::deleteFound(Change& c)
{
    if (!c.gnrObject || c.gnrObject->isDeleted())
        return Outcome::Skipped;
    m_genorraContext->deleteObject(c.gnrObject);
    return Outcome::Applied;
}

// Expects c and reason in the surrounding method and returns from it. When both objects are
// missing, the reason given is the missing desktop object.
#define TRAVORA_UPDATE_NEEDS_BOTH                                                                                       \
    if (!c.gnrObject || !c.trvObject) {                                                                                 \
        *reason = c.gnrObject ? QStringLiteral("the device's object is gone") : QStringLiteral("no desktop object");      \
        return Outcome::Skipped;                                                                                        \
    }

// A person made on the device takes two records: the insert creates an empty person P and maps its
// trvID to P, then an update with the same trvID finds P through the mapping and fills in the
// names.
Travora2DatabaseSync::Outcome Travora2DatabaseSync::handlePersonChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        copyKeys(c.trvObject, c.gnrObject,
                 {"firstName", "lastName", "nameMiddle", "namePrefix", "nameSuffix", "isBookmarked", "isFemale"});
        return Outcome::Applied;
    case 1:
        record(m_newPersonMapping, c.trvID, ContextPersons::createNewPerson(m_genorraContext));
        return Outcome::Applied;
    default:
        if (!c.gnrObject || c.gnrObject->isDeleted())
            return Outcome::Skipped;
        // Persons are removed through ContextPersons instead of deleteFound(), which would just
        // delete the object from the context.
        ContextPersons::removePerson(m_genorraContext, c.gnrObject);
        return Outcome::Applied;
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handlePersonEventChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        copyKeys(c.trvObject, c.gnrObject, {"date", "address", "cause", "country", "place", "type", "agency", "userDescription"});
        return Outcome::Applied;
    case 1: {
        // The owner must have a desktop ID or have been created by an earlier record. Without one
        // the event is skipped, because it is created through its person.
        auto* owner = dynamic_cast<Person*>(findRelated(c.trvObject, QStringLiteral("person"), m_newPersonMapping, "Person"));
        if (!owner) {
            *reason = QStringLiteral("no person for the event");
            return Outcome::Skipped;
        }
        record(m_newPersonEventMapping, c.trvID, owner->createNewPersonEvent());
        return Outcome::Applied;
    }
    default: return deleteFound(c);
    }
}

void Travora2DatabaseSync::updateGNRFamily(ManagedObject* gnrFamily, ManagedObject* trvFamily)
{
    for (const QString& role : {QStringLiteral("man"), QStringLiteral("woman")}) {
        ManagedObject* trvPartner = trvFamily->toOne(role);
        ManagedObject* gnrPartner = gnrFamily->toOne(role);
        if (trvPartner) {
            if (uriOf(gnrPartner) != trvPartner->value(QStringLiteral("objectIDinGNRDatabase")).toString())
                gnrFamily->setToOne(findRelated(trvFamily, role, m_newPersonMapping, "Person"), role);
        } else if (gnrPartner) {
            // An empty role on the device clears the role on the desktop too.
            gnrFamily->setToOne(nullptr, role);
        }
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleFamilyChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        updateGNRFamily(c.gnrObject, c.trvObject);
        return Outcome::Applied;
    case 1: record(m_newFamilyMapping, c.trvID, ContextFamily::createNewFamily(m_genorraContext)); return Outcome::Applied;
    default: return deleteFound(c);
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleFamilyEventChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        copyKeys(c.trvObject, c.gnrObject, {"date", "address", "cause", "country", "place", "type"});
        return Outcome::Applied;
    case 1: {
        auto* owner = dynamic_cast<Family*>(findRelated(c.trvObject, QStringLiteral("family"), m_newFamilyMapping, "Family"));
        if (!owner) {
            *reason = QStringLiteral("no family for the event");
            return Outcome::Skipped;
        }
        record(m_newFamilyEventMapping, c.trvID, owner->createNewFamilyEvent());
        return Outcome::Applied;
    }
    default: return deleteFound(c);
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleChildRelationChange(Change& c, QString* reason)
{
    switch (c.type) {
    // Nothing is copied for an update; it counts as applied.
    case 0: return Outcome::Applied;
    case 1: {
        // Both ends are looked up before anything is changed, so a missing family or child leaves
        // no half-made link.
        auto* family = dynamic_cast<Family*>(findRelated(c.trvObject, QStringLiteral("family"), m_newFamilyMapping, "Family"));
        auto* child = dynamic_cast<Person*>(findRelated(c.trvObject, QStringLiteral("child"), m_newPersonMapping, "Person"));
        if (!family || !child) {
            *reason = QStringLiteral("no family or child");
            return Outcome::Skipped;
        }
        family->addChildToFamily(child);
        return Outcome::Applied;
    }
    default: return deleteFound(c);
    }
}

// False means the picture data couldn't be used, and the handler turns that into a failure.
// Missing data on the device is no failure: title and bookmark are still copied.
bool Travora2DatabaseSync::updateGNRMediaPicture(ManagedObject* gnrPicture, ManagedObject* trvPicture, QString* reason)
{
    auto* picture = dynamic_cast<MediaPicture*>(gnrPicture);
    if (!picture)
        return true;
    // Picture data the desktop has is never replaced.
    if (picture->pictureData().isEmpty()) {
        // The key path steps through the picture's "data" relation to the bytes held by the object
        // behind it.
        const QByteArray data = trvPicture->valueForKeyPath(QStringLiteral("data.data")).toByteArray();
        if (!data.isEmpty()) {
            const QByteArray png = pngFromDeviceData(data);
            if (png.isEmpty()) {
                *reason = text(QStringLiteral("_Travora_UnreadablePicture"));
                return false;
            }
            if (!picture->setPicturePNGData(png)) {
                *reason = text(QStringLiteral("_Travora_PictureNotStored"));
                return false;
            }
        }
    }
    copyKeys(trvPicture, gnrPicture, {"isBookmarked", "title"});
    return true;
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleMediaChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        return updateGNRMediaPicture(c.gnrObject, c.trvObject, reason) ? Outcome::Applied : Outcome::Failed;
    case 1: {
        if (!c.trvObject) {
            *reason = QStringLiteral("the device's object is gone");
            return Outcome::Skipped;
        }
        ManagedObject* picture = m_genorraContext->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
        // Recorded before the picture data is tried. If that fails, applyOne() undoes both the
        // object and this entry, and a later relation to a picture without a desktop ID finds no
        // medium and is skipped.
        record(m_newMediaMapping, c.trvID, picture);
        return updateGNRMediaPicture(picture, c.trvObject, reason) ? Outcome::Applied : Outcome::Failed;
    }
    default: return deleteFound(c);
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleMediaRelationChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        copyKeys(c.trvObject, c.gnrObject, {"order"});
        return Outcome::Applied;
    case 1: {
        // The relation is made only once both ends are known.
        ManagedObject* container = findRelatedBase(c.trvObject, QStringLiteral("mediaContainer"), "MediaContainer");
        ManagedObject* medium = findRelated(c.trvObject, QStringLiteral("baseMedia"), m_newMediaMapping, "BaseMedia");
        if (!container || !medium) {
            qWarning("Error syncing media relations");
            *reason = QStringLiteral("Error syncing media relations");
            return Outcome::Skipped;
        }
        ManagedObject* relation = m_genorraContext->insertNewObjectForEntityForName(QStringLiteral("MediaRelation"));
        record(m_newMediaRelationMapping, c.trvID, relation);
        relation->setToOne(container, QStringLiteral("mediaContainer"));
        relation->setToOne(medium, QStringLiteral("baseMedia"));
        // The companion object can't be null here, since both ends were found through it. The same
        // holds for the text copied in handleNoteChange().
        copyKeys(c.trvObject, relation, {"order"});
        return Outcome::Applied;
    }
    default: return deleteFound(c);
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleSourceChange(Change& c, QString* reason)
{
    // One list for update and insert, so both copy the same fields.
    static const std::initializer_list<const char*> keys = {"abbreviation", "agency", "author", "date", "place",
                                                            "publication", "referenceNumber", "referenceType", "title"};
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        copyKeys(c.trvObject, c.gnrObject, keys);
        return Outcome::Applied;
    case 1: {
        if (!c.trvObject) {
            *reason = QStringLiteral("the device's object is gone");
            return Outcome::Skipped;
        }
        ManagedObject* source = m_genorraContext->insertNewObjectForEntityForName(QStringLiteral("Source"));
        record(m_newSourceMapping, c.trvID, source);
        // Unlike persons and families, a source gets its values already on insert. A later update
        // copies the same companion object again and so changes nothing more.
        copyKeys(c.trvObject, source, keys);
        return Outcome::Applied;
    }
    default: return deleteFound(c);
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleSourceRelationChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0: return Outcome::Applied;
    case 1: {
        ManagedObject* container = findRelatedBase(c.trvObject, QStringLiteral("sourceContainer"), "SourceContainer");
        // Sources are among the mappings findRelatedBase() searches, so a source created earlier
        // in this sync is found as well as one with a desktop ID.
        ManagedObject* source = findRelatedBase(c.trvObject, QStringLiteral("source"), "Source");
        if (!container || !source) {
            qWarning("Error syncing source relations");
            *reason = QStringLiteral("Error syncing source relations");
            return Outcome::Skipped;
        }
        ManagedObject* relation = m_genorraContext->insertNewObjectForEntityForName(QStringLiteral("SourceRelation"));
        record(m_newSourceRelationMapping, c.trvID, relation);
        relation->setToOne(container, QStringLiteral("sourceContainer"));
        relation->setToOne(source, QStringLiteral("source"));
        return Outcome::Applied;
    }
    default: return deleteFound(c);
    }
}

Travora2DatabaseSync::Outcome Travora2DatabaseSync::handleNoteChange(Change& c, QString* reason)
{
    switch (c.type) {
    case 0:
        TRAVORA_UPDATE_NEEDS_BOTH
        copyKeys(c.trvObject, c.gnrObject, {"text"});
        return Outcome::Applied;
    case 1: {
        // The entity check and the cast must both succeed, because the note is created by the
        // container itself.
        auto* container = dynamic_cast<NoteContainer*>(findRelatedBase(c.trvObject, QStringLiteral("object"), "NoteContainer"));
        if (!container) {
            *reason = QStringLiteral("no record for the note");
            return Outcome::Skipped;
        }
        ManagedObject* note = container->createNote();
        copyKeys(c.trvObject, note, {"text"});
        record(m_newNoteMapping, c.trvID, note);
        return Outcome::Applied;
    }
    default: return deleteFound(c);
    }
}
