#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class ManagedObject;
class ManagedObjectContext;
class PersistentStoreCoordinator;

// Applies the changes the companion app logged in its database to the open family database. The
// received file opens read-only and must be a store of the model "Travora_2"; every object it names is
// checked against the kind of the change before anything is touched.
class Travora2DatabaseSync
{
public:
    // Nullptr with a user-readable error when the file is not a companion database.
    static std::unique_ptr<Travora2DatabaseSync> open(ManagedObjectContext* genorraContext, const QString& path,
                                                      Error* error = nullptr);
    ~Travora2DatabaseSync();
    Travora2DatabaseSync(const Travora2DatabaseSync&) = delete;
    Travora2DatabaseSync& operator=(const Travora2DatabaseSync&) = delete;

    // One entry per change record, oldest first: "change" (the record), "localizedTime",
    // "localizedChangeTypeString" (none for unknown types), "affectedClassName" and "recordDescription"
    // (the record the change touches, as plain text).
    [[nodiscard]] const QList<QVariantMap>& changeDictionaries() const { return m_changeDictionaries; }

    struct Failure
    {
        QString change;   // type, kind and record
        QString reason;
    };
    // Applies every record oldest first; a record that fails is undone and listed, the others are kept.
    QList<Failure> sync();
    // Records passed over on purpose (unknown kinds, objects of the wrong kind, gone companion objects).
    [[nodiscard]] const QStringList& skipped() const { return m_skipped; }

    [[nodiscard]] static QString changeTypeString(int changeType);
    [[nodiscard]] ManagedObjectContext* travoraContext() const { return m_travoraContext.get(); }

private:
    Travora2DatabaseSync() = default;
    enum class Outcome { Applied, Skipped, Failed };
    struct Change
    {
        ManagedObject* record = nullptr;
        QString gnrID;
        QString trvID;
        int type = -1;
        ManagedObject* gnrObject = nullptr;   // found by the desktop ID, else through the kind's mapping
        ManagedObject* trvObject = nullptr;
    };
    Outcome handleChange(ManagedObject* record, QString* reason);
    Outcome handlePersonChange(Change& c, QString* reason);
    Outcome handlePersonEventChange(Change& c, QString* reason);
    Outcome handleFamilyChange(Change& c, QString* reason);
    Outcome handleFamilyEventChange(Change& c, QString* reason);
    Outcome handleChildRelationChange(Change& c, QString* reason);
    Outcome handleMediaChange(Change& c, QString* reason);
    Outcome handleMediaRelationChange(Change& c, QString* reason);
    Outcome handleSourceChange(Change& c, QString* reason);
    Outcome handleSourceRelationChange(Change& c, QString* reason);
    Outcome handleNoteChange(Change& c, QString* reason);
    Outcome deleteFound(Change& c);
    bool updateGNRMediaPicture(ManagedObject* gnrPicture, ManagedObject* trvPicture, QString* reason);
    void updateGNRFamily(ManagedObject* gnrFamily, ManagedObject* trvFamily);

    // The desktop object of a desktop URI text when that is given (of the entity kind, else none),
    // otherwise the mapping's entry for the companion URI text.
    ManagedObject* findForGNRID(const QString& gnrID, const QString& trvID, const QHash<QString, ManagedObject*>& mapping,
                                const char* desktopEntity);
    ManagedObject* findBaseObjectForGNRID(const QString& gnrID, const QString& trvID, const char* desktopEntity);
    // Owner lookups through a companion object's related object.
    ManagedObject* findRelated(ManagedObject* trvObject, const QString& key, const QHash<QString, ManagedObject*>& mapping,
                               const char* desktopEntity);
    ManagedObject* findRelatedBase(ManagedObject* trvObject, const QString& key, const char* desktopEntity);
    ManagedObject* gnrObjectForURI(const QString& uri, const char* desktopEntity) const;
    ManagedObject* trvObjectForURI(const QString& uri, const char* companionEntity) const;
    void record(QHash<QString, ManagedObject*>& mapping, const QString& trvID, ManagedObject* gnrObject);
    void forgetRecordedNow();
    // Applies and saves the records [from, to) together; false (nothing listed) when one fails.
    bool applyBatch(qsizetype from, qsizetype to);
    // Applies and saves one record; a failure is undone and listed.
    void applyOne(qsizetype index, QList<Failure>* failures);
    [[nodiscard]] QString changeText(qsizetype index) const;
    QString describe(ManagedObject* record);

    ManagedObjectContext* m_genorraContext = nullptr;
    std::shared_ptr<PersistentStoreCoordinator> m_travoraCoordinator;
    std::unique_ptr<ManagedObjectContext> m_travoraContext;
    QList<QVariantMap> m_changeDictionaries;
    QList<ManagedObject*> m_records;
    QHash<QString, ManagedObject*> m_newPersonMapping, m_newPersonEventMapping, m_newFamilyMapping,
        m_newFamilyEventMapping, m_newMediaMapping, m_newMediaRelationMapping, m_newSourceMapping,
        m_newSourceRelationMapping, m_newNoteMapping;
    // Mapping entries made since the last save, with what they replaced (restored when undone).
    struct Recorded
    {
        QHash<QString, ManagedObject*>* mapping;
        QString key;
        ManagedObject* before;
    };
    QList<Recorded> m_recordedNow;
    QStringList m_skipped;
};
