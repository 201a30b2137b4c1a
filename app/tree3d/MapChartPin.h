#pragma once

#include "GLEngineRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>

class Coordinate;
class MapChartCamera;
class QOpenGLFunctions_2_1;
class Event;
class ManagedObjectContext;
class MapChartSettings;

// Leaves new elements uninitialised: a buffer of millions of vertices that are written at once
// next is not cleared first.
template <class T>
struct MapChartUninitialisedAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = MapChartUninitialisedAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A pin or a place name: what the information sheet can describe and marks as selected.
class MapChartSelectable
{
public:
    virtual ~MapChartSelectable() = default;
    [[nodiscard]] bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

private:
    bool m_selected = false;
};

// One pin: the events that happened within the pin precision of the first event's coordinate.
class MapChartPin : public MapChartSelectable
{
public:
    explicit MapChartPin(Coordinate* coordinate);

    [[nodiscard]] Coordinate* coordinate() const { return m_coordinate; }
    // The coordinate as it was when the pin was made; drawing and picking use these.
    [[nodiscard]] float latitude() const { return m_latitude; }
    [[nodiscard]] float longitude() const { return m_longitude; }
    [[nodiscard]] const QList<Event*>& events() const { return m_events; }
    void addEvent(Event* event);
    // For an event the pin cannot hold yet.
    void appendEvent(Event* event);
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused) { m_focused = focused; }

    struct Look
    {
        GLEngineColor color;
        float pointSize = 6;
    };
    // The pulsing colour of a focused or selected pin at animation time t.
    [[nodiscard]] Look lookAtTime(double t) const;
    // On the globe at a camera distance; with a camera, on the globe or the flat map as drawn.
    [[nodiscard]] GLEngineVertex position(float distance) const;
    [[nodiscard]] GLEngineVertex position(const MapChartCamera& camera) const;
    // Needs a current context.
    void draw(const MapChartCamera& camera, double time) const;

private:
    Coordinate* m_coordinate;
    float m_latitude;
    float m_longitude;
    QList<Event*> m_events;
    bool m_focused = false;
};

// The line between the pins of two consecutive events of one person: pin 1 holds the later event,
// pin 2 the earlier one.
class MapChartPinConnection
{
public:
    MapChartPinConnection(MapChartPin* pin1, MapChartPin* pin2) : m_pin1(pin1), m_pin2(pin2) {}

    [[nodiscard]] MapChartPin* pin1() const { return m_pin1; }
    [[nodiscard]] MapChartPin* pin2() const { return m_pin2; }
    [[nodiscard]] int pin1Year() const { return m_pin1Year; }
    [[nodiscard]] int pin2Year() const { return m_pin2Year; }
    void setPin1Year(int year) { m_pin1Year = year; }
    void setPin2Year(int year) { m_pin2Year = year; }
    [[nodiscard]] float time() const { return m_time; }
    void handle(float seconds) { m_time += seconds; }

    // "showConnectionLines": 1 all lines, 2 only at a selected or focused pin, else none.
    [[nodiscard]] bool isVisible(int showConnectionLines) const;
    // About one segment per degree of the larger difference; longitudes are not wrapped.
    [[nodiscard]] static int segmentCount(float latitude1, float longitude1, float latitude2, float longitude2);

    struct LineVertex
    {
        GLEngineVertex position;
        GLEngineColor color;
    };
    // What does not change from frame to frame: the place, the step k along the line and the
    // colour fraction c of each of the N + 1 vertices, and the longitude of pin 1 (on the flat map
    // the whole line takes the turn that brings its first end nearest the centre).
    struct StaticVertex
    {
        float longitude;
        float latitude;
        float step;
        float colour;
        float anchor;
    };
    using StaticVertices = std::vector<StaticVertex, MapChartUninitialisedAllocator<StaticVertex>>;
    void appendStaticVertices(int firstYear, int lastYear, StaticVertices& out) const;
    [[nodiscard]] int vertexCount() const;
    // Writes the vertexCount() vertices from `out` on.
    void writeStaticVertices(int firstYear, int lastYear, StaticVertex* out) const;
    // A vertex's colour at animation time t: the year colour, brightened and made opaque by the pulse
    // (unclamped; the line shader computes the same).
    [[nodiscard]] static GLEngineColor pulsedColour(float step, float colour, float time);
    // The N + 1 vertices of the line, just above the pins, coloured green (first year) to
    // orange-red (last year), pulsing from pin 1 towards pin 2.
    void lineVertices(const MapChartCamera& camera, int firstYear, int lastYear, std::vector<LineVertex>& out) const;
    // The same on the globe at a camera distance.
    void lineVertices(float distance, int firstYear, int lastYear, std::vector<LineVertex>& out) const;
    // Needs a current context.
    void draw(const MapChartCamera& camera, int firstYear, int lastYear, std::vector<LineVertex>& scratch) const;
    // The GL state every life line is drawn in (wide, blended, no depth writes); the caller turns depth
    // writes back on.
    static void setLineDrawingState(QOpenGLFunctions_2_1* gl);

private:
    MapChartPin* m_pin1;
    MapChartPin* m_pin2;
    int m_pin1Year = 0;
    int m_pin2Year = 1;
    float m_time = 0;
};

// Every line's static vertices in one array, in connection order, for drawing all lines with one
// upload per rebuild.
struct MapChartLineGeometry
{
    MapChartPinConnection::StaticVertices vertices;
    // Per connection: its first vertex and its vertex count.
    std::vector<int> firsts;
    std::vector<int> counts;
};

// The pins and lines of a database: every event whose place has a coordinate is pinned; each
// person's pinned events are joined in date order.
class MapChartPinSet
{
public:
    // Empties everything, then pins the events of every person (settings "PinPrecision",
    // "minYear", "maxYear", "onlyShowEventsInTimeFrame").
    void rebuild(ManagedObjectContext* context, const MapChartSettings& settings);
    void clear();

    // The earliest pin (in list order) within the precision (at least 0.02 degrees) in both
    // latitude and longitude, else a new pin appended to the list.
    MapChartPin* pinNearCoordinate(Coordinate* coordinate, float pinPrecision);
    // The first pin that holds the event, or null.
    [[nodiscard]] MapChartPin* pinForEvent(const Event* event) const;
    // Drawn last, on top.
    void moveToEnd(MapChartPin* pin);

    [[nodiscard]] const QList<std::shared_ptr<MapChartPin>>& pins() const { return m_pins; }
    [[nodiscard]] const QList<std::shared_ptr<MapChartPinConnection>>& connections() const { return m_connections; }
    [[nodiscard]] int firstYearOfEvents() const { return m_firstYear; }
    [[nodiscard]] int lastYearOfEvents() const { return m_lastYear; }
    void setFirstYearOfEvents(int year)
    {
        m_firstYear = year;
        ++m_linesVersion;
    }
    void setLastYearOfEvents(int year)
    {
        m_lastYear = year;
        ++m_linesVersion;
    }
    // Changes whenever the lines or their year range change.
    [[nodiscard]] int linesVersion() const { return m_linesVersion; }
    // Built on `threads` threads; 0: as many as the machine has for a large geometry.
    [[nodiscard]] MapChartLineGeometry lineGeometry(size_t threads = 0) const;
    // The ranges of the geometry's lines that "showConnectionLines" draws: all of them (1), those
    // at a selected or focused pin (2), none otherwise.
    void visibleLineRanges(int showConnectionLines, const MapChartLineGeometry& geometry, std::vector<int>& firsts,
                           std::vector<int>& counts) const;

    // True when the change notification's user info names a Coordinate among its inserted, updated
    // or deleted objects (only those move pins).
    [[nodiscard]] static bool changeNeedsRebuild(const QVariantMap& userInfo);

private:
    [[nodiscard]] static qint64 cellKey(qint64 row, qint64 column) { return (row << 32) ^ (column & 0xffffffff); }
    void rebuildGrid(float precision);

    QList<std::shared_ptr<MapChartPin>> m_pins;
    QList<std::shared_ptr<MapChartPinConnection>> m_connections;
    int m_firstYear = 0;
    int m_lastYear = 0;
    int m_linesVersion = 0;
    // Cells of the precision's size, holding list positions; valid while the list order holds.
    QHash<qint64, QList<int>> m_grid;
    float m_gridPrecision = -1;
    bool m_gridValid = false;
    // Within one rebuild: the pin each coordinate record got. The list only grows meanwhile, so the
    // earliest matching pin stays the answer for that record.
    QHash<const Coordinate*, MapChartPin*> m_pinOfCoordinate;
    bool m_cachesPinOfCoordinate = false;
};
