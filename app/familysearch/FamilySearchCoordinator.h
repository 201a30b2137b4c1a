#pragma once

#include "familysearch/FamilySearchConnection.h"
#include "familysearch/FamilySearchCoordinatorSeams.h"
#include "familysearch/FamilySearchQueryCache.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"

#include <QDateTime>
#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BaseFamilySearchJob;
class BaseFamilySearchBackgroundTask;
class ManagedObjectContext;
class Person;
class PersonEvent;
class QWidget;
class FamilySearchQueryRestrictionsJob;

// What the login tells whoever started it. A delegate that is a QObject and implements this hears
// it; each call is optional.
class FamilySearchLoginDelegate
{
public:
    virtual ~FamilySearchLoginDelegate() = default;
    virtual void loginWillWaitForFSWebsiteRedirect() {}
    virtual void loginDidRecieveRedirectFromFSWebsite() {}
    virtual void loginDidComplete() {}
    virtual void loginFailed(const std::optional<Error>&) {}
};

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

    static const QString LoginErrorDomain; // "FamilySearchLogin"
    enum LoginError : qint64 {
        NoDeveloperKeyError = 1,    // the developer key of the server is missing or malformed
        UntrustedAddressError = 2,  // the service named a login address off its own host
    };
    enum class LoginState { Idle, QueryingProperties, QueryingRequestToken, WaitingForBrowser, QueryingAccessToken };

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

    // Login (FamilySearchCoordinator_Login.cpp). One login per document; the session lives only
    // here, in memory, until the document closes. The delegate is held weakly.
    void loginWithDelegate(QObject* delegate);
    [[nodiscard]] LoginState loginState() const { return m_loginState; }
    [[nodiscard]] QString callbackURL() const;
    [[nodiscard]] const QMap<QString, QString>& identityPropertiesDictionary() const { return m_identityProperties; }
    [[nodiscard]] const QString& oAuthToken() const { return m_oAuthToken; }
    [[nodiscard]] const QString& oAuthSecret() const { return m_oAuthSecret; }
    [[nodiscard]] const QString& oAuthTimestamp() const { return m_oAuthTimestamp; }
    [[nodiscard]] const QString& oAuthRandomString() const { return m_oAuthRandomString; }
    [[nodiscard]] const QString& oAuthVerifier() const { return m_oAuthVerifier; }
    [[nodiscard]] QDateTime currentDate() const { return now(); }
    // "URLHasBeenCalled": taken only while this coordinator waits for the browser and only with its
    // own request token.
    void urlHasBeenCalled(const Notification& notification);
    // Eight groups of four capitals or digits joined by "-".
    [[nodiscard]] static bool isValidDeveloperKey(const QString& key);
    // Reads a browser callback. NotOurs: another address or another request token (ignored).
    enum class CallbackResult { NotOurs, NoVerifier, Verifier };
    [[nodiscard]] static CallbackResult readCallbackURL(const QString& url, const QString& callbackURL,
                                                        const QString& pendingToken, QString* verifier);
    // Whether a login address the service named may be used: https (http only when the base URL is
    // plain http on this computer) on the base URL's host.
    [[nodiscard]] bool isTrustedServiceURL(const QString& url) const;
    // Opens a page in the user's browser (the seams' opener in tests); false when it could not.
    bool openURLInBrowser(const QUrl& url) const;

    // Family-tree restrictions: the value of a property, clamped to 0..200; 0 when absent, not
    // numeric or not read yet.
    void queryFamilySearchRestrictions();
    [[nodiscard]] int restrictionForKey(const QString& key) const;
    void setRestrictionsForTesting(const QMap<QString, QString>& restrictions) { m_familySearchRestrictions = restrictions; }

    // The user's own contributor record and online person, read after each login.
    void queryOwnContributorInformation();
    [[nodiscard]] const std::optional<QVariantMap>& ownContributorDictionary() const { return m_ownContributorDictionary; }
    void setOwnContributorDictionaryForTesting(const std::optional<QVariantMap>& dictionary) { m_ownContributorDictionary = dictionary; }
    [[nodiscard]] QString ownContributorID() const;
    [[nodiscard]] bool isOwnContributorInList(const QStringList& contributorIDs) const;
    void queryOwnPersonID();
    [[nodiscard]] const QString& ownPersonID() const { return m_ownPersonID; }

    // Background tasks (FamilySearchCoordinator_BackgroundTasks.cpp): up to three, switched by the
    // settings "familySearchStartBackgroundTaskCheckUpdate", "...CheckFurtherInfo" and "...Match",
    // started only while logged in.
    void checkForBackgroundTasksToStartOrStop();
    void addAndStartBackgroundTask(std::unique_ptr<BaseFamilySearchBackgroundTask> task);
    void stopAndRemoveBackgroundTask(BaseFamilySearchBackgroundTask* task);
    void stopBackgroundTasks();
    [[nodiscard]] QList<BaseFamilySearchBackgroundTask*> allBackgroundTasks() const;
    template <class T>
    [[nodiscard]] QList<T*> backgroundTasksForClass() const
    {
        QList<T*> tasks;
        for (BaseFamilySearchBackgroundTask* task : allBackgroundTasks()) {
            if (auto* typed = dynamic_cast<T*>(task))
                tasks.append(typed);
        }
        return tasks;
    }
    [[nodiscard]] qint32 totalNumberOfResultsFromBackgroundTasks() const;
    // Calls `action` once after `milliseconds` unless `context` is gone (the seams' clock in tests).
    void singleShot(int milliseconds, QObject* context, std::function<void()> action);

    // Online records to local objects (FamilySearchCoordinator_LocalRecords.cpp), in the document's
    // context. Nothing here saves it. Ids from replies are taken only when they pass the id check.
    void setManagedObjectContext(ManagedObjectContext* context);
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const;
    void assignID(const QString& familySearchID, Person* person);
    void assignVersion(const QString& version, Person* person);
    // False (and nothing changed) when the dictionary's id is not a well-formed id.
    bool assignIDFromPersonDictionary(const QVariantMap& personDictionary, Person* person);
    void assignVersionFromPersonDictionary(const QVariantMap& personDictionary, Person* person);
    void resetFamilySearchInformationForPerson(Person* person);
    [[nodiscard]] Person* personForFamilySearchID(const QString& familySearchID) const;
    // Null for a record without a well-formed "id" (one not loaded yet).
    Person* addPersonFromFamilySearchDictionary(const QVariantMap& personDictionary);
    void buildFamiliesAndConnectPerson(Person* person, const QVariantMap& personDictionary);
    // Null for an event without a local type.
    PersonEvent* addPersonEventFromFamilySearchDictionary(const QVariantMap& eventDictionary, Person* person,
                                                          bool replaceExistingEventsOfSameType = false);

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

Q_SIGNALS:
    // Around each login outcome: before and after the delegate hears it.
    void isLoggedInWillChange();
    void isLoggedInChanged(bool loggedIn);

private:
    void startQueryIdentityPropertiesJob();
    // Runs one step of the login as the login's current job.
    void startLoginStep(const std::shared_ptr<BaseFamilySearchJob>& job);
    void startQueryRequestTokenJob();
    void startQueryAccessTokenJob();
    void callDidLoginSelector();
    void callDidFailSelectorWithError(const std::optional<Error>& error);
    [[nodiscard]] FamilySearchLoginDelegate* loginDelegate() const;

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
    QMap<QString, QString> m_familySearchRestrictions;
    FamilySearchQueryCache m_queryCache;
    QHash<QString, QList<UsageRecord>> m_usedContingentsByJobType;
    bool m_destroying = false;

    QPointer<ManagedObjectContext> m_context;

    // Login
    QPointer<QObject> m_loginDelegate;
    LoginState m_loginState = LoginState::Idle;
    QMap<QString, QString> m_identityProperties;
    QString m_oAuthToken, m_oAuthSecret, m_oAuthTimestamp, m_oAuthRandomString, m_oAuthVerifier;
    std::shared_ptr<BaseFamilySearchJob> m_loginJob; // the step of the login now running
    std::weak_ptr<FamilySearchQueryRestrictionsJob> m_queryRestrictionsJob;
    std::optional<QVariantMap> m_ownContributorDictionary;
    QString m_ownPersonID;
    std::vector<std::unique_ptr<BaseFamilySearchBackgroundTask>> m_backgroundTasks;
    std::vector<ObserverToken> m_backgroundTaskSwitchObservers;
    void addPreferenceObserversForBackgroundTasks();
    ObserverToken m_urlObserver;
};
