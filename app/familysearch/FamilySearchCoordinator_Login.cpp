// Login and session: the OAuth exchange through the user's browser, the family-tree restrictions,
// the own contributor record and the own online person.
#include "familysearch/FamilySearchCoordinator.h"

#include "familysearch/FamilySearchLoginJobs.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

// Marks the errors that the login steps raise themselves: a malformed key, a refused address or a
// browser that did not open. When a job fails, its own error is passed on instead.
const QString FamilySearchCoordinator::LoginErrorDomain = QStringLiteral("FamilySearchLogin");

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Plus signs must become spaces before the percent decoding. The other way round a decoded %2B
// would turn into a space as well: "a+b%2Bc" has to give "a b+c".
QString formDecoded(QStringView value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace

// Expects eight groups of four capitals or digits joined by seven hyphens, 39 characters together.
// Lower case letters do not pass.
bool FamilySearchCoordinator::isValidDeveloperKey(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]{4}(-[A-Z0-9]{4}){7}$"));
    return pattern.match(key).hasMatch();
}

// The address goes out with the request token query and is built again to check the browser's
// answer in urlHasBeenCalled, so the host setting must not change while a sign-in is pending. A
// host in m_seams wins over the user default.
QString FamilySearchCoordinator::callbackURL() const
{
    QString host = m_seams.callbackHost;
    if (host.isEmpty())
        host = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("familySearchCallbackHost"));
    // Keeps out slashes, question marks and spaces, which would change the shape of the address.
    // An empty host fails too, since the + asks for at least one character, so without a setting
    // the host becomes "login".
    static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9.-]+$"));
    if (!hostPattern.match(host).hasMatch())
        host = QStringLiteral("login");
    return QStringLiteral("gnrfscallback://") + host + QLatin1Char('/');
}

// Accepts an absolute address on the same host as baseURL(). Over https that is enough; plain http
// passes only if the base is http too and the host is a loopback address.
bool FamilySearchCoordinator::isTrustedServiceURL(const QString& text) const
{
    const QUrl url(text, QUrl::StrictMode);
    const QUrl base(baseURL(), QUrl::StrictMode);
    // A property missing from the service's reply arrives as an empty string, which is no valid
    // QUrl, and is refused here. startQueryRequestTokenJob relies on the fragment test, because it
    // appends its parameter to the end of the address.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.fragment().isEmpty())
        return false;
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && base.scheme().toLower() == QLatin1String("http")
           && QHostAddress(url.host()).isLoopback();
}

bool FamilySearchCoordinator::openURLInBrowser(const QUrl& url) const
{
    return m_seams.openURL ? m_seams.openURL(url) : QDesktopServices::openUrl(url);
}

// Gives null when the held pointer is null or the object does not implement the interface, so
// callers test the result.
FamilySearchLoginDelegate* FamilySearchCoordinator::loginDelegate() const
{
    return dynamic_cast<FamilySearchLoginDelegate*>(m_loginDelegate.data());
}

// Starts a chain of steps: identity properties, request token, browser, access token. Job steps go
// on from their completion handlers, while the browser's answer comes in through urlHasBeenCalled.
// The restrictions are read alongside and the login does not wait for them.
void FamilySearchCoordinator::loginWithDelegate(QObject* delegate)
{
    m_loginDelegate = delegate;
    if (m_loginJob) {
        m_loginJob->cancel(); // a new login replaces one still running
        // From here on a late callback of the old job no longer matches m_loginJob and returns
        // without effect.
        m_loginJob.reset();
    }
    m_oAuthVerifier.clear();
    if (!isValidDeveloperKey(developerKey())) {
        // Nothing goes out without a well-formed key of our own.
        m_loginState = LoginState::Idle;
        callDidFailSelectorWithError(Error(LoginErrorDomain, NoDeveloperKeyError, localized("_FamilySearchLogin_NoDeveloperKey")));
        return;
    }
    m_loginState = LoginState::QueryingProperties;
    queryFamilySearchRestrictions();
    startQueryIdentityPropertiesJob();
}

void FamilySearchCoordinator::startQueryIdentityPropertiesJob()
{
    auto job = std::make_shared<FamilySearchQueryIdentityPropertiesJob>(this);
    job->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        if (j != m_loginJob.get())
            return;
        // Copied before the reset below, which may release the job that j points to.
        m_identityProperties = static_cast<FamilySearchQueryIdentityPropertiesJob*>(j)->identityPropertiesDictionary();
        m_loginJob.reset();
        // Secrets and the user's browser go only to the service's own host.
        for (const char* key : {"request.token.url", "authorize.url", "access.token.url"}) {
            // All three addresses are checked before the first is used, so the user is not sent to
            // the browser when the last step would be refused anyway.
            if (!isTrustedServiceURL(m_identityProperties.value(QString::fromLatin1(key)))) {
                m_loginState = LoginState::Idle;
                callDidFailSelectorWithError(
                    Error(LoginErrorDomain, UntrustedAddressError, localized("_FamilySearchLogin_UntrustedAddress")));
                return;
            }
        }
        startQueryRequestTokenJob();
    });
    startLoginStep(job);
}

// The caller sets the completion handler first. m_loginJob must be set before the job is queued,
// because the handlers ignore a job that is not the one stored there.
void FamilySearchCoordinator::startLoginStep(const std::shared_ptr<BaseFamilySearchJob>& job)
{
    // A failing step ends the login; answers of a step replaced meanwhile are ignored.
    job->setDidFailSelector([this](BaseFamilySearchJob* j, const std::optional<Error>& error) {
        if (j != m_loginJob.get())
            return;
        // Job and state are put back before the delegate is told, so a login it starts from
        // loginFailed is not overwritten here.
        m_loginJob.reset();
        m_loginState = LoginState::Idle;
        callDidFailSelectorWithError(error);
    });
    m_loginJob = job;
    addJobToQueAndStartWhenReady(job);
}

void FamilySearchCoordinator::startQueryRequestTokenJob()
{
    m_loginState = LoginState::QueryingRequestToken;
    auto job = std::make_shared<FamilySearchQueryRequestTokenJob>(this, now().toSecsSinceEpoch());
    job->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        if (j != m_loginJob.get())
            return;
        auto* tokenJob = static_cast<FamilySearchQueryRequestTokenJob*>(j);
        // The token identifies our sign-in when the browser comes back; token and secret both go
        // into the access token query.
        m_oAuthToken = tokenJob->oAuthToken();
        m_oAuthSecret = tokenJob->oAuthSecret();
        m_oAuthTimestamp = tokenJob->oAuthTimestamp();
        m_oAuthRandomString = tokenJob->oAuthRandomString();
        m_loginJob.reset();

        const QUrl page(m_identityProperties.value(QStringLiteral("authorize.url")), QUrl::StrictMode);
        // Put together in encoded form, so that an & or / in the token stays part of its value. An
        // address that ends in "?x=1" is continued with "&oauth_token=", one without a query with
        // "?oauth_token=".
        const QByteArray encoded = page.toEncoded() + (page.hasQuery() ? "&" : "?") + "oauth_token="
                                   + QUrl::toPercentEncoding(m_oAuthToken);
        const QUrl authorize = QUrl::fromEncoded(encoded, QUrl::StrictMode);
        // Set before the browser opens, since urlHasBeenCalled drops an answer that arrives in
        // another state.
        m_loginState = LoginState::WaitingForBrowser;
        const bool opened = openURLInBrowser(authorize);
        if (!opened) {
            m_loginState = LoginState::Idle;
            callDidFailSelectorWithError(Error(LoginErrorDomain, 3, localized("_FamilySearchLogin_BrowserFailed")));
            return;
        }
        if (FamilySearchLoginDelegate* d = loginDelegate())
            d->loginWillWaitForFSWebsiteRedirect();
    });
    startLoginStep(job);
}

// Sorts a called URL into three cases. With the pending token "abc", a query of
// "oauth_token=abc&oauth_verifier=9" gives Verifier and writes "9"; without the second part it
// gives NoVerifier, and with another token NotOurs. The output is written only for Verifier.
FamilySearchCoordinator::CallbackResult FamilySearchCoordinator::readCallbackURL(const QString& url,
                                                                                 const QString& callbackURL,
                                                                                 const QString& pendingToken,
                                                                                 QString* verifier)
{
    const QString prefix = callbackURL + QLatin1Char('?');
    // An empty pending token would equal an empty oauth_token in the URL, so it is ruled out
    // first. Case is ignored because the scheme and host of a URL may come back in lower case.
    if (pendingToken.isEmpty() || !url.startsWith(prefix, Qt::CaseInsensitive))
        return CallbackResult::NotOurs;
    std::optional<QString> token, found;
    const QStringView query = QStringView(url).mid(prefix.size()).split(QLatin1Char('#')).first();
    for (QStringView piece : query.split(QLatin1Char('&'))) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QStringView key = equals < 0 ? piece : piece.left(equals);
        const QStringView value = equals < 0 ? QStringView() : piece.mid(equals + 1);
        // The first occurrence of a key counts; a repeated one later in the query does not replace
        // it.
        if (key == QLatin1String("oauth_token") && !token)
            token = formDecoded(value);
        else if (key == QLatin1String("oauth_verifier") && !found)
            found = formDecoded(value);
    }
    if (!token || *token != pendingToken)
        return CallbackResult::NotOurs;
    if (!found || found->isEmpty())
        return CallbackResult::NoVerifier;
    if (verifier)
        *verifier = *found;
    return CallbackResult::Verifier;
}

void FamilySearchCoordinator::urlHasBeenCalled(const Notification& notification)
{
    // Any page may fire our scheme: only the answer to our own pending sign-in counts.
    if (m_loginState != LoginState::WaitingForBrowser)
        return;
    QString verifier;
    const CallbackResult result = readCallbackURL(notification.userInfo.value(QStringLiteral("url")).toString(),
                                                  callbackURL(), m_oAuthToken, &verifier);
    // The state stays as it is, so the real answer can still come in later.
    if (result == CallbackResult::NotOurs)
        return;
    m_oAuthVerifier = verifier;
    QPointer<FamilySearchCoordinator> alive(this);
    if (FamilySearchLoginDelegate* d = loginDelegate())
        d->loginDidRecieveRedirectFromFSWebsite();
    // The delegate may have deleted the coordinator or started a new login in the call above.
    // Either way this answer must not start the access token step.
    if (!alive || m_loginState != LoginState::WaitingForBrowser)
        return;
    if (result == CallbackResult::NoVerifier) {
        m_loginState = LoginState::Idle;
        callDidFailSelectorWithError(std::nullopt);
        return;
    }
    startQueryAccessTokenJob();
}

void FamilySearchCoordinator::startQueryAccessTokenJob()
{
    m_loginState = LoginState::QueryingAccessToken;
    auto job = std::make_shared<FamilySearchQueryAccessTokenJob>(this);
    job->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        if (j != m_loginJob.get())
            return;
        // The job completes only after it has parsed a session, so the value is there to
        // dereference. It is a copy, as the job may go with the reset.
        const auto session = static_cast<FamilySearchQueryAccessTokenJob*>(j)->session();
        m_loginJob.reset();
        m_loginState = LoginState::Idle;
        // The request token is spent.
        m_oAuthVerifier.clear();
        setSession(session->token, session->secret);
        callDidLoginSelector();
    });
    startLoginStep(job);
}

// Runs with the session already set. The delegate and the notification's observers may delete the
// coordinator, hence the checks before members are touched again.
void FamilySearchCoordinator::callDidLoginSelector()
{
    QPointer<FamilySearchCoordinator> alive(this);
    Q_EMIT isLoggedInWillChange();
    if (FamilySearchLoginDelegate* d = loginDelegate())
        d->loginDidComplete();
    if (!alive)
        return;
    Q_EMIT isLoggedInChanged(isLoggedIn());
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchDidLogIn"), this);
    if (!alive)
        return;
    checkForBackgroundTasksToStartOrStop();
    queryOwnContributorInformation();
    queryOwnPersonID();
}

// Shared end of the failing paths; callers set the state to Idle first. The error is empty when
// the login ended without a description, as after a callback without a verifier.
void FamilySearchCoordinator::callDidFailSelectorWithError(const std::optional<Error>& error)
{
    QPointer<FamilySearchCoordinator> alive(this);
    Q_EMIT isLoggedInWillChange();
    if (FamilySearchLoginDelegate* d = loginDelegate())
        d->loginFailed(error);
    if (!alive)
        return;
    Q_EMIT isLoggedInChanged(isLoggedIn());
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchLoginFailed"), this);
}

// The running job is held only weakly, so this member does not keep a finished one alive. A read
// still under way is cancelled before the next is queued.
void FamilySearchCoordinator::queryFamilySearchRestrictions()
{
    if (auto running = m_queryRestrictionsJob.lock())
        running->cancel();
    auto job = std::make_shared<FamilySearchQueryRestrictionsJob>(this);
    job->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        m_familySearchRestrictions = static_cast<FamilySearchQueryRestrictionsJob*>(j)->restrictionsDictionary();
    });
    // A failed read keeps what an earlier one brought.
    job->setDidFailSelector([](BaseFamilySearchJob*, const std::optional<Error>&) {});
    m_queryRestrictionsJob = job;
    addJobToQueAndStartWhenReady(job);
}

// " 50 " gives 50, "500" gives 200 and "-5" gives 0. A missing or non-numeric entry also gives 0,
// so callers cannot tell it from a real zero.
int FamilySearchCoordinator::restrictionForKey(const QString& key) const
{
    bool ok = false;
    const int value = m_familySearchRestrictions.value(key).trimmed().toInt(&ok);
    // Outside values would make batches of thousands of ids or negative page sizes.
    return ok ? std::clamp(value, 0, 200) : 0;
}

// The job gets no contributor ID, which makes it ask for the signed-in user's own record. The last
// entry of the reply counts, and an empty reply clears the record.
void FamilySearchCoordinator::queryOwnContributorInformation()
{
    auto job = std::make_shared<FamilySearchContributorReadJob>(this);
    job->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        const auto& list = static_cast<FamilySearchContributorReadJob*>(j)->contributorsArray();
        m_ownContributorDictionary = list.isEmpty() ? std::nullopt : std::optional<QVariantMap>(list.last());
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("OwnContribtorDictionaryDidChange"), this);
    });
    // Unlike the restrictions, an earlier record is dropped on failure, since it may belong to
    // another session.
    job->setDidFailSelector([this](BaseFamilySearchJob*, const std::optional<Error>&) {
        m_ownContributorDictionary.reset();
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("OwnContribtorDictionaryDidChange"), this);
    });
    addJobToQueAndStartWhenReady(job);
}

QString FamilySearchCoordinator::ownContributorID() const
{
    return m_ownContributorDictionary ? m_ownContributorDictionary->value(QStringLiteral("ID")).toString() : QString();
}

// Without the first test an unknown own ID would match an empty entry in the list.
bool FamilySearchCoordinator::isOwnContributorInList(const QStringList& contributorIDs) const
{
    const QString own = ownContributorID();
    return !own.isEmpty() && contributorIDs.contains(own);
}

// Asks for a person without naming an ID. A reply without a person and a failure both clear the
// stored ID, and observers are notified in either case.
void FamilySearchCoordinator::queryOwnPersonID()
{
    auto job = std::make_shared<FamilySearchPersonReadJob>(this);
    job->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        const auto& person = static_cast<FamilySearchPersonReadJob*>(j)->personDictionary();
        m_ownPersonID = person ? person->value(QStringLiteral("id")).toString() : QString();
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("OwnPersonIDDidChange"), this);
    });
    job->setDidFailSelector([this](BaseFamilySearchJob*, const std::optional<Error>&) {
        m_ownPersonID.clear();
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("OwnPersonIDDidChange"), this);
    });
    // The cached answer of another session's own person must not count.
    job->setDidFoundResponseInCacheSelector({});
    addJobToQueAndStartWhenReady(job);
}
