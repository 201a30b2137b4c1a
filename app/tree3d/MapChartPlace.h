#pragma once

#include "MapChartPin.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class GLEngineString;
class GLEngineView;
class MapChartCamera;
class MapChartSettings;
class QNetworkAccessManager;
class QNetworkReply;

// A town named by the place-name service: a small point with its name fading in.
class MapChartPlace : public MapChartSelectable
{
public:
    MapChartPlace(QString name, QVariantMap cityDictionary, float latitude, float longitude);
    ~MapChartPlace() override;

    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const QVariantMap& cityDictionary() const { return m_cityDictionary; }
    [[nodiscard]] float latitude() const { return m_latitude; }
    [[nodiscard]] float longitude() const { return m_longitude; }
    [[nodiscard]] float alpha() const { return m_alpha; }
    // The scene point of the last drawing; (0, 0, 0) before.
    [[nodiscard]] GLEngineVertex vertex() const { return m_vertex; }
    void setVertex(const GLEngineVertex& vertex) { m_vertex = vertex; }
    // The entry's "population" as a whole number; 0 when missing.
    [[nodiscard]] qint64 population() const;

    void handle(float seconds);
    // Needs a current context. The point in the scene pass; the name in the y-down window pass.
    // At the camera's distance, on the globe or the flat map as drawn.
    void draw(const MapChartCamera& camera);
    void drawName(GLEngineView* view, const MapChartCamera& camera, qreal pixelRatio);
    void deleteTextures();

private:
    QString m_name;
    QVariantMap m_cityDictionary;
    float m_latitude;
    float m_longitude;
    float m_alpha = 0;
    GLEngineVertex m_vertex;
    std::unique_ptr<GLEngineString> m_nameString;
};

// The place-name requests: whenever the camera has moved, the largest towns in a box around the
// centre of the view are asked for, one request at a time; each reply replaces the towns shown.
// The service's base address is the setting ServiceURLKey (HTTPS, or HTTP to 127.0.0.1 only);
// without one nothing is sent.
class MapChartPlacesClient : public QObject
{
    Q_OBJECT
public:
    static const QString ServiceURLKey; // "mapPlaceNamesServiceURL"
    static constexpr qint64 MaximumReplySize = 1024 * 1024;
    static constexpr int RequestTimeoutMs = 15000;

    explicit MapChartPlacesClient(MapChartSettings* settings, QObject* parent = nullptr);
    ~MapChartPlacesClient() override;

    // "/location/inbounds/<south>;<west>;<north>;<east>/<count>" for a camera.
    [[nodiscard]] static QString inboundsPath(float rotationX, float rotationY, float zoom, int count);
    // At most 7 significant digits, the shortest form, "." as the decimal mark.
    [[nodiscard]] static QString coordinateText(float value);
    // The reply's towns; an unreadable reply or one without "cities" has none.
    [[nodiscard]] static QVariantList citiesFromReply(const QByteArray& body);

    // Once per frame step, before the "last" values are refreshed.
    void updatePlacesIfNecessary(float lastRotationX, float lastRotationY, float lastDistance);
    // Starts a request now (replacing an outstanding one).
    void updatePlaces();
    // Ends the outstanding request; its bytes are never read.
    void stop();
    // Replaces the shown towns by those of a reply.
    void applyReply(const QByteArray& body);

    [[nodiscard]] bool isCurrentlyUpdatingPlaces() const { return m_isCurrentlyUpdatingPlaces; }
    [[nodiscard]] bool hasBeenMoved() const { return m_hasBeenMoved; }
    [[nodiscard]] bool hasOutstandingRequest() const { return !m_reply.isNull(); }
    [[nodiscard]] const QMap<QString, std::shared_ptr<MapChartPlace>>& places() const { return m_places; }
    void addPlace(const std::shared_ptr<MapChartPlace>& place, const QString& name);
    void removePlace(const QString& name);
    void flushPlaces();
    void handle(float seconds);
    // Places taken off the map keep their text textures until a context is current.
    void deleteTexturesOfRemovedPlaces();

    // Milliseconds of a monotonic clock (tests drive it).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void isCurrentlyUpdatingPlacesChanged(bool updating);

private:
    void setUpdating(bool updating);
    void finished(QNetworkReply* reply);
    [[nodiscard]] qint64 now() const;

    MapChartSettings* m_settings;
    QNetworkAccessManager* m_network; // child
    QPointer<QNetworkReply> m_reply;
    QByteArray m_data;
    QMap<QString, std::shared_ptr<MapChartPlace>> m_places;
    QList<std::shared_ptr<MapChartPlace>> m_removedPlaces;
    bool m_isCurrentlyUpdatingPlaces = false;
    bool m_hasBeenMoved = false;
    qint64 m_lastPlacesUpdateTime = 0;
    std::function<qint64()> m_clock;
};
