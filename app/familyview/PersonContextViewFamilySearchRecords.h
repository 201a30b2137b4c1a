#pragma once

#include "familyview/PersonContextViewFamilySearchInterface.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class BaseFamilySearchJob;
class FamilySearchCoordinator;
class FamilySearchPersonBatchReadJob;
class PersonContextView;
class QTimer;

// The family view's online records: gathers the ids the cards ask for during one rebuild into one
// batch read 0.01 s after the last request, keeps every record that comes back, and rebuilds the view
// when a batch has answered. Ids a completed batch did not return are not asked for again until the
// cache is emptied or the user logs in anew.
class PersonContextViewFamilySearchRecords : public QObject, public PersonContextViewFamilySearchInterface
{
    Q_OBJECT
public:
    PersonContextViewFamilySearchRecords(FamilySearchCoordinator* coordinator, PersonContextView* view);
    ~PersonContextViewFamilySearchRecords() override;

    [[nodiscard]] bool isLoggedIn() const override;
    [[nodiscard]] FamilySearchCoordinator* coordinator() const override;
    [[nodiscard]] QVariantMap personDictionaryForID(const QString& identifier) const override;
    void queryFamilySearchForInfoForPersonID(const QString& identifier) override;
    void setQueryFullPersonRecords(bool full) override;
    void removeCurrentQuery() override;
    void flushCache() override;
    [[nodiscard]] bool isPersonIDUnavailable(const QString& identifier) const override;

    [[nodiscard]] bool queryFullRecords() const { return m_queryFullRecords; }
    [[nodiscard]] const QStringList& personIDsToQuery() const { return m_personIDsToQuery; }
    [[nodiscard]] bool isQueryPending() const { return m_queryTimer != nullptr; }
    [[nodiscard]] FamilySearchPersonBatchReadJob* batchReadJob() const { return m_batchReadJob.get(); }
    [[nodiscard]] int batchesStarted() const { return m_batchesStarted; }
    // The view modes of a batch: summaries or full records.
    [[nodiscard]] static QVariantMap viewModes(bool fullRecords);

    void queryTimerFired();
    void familySearchJobCompleted(BaseFamilySearchJob* job);

private:
    void restartQueryTimer();
    void invalidateQueryTimer();
    void cancelBatch();

    QPointer<FamilySearchCoordinator> m_coordinator;
    QPointer<PersonContextView> m_personContextView;
    QTimer* m_queryTimer = nullptr; // child
    QStringList m_personIDsToQuery;
    std::shared_ptr<FamilySearchPersonBatchReadJob> m_batchReadJob;
    QHash<QString, QVariantMap> m_recievedDictionaries;
    QSet<QString> m_unavailable;
    bool m_queryFullRecords = false;
    int m_batchesStarted = 0;
};
