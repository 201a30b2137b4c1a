/*
 * Turns the events of each person into map pins and the lines between them, and draws both through
 * OpenGL. A rebuild fetches the records, walks each person's events from newest to oldest, merges
 * nearby coordinates into one pin and links each placed event to the one placed before it. The
 * lines can then be drawn one at a time, with colours worked out per vertex, or flattened into one
 * shared vertex array from which ranges are picked. The pin list, the search grid that stores
 * indexes into it and the version number of the lines must change together.
 */
#include "MapChartPin.h"

#include "GLEngineGL.h"
#include "MapChartCamera.h"
#include "MapChartSettings.h"

#include "model/Coordinate.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <cmath>
#include <thread>

// ---- Pin ----

MapChartPin::MapChartPin(Coordinate* coordinate)
    : m_coordinate(coordinate), m_latitude(float(coordinate->latitude())), m_longitude(float(coordinate->longitude()))
{
}

// Searches the pin's whole list first, so an event that reaches the pin a second time is kept
// once.
void MapChartPin::addEvent(Event* event)
{
    if (!m_events.contains(event))
        m_events.append(event);
}

// Skips the search that addEvent makes, so the caller must know that the event is not in the list
// yet.
void MapChartPin::appendEvent(Event* event)
{
    m_events.append(event);
}

// The pulse swings between 0 and 2. A focused pin's green therefore runs from 0.5 to 1, while a
// selected pin's green runs from 0 to about 0.67 and its blue from 0 to 0.5. Focus is tested
// first, so a pin that is both focused and selected takes the focused look.
MapChartPin::Look MapChartPin::lookAtTime(double t) const
{
    const double pulse = 1.0 + std::sin(5.0 * t);
    if (m_focused)
        return {GLEngineColor{1.0f, float(0.5 + 0.25 * pulse), 0.5f, 1.0f}, 10};
    if (selected())
        return {GLEngineColor{1.0f, float(pulse / 3.0), float(0.25 * pulse), 1.0f}, 8};
    return {GLEngineColor{1.0f, 0.2f, 0.1f, 1.0f}, 6};
}

GLEngineVertex MapChartPin::position(float distance) const
{
    return MapChartCamera::getScreenCoordinatesFromLongitude(m_longitude, m_latitude, distance);
}

GLEngineVertex MapChartPin::position(const MapChartCamera& camera) const
{
    return camera.surfacePoint(m_longitude, m_latitude, camera.currentDistance);
}

void MapChartPin::draw(const MapChartCamera& camera, double time) const
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    // Pins write no depth, so one pin cannot hide another that is drawn later at nearly the same
    // spot. Only this mask is put back at the end; the other states set here stay as they are for
    // whatever is drawn next.
    gl->glDepthMask(GL_FALSE);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GLEngineTextureRectangle);
    gl->glDisable(GL_COLOR_MATERIAL);
    gl->glEnable(GL_POINT_SMOOTH);
    gl->glDisable(GL_LIGHTING);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const Look look = lookAtTime(time);
    const GLEngineVertex p = position(camera);
    gl->glColor4f(look.color.r, look.color.g, look.color.b, look.color.a);
    gl->glPointSize(look.pointSize);
    gl->glBegin(GL_POINTS);
    gl->glVertex3f(p.x, p.y, p.z);
    gl->glEnd();
    gl->glDepthMask(GL_TRUE);
}

// ---- Connection ----

bool MapChartPinConnection::isVisible(int showConnectionLines) const
{
    // 1 shows every line, 2 only those with a selected or focused pin at either end, and other
    // values show none.
    if (showConnectionLines == 1)
        return true;
    if (showConnectionLines == 2)
        return m_pin1->selected() || m_pin1->focused() || m_pin2->selected() || m_pin2->focused();
    return false;
}

// Gives one segment per whole degree of the larger difference. From latitude 10, longitude 20 to
// latitude 12.5, longitude 25.9 the differences are 2.5 and 5.9, so the line gets 5 segments. Ends
// less than a degree apart, or at the same place, still get 1, which keeps writeStaticVertices
// from dividing by zero.
int MapChartPinConnection::segmentCount(float latitude1, float longitude1, float latitude2, float longitude2)
{
    const float deltaLatitude = latitude2 - latitude1;
    const float deltaLongitude = longitude2 - longitude1;
    const int n = std::max(int(std::floor(std::fabs(deltaLongitude))), int(std::floor(std::fabs(deltaLatitude))));
    return n == 0 ? 1 : n;
}

// Must agree with the number of vertices writeStaticVertices writes, since callers reserve their
// room by it: n segments have n + 1 ends.
int MapChartPinConnection::vertexCount() const
{
    return segmentCount(m_pin1->latitude(), m_pin1->longitude(), m_pin2->latitude(), m_pin2->longitude()) + 1;
}

void MapChartPinConnection::appendStaticVertices(int firstYear, int lastYear, StaticVertices& out) const
{
    // The old size is kept as an index because resize may move the storage; the pointer is taken
    // only afterwards.
    const size_t first = out.size();
    out.resize(first + size_t(vertexCount()));
    writeStaticVertices(firstYear, lastYear, out.data() + first);
}

// Writes exactly vertexCount() vertices to out, which must have room for them. It changes nothing
// else, so several lines can be written at the same time into separate ranges.
void MapChartPinConnection::writeStaticVertices(int firstYear, int lastYear, StaticVertex* out) const
{
    const float lat1 = m_pin1->latitude();
    const float lon1 = m_pin1->longitude();
    const float deltaLatitude = m_pin2->latitude() - lat1;
    const float deltaLongitude = m_pin2->longitude() - lon1;
    const int n = segmentCount(lat1, lon1, m_pin2->latitude(), m_pin2->longitude());
    float y1 = 0;
    float y2 = 1;
    // Places each end's year on a scale from 0 at firstYear to 1 at lastYear: with 1800 to 2000,
    // the years 1900 and 1950 give 0.5 and 0.75. If both limits are equal the division is
    // impossible, and the line keeps the full run from 0 to 1.
    if (firstYear != lastYear) {
        y1 = float(m_pin1Year - firstYear) / float(lastYear - firstYear);
        y2 = float(m_pin2Year - firstYear) / float(lastYear - firstYear);
    }
    for (int k = 0; k <= n; ++k) {
        const double fraction = double(k) / double(n);
        // Position and colour value run evenly from one end to the other. The last field repeats
        // the first end's longitude in each vertex, so any vertex alone tells by which longitude
        // the whole line is to be shifted.
        out[k] = {float(lon1 + fraction * deltaLongitude), float(lat1 + fraction * deltaLatitude), float(k),
                  (1.0f - float(fraction)) * y1 + float(fraction) * y2, lon1};
    }
}

// The sine's angle comes to 2 * step + 3 * time, so as time grows the bright crests move towards
// step 0, the first pin. Brightness and alpha both run from 0.3 to 1. A colour value of 0 gives
// mostly green and 1 mostly red, so later years look redder.
GLEngineColor MapChartPinConnection::pulsedColour(float step, float colour, float time)
{
    const float s = (std::sin(30.0f * (step / 15.0f + time / 10.0f)) + 1.0f) * 0.5f;
    const float c = colour;
    const float b = 0.7f * s + 0.3f;
    return GLEngineColor{c * b, (1.0f - 0.7f * c) * b, 0.3f * (1.0f - c) * b, 0.3f + 0.7f * s};
}

void MapChartPinConnection::lineVertices(const MapChartCamera& camera, int firstYear, int lastYear,
                                         std::vector<LineVertex>& out) const
{
    // Kept from call to call on each thread, so its memory is reused; it must be emptied before
    // appendStaticVertices, which adds to what is there. The caller's list is replaced in the same
    // way.
    thread_local StaticVertices vertices;
    vertices.clear();
    appendStaticVertices(firstYear, lastYear, vertices);
    out.clear();
    out.reserve(vertices.size());
    // Lines run just above the pins; on the flat map the whole line takes its first end's turn.
    const float distance = 1.1f * camera.currentDistance;
    const float shift = vertices.empty() ? 0.0f : camera.longitudeShiftTowardsCentre(vertices.front().anchor);
    for (const StaticVertex& v : vertices)
        out.push_back({camera.surfacePoint(v.longitude, v.latitude, distance, shift), pulsedColour(v.step, v.colour, m_time)});
}

void MapChartPinConnection::lineVertices(float distance, int firstYear, int lastYear, std::vector<LineVertex>& out) const
{
    // Apart from the distance, the camera keeps its default values, so the result does not depend
    // on the view currently shown.
    MapChartCamera globe;
    globe.currentDistance = distance;
    lineVertices(globe, firstYear, lastYear, out);
}

// Blending with GL_ONE adds colours up, so crossing lines grow brighter instead of covering each
// other. The depth mask is left off, and the caller has to turn it on again after its last line,
// as draw does.
void MapChartPinConnection::setLineDrawingState(QOpenGLFunctions_2_1* gl)
{
    gl->glLineWidth(3);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GLEngineTextureRectangle);
    gl->glDisable(GL_COLOR_MATERIAL);
    gl->glEnable(GL_POINT_SMOOTH);
    gl->glDisable(GL_LIGHTING);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl->glDepthMask(GL_FALSE);
}

// The scratch list belongs to the caller and is refilled for each line, so one list can serve many
// lines without new allocations.
void MapChartPinConnection::draw(const MapChartCamera& camera, int firstYear, int lastYear,
                                 std::vector<LineVertex>& scratch) const
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    lineVertices(camera, firstYear, lastYear, scratch);
    setLineDrawingState(gl);
    gl->glBegin(GL_LINE_STRIP);
    for (const LineVertex& v : scratch) {
        // Colours outside 0 ... 1 (undated ends) are clamped as the fixed pipeline always did.
        gl->glColor4f(std::clamp(v.color.r, 0.0f, 1.0f), std::clamp(v.color.g, 0.0f, 1.0f),
                      std::clamp(v.color.b, 0.0f, 1.0f), std::clamp(v.color.a, 0.0f, 1.0f));
        gl->glVertex3f(v.position.x, v.position.y, v.position.z);
    }
    gl->glEnd();
    gl->glDepthMask(GL_TRUE);
}

// ---- Pin set ----

void MapChartPinSet::clear()
{
    // A new version number tells holders of line geometry that their copy no longer fits the set.
    // The connections, the grid and the coordinate table all refer to pins and must not outlive
    // them.
    ++m_linesVersion;
    m_connections.clear();
    m_pins.clear();
    m_grid.clear();
    m_gridValid = false;
    m_pinOfCoordinate.clear();
}

// Sorts the pins into square cells with sides of precision degrees, which must be above zero. The
// cells hold indexes into m_pins, so removing or reordering pins makes the grid useless.
void MapChartPinSet::rebuildGrid(float precision)
{
    m_grid.clear();
    m_gridPrecision = precision;
    for (int index = 0; index < m_pins.size(); ++index) {
        const MapChartPin& pin = *m_pins[index];
        // Rounding down, not towards zero, keeps cells the same size on both sides of zero: with
        // precision 0.5, latitude 0.2 falls in row 0 and -0.2 in row -1.
        m_grid[cellKey(qint64(std::floor(pin.latitude() / precision)), qint64(std::floor(pin.longitude() / precision)))]
            .append(index);
    }
    m_gridValid = true;
}

// Finds the pin a coordinate belongs to, or makes one there, so it does not return null. With a
// precision of 1 and a pin at 10, 20, a coordinate at 10.6, 20.6 joins that pin, while one at 11,
// 20 gets its own. A pin stays where its first coordinate put it, however many join later.
// Precisions below 0.02 count as 0.02.
MapChartPin* MapChartPinSet::pinNearCoordinate(Coordinate* coordinate, float pinPrecision)
{
    const float p = std::max(0.02f, pinPrecision);
    // A remembered pin holds only for the precision and grid it was found with; after either
    // changes, the same coordinate may belong to another pin.
    if (m_cachesPinOfCoordinate && p == m_gridPrecision && m_gridValid)
        if (MapChartPin* pin = m_pinOfCoordinate.value(coordinate))
            return pin;
    if (!m_gridValid || p != m_gridPrecision) {
        rebuildGrid(p);
        m_pinOfCoordinate.clear();
    }
    // The record's values are read once; pins compare with the values they kept, as
    // Coordinate::equalToCoordinate compares (in single precision, strictly within p).
    const double latitude = coordinate->latitude();
    const double longitude = coordinate->longitude();
    const float otherLatitude = float(latitude);
    const float otherLongitude = float(longitude);
    // A pin within p in both directions lies in this cell or one of its eight neighbours.
    const qint64 row = qint64(std::floor(latitude / p));
    const qint64 column = qint64(std::floor(longitude / p));
    int best = -1;
    for (qint64 r = row - 1; r <= row + 1; ++r) {
        for (qint64 c = column - 1; c <= column + 1; ++c) {
            const auto it = m_grid.constFind(cellKey(r, c));
            if (it == m_grid.constEnd())
                continue;
            for (int index : *it) {
                // The lowest index wins, so a coordinate within reach of several pins joins the
                // one that stands first in m_pins, not the closest.
                if (best >= 0 && index >= best)
                    continue;
                const MapChartPin& pin = *m_pins[index];
                if (pin.latitude() > otherLatitude - p && pin.latitude() < otherLatitude + p
                    && pin.longitude() > otherLongitude - p && pin.longitude() < otherLongitude + p)
                    best = index;
            }
        }
    }
    MapChartPin* found = nullptr;
    if (best >= 0) {
        found = m_pins[best].get();
    } else {
        auto pin = std::make_shared<MapChartPin>(coordinate);
        m_pins.append(pin);
        // Entering the new pin at once keeps the grid in step with m_pins, so the next lookup
        // needs no full rebuild.
        m_grid[cellKey(qint64(std::floor(pin->latitude() / p)), qint64(std::floor(pin->longitude() / p)))].append(
            int(m_pins.size() - 1));
        found = pin.get();
    }
    if (m_cachesPinOfCoordinate)
        m_pinOfCoordinate.insert(coordinate, found);
    return found;
}

// Looks through the pins in list order and returns null if none holds the event, for example
// because its place has no coordinate.
MapChartPin* MapChartPinSet::pinForEvent(const Event* event) const
{
    for (const auto& pin : m_pins) {
        if (pin->events().contains(const_cast<Event*>(event)))
            return pin.get();
    }
    return nullptr;
}

void MapChartPinSet::moveToEnd(MapChartPin* pin)
{
    for (int i = 0; i < m_pins.size(); ++i) {
        if (m_pins[i].get() == pin) {
            // This copy keeps the pin alive while it is out of the list, so pointers to it stay
            // good. Indexes after its old position shift by one, hence the grid is marked invalid
            // and the next lookup builds it again.
            auto kept = m_pins.takeAt(i);
            m_pins.append(kept);
            m_gridValid = false;
            return;
        }
    }
}

void MapChartPinSet::rebuild(ManagedObjectContext* context, const MapChartSettings& settings)
{
    // Destroys all pins, so pointers from earlier lookups must not be used after a rebuild.
    // Without a context the set simply stays empty, with both years 0.
    clear();
    m_firstYear = 0;
    m_lastYear = 0;
    if (!context)
        return;
    const float precision = float(settings.floatForKey(QStringLiteral("PinPrecision")));
    const bool onlyTimeFrame = settings.integerForKey(QStringLiteral("onlyShowEventsInTimeFrame")) != 0;
    const QDateTime from(QDate(settings.integerForKey(QStringLiteral("minYear")), 1, 1), QTime(0, 0), Qt::LocalTime);
    const QDateTime to(QDate(settings.integerForKey(QStringLiteral("maxYear")), 1, 1), QTime(0, 0), Qt::LocalTime);

    // The limits start the wrong way round so that the first dated pair replaces both. If no pair
    // is dated they stay at 5000 and -5000, and code using the years cannot count on first being
    // below last.
    int first = 5000;
    int last = -5000;
    const QList<ManagedObject*> persons = context->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    // Each person's families and events, gathered from the records' own links with one fetch per
    // entity: reading a to-many relationship asks the store once per record, a few hundred
    // thousand queries on a large database. The fetches also bring the values the walk reads.
    const auto fetchWithValues = [context](const QString& entity) {
        FetchRequest request(entity);
        request.setReturnsObjectsAsFaults(false);
        return context->executeFetchRequest(request);
    };
    QHash<const Person*, QList<Family*>> familiesAsMan;
    QHash<const Person*, QList<Family*>> familiesAsWoman;
    QHash<const Family*, QList<FamilyEvent*>> eventsOfFamily;
    QHash<const Person*, QList<PersonEvent*>> eventsOfPerson;
    for (ManagedObject* object : fetchWithValues(QStringLiteral("Family"))) {
        if (auto* family = dynamic_cast<Family*>(object)) {
            // A family is listed under each partner it has, so its events come up in the walk of
            // both; a family with one partner comes up once.
            if (Person* man = family->man())
                familiesAsMan[man].append(family);
            if (Person* woman = family->woman())
                familiesAsWoman[woman].append(family);
        }
    }
    for (ManagedObject* object : fetchWithValues(QStringLiteral("Event"))) {
        if (auto* event = dynamic_cast<PersonEvent*>(object)) {
            if (Person* person = event->person())
                eventsOfPerson[person].append(event);
        } else if (auto* familyEvent = dynamic_cast<FamilyEvent*>(object)) {
            if (Family* family = familyEvent->family())
                eventsOfFamily[family].append(familyEvent);
        }
    }
    (void)fetchWithValues(QStringLiteral("Place"));
    (void)fetchWithValues(QStringLiteral("Coordinate"));
    m_pinOfCoordinate.clear();
    // The table spares repeated lookups when many events share a coordinate. It is used only
    // during this walk, because it answers without reading the coordinate's values again and would
    // miss a later change to them.
    m_cachesPinOfCoordinate = true;
    // Holds the date beside the event so that sorting does not ask the record for it at each
    // comparison.
    struct Entry
    {
        Event* event;
        QDateTime date;
        bool isFamilyEvent;
    };
    std::vector<Entry> events;
    for (ManagedObject* object : persons) {
        auto* person = dynamic_cast<Person*>(object);
        if (!person)
            continue;
        events.clear();
        // The families as man, then as woman, each with its events; then the person's own events.
        for (const auto* families : {&familiesAsMan, &familiesAsWoman})
            for (const Family* family : families->value(person))
                for (FamilyEvent* event : eventsOfFamily.value(family))
                    events.push_back({event, event->dateAsDate(), true});
        for (PersonEvent* event : eventsOfPerson.value(person))
            events.push_back({event, event->dateAsDate(), false});
        // Newest first; undated after every dated one.
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
            // Events dated 1950, undated, 1920 and 1980 come out as 1980, 1950, 1920, undated. Two
            // undated events compare as equal, and the stable sort leaves equal ones in the order
            // they were gathered.
            if (a.date.isValid() != b.date.isValid())
                return a.date.isValid();
            return a.date.isValid() && a.date > b.date;
        });
        MapChartPin* previousPin = nullptr;
        const Entry* previousEvent = nullptr;
        for (const Entry& entry : events) {
            Event* event = entry.event;
            const QDateTime& date = entry.date;
            Place* place = event->assignedPlace();
            Coordinate* coordinate = place ? place->coordinate() : nullptr;
            if (!coordinate || (onlyTimeFrame && (!date.isValid() || date < from || date > to))) {
                previousEvent = &entry;
                continue;
            }
            MapChartPin* pin = pinNearCoordinate(coordinate, precision);
            // Only a family event is walked twice (once for each partner); a person's own event is
            // new to its pin, and the pin's list need not be searched for it.
            if (entry.isFamilyEvent)
                pin->addEvent(event);
            else
                pin->appendEvent(event);
            if (previousPin) {
                // Two events in a row on the same pin give a connection from the pin to itself,
                // which segmentCount still counts as one segment.
                auto connection = std::make_shared<MapChartPinConnection>(previousPin, pin);
                // Years are set only when both dates are known, and only such pairs widen the
                // range of years that the colours are scaled to.
                if (previousEvent && previousEvent->date.isValid() && date.isValid()) {
                    const int y1 = Event::yearOfDate(previousEvent->date);
                    const int y2 = Event::yearOfDate(date);
                    connection->setPin1Year(y1);
                    connection->setPin2Year(y2);
                    first = std::min({first, y1, y2});
                    last = std::max({last, y1, y2});
                }
                m_connections.append(connection);
            }
            previousPin = pin;
            previousEvent = &entry;
        }
    }
    m_cachesPinOfCoordinate = false;
    m_pinOfCoordinate.clear();
    m_firstYear = first;
    m_lastYear = last;
    ++m_linesVersion;
}

// Works in two passes: the first counts each line's vertices and fixes where it starts, the second
// fills them in. Lines of 6, 2 and 4 vertices start at 0, 6 and 8 in an array of 12. The pins and
// connections must not change until it returns, as the worker threads read them.
MapChartLineGeometry MapChartPinSet::lineGeometry(size_t threads) const
{
    MapChartLineGeometry geometry;
    const size_t lines = size_t(m_connections.size());
    geometry.firsts.resize(lines);
    geometry.counts.resize(lines);
    size_t total = 0;
    for (size_t i = 0; i < lines; ++i) {
        geometry.firsts[i] = int(total);
        geometry.counts[i] = m_connections[qsizetype(i)]->vertexCount();
        total += size_t(geometry.counts[i]);
    }
    // The array gets its full size before any thread starts, because growing it later would move
    // it under the others.
    geometry.vertices.resize(total);
    // Millions of vertices on a large database: the lines are split among a few threads, each
    // writing its own ranges.
    if (threads == 0)
        threads = total < 100000 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const auto fill = [&](size_t part) {
        // Each part ends where the next begins, so no line is left out or written twice: 10 lines
        // on 4 threads split into 0 to 2, 2 to 5, 5 to 7 and 7 to 10, each without its end.
        for (size_t i = lines * part / threads; i < lines * (part + 1) / threads; ++i)
            m_connections[qsizetype(i)]->writeStaticVertices(m_firstYear, m_lastYear,
                                                              geometry.vertices.data() + geometry.firsts[i]);
    };
    std::vector<std::thread> workers;
    for (size_t part = 1; part < threads; ++part)
        workers.emplace_back(fill, part);
    // The calling thread does the first part itself, then waits for the rest, since the workers
    // write into a local variable of this method.
    fill(0);
    for (std::thread& worker : workers)
        worker.join();
    return geometry;
}

// Picks start and count pairs from geometry, which must have been built from the present
// connections, as the two are matched by index alone. Selecting or focusing a pin therefore needs
// only new ranges, not new vertices.
void MapChartPinSet::visibleLineRanges(int showConnectionLines, const MapChartLineGeometry& geometry,
                                       std::vector<int>& firsts, std::vector<int>& counts) const
{
    firsts.clear();
    counts.clear();
    if (showConnectionLines == 1) {
        firsts = geometry.firsts;
        counts = geometry.counts;
        return;
    }
    const size_t n = std::min(size_t(m_connections.size()), geometry.firsts.size());
    for (size_t i = 0; i < n; ++i) {
        if (m_connections[qsizetype(i)]->isVisible(showConnectionLines)) {
            firsts.push_back(geometry.firsts[i]);
            counts.push_back(geometry.counts[i]);
        }
    }
}

// Looks for Coordinate records among the inserted, updated and deleted objects and stops at the
// first one. A list absent from userInfo counts as empty, and records of other types do not ask
// for a rebuild here.
bool MapChartPinSet::changeNeedsRebuild(const QVariantMap& userInfo)
{
    for (const QString& key : {ManagedObjectContext::InsertedObjectsKey, ManagedObjectContext::UpdatedObjectsKey,
                               ManagedObjectContext::DeletedObjectsKey}) {
        for (const QVariant& value : userInfo.value(key).toList()) {
            if (dynamic_cast<Coordinate*>(ManagedObject::fromVariant(value)))
                return true;
        }
    }
    return false;
}
