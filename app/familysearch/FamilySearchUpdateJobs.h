#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchSubject.h"

#include <QList>
#include <QVariantMap>

#include <optional>

class ManagedObject;
class Person;
class QXmlStreamWriter;

// The namespace URI of the family tree's write bodies, from the setting "familySearchTreeNamespace".
[[nodiscard]] QString familySearchTreeNamespace();

// Writes to one online person record: adds names, events and the gender of chosen local objects and
// deletes chosen online assertions, in one POST body. Without an online id it creates a new person.
class FamilySearchPersonUpdateJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;

    void setPersonToUpdate(FamilySearchSubject subject) { m_personToUpdate = std::move(subject); }
    [[nodiscard]] const FamilySearchSubject& personToUpdate() const { return m_personToUpdate; }
    // A Person, AdditionalName or PersonEvent; each object once.
    void addObjectToUpdate(ManagedObject* object);
    void addFSEventDictionaryToDelete(const QVariantMap& event) { m_eventsToDelete.append(event); }
    void addFSNameDictionaryToDelete(const QVariantMap& name) { m_namesToDelete.append(name); }
    // The objects to update of an entity (or one derived from it), in list order; gone ones left out.
    [[nodiscard]] QList<ManagedObject*> objectsToUpdateOfClass(const QString& entityName) const;

    [[nodiscard]] const std::optional<QVariantMap>& returnedPersonDictionary() const { return m_returned; }
    [[nodiscard]] QByteArray httpBodyForUpdate() const;

    void start() override;
    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("update"); }
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;

private:
    void writeName(QXmlStreamWriter& xml, const ManagedObject* name) const;
    void writeEvent(QXmlStreamWriter& xml, const ManagedObject* event) const;

    FamilySearchSubject m_personToUpdate;
    QList<FamilySearchLocalPerson> m_objectsToUpdate; // any local object, by ID
    QList<QVariantMap> m_eventsToDelete;
    QList<QVariantMap> m_namesToDelete;
    std::optional<QVariantMap> m_returned;
};

// Writes one relationship: 0 spouse, 1 parent (the relative is a parent of the relation person).
class FamilySearchRelationUpdateJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;
    void setRelationPerson(FamilySearchSubject subject) { m_relationPerson = std::move(subject); }
    void setPersonToRelate(FamilySearchSubject subject) { m_personToRelate = std::move(subject); }
    void setRelationType(qint32 type) { m_relationType = type; }
    [[nodiscard]] const FamilySearchSubject& relationPerson() const { return m_relationPerson; }
    [[nodiscard]] const FamilySearchSubject& personToRelate() const { return m_personToRelate; }
    [[nodiscard]] qint32 relationType() const { return m_relationType; }

    [[nodiscard]] static QByteArray httpBodyForSpouseRelation(const QString& spouseID, const QString& personID);
    [[nodiscard]] static QByteArray httpBodyForParentRelation(const QString& parentID, const QString& childID);

    void start() override;
    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("relationshipUpdate"); }
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>&, FamilySearchConnection*) override { completed(); }

private:
    FamilySearchSubject m_relationPerson;
    FamilySearchSubject m_personToRelate;
    qint32 m_relationType = 0;
};

// A job whose work is done by sub-jobs of the same queue. It gives up its running place while they
// run; cancelling or destroying it cancels them, and they report to nobody.
class FamilySearchCompoundJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;
    ~FamilySearchCompoundJob() override;
    void cleanup() override;

protected:
    void queueSubJob(const std::shared_ptr<BaseFamilySearchJob>& job) { queueSubJobs({job}); }
    // All are counted before the first is queued, so one ending at once cannot end the whole job.
    void queueSubJobs(const std::vector<std::shared_ptr<BaseFamilySearchJob>>& jobs);
    void subJobEnded(BaseFamilySearchJob* job);
    [[nodiscard]] int outstandingSubJobs() const { return int(m_subJobs.size()); }

private:
    void cancelSubJobs();
    std::vector<std::shared_ptr<BaseFamilySearchJob>> m_subJobs;
};

// Writes a relationship for every linked partner, child and parent of a linked person.
class FamilySearchCheckAndCreatePersonRelationsJob : public FamilySearchCompoundJob
{
    Q_OBJECT
public:
    using FamilySearchCompoundJob::FamilySearchCompoundJob;
    void setPersonForRelations(Person* person) { m_person = FamilySearchSubjects::forPerson(person); }
    // The relation jobs the last start made, in order (for the log and tests).
    [[nodiscard]] const QList<std::shared_ptr<FamilySearchRelationUpdateJob>>& createdJobs() const { return m_created; }
    void start() override;

private:
    FamilySearchSubject m_person;
    QList<std::shared_ptr<FamilySearchRelationUpdateJob>> m_created;
};

// Uploads an unlinked local person as a new online person, links it, then writes its relationships.
class FamilySearchCreatePersonJob : public FamilySearchCompoundJob
{
    Q_OBJECT
public:
    using FamilySearchCompoundJob::FamilySearchCompoundJob;
    void setPersonToCreate(Person* person) { m_person = FamilySearchSubjects::forPerson(person); }
    void start() override;

private:
    void personUpdateJobCompleted(BaseFamilySearchJob* job);
    FamilySearchSubject m_person;
};

// Combines the online record of a linked local person with further online records into one, then
// links the person to it and reads its version.
class FamilySearchPersonaCombineJob : public FamilySearchCompoundJob
{
    Q_OBJECT
public:
    using FamilySearchCompoundJob::FamilySearchCompoundJob;
    void setResultPerson(Person* person) { m_resultPerson = FamilySearchSubjects::forPerson(person); }
    [[nodiscard]] Person* resultPerson() const { return FamilySearchSubjects::localPerson(m_resultPerson); }
    void addPersonFSDictionaryToCombine(const QVariantMap& person) { m_toCombine.append(person); }
    [[nodiscard]] QByteArray httpBodyForUpdate() const;

    void start() override;
    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("update"); }
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;

private:
    FamilySearchSubject m_resultPerson;
    QList<QVariantMap> m_toCombine;
};
