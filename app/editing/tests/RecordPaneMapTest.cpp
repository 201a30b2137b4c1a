// Which pane a record opens in, under which key; kinds without a pane open none, a note its owner's.
#include "EditingTestSupport.h"

#include "editing/RecordPaneMap.h"
#include "panes/FunctionPaneDescription.h"

#include "model/BaseObject.h"
#include "model/Note.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

namespace {

using RecordPaneMapTest = EditingTest;

// Inserts one blank record per entity, asks it for its description and compares the pane's name,
// the context and the single attribute that hands the record to the pane.
TEST_F(RecordPaneMapTest, EveryKindOpensItsPaneOnTheRecord)
{
    struct Row
    {
        const char* entity;
        const char* pane; // none: no pane
        const char* key;
    };
    // The five media kinds have a pane each but share the key "mediaObject"; the key is where the
    // pane looks for its record, so it has to match exactly.
    const Row rows[] = {
        {"Person", "EditPersonPane", "personObject"},
        {"Family", "EditFamilyPane", "familyObject"},
        {"PersonEvent", "EditPersonEventPane", "personEventObject"},
        {"FamilyEvent", "EditFamilyEventPane", "familyEventObject"},
        {"PersonFact", "EditPersonFactPane", "personFactObject"},
        {"Place", "EditPlacePane", "placeObject"},
        {"Source", "EditSourcePane", "sourceObject"},
        {"MediaPicture", "EditMediaPicturePane", "mediaObject"},
        {"MediaAudio", "EditMediaAudioPane", "mediaObject"},
        {"MediaVideo", "EditMediaVideoPane", "mediaObject"},
        {"MediaPDF", "EditMediaPDFPane", "mediaObject"},
        {"MediaURL", "EditMediaURLPane", "mediaObject"},
        {"ToDo", "EditToDoPane", "toDoObject"},
        {"SourceRelation", nullptr, nullptr},
        {"MediaRelation", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entity);
        ManagedObject* record = context()->insertNewObjectForEntityForName(QString::fromLatin1(row.entity));
        ASSERT_NE(record, nullptr);
        // Records of the object kinds answer themselves; the to-do through the map.
        const auto* base = dynamic_cast<const BaseObject*>(record);
        // The cast yields null for a kind that is not a BaseObject and so has no method of its own
        // to ask.
        const QVariant answer = base ? base->objectEditFunctionPaneDescription() : RecordPaneMap::descriptionForObject(record);
        const auto description = FunctionPaneDescription::fromVariant(answer);
        if (!row.pane) {
            EXPECT_EQ(description, nullptr);
            // Such a row has no pane name and no key, so the comparisons below must not be
            // reached.
            continue;
        }
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->functionPaneName(), QString::fromLatin1(row.pane));
        EXPECT_EQ(description->managedObjectContext(), context());
        EXPECT_EQ(description->localFunctionPaneAttributes().size(), 1);
        // Together with the size of 1 above, this shows that the record is stored under this key
        // and nothing else is passed along.
        EXPECT_EQ(ManagedObject::fromVariant(description->localFunctionPaneAttributes().value(QString::fromLatin1(row.key))), record);
        // A new description on every call.
        EXPECT_NE(FunctionPaneDescription::fromVariant(RecordPaneMap::descriptionForObject(record)), description);
    }

    // A note opens the pane of the record it belongs to.
    auto* person = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
    // The note is asked, yet both the pane and the attribute have to be those of the person who
    // owns it.
    Note* note = person->createNote();
    const auto description = FunctionPaneDescription::fromVariant(note->objectEditFunctionPaneDescription());
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->functionPaneName(), QStringLiteral("EditPersonPane"));
    EXPECT_EQ(ManagedObject::fromVariant(description->localFunctionPaneAttributes().value(QStringLiteral("personObject"))), person);
}

} // namespace
