#pragma once

#include "familysearch/FamilySearchPersonMatchJob.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class FamilySearchCoordinator;
class ManagedObjectContext;
class Person;

// An ordered list of persons by object ID with a hash beside it: membership, append and removal cost
// the same whatever the length, so one edit of many persons stays cheap. Each person is in it once.
class FamilySearchPersonIDList
{
public:
    [[nodiscard]] bool contains(const ManagedObjectID& id) const { return m_live.contains(id); }
    // Appends at the end unless present.
    bool append(const ManagedObjectID& id);
    // Removes the person wherever it stands; false when absent.
    bool remove(const ManagedObjectID& id);
    [[nodiscard]] std::optional<ManagedObjectID> takeLast();
    [[nodiscard]] int size() const { return int(m_live.size()); }
    [[nodiscard]] bool isEmpty() const { return m_live.isEmpty(); }
    [[nodiscard]] QList<ManagedObjectID> toList() const;
    void clear();

private:
    void compactIfSparse();
    QList<std::pair<ManagedObjectID, quint64>> m_entries; // stale entries are skipped
    QHash<ManagedObjectID, quint64> m_live;
    quint64 m_next = 0;
};

// One of the coordinator's background tasks: paced by a one-shot check against the per-minute
// request budget of its type, it takes one step at a time while more than two units remain.
class BaseFamilySearchBackgroundTask : public QObject
{
    Q_OBJECT
public:
    explicit BaseFamilySearchBackgroundTask(FamilySearchCoordinator* coordinator);
    ~BaseFamilySearchBackgroundTask() override;

    virtual void start();
    virtual void stop();
    [[nodiscard]] bool isStopped() const { return m_isStopped; }
    [[nodiscard]] bool hasPendingCheck() const { return m_checkPending; }

    [[nodiscard]] virtual QString localizedTaskName() const { return {}; }
    virtual void performAction() {}
    [[nodiscard]] virtual QString jobContingentUsageType() const { return {}; }
    [[nodiscard]] virtual int totalNumberOfResults() const { return 0; }
    [[nodiscard]] virtual int totalNumberOfTasks() const { return 0; }
    [[nodiscard]] virtual int completedNumberOfTasks() const { return 0; }

    // Pacing: the next check after 60 / (available − 1) seconds (60 with one unit or fewer).
    void sheduleAction();
    void checkPerformAction();

protected:
    [[nodiscard]] FamilySearchCoordinator* coordinator() const { return m_coordinator; }
    void backgroundTaskHasUpdatedResults();
    void backgroundTaskHasUpdatedCompletedTasks();
    void backgroundTaskHasFinished();
    void backgroundTaskHasStarted();
    void backgroundTaskHasStopped();

private:
    QPointer<FamilySearchCoordinator> m_coordinator;
    bool m_isStopped = true;
    bool m_checkPending = false;
    quint64 m_checkGeneration = 0; // a stop or a new check makes older timers void
};

// The tasks that work through persons of the database, following its changes.
class FamilySearchPersonsBackgroundTask : public BaseFamilySearchBackgroundTask
{
    Q_OBJECT
public:
    explicit FamilySearchPersonsBackgroundTask(FamilySearchCoordinator* coordinator);
    ~FamilySearchPersonsBackgroundTask() override;

    void start() override;
    [[nodiscard]] int totalNumberOfResults() const override { return m_results.size(); }
    [[nodiscard]] int totalNumberOfTasks() const override { return m_total; }
    [[nodiscard]] int completedNumberOfTasks() const override { return m_total - m_work.size(); }
    // The reported persons, in the order found.
    [[nodiscard]] QList<Person*> resultPersons() const;
    [[nodiscard]] int remainingCount() const { return m_work.size(); }

    void objectsDidChange(const Notification& notification);

protected:
    // Whether a person belongs in the work list.
    [[nodiscard]] virtual bool qualifies(const Person* person) const = 0;
    // The work list of a start (object IDs in store order).
    [[nodiscard]] virtual QList<ManagedObjectID> fetchWork() const = 0;
    // Whether an edit of a reported person takes it out of the results.
    [[nodiscard]] virtual bool updateRemovesResult(const Person*) const { return true; }
    virtual void resultRemoved(const Person*) {}
    [[nodiscard]] Person* resolve(const ManagedObjectID& id) const;
    [[nodiscard]] ManagedObjectContext* context() const;
    bool addResult(const ManagedObjectID& id) { return m_results.append(id); }
    void clearAll();

    FamilySearchPersonIDList m_work;
    FamilySearchPersonIDList m_results;
    int m_total = 0;

private:
    ObserverToken m_contextObserver;
};

// Reads linked persons in batches of "person.max.ids" (one while unknown) and decides per person.
class FamilySearchBatchReadBackgroundTask : public FamilySearchPersonsBackgroundTask
{
    Q_OBJECT
public:
    using FamilySearchPersonsBackgroundTask::FamilySearchPersonsBackgroundTask;
    ~FamilySearchBatchReadBackgroundTask() override;
    void stop() override;
    void performAction() override;
    [[nodiscard]] QString jobContingentUsageType() const override { return QStringLiteral("read"); }
    [[nodiscard]] bool isReading() const { return m_job != nullptr; }

protected:
    [[nodiscard]] bool qualifies(const Person* person) const override;
    [[nodiscard]] QList<ManagedObjectID> fetchWork() const override;
    [[nodiscard]] virtual QVariantMap viewModes() const = 0;
    // Whether the record (none when the service returned none) makes the person a result.
    [[nodiscard]] virtual bool reportPerson(Person* person, const std::optional<QVariantMap>& record) = 0;
    virtual void batchFailed(const QList<Person*>&) {}
    void checkCurrentPersons();
    void cancelBatch();

private:
    void readJobCompleted();
    void readJobFailed();
    QList<ManagedObjectID> m_batch;
    std::shared_ptr<FamilySearchPersonBatchReadJob> m_job;
};

// Reports linked persons whose online record has another version than the one stored.
class FamilySearchCheckForPersonUpdatesBackgroundTask : public FamilySearchBatchReadBackgroundTask
{
    Q_OBJECT
public:
    using FamilySearchBatchReadBackgroundTask::FamilySearchBatchReadBackgroundTask;
    [[nodiscard]] QString localizedTaskName() const override;
    [[nodiscard]] QList<Person*> allUpdatedPersons() const { return resultPersons(); }

protected:
    [[nodiscard]] QVariantMap viewModes() const override;
    bool reportPerson(Person* person, const std::optional<QVariantMap>& record) override;
    void batchFailed(const QList<Person*>& persons) override;
};

// Reports linked persons for whom the online tree knows a birth or death, parents or own families
// the database lacks, as three switches allow.
class FamilySearchCheckForFurtherInformationBackgroundTask : public FamilySearchBatchReadBackgroundTask
{
    Q_OBJECT
public:
    static const char* const EventsKey;       // "familySearchBackgroundTaskCheckFurtherInfoEvents"
    static const char* const ParentsKey;      // "familySearchBackgroundTaskCheckFurtherInfoParters": parents
    static const char* const OwnFamiliesKey;  // "familySearchBackgroundTaskCheckFurtherInfoParents": own families

    explicit FamilySearchCheckForFurtherInformationBackgroundTask(FamilySearchCoordinator* coordinator);
    [[nodiscard]] QString localizedTaskName() const override;
    [[nodiscard]] QList<Person*> allPersonsWithFurtherInformation() const { return resultPersons(); }
    [[nodiscard]] std::optional<QVariantMap> furtherInformationDictionaryForPerson(const Person* person) const;
    [[nodiscard]] static bool hasFurtherInformationForPerson(const Person* person, const QVariantMap& record);

protected:
    [[nodiscard]] QVariantMap viewModes() const override;
    bool reportPerson(Person* person, const std::optional<QVariantMap>& record) override;
    [[nodiscard]] bool updateRemovesResult(const Person* person) const override;
    void resultRemoved(const Person* person) override;

private:
    void switchChanged();
    QHash<QString, QVariantMap> m_records; // by online id
    std::vector<ObserverToken> m_switchObservers;
};

// Runs the match job for unlinked persons one at a time and reports those with proposals.
class FamilySearchMatchPersonsBackgroundTask : public FamilySearchPersonsBackgroundTask
{
    Q_OBJECT
public:
    using FamilySearchPersonsBackgroundTask::FamilySearchPersonsBackgroundTask;
    ~FamilySearchMatchPersonsBackgroundTask() override;
    void stop() override;
    void performAction() override;
    [[nodiscard]] QString jobContingentUsageType() const override { return QStringLiteral("match"); }
    [[nodiscard]] QString localizedTaskName() const override;
    [[nodiscard]] QList<Person*> allMatchedPersons() const { return resultPersons(); }
    [[nodiscard]] bool isMatching() const { return m_job != nullptr; }

protected:
    [[nodiscard]] bool qualifies(const Person* person) const override;
    [[nodiscard]] QList<ManagedObjectID> fetchWork() const override;

private:
    void matchJobEnded(bool completed);
    std::optional<ManagedObjectID> m_current;
    std::shared_ptr<FamilySearchPersonMatchJob> m_job;
};
