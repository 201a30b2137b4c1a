#pragma once

#include <QDateTime>
#include <QList>

#include <memory>

class BaseMedia;
class BaseObject;
class ManagedObject;
class MediaContainer;
class NoteContainer;
class Person;
class Place;
class ButtonLayer;
class QTextDocument;

// What the shared sub-views ask the pane that hosts them. A pane answers a question by deriving from
// its interface; a sub-view finds it with dynamic_cast on its functionPane() and shows nothing when the
// pane does not answer.

class NoteSubViewHost
{
public:
    virtual ~NoteSubViewHost() = default;
    [[nodiscard]] virtual NoteContainer* objectForNote() const = 0;
};

class SourceSubViewHost
{
public:
    virtual ~SourceSubViewHost() = default;
    // A SourceContainer (person, family, event, fact, media).
    [[nodiscard]] virtual BaseObject* objectForSource() const = 0;
};

class MediaSubViewHost
{
public:
    virtual ~MediaSubViewHost() = default;
    [[nodiscard]] virtual MediaContainer* objectForMedia() const = 0;
};

class LabelSubViewHost
{
public:
    virtual ~LabelSubViewHost() = default;
    [[nodiscard]] virtual BaseObject* objectForLabel() const = 0;
};

class ChangeDateSubViewHost
{
public:
    virtual ~ChangeDateSubViewHost() = default;
    [[nodiscard]] virtual BaseObject* objectForChangeDate() const = 0;
};

// The object whose place, state and country the place sub-view edits: an event or the place itself.
class PlaceSubViewHost
{
public:
    virtual ~PlaceSubViewHost() = default;
    [[nodiscard]] virtual ManagedObject* objectForPlace() const = 0;
};

// Panes of events answer these too: the place sub-view then offers its edit and search buttons.
class EventPlaceSubViewHost
{
public:
    virtual ~EventPlaceSubViewHost() = default;
    [[nodiscard]] virtual Place* realPlaceObject() const = 0;
    [[nodiscard]] virtual bool shouldShowEditButtonInPlaceSubView() const = 0;
};

class MediaRelationsSubViewHost
{
public:
    virtual ~MediaRelationsSubViewHost() = default;
    [[nodiscard]] virtual BaseMedia* objectForMediaRelations() const = 0;
    [[nodiscard]] virtual bool canUseMediaRelationAssignments() const = 0;
};

// The history sub-view's questions; reference dates are invalid when the record has none.
class HistorySubViewHost
{
public:
    virtual ~HistorySubViewHost() = default;
    [[nodiscard]] virtual BaseObject* objectForHistory() const = 0;
    [[nodiscard]] virtual QDateTime referenceStartDateForHistoryAgeCalculation() const = 0;
    [[nodiscard]] virtual QDateTime referenceEndDateForHistoryAgeCalculation() const = 0;
    [[nodiscard]] virtual bool showAgeColumnForHistory() const = 0;
};

// The person context sub-view's person.
class PersonContextSubViewHost
{
public:
    virtual ~PersonContextSubViewHost() = default;
    [[nodiscard]] virtual Person* personForPersonContextView() const = 0;
};

// The FamilySearch details sub-view's person.
class FamilySearchDetailsSubViewHost
{
public:
    virtual ~FamilySearchDetailsSubViewHost() = default;
    [[nodiscard]] virtual Person* personForFamilySearchDetails() const = 0;
};

// The map sub-view of a person: whose places it pins, the bubble of a place and its buttons.
class PersonMapSubViewHost
{
public:
    virtual ~PersonMapSubViewHost() = default;
    [[nodiscard]] virtual Person* personToMonitorForPlacesForMap() const = 0;
    // Styled text of the bubble, built as text (database text never becomes markup).
    [[nodiscard]] virtual std::unique_ptr<QTextDocument> stringForPlaceBubble(Place* place) const = 0;
    [[nodiscard]] virtual QList<std::shared_ptr<ButtonLayer>> buttonsForPlaceBubble(Place* place) = 0;
    virtual void goToPlaceFromMapBubbleClicked(Place* place) = 0;
};

// The place whose coordinate the coordinates sub-view edits.
class CoordinatesSubViewHost
{
public:
    virtual ~CoordinatesSubViewHost() = default;
    [[nodiscard]] virtual Place* placeForCoordinate() const = 0;
};

// A fixed list of places for the map sub-view (the place pane); such a map has no bubbles.
class PlacesMapSubViewHost
{
public:
    virtual ~PlacesMapSubViewHost() = default;
    [[nodiscard]] virtual QList<Place*> placesForMap() const = 0;
};
