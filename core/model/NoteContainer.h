#pragma once

#include "model/BaseObject.h"

class Note;

// Records that own notes.
class NoteContainer : public BaseObject
{
public:
    using BaseObject::BaseObject;

    bool isEmpty() const override;

    // A new note owned by this record, holding the placeholder text.
    Note* createNote();
    void removeNote(Note* note);
    [[nodiscard]] bool hasNote() const;
    [[nodiscard]] QImage hasNoteIcon() const;
    [[nodiscard]] QList<Note*> notes() const;
    // Own notes; persons and families add those of their sub-records.
    [[nodiscard]] virtual QList<Note*> allNotesWithNotesFromSubObjects() const;

    static void registerAccessors();
    // Merge rules (core/sync/NoteContainer_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
