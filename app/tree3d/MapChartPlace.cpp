/*
 * Shows named towns on the map as fading points with captions, and fetches them from a web service
 * as the camera moves. A per-frame check notices movement and starts a request; the reply's bytes
 * gather in one buffer, are parsed as a property list and then merged into the towns, which are
 * keyed by name. m_reply identifies the current request, and callbacks from another reply are
 * ignored. Towns taken off the map wait in a second list, because their text textures have to be
 * released while an OpenGL context is current.
 */
#include "MapChartPlace.h"

#include "GLEngineGL.h"
#include "GLEngineString.h"
#include "GLEngineView.h"
#include "MapChartCamera.h"
#include "MapChartSettings.h"

#include "editing/CoordinatesSelectionWidget.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectContext.h"
#include "plist/PropertyList.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOpenGLFunctions_2_1>
#include <QSet>

#include <algorithm>
#include <cmath>

// ---- Place ----

MapChartPlace::MapChartPlace(QString name, QVariantMap cityDictionary, float latitude, float longitude)
    : m_name(std::move(name)), m_cityDictionary(std::move(cityDictionary)), m_latitude(latitude), m_longitude(longitude)
{
}

// Defined here because the header only forward-declares GLEngineString, and destroying the
// unique_ptr needs the complete type.
MapChartPlace::~MapChartPlace() = default;

qint64 MapChartPlace::population() const
{
    const QVariant value = m_cityDictionary.value(QStringLiteral("population"));
    // Text is trimmed and read as a floating-point number, so " 12500 " gives 12500 and "1.5e6"
    // gives 1500000; unreadable text gives 0.
    if (value.typeId() == QMetaType::QString)
        return qint64(value.toString().trimmed().toDouble());
    return qint64(value.toDouble());
}

void MapChartPlace::handle(float seconds)
{
    // Opacity grows by 2 per second, so a new town is fully faded in after half a second: steps of
    // 0.1 s add 0.2 each and the fifth reaches the cap of 1.
    m_alpha = std::min(1.0f, m_alpha + 2.0f * seconds);
}

void MapChartPlace::draw(const MapChartCamera& camera)
{
    // Stored before the check for OpenGL functions, so vertex() is up to date even when nothing
    // can be drawn.
    m_vertex = camera.surfacePoint(m_longitude, m_latitude, camera.currentDistance);
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    // Without depth writes the translucent point does not hide things drawn after it; the last
    // line of the method turns them back on.
    gl->glDepthMask(GL_FALSE);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GL_COLOR_MATERIAL);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glDisable(GL_LIGHTING);
    gl->glDisable(GLEngineTextureRectangle);
    gl->glEnable(GL_POINT_SMOOTH);
    if (selected()) {
        gl->glColor4f(1, 1, 1, 0.75f * m_alpha);
        gl->glPointSize(7);
    } else {
        gl->glColor4f(0.5f, 1, 0.5f, 0.5f * m_alpha);
        gl->glPointSize(5);
    }
    gl->glBegin(GL_POINTS);
    gl->glVertex3f(m_vertex.x, m_vertex.y, m_vertex.z);
    gl->glEnd();
    gl->glDepthMask(GL_TRUE);
}

void MapChartPlace::drawName(GLEngineView* view, const MapChartCamera& camera, qreal pixelRatio)
{
    m_vertex = camera.surfacePoint(m_longitude, m_latitude, camera.currentDistance);
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    // The text object is created on the first drawing and kept for later frames; after
    // deleteTextures() the next drawing builds it again.
    if (!m_nameString) {
        QFont font;
        font.setPointSizeF(12);
        m_nameString = std::make_unique<GLEngineString>(m_name, font);
    }
    m_nameString->setPixelRatio(pixelRatio);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_COLOR_MATERIAL);
    gl->glDisable(GL_LIGHTING);
    gl->glColor4f(1, 1, 1, m_alpha);
    const GLEngineVertex s = view->screenCoordinatesForVertex(m_vertex);
    const double x = std::floor(s.x);
    // Screen coordinates count upwards but this pass counts downwards, so y is flipped: with a
    // frame height of 600, a point at 450 lands at 150 and its name starts at 155, centred below
    // the point.
    const double y = std::floor(view->frameSize().height() - s.y);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_nameString->drawAtPoint(QPointF(x - m_nameString->frameSize().width() / 2.0, y + 5.0));
}

void MapChartPlace::deleteTextures()
{
    m_nameString.reset();
}

// ---- Requests ----

const QString MapChartPlacesClient::ServiceURLKey = QStringLiteral("mapPlaceNamesServiceURL");

MapChartPlacesClient::MapChartPlacesClient(MapChartSettings* settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_network(new QNetworkAccessManager(this))
{
}

MapChartPlacesClient::~MapChartPlacesClient()
{
    stop();
}

qint64 MapChartPlacesClient::now() const
{
    if (m_clock)
        return m_clock();
    // The timer is shared by all clients and starts at the first call. Only differences between
    // two readings are used, so its starting point does not matter.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QString MapChartPlacesClient::coordinateText(float value)
{
    // Seven digits hide the noise of widening a float: 48.1f is about 48.0999985 as a double but
    // is written as "48.1".
    return QString::number(double(value), 'g', 7).replace(QLatin1Char(','), QLatin1Char('.'));
}

QString MapChartPlacesClient::inboundsPath(float rotationX, float rotationY, float zoom, int count)
{
    float latitude = MapChartCamera::latitudeForRotationX(rotationX);
    float longitude = MapChartCamera::longitudeForRotationY(rotationY);
    // Angles are never normalised by dragging; fold the longitude back into (-180, 180].
    longitude = std::fmod(longitude, 360.0f);
    // Together with the step for values above 180 this folds any turn: -190 becomes 170, and 350
    // becomes -10.
    if (longitude < 0)
        longitude += 360.0f;
    if (latitude > 90.0f)
        latitude = 90.0f - latitude;
    if (longitude > 180.0f)
        longitude -= 360.0f;
    // Half the box's side in degrees, growing with the zoom value: 1.5 gives 20, and from 3.25 on
    // it stays at 90. The edges are not folded again, so a centre at longitude 170 with a span of
    // 20 asks for 150 to 190.
    const float span = std::min((zoom - 1.0f) * 40.0f, 90.0f);
    return QStringLiteral("/location/inbounds/%1;%2;%3;%4/%5")
        .arg(coordinateText(latitude - span), coordinateText(longitude - span), coordinateText(latitude + span),
             coordinateText(longitude + span))
        .arg(count);
}

QVariantList MapChartPlacesClient::citiesFromReply(const QByteArray& body)
{
    const std::optional<QVariant> plist = PropertyList::propertyListFromData(body);
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant cities = plist->toMap().value(QStringLiteral("cities"));
    if (cities.typeId() != QMetaType::QVariantList)
        return {};
    return cities.toList();
}

void MapChartPlacesClient::setUpdating(bool updating)
{
    // The signal goes out only on a real change, so callers may set the same state repeatedly.
    if (m_isCurrentlyUpdatingPlaces == updating)
        return;
    m_isCurrentlyUpdatingPlaces = updating;
    Q_EMIT isCurrentlyUpdatingPlacesChanged(updating);
}

void MapChartPlacesClient::updatePlacesIfNecessary(float lastRotationX, float lastRotationY, float lastDistance)
{
    // The settings hold the current camera, the arguments the one of the previous step; they must
    // be compared before the caller refreshes its "last" values.
    const double rotationX = m_settings->floatForKey(QStringLiteral("rotationX"));
    const double rotationY = m_settings->floatForKey(QStringLiteral("rotationY"));
    const double zoom = m_settings->floatForKey(QStringLiteral("zoom"));
    const bool moved = std::fabs(rotationX - double(lastRotationX)) > 0.05 ||
                       std::fabs(rotationY - double(lastRotationY)) > 0.05 || std::fabs(zoom - double(lastDistance)) > 0.002;
    if (moved && m_settings->boolForKey(QStringLiteral("showPlaces"))) {
        // Only the first movement sets the time, so a long drag does not keep postponing the
        // request.
        if (!m_hasBeenMoved)
            m_lastPlacesUpdateTime = now();
        m_hasBeenMoved = true;
    }
    // A movement seen at 1000 ms is requested from 1101 ms on. While a reply is outstanding the
    // flag stays set, so the new position is asked for once that reply has finished.
    if (!m_reply && m_hasBeenMoved && now() - m_lastPlacesUpdateTime > 100) {
        updatePlaces();
        m_hasBeenMoved = false;
    }
}

void MapChartPlacesClient::updatePlaces()
{
    // Clears m_reply and the buffer first, so bytes of a replaced request cannot mix with the new
    // one.
    stop();
    setUpdating(true);
    QString base = UserDefaults::standardUserDefaults().stringForKey(ServiceURLKey).trimmed();
    // The path begins with a slash, so trailing ones are removed from the base to avoid a double
    // slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString address =
        base + inboundsPath(float(m_settings->floatForKey(QStringLiteral("rotationX"))),
                            float(m_settings->floatForKey(QStringLiteral("rotationY"))),
                            float(m_settings->floatForKey(QStringLiteral("zoom"))),
                            m_settings->integerForKey(QStringLiteral("placeNameCount")));
    const QUrl url = QUrl::fromEncoded(QUrl::toPercentEncoding(address, "!$&'()*+,;=:@/?#[]~"), QUrl::StrictMode);
    // Plain HTTP only towards this machine; no address, no request.
    const bool allowed = !base.isEmpty() && url.isValid() && !url.host().isEmpty() &&
                         (url.scheme() == QLatin1String("https") ||
                          (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1")));
    if (!allowed) {
        if (!base.isEmpty())
            qWarning().noquote() << "Can't open Connection for World Chart:" << base;
        setUpdating(false);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(RequestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    m_data.clear();
    // The updating state ends when the headers arrive, while m_reply stays set until the transfer
    // finishes and keeps holding back the per-frame check.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == m_reply)
            setUpdating(false);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply)
            return;
        m_data += reply->readAll();
        if (m_data.size() > MaximumReplySize) {
            // Must be set before abort(), which can emit finished() immediately. The HTTP status
            // is already known by then, so without this mark the truncated body would be read as
            // an answer.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void MapChartPlacesClient::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    m_data += reply->readAll();
    // The buffer is emptied and m_reply cleared before setUpdating() emits its signal, so a
    // receiver that starts a new request does not disturb this body.
    const QByteArray body = std::exchange(m_data, QByteArray());
    setUpdating(false);
    // A broken transfer changes nothing on the map; an answer, whatever its status, is read.
    if (reply->property("tooLarge").toBool() ||
        (reply->error() != QNetworkReply::NoError &&
         !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()))
        return;
    applyReply(body);
}

void MapChartPlacesClient::stop()
{
    if (QNetworkReply* reply = m_reply) {
        // Cleared and disconnected before abort(), so the aborted reply no longer reaches
        // finished(); that is why deleteLater() is called here.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_data.clear();
    setUpdating(false);
}

void MapChartPlacesClient::applyReply(const QByteArray& body)
{
    // Collects the names of this reply; towns not in it are taken off afterwards. A body without
    // readable towns therefore empties the map.
    QSet<QString> present;
    for (const QVariant& entry : citiesFromReply(body)) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap city = entry.toMap();
        const QVariant nameValue = city.value(QStringLiteral("name"));
        const QVariant latitude = city.value(QStringLiteral("latitude"));
        const QVariant longitude = city.value(QStringLiteral("longitude"));
        // A town can only be placed with both coordinates as text.
        if (nameValue.typeId() != QMetaType::QString || latitude.typeId() != QMetaType::QString ||
            longitude.typeId() != QMetaType::QString)
            continue;
        const QString name = nameValue.toString();
        // A town already shown keeps its object, and with it its fade, its selection and its first
        // coordinates. If a name occurs twice in one reply, the first usable entry wins.
        if (!m_places.contains(name)) {
            addPlace(std::make_shared<MapChartPlace>(
                         name, city, float(CoordinatesSelectionWidget::floatValueForCoordinateString(latitude.toString())),
                         float(CoordinatesSelectionWidget::floatValueForCoordinateString(longitude.toString()))),
                     name);
        }
        present.insert(name);
    }
    for (auto it = m_places.begin(); it != m_places.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        m_removedPlaces.append(it.value());
        // erase() returns the next position, which keeps the loop valid while entries are removed.
        it = m_places.erase(it);
    }
}

void MapChartPlacesClient::addPlace(const std::shared_ptr<MapChartPlace>& place, const QString& name)
{
    // A town replaced under the same name goes to the removed list rather than being dropped, so
    // its textures can still be released.
    if (auto old = m_places.value(name))
        m_removedPlaces.append(old);
    m_places.insert(name, place);
}

void MapChartPlacesClient::removePlace(const QString& name)
{
    if (auto old = m_places.take(name))
        m_removedPlaces.append(old);
}

void MapChartPlacesClient::flushPlaces()
{
    for (const auto& place : std::as_const(m_places))
        m_removedPlaces.append(place);
    m_places.clear();
}

void MapChartPlacesClient::handle(float seconds)
{
    for (const auto& place : std::as_const(m_places))
        place->handle(seconds);
}

void MapChartPlacesClient::deleteTexturesOfRemovedPlaces()
{
    // Needs a current OpenGL context. The list is cleared only after the textures are gone, since
    // it may hold the last reference to a town.
    for (const auto& place : std::as_const(m_removedPlaces))
        place->deleteTextures();
    m_removedPlaces.clear();
}

#include "moc_MapChartPlace.cpp"
