/*
 * Connects entity names to the C++ record classes and registers the accessors that key-value
 * access uses. One function does both, and initializing a constant at the end runs it. Code that
 * inserts or fetches records by entity name depends on this mapping:
 * Place::createPlaceForPlaceName, for instance, casts the new object to Place and returns null if
 * it is of another class.
 */
#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Coordinate.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Label.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"
#include "model/SavedChart.h"
#include "model/SavedReport.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "model/ToDo.h"

namespace {

// The entity classes of the family database, registered when the library loads so that every
// context made later creates records of the right class.
void registerRecordClasses()
{
    // Each string has to equal the entity name used elsewhere, such as "Place" in a FetchRequest;
    // the compiler cannot catch a misspelling.
    ManagedObject::registerClass<BaseObject>(QStringLiteral("BaseObject"));
    ManagedObject::registerClass<NoteContainer>(QStringLiteral("NoteContainer"));
    ManagedObject::registerClass<MediaContainer>(QStringLiteral("MediaContainer"));
    ManagedObject::registerClass<SourceContainer>(QStringLiteral("SourceContainer"));
    ManagedObject::registerClass<Label>(QStringLiteral("Label"));
    ManagedObject::registerClass<Note>(QStringLiteral("Note"));
    ManagedObject::registerClass<ToDo>(QStringLiteral("ToDo"));
    ManagedObject::registerClass<Source>(QStringLiteral("Source"));
    ManagedObject::registerClass<SourceRelation>(QStringLiteral("SourceRelation"));
    ManagedObject::registerClass<Place>(QStringLiteral("Place"));
    ManagedObject::registerClass<Coordinate>(QStringLiteral("Coordinate"));
    ManagedObject::registerClass<SavedView>(QStringLiteral("SavedView"));
    ManagedObject::registerClass<SavedChart>(QStringLiteral("SavedChart"));
    ManagedObject::registerClass<SavedReport>(QStringLiteral("SavedReport"));
    ManagedObject::registerClass<Person>(QStringLiteral("Person"));
    ManagedObject::registerClass<AdditionalName>(QStringLiteral("AdditionalName"));
    ManagedObject::registerClass<Family>(QStringLiteral("Family"));
    ManagedObject::registerClass<ChildRelation>(QStringLiteral("ChildRelation"));
    ManagedObject::registerClass<Event>(QStringLiteral("Event"));
    ManagedObject::registerClass<PersonEvent>(QStringLiteral("PersonEvent"));
    ManagedObject::registerClass<FamilyEvent>(QStringLiteral("FamilyEvent"));
    ManagedObject::registerClass<Fact>(QStringLiteral("Fact"));
    ManagedObject::registerClass<PersonFact>(QStringLiteral("PersonFact"));

    // BaseObject is told the class name to register under, while Place, for one, names itself.
    // Classes without a call here, such as SavedChart and PersonFact, only get their entity name
    // from this function.
    BaseObject::registerAccessors(QStringLiteral("BaseObject"));
    Label::registerAccessors();
    NoteContainer::registerAccessors();
    Note::registerAccessors();
    ToDo::registerAccessors();
    Source::registerAccessors();
    SourceRelation::registerAccessors();
    Place::registerAccessors();
    Coordinate::registerAccessors();
    Person::registerAccessors();
    AdditionalName::registerAccessors();
    Family::registerAccessors();
    ChildRelation::registerAccessors();
    Event::registerAccessors();
    PersonEvent::registerAccessors();
    FamilyEvent::registerAccessors();
    Fact::registerAccessors();
}

// The comma operator discards the void result and stores true. The order relative to dynamic
// initializers in other source files is not fixed, so those must not rely on the classes being
// registered.
const bool s_registered = (registerRecordClasses(), true);

} // namespace
