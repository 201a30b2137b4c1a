#pragma once

#include "familysearch/FamilySearchConnection.h"
#include "familysearch/FamilySearchCoordinatorSeams.h"
#include "familysearch/FamilySearchQueryCache.h"
#include "foundation/Error.h"

#include <QDateTime>
#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class BaseFamilySearchJob;
class QWidget;

// One per open database: the document's whole client of the FamilySearch family tree. It chooses
// the server, holds the session, the reply cache and the queue of request jobs (at most three run,
// higher priority first), and keeps the per-minute request budgets.
//
// The document creates it on demand and destroys it when it closes; destroying it cancels every
// job (no delegate hears anything) and every request.
class FamilySearchCoordinator : public QObject, public FamilySearchCredentialsDelegate
{
    Q_OBJECT
public:
    static constexpr int MaximumRunningJobs = 3;
    static constexpr int MaximumThrottleRetries = 5;

    explicit FamilySearchCoordinator(QObject* document = nullptr, FamilySearchCoordinatorSeams seams = {});
    ~FamilySearchCoordinator() override;

    [[nodiscard]] QObject* document() const { return m_document; }
    [[nodiscard]] int familySearchServerURL() const { return m_familySearchServerURL; }

    // Credentials
    [[nodiscard]] QString baseURL() const override;
    [[nodiscard]] QString developerKey() const;
    [[nodiscard]] QString sessionID() const override { return m_sessionID; }
    [[nodiscard]] QString sessionSecret() const override { return m_sessionSecret; }
    [[nodiscard]] QNetworkAccessManager* networkAccessManager() const override;
    [[nodiscard]] int requestTimeoutMs() const override { return m_seams.requestTimeoutMs; }
    [[nodiscard]] bool isLoggedIn() const { return !m_sessionID.isEmpty(); }
    // The session of a completed login: the access token and its secret (two query items).
    void setSession(const QString& accessToken, const QString& tokenSecret);
    [[nodiscard]] FamilySearchQueryCache* queryCache() { return &m_queryCache; }

    // Jobs
    void addJobToQueAndStartWhenReady(const std::shared_ptr<BaseFamilySearchJob>& job);
    void removeJob(BaseFamilySearchJob* job);
    // After a 503: back to the end of the queue after 1, 2, 4 ... s (at most 60). False when the job
    // had five 503 answers in a row: it then fails with that error.
    bool resheduleJobDueToThrottling(BaseFamilySearchJob* job);
    void checkQueAndStartJobs();
    [[nodiscard]] QList<BaseFamilySearchJob*> waitingJobs() const;
    [[nodiscard]] QList<BaseFamilySearchJob*> runningJobs() const;
    [[nodiscard]] QList<BaseFamilySearchJob*> throttledJobs() const;

    // Budgets
    [[nodiscard]] static int totalContingentsPerMinuteForJobType(const QString& type);
    [[nodiscard]] int availableContingentsForJobType(const QString& type);
    void handleContingentsForJob(BaseFamilySearchJob* job);
    void logRemainingUsages() const {}

    // The shared error alert, window-modal on `window`; returns it (it deletes itself when closed).
    static QMessageBox* presentErrorSheetForError(const std::optional<Error>& error, BaseFamilySearchJob* inJob,
                                                  QWidget* modalForWindow);
    [[nodiscard]] static QImage familySearchIcon();

    // Online person records (FamilySearchCoordinator_PersonRecords.cpp)
    [[nodiscard]] static QVariantMap personDictionaryFromPersonXMLNode(const XmlNode* node);
    [[nodiscard]] static std::optional<QVariantMap> personDictionaryFromSearchXMLNode(const XmlNode* node);
    [[nodiscard]] static std::optional<QVariantMap> propertiesFromPersonNode(const XmlNode* node);
    [[nodiscard]] static std::optional<QStringList> contributorsInXMLNode(const XmlNode* node);
    [[nodiscard]] static QVariantMap personEventDictionaryForEventXMLElement(const XmlNode* node);
    [[nodiscard]] static QVariantMap nameDictionaryForNameXMLElement(const XmlNode* node);
    [[nodiscard]] static int GNREventTypeForFSEventType(const QString& type);
    [[nodiscard]] static QString FSEventTypeForGNREventType(int type);
    [[nodiscard]] static QString normalizedDateStringFromDate(const QDateTime& date);

private:
    using JobList = std::vector<std::shared_ptr<BaseFamilySearchJob>>;
    struct UsageRecord
    {
        QDateTime date;
        int usage = 0;
    };
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] static JobList::iterator find(JobList& list, BaseFamilySearchJob* job);
    [[nodiscard]] int occupiedPlaces() const;

    QPointer<QObject> m_document; // not owned
    FamilySearchCoordinatorSeams m_seams;
    QNetworkAccessManager* m_ownNetwork = nullptr; // child, unless the seams give one
    int m_familySearchServerURL = 0;
    JobList m_jobQueue;
    JobList m_currentlyRunningJobs;
    JobList m_throttledJobs; // waiting out a 503 before they queue again
    QString m_sessionID;
    QString m_sessionSecret;
    QVariantMap m_familySearchRestrictions;
    FamilySearchQueryCache m_queryCache;
    QHash<QString, QList<UsageRecord>> m_usedContingentsByJobType;
    bool m_destroying = false;
};
