#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

class ManagedObjectContext;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Receives the candidates of a place-name lookup. The list is a copy: the receiver may start the
// next lookup or let go of the lookup object (deleteLater) inside the call.
class FindCoordinatesWrapperDelegate
{
public:
    virtual ~FindCoordinatesWrapperDelegate() = default;
    virtual void foundCoordinates(const QVariantList& places, const QString& forPlaceName,
                                  const QString& forCountryName, bool didMatchCountryName) = 0;
};

// Asks a place-name service for the places matching a name (and optionally a country) and hands the
// candidates, most populous first, to its delegate. One request at a time per object.
//
// Two services are spoken, chosen by the settings: the place-name service's own protocol
// ("findbyname2", a property-list reply) when "placeNameServiceURL" is set, otherwise the geocoder's
// JSON search at "placeNameGeocoderURL" (by default the public OpenStreetMap one), whose answers are
// turned into the same candidate keys. Both must be HTTPS, except on 127.0.0.1.
//
// Candidate keys read by the system: "latitude", "longitude" (texts), "population" (number),
// "isFromLocalDatabase" (boolean); the geocoder's answers also carry "name", "state", "country".
class FindCoordinatesWrapper : public QObject
{
    Q_OBJECT
public:
    explicit FindCoordinatesWrapper(ManagedObjectContext* context, QObject* parent = nullptr);
    ~FindCoordinatesWrapper() override;

    // Mode 0 asks the service; any other mode answers the empty list at once.
    void findCoordinatesForPlaceName(const QString& place, const QString& andCountryName,
                                     FindCoordinatesWrapperDelegate* withDelegate, qint32 withSearchMode);
    void findCoordinatesForPlaceName(const QString& place, FindCoordinatesWrapperDelegate* withDelegate,
                                     qint32 withSearchMode);
    // Drops the running request: no delegate call follows for it.
    void cancelFindCoordinates();

    // The first candidate's coordinate; false for an empty list.
    static bool bestGuessCoordinateForPlaces(const QVariantList& places, float* longitude, float* latitude);

    [[nodiscard]] const QVariantList& foundPlaces() const { return m_foundPlaces; }
    [[nodiscard]] bool didFindCountryName() const { return m_didFindCountryName; }
    [[nodiscard]] bool isRequesting() const { return m_requesting; }
    // Why the latest request got no answer (no network, a refused address, a time-out): the
    // connection's own words. Empty when the service answered, even with no candidates.
    [[nodiscard]] const QString& lastFailure() const { return m_lastFailure; }
    [[nodiscard]] ManagedObjectContext* context() const { return m_context; }

    // Settings keys and defaults.
    static const QString ServiceURLKey;  // "placeNameServiceURL", empty: not used
    static const QString GeocoderURLKey; // "placeNameGeocoderURL"
    static const QString DefaultGeocoderURL;
    static void registerDefaults();

    // Requests time out after this long (milliseconds).
    static void setRequestTimeout(int milliseconds);
    [[nodiscard]] static int requestTimeout();
    // The geocoder is asked at most once per this interval, across all lookups of the process.
    static constexpr int GeocoderMinimumIntervalMs = 1000;
    // Told, with a monotonic time in milliseconds, each time a request leaves for the geocoder (tests
    // check the pace where it is kept, not where network delays blur it). Empty: nobody is told.
    static void setGeocoderRequestObserver(std::function<void(qint64 sentAtMs)> observer);

    // The address a findbyname2 request for the place (already cut at its comma) and country goes to.
    [[nodiscard]] static QByteArray findByNameAddress(const QString& baseAddress, const QString& place,
                                                      const QString& country, const QString& languageCode);
    // Candidates of a findbyname2 reply and of a geocoder reply; nullopt-like: `ok` false when the
    // body is unreadable.
    static QVariantList candidatesFromPropertyListReply(const QByteArray& body, bool* matchedCountry);
    static QVariantList candidatesFromGeocoderReply(const QByteArray& body, bool* ok);

private:
    enum class Stage { FindByName, GeocoderWithCountry, GeocoderPlaceOnly };

    void startRequest(Stage stage);
    void sendNow();
    void replyFinished(QNetworkReply* reply);
    void deliver(const QVariantList& places, bool flag);
    void failed(const QString& error);
    [[nodiscard]] static bool isAllowedAddress(const QUrl& url);

    QPointer<ManagedObjectContext> m_context;
    QVariantList m_foundPlaces;
    bool m_didFindCountryName = false;
    FindCoordinatesWrapperDelegate* m_delegate = nullptr;
    QString m_place;
    QString m_country;
    QString m_lastFailure;
    bool m_requesting = false;
    Stage m_stage = Stage::FindByName;
    QUrl m_pendingUrl;
    QNetworkAccessManager* m_network = nullptr; // child
    QPointer<QNetworkReply> m_reply;
    QTimer* m_sendTimer = nullptr; // child: waits out the geocoder's interval
};
