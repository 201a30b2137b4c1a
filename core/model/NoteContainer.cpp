#include "model/NoteContainer.h"

#include "model/Note.h"
#include "model/RecordSupport_p.h"

#include "objectstore/ManagedObjectContext.h"

namespace {
const QString kNotes = QStringLiteral("notes");
}

bool NoteContainer::isEmpty() const
{
    if (hasNote())
        return false;
    return BaseObject::isEmpty();
}

Note* NoteContainer::createNote()
{
    auto* note = dynamic_cast<Note*>(managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Note")));
    if (!note)
        return nullptr;
    note->setToOne(this, QStringLiteral("object"));
    note->setValue(Note::placeholderText(), QStringLiteral("text"));
    return note;
}

void NoteContainer::removeNote(Note* note)
{
    if (note)
        managedObjectContext()->deleteObject(note);
}

bool NoteContainer::hasNote() const
{
    return toManyCount(kNotes) > 0;
}

QImage NoteContainer::hasNoteIcon() const
{
    return hasNote() ? RecordSupport::coreImage(QStringLiteral("HasNoteIcon.png")) : QImage();
}

QList<Note*> NoteContainer::notes() const
{
    return RecordSupport::toManyOf<Note>(this, kNotes);
}

QList<Note*> NoteContainer::allNotesWithNotesFromSubObjects() const
{
    return notes();
}

void NoteContainer::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("NoteContainer");
    getter(c, QStringLiteral("hasNote"), &NoteContainer::hasNote);
    getter(c, QStringLiteral("hasNoteIcon"), &NoteContainer::hasNoteIcon);
}
