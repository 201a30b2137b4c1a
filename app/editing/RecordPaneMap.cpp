/*
 * Turns a stored record into a description of the pane that edits it. A fixed table maps an entity
 * name to a pane name and to the attribute key the record is kept under; entryForObject reads it,
 * and descriptionForObject builds the description from the result. install hands
 * descriptionForObject to BaseObject, so it has to run before records are asked for their pane.
 */
#include "editing/RecordPaneMap.h"

#include "panes/FunctionPaneDescription.h"

#include "model/BaseObject.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"

#include <QHash>

namespace RecordPaneMap {

namespace {

// Built on the first call and shared by later ones; the reference stays valid because the hash is
// static.
const QHash<QString, Entry>& table()
{
    static const QHash<QString, Entry> entries{
        {QStringLiteral("Person"), {QStringLiteral("EditPersonPane"), QStringLiteral("personObject")}},
        {QStringLiteral("Family"), {QStringLiteral("EditFamilyPane"), QStringLiteral("familyObject")}},
        {QStringLiteral("PersonEvent"), {QStringLiteral("EditPersonEventPane"), QStringLiteral("personEventObject")}},
        {QStringLiteral("FamilyEvent"), {QStringLiteral("EditFamilyEventPane"), QStringLiteral("familyEventObject")}},
        {QStringLiteral("PersonFact"), {QStringLiteral("EditPersonFactPane"), QStringLiteral("personFactObject")}},
        {QStringLiteral("Place"), {QStringLiteral("EditPlacePane"), QStringLiteral("placeObject")}},
        {QStringLiteral("Source"), {QStringLiteral("EditSourcePane"), QStringLiteral("sourceObject")}},
        {QStringLiteral("MediaPicture"), {QStringLiteral("EditMediaPicturePane"), QStringLiteral("mediaObject")}},
        {QStringLiteral("MediaAudio"), {QStringLiteral("EditMediaAudioPane"), QStringLiteral("mediaObject")}},
        {QStringLiteral("MediaVideo"), {QStringLiteral("EditMediaVideoPane"), QStringLiteral("mediaObject")}},
        {QStringLiteral("MediaPDF"), {QStringLiteral("EditMediaPDFPane"), QStringLiteral("mediaObject")}},
        {QStringLiteral("MediaURL"), {QStringLiteral("EditMediaURLPane"), QStringLiteral("mediaObject")}},
        {QStringLiteral("ToDo"), {QStringLiteral("EditToDoPane"), QStringLiteral("toDoObject")}},
    };
    return entries;
}

} // namespace

Entry entryForObject(const ManagedObject* object)
{
    if (!object || !object->entity())
        return {};
    // QHash::value gives a default Entry for a name that is not listed, so an empty paneName is
    // the "no pane" sign that descriptionForObject tests.
    return table().value(object->entity()->name());
}

QVariant descriptionForObject(const ManagedObject* object)
{
    const Entry entry = entryForObject(object);
    // A null object yields an empty entry, so the paneName test has to stay ahead of the call on
    // object.
    if (entry.paneName.isEmpty() || !object->managedObjectContext())
        return {};
    auto description = FunctionPaneDescription::create(entry.paneName, object->managedObjectContext());
    description->localFunctionPaneAttributes().insert(entry.attributeKey, object->variant());
    return FunctionPaneDescription::toVariant(description);
}

void install()
{
    BaseObject::setFunctionPaneDescriptionProvider([](const BaseObject* object) { return descriptionForObject(object); });
}

} // namespace RecordPaneMap
