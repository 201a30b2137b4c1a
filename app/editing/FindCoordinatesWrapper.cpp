/*
 * Looks up a place name over the network and hands the candidates, most populous first, to a
 * delegate. A lookup trims the name, picks a stage, builds the address from the user defaults and
 * sends it; the reply is parsed by stage, as a property list from a configured service or as JSON
 * from the geocoder. It ends in deliver or failed, which both call the delegate, unless it is
 * cancelled, which is silent. Each object runs one lookup at a time, marked by m_requesting, while
 * the spacing of geocoder requests is shared by all objects of the process.
 */
#include "editing/FindCoordinatesWrapper.h"

#include "editing/CoordinatesSelectionWidget.h"

#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectContext.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

const QString FindCoordinatesWrapper::ServiceURLKey = QStringLiteral("placeNameServiceURL");
const QString FindCoordinatesWrapper::GeocoderURLKey = QStringLiteral("placeNameGeocoderURL");
const QString FindCoordinatesWrapper::DefaultGeocoderURL = QStringLiteral("https://nominatim.openstreetmap.org/search");

namespace {

// Shared by all wrappers and read when a request is sent, so a change does not touch requests
// already under way.
int g_requestTimeoutMs = 30000;
// Replies larger than this are no place lists; reading stops there.
constexpr qint64 MaximumReplySize = 8 * 1024 * 1024;

// When the geocoder was last asked, process-wide: its usage policy allows one request a second.
QElapsedTimer& lastGeocoderRequest()
{
    // Stays invalid until the first geocoder request starts it, so that first request does not
    // wait.
    static QElapsedTimer timer;
    return timer;
}

// Called by sendNow just before a geocoder request goes out, with its start time; an empty
// function means nobody listens.
std::function<void(qint64)>& geocoderRequestObserver()
{
    static std::function<void(qint64)> observer;
    return observer;
}

// Blank text becomes a null string, so that isNull on the country can decide whether it belongs in
// the question.
QString trimmedOrNull(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : trimmed;
}

// One path or query component: "/" and "&" (and "?" and "#", which would end the path or the query)
// are written as escapes that the whole-address escaping below escapes once more.
QString escapedComponent(const QString& text)
{
    // Decoding first keeps text that already holds escapes from being escaped twice at this step.
    // "A/B" becomes "A%2fB" here and "A%252fB" in the finished address, so the slash does not
    // split the path.
    QString result = QUrl::fromPercentEncoding(text.toUtf8());
    result.replace(QLatin1Char('/'), QLatin1String("%2f"));
    result.replace(QLatin1Char('&'), QLatin1String("%26"));
    result.replace(QLatin1Char('?'), QLatin1String("%3f"));
    result.replace(QLatin1Char('#'), QLatin1String("%23"));
    return result;
}

// Reads a population given as a number or as text. Anything without a leading number counts as 0,
// so "about 500" gives 0 and "80,000" gives 80000.
qint64 populationOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        // Leading digits, thousands separators skipped ("80,000", "80 000").
        qint64 n = 0;
        bool any = false;
        for (const QChar c : value.toString().trimmed()) {
            if (c.isDigit()) {
                n = n * 10 + c.digitValue();
                any = true;
                // Stops long before the next multiplication by ten could overflow 64 bits, however
                // many digits the reply holds.
                if (n > (qint64(1) << 50))
                    break;
            } else if (!(any && (c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(' ')))) {
                // Separators are skipped only after a first digit; any other character ends the
                // number.
                break;
            }
        }
        return n;
    }
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok ? n : 0;
}

// Most populous first. The stable sort keeps the service's own order among equals, which matters
// when no entry has a population and all count as 0.
void sortByPopulation(QVariantList& places)
{
    std::stable_sort(places.begin(), places.end(), [](const QVariant& a, const QVariant& b) {
        return populationOf(a.toMap().value(QStringLiteral("population")))
               > populationOf(b.toMap().value(QStringLiteral("population")));
    });
}

// The geocoder's usage policy asks clients to identify themselves. An application without a
// version still sends a complete text.
QByteArray userAgent()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    return QStringLiteral("Genorra/%1 (genealogy desktop application; place-name lookup)").arg(version).toUtf8();
}

// Only the language part is used: "de_AT" gives "de". The "C" locale names no language and falls
// back to English.
QString languageCode()
{
    const QString name = QLocale().name();
    const QString code = name.section(QLatin1Char('_'), 0, 0);
    return code.isEmpty() || code == QLatin1String("C") ? QStringLiteral("en") : code;
}

} // namespace

FindCoordinatesWrapper::FindCoordinatesWrapper(ManagedObjectContext* context, QObject* parent)
    : QObject(parent), m_context(context), m_network(new QNetworkAccessManager(this)), m_sendTimer(new QTimer(this))
{
    // Single shot, because sendNow starts the timer again itself when it still has to wait.
    m_sendTimer->setSingleShot(true);
    connect(m_sendTimer, &QTimer::timeout, this, &FindCoordinatesWrapper::sendNow);
}

FindCoordinatesWrapper::~FindCoordinatesWrapper()
{
    // Cleared here because cancelFindCoordinates returns at once when nothing is running.
    // Otherwise that call stops the timer and detaches the reply while the members still exist.
    m_delegate = nullptr;
    cancelFindCoordinates();
}

void FindCoordinatesWrapper::registerDefaults()
{
    UserDefaults::standardUserDefaults().registerDefaults(
        {{ServiceURLKey, QString()}, {GeocoderURLKey, DefaultGeocoderURL}});
}

void FindCoordinatesWrapper::setRequestTimeout(int milliseconds)
{
    // At least 1, since Qt takes a transfer timeout of 0 to mean no timeout at all.
    g_requestTimeoutMs = std::max(1, milliseconds);
}

void FindCoordinatesWrapper::setGeocoderRequestObserver(std::function<void(qint64 sentAtMs)> observer)
{
    geocoderRequestObserver() = std::move(observer);
}

int FindCoordinatesWrapper::requestTimeout()
{
    return g_requestTimeoutMs;
}

void FindCoordinatesWrapper::findCoordinatesForPlaceName(const QString& place,
                                                         FindCoordinatesWrapperDelegate* withDelegate,
                                                         qint32 withSearchMode)
{
    findCoordinatesForPlaceName(place, QString(), withDelegate, withSearchMode);
}

void FindCoordinatesWrapper::findCoordinatesForPlaceName(const QString& place, const QString& andCountryName,
                                                         FindCoordinatesWrapperDelegate* withDelegate,
                                                         qint32 withSearchMode)
{
    // One request at a time: a caller that did not cancel loses the earlier answer, never gets two.
    if (m_requesting) {
        FindCoordinatesWrapperDelegate* keep = withDelegate;
        cancelFindCoordinates();
        withDelegate = keep;
    }
    // Results of the previous lookup go first. The country flag stays as it was, and the answers
    // below that ask no service pass it on unchanged.
    m_foundPlaces.clear();
    m_lastFailure.clear();
    m_place = trimmedOrNull(place);
    m_country = trimmedOrNull(andCountryName);
    m_delegate = withDelegate;

    if (!m_place.isNull()) {
        // Only the part before the first comma is looked up: "Springfield, Illinois" asks for
        // "Springfield".
        const qsizetype comma = m_place.indexOf(QLatin1Char(','));
        if (comma >= 0)
            m_place = m_place.left(comma);
    }
    // A place that is blank, or nothing before its comma, is answered at once.
    if (m_place.isEmpty()) {
        m_place = QString();
        deliver({}, m_didFindCountryName);
        return;
    }
    // Any mode but 0 is answered with an empty list and no request. As with a blank place, the
    // delegate is called before this method returns, so callers must be ready for it.
    if (withSearchMode != 0) {
        deliver({}, m_didFindCountryName);
        return;
    }

    // Must be set before startRequest, because sendNow drops a request while this is false.
    m_requesting = true;
    const QString serviceURL = UserDefaults::standardUserDefaults().stringForKey(ServiceURLKey).trimmed();
    // A configured service takes precedence over the geocoder. With the geocoder the country is
    // asked along when there is one, and replyFinished may follow up with the place alone.
    startRequest(serviceURL.isEmpty() ? (m_country.isNull() ? Stage::GeocoderPlaceOnly : Stage::GeocoderWithCountry)
                                      : Stage::FindByName);
}

// Place "Bad Ems", country "Germany" and language "en" give a path ending in
// "/location/findbyname2/Bad%20Ems?locale=en&country=Germany". Without a country that item is left
// out.
QByteArray FindCoordinatesWrapper::findByNameAddress(const QString& baseAddress, const QString& place,
                                                     const QString& country, const QString& languageCode)
{
    const QString localeItem = QStringLiteral("locale=%1").arg(languageCode);
    const QString countryItem = country.isEmpty() ? QString() : QStringLiteral("&country=%1").arg(escapedComponent(country));
    QString base = baseAddress;
    // Trailing slashes are dropped because the pattern below brings its own.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // All arguments go into one arg call, which replaces the markers in a single pass. Chained
    // calls would take the "%2" of an escaped slash in the place for a marker.
    const QString address = QStringLiteral("%1/location/findbyname2/%2?%3%4%5")
                                .arg(base, escapedComponent(place), localeItem, countryItem, QString());
    // Everything that may not stand in an address is escaped, the escapes written above included.
    return QUrl::toPercentEncoding(address, "!$&'()*+,;=:@/?#[]~");
}

bool FindCoordinatesWrapper::isAllowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain HTTP only toward this machine (test services).
    return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

// Leaves the address in m_pendingUrl, so that sendNow can still send it after a wait. Also called
// from replyFinished for the second question of the same lookup.
void FindCoordinatesWrapper::startRequest(Stage stage)
{
    m_stage = stage;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (stage == Stage::FindByName) {
        m_pendingUrl = QUrl::fromEncoded(findByNameAddress(defaults.stringForKey(ServiceURLKey).trimmed(), m_place,
                                                           m_country, languageCode()),
                                         QUrl::TolerantMode);
    } else {
        QString base = defaults.stringForKey(GeocoderURLKey).trimmed();
        if (base.isEmpty())
            base = DefaultGeocoderURL;
        // "Bergen, Norway" in the first stage, "Bergen" when the place is asked alone.
        const QString q = stage == Stage::GeocoderWithCountry ? m_place + QStringLiteral(", ") + m_country : m_place;
        // Escaping covers "&", "=" and "+" as well, so a place name cannot add or alter
        // parameters.
        QByteArray query = "q=" + QUrl::toPercentEncoding(q);
        query += "&format=jsonv2&addressdetails=1&extratags=1&limit=20&accept-language="
                 + QUrl::toPercentEncoding(languageCode());
        m_pendingUrl = QUrl(base);
        // Replaces any query the configured address already had.
        m_pendingUrl.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    if (!isAllowedAddress(m_pendingUrl)) {
        // Reported like a broken connection: the delegate gets an empty list, still within the
        // call that started the lookup.
        failed(QStringLiteral("the address %1 is not an HTTPS address").arg(m_pendingUrl.toDisplayString()));
        return;
    }
    sendNow();
}

// Runs directly from startRequest and again from the timer. Requests to the configured service
// skip the waiting.
void FindCoordinatesWrapper::sendNow()
{
    if (!m_requesting)
        return;
    if (m_stage != Stage::FindByName) {
        QElapsedTimer& last = lastGeocoderRequest();
        if (last.isValid() && last.elapsed() < GeocoderMinimumIntervalMs) {
            // With an interval of 1000 ms and a last request 400 ms ago this waits 601 ms; the
            // extra millisecond keeps the timer from firing just short of the interval. The check
            // is repeated then, since another wrapper may have asked in the meantime.
            m_sendTimer->start(int(GeocoderMinimumIntervalMs - last.elapsed()) + 1);
            return;
        }
        // Restarted before sending, so the next geocoder request of any wrapper, the follow-up
        // without country included, counts from here.
        last.start();
        if (const auto& observer = geocoderRequestObserver())
            observer(last.msecsSinceReference());
    }
    QNetworkRequest request(m_pendingUrl);
    request.setTransferTimeout(g_requestTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // Redirects are followed, but not from HTTPS down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    // Marks the current reply; replyFinished ignores any other.
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        // Nothing is read before the reply has finished, so the bytes available are the whole body
        // so far.
        if (reply->bytesAvailable() > MaximumReplySize) {
            // Set before abort, which emits finished: replyFinished then sees a failure even
            // though a valid HTTP status has arrived.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void FindCoordinatesWrapper::replyFinished(QNetworkReply* reply)
{
    // Deferred, because this runs inside a signal of the reply itself.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    // Cleared before the answer is handled, as the follow-up question below may store a new reply
    // here.
    m_reply = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status is an answer, read like one; only a broken connection is a failure.
    if (reply->error() != QNetworkReply::NoError && (!status.isValid() || reply->property("tooLarge").toBool())) {
        failed(reply->errorString());
        return;
    }
    const QByteArray body = reply->readAll();
    if (m_stage == Stage::FindByName) {
        bool matched = false;
        const QVariantList places = candidatesFromPropertyListReply(body, &matched);
        deliver(places, matched);
        return;
    }
    bool ok = false;
    const QVariantList places = candidatesFromGeocoderReply(body, &ok);
    // ok means the body was a JSON array. An error page therefore ends the lookup with an empty
    // list, and only a real "nothing found" leads to the second question.
    if (m_stage == Stage::GeocoderWithCountry && ok && places.isEmpty()) {
        // The country may be what the geocoder did not know: ask for the place alone.
        startRequest(Stage::GeocoderPlaceOnly);
        return;
    }
    // The country counts as found only when the question that included it brought results.
    deliver(places, m_stage == Stage::GeocoderWithCountry && !places.isEmpty());
}

// Expects a dictionary with a "cities" array. Any other body gives an empty list with the flag
// false, not a failure.
QVariantList FindCoordinatesWrapper::candidatesFromPropertyListReply(const QByteArray& body, bool* matchedCountry)
{
    *matchedCountry = false;
    const std::optional<QVariant> plist = PropertyList::propertyListFromData(body);
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap reply = plist->toMap();
    const QVariant cities = reply.value(QStringLiteral("cities"));
    if (cities.typeId() != QMetaType::QVariantList)
        return {};
    QVariantList places;
    // Entries that are no dictionaries are dropped; the others keep the keys the service gave
    // them.
    for (const QVariant& city : cities.toList())
        if (city.typeId() == QMetaType::QVariantMap)
            places.append(city);
    sortByPopulation(places);
    // Kept in one byte, as the service's flag always was.
    const qint64 flag = populationOf(reply.value(QStringLiteral("didfoundcountryname")));
    *matchedCountry = (flag & 0xff) != 0;
    return places;
}

// Rewrites each geocoder entry into a dictionary with fixed keys. ok separates an unreadable body
// from an array without usable entries, as both return an empty list.
QVariantList FindCoordinatesWrapper::candidatesFromGeocoderReply(const QByteArray& body, bool* ok)
{
    *ok = false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    *ok = true;
    QVariantList places;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        // Going through a variant accepts coordinates written as text or as numbers.
        const QString lat = object.value(QStringLiteral("lat")).toVariant().toString();
        const QString lon = object.value(QStringLiteral("lon")).toVariant().toString();
        // An entry without both coordinates is of no use as a candidate.
        if (lat.isEmpty() || lon.isEmpty())
            continue;
        const QJsonObject address = object.value(QStringLiteral("address")).toObject();
        const QJsonObject extra = object.value(QStringLiteral("extratags")).toObject();
        QVariantMap place;
        place.insert(QStringLiteral("latitude"), lat);
        place.insert(QStringLiteral("longitude"), lon);
        // A missing population becomes 0, which sorts the entry behind those with a known one.
        place.insert(QStringLiteral("population"), populationOf(extra.value(QStringLiteral("population")).toVariant()));
        place.insert(QStringLiteral("isFromLocalDatabase"), false);
        QString name = object.value(QStringLiteral("name")).toString();
        // An unnamed entry takes the first part of its full name: "Bergen, Vestland, Norway" gives
        // "Bergen".
        if (name.isEmpty())
            name = object.value(QStringLiteral("display_name")).toString().section(QLatin1Char(','), 0, 0);
        place.insert(QStringLiteral("name"), name);
        place.insert(QStringLiteral("state"), address.value(QStringLiteral("state")).toString());
        place.insert(QStringLiteral("country"), address.value(QStringLiteral("country")).toString());
        place.insert(QStringLiteral("displayName"), object.value(QStringLiteral("display_name")).toString());
        places.append(place);
    }
    sortByPopulation(places);
    return places;
}

void FindCoordinatesWrapper::deliver(const QVariantList& places, bool flag)
{
    m_foundPlaces = places;
    m_didFindCountryName = flag;
    // Copied out because the members are reset before the call: the delegate still learns which
    // place and country were asked, and can start a new lookup without cancelling this one.
    FindCoordinatesWrapperDelegate* delegate = m_delegate;
    const QString place = m_place;
    const QString country = m_country;
    m_place = QString();
    m_country = QString();
    m_requesting = false;
    // Last: the delegate may start the next lookup or let go of this object.
    if (delegate)
        delegate->foundCoordinates(m_foundPlaces, place, country, flag);
}

void FindCoordinatesWrapper::failed(const QString& error)
{
    qWarning().noquote() << QStringLiteral("Coordinates Lookup failed with error %1").arg(error);
    // The delegate gets an empty list for a failure just as for no match; this text tells the two
    // apart until the next lookup clears it.
    m_lastFailure = error;
    // The delegate is given the flag as it stood before the failure, while the member itself is
    // reset to false.
    const bool before = m_didFindCountryName;
    m_foundPlaces.clear();
    FindCoordinatesWrapperDelegate* delegate = m_delegate;
    const QString place = m_place;
    const QString country = m_country;
    m_didFindCountryName = false;
    m_place = QString();
    m_country = QString();
    m_requesting = false;
    if (delegate)
        delegate->foundCoordinates({}, place, country, before);
}

// Ends the lookup without calling the delegate. Does nothing when no lookup is running.
void FindCoordinatesWrapper::cancelFindCoordinates()
{
    if (!m_requesting)
        return;
    m_requesting = false;
    // A geocoder request may still be waiting for its turn, with no reply to abort yet.
    m_sendTimer->stop();
    if (QNetworkReply* reply = m_reply.data()) {
        m_reply = nullptr;
        // Disconnected before abort, which emits finished and would otherwise lead back into
        // replyFinished.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_place = QString();
    m_country = QString();
    m_delegate = nullptr;
}

// Takes the first candidate, which is the most populous in the lists built above. With no
// candidates it returns false and leaves both outputs untouched; either pointer may be null when
// that value is not wanted.
bool FindCoordinatesWrapper::bestGuessCoordinateForPlaces(const QVariantList& places, float* longitude, float* latitude)
{
    if (places.isEmpty())
        return false;
    const QVariantMap first = places.first().toMap();
    if (longitude)
        *longitude = float(CoordinatesSelectionWidget::floatValueForCoordinateString(
            first.value(QStringLiteral("longitude")).toString()));
    if (latitude)
        *latitude = float(CoordinatesSelectionWidget::floatValueForCoordinateString(
            first.value(QStringLiteral("latitude")).toString()));
    return true;
}
