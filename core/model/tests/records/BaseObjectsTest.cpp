/*
 * Checks the behaviour that records share: dates and identifiers, notes, source citations, labels
 * and the small images drawn for them. Each test inserts its records into the context of the
 * fixture and then compares values, live counts or single pixels. Some settings reach beyond one
 * record, such as the pane provider and the switch for creation dates, so the tests that change
 * them put them back before they end. Times are checked between two clock readings taken around
 * the insert.
 */
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/SavedChart.h"
#include "model/Source.h"
#include "model/SourceRelation.h"

#include "VTColorsHelper.h"
#include "VTImagesHelper.h"

#include "RecordsTestSupport.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Equal size and equal colours pixel by pixel, whatever the pixel format.
bool samePixels(const QImage& a, const QImage& b)
{
    // Two null images have equal sizes, so they are ruled out here: a missing icon must not count
    // as a match.
    if (a.size() != b.size() || a.isNull())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Alpha may differ by up to 2, so 100 against 102 passes and 100 against 103 does not. Colour
    // must match exactly, but is skipped where the first image is fully transparent, since nothing
    // shows there.
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            if (qAbs(qAlpha(x.pixel(column, row)) - qAlpha(y.pixel(column, row))) > 2
                || (qAlpha(x.pixel(column, row)) > 0 && x.pixelColor(column, row).rgb() != y.pixelColor(column, row).rgb()))
                return false;
    return true;
}

class BaseObjectsTest : public RecordsTest
{
protected:
    // Replaces the random colour a new label starts with, so that the tests know what to expect.
    Label* label(const QColor& color)
    {
        auto* l = insert<Label>("Label");
        l->setLabelColor(color);
        return l;
    }
};

TEST_F(BaseObjectsTest, NewRecordsCarryCreationDateAndIdentifierString)
{
    // Dated while it was inserted (to the second, however long the insert took).
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    auto* person = insert<Person>("Person");
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_GE(person->creationDate(), before);
    EXPECT_LE(person->creationDate(), after);
    // Inserting sets the creation date only; the change date stays null until it is set.
    EXPECT_TRUE(person->changeDate().isNull());
    EXPECT_TRUE(person->changeDateStringIncludingRelative().isNull());
    EXPECT_EQ(person->objectIDString(), ContextGeneral::idForObject(context(), person));
    EXPECT_EQ(ContextGeneral::objectForID(context(), person->objectIDString()), person);

    person->setChangeDateToNow();
    const QString absolute = person->changeDateString();
    ASSERT_FALSE(absolute.isEmpty());
    const QString relative = person->relativeChangeDateString();
    ASSERT_FALSE(relative.isNull());
    EXPECT_EQ(person->changeDateStringIncludingRelative(), absolute + QStringLiteral(" (") + relative + u')');
    person->setChangeAndCreationDateToNull();
    EXPECT_TRUE(person->creationDateString().isNull());

    // Records made while the stamp is off (by an import) carry none; it comes back after, also when nested.
    {
        // The stamp is off for as long as a guard lives. The inner guard ends first and must not
        // switch it back on while the outer one is still there.
        const BaseObject::WithoutCreationDates outer;
        {
            const BaseObject::WithoutCreationDates inner;
        }
        EXPECT_TRUE(insert<Person>("Person")->creationDate().isNull());
        // The identifier does not depend on the stamp and is given even while that is off.
        EXPECT_FALSE(insert<Person>("Person")->globalID().isEmpty());
    }
    EXPECT_FALSE(insert<Person>("Person")->creationDate().isNull());
}

// Identifiers are UUIDs that keep rising as records are made (the store's index of them grows at its
// end), with the time they were made in front and random bits after it.
TEST_F(BaseObjectsTest, GlobalIDsRiseAndCarryTheirTime)
{
    // The fixed 7 is the UUID version with the time in front, and 8, 9, A or B marks the variant.
    // Digits have a fixed width and upper case, so comparing the strings gives the same order as
    // comparing the numbers.
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-7[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QStringList ids;
    // Enough records in a row for several to fall into one millisecond, where the time alone could
    // not keep them rising.
    for (int i = 0; i < 3000; ++i)
        ids.append(insert<Person>("Person")->globalID());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(form.match(ids[i]).hasMatch()) << ids[i].toStdString();
        if (i > 0)
            ASSERT_LT(ids[i - 1], ids[i]);
    }
    // The time fills the first 48 bits: eight hex digits, then four after the dash at index 8. For
    // "00000001-0002-..." this gives 1 shifted left by 16, plus 2, which is 65538.
    const auto millisecondsOf = [](const QString& id) {
        return QStringView(id).left(8).toLongLong(nullptr, 16) << 16 | QStringView(id).mid(9, 4).toLongLong(nullptr, 16);
    };
    // The identifiers were just shown to rise, so checking the first and the last covers those in
    // between.
    EXPECT_GE(millisecondsOf(ids.first()), before);
    EXPECT_LE(millisecondsOf(ids.last()), after);
    // The random part differs even between neighbours made in the same millisecond.
    EXPECT_NE(ids[0].right(12), ids[1].right(12));
}

TEST_F(BaseObjectsTest, NotesPlaceholderAndLineBreaks)
{
    auto* person = insert<Person>("Person");
    EXPECT_TRUE(person->isEmpty());
    Note* note = person->createNote();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->object(), person);
    EXPECT_TRUE(note->isEmpty());
    EXPECT_FALSE(person->isEmpty()); // the container has a note
    EXPECT_TRUE(person->hasNote());
    note->setValue(QStringLiteral("line one\r\nline two"), QStringLiteral("text"));
    EXPECT_FALSE(note->isEmpty());
    EXPECT_EQ(note->textWithoutLineBreaks(), QStringLiteral("line one;;line two"));
    note->setValue(QString(QLatin1String("")), QStringLiteral("text"));
    EXPECT_TRUE(note->isEmpty());
    // The person was given no name, so the description falls back to "Unnamed Person".
    EXPECT_EQ(note->objectDescription(), QStringLiteral("Note of Unnamed Person"));
    person->removeNote(note);
    // Removing the note from its person also deletes the record itself.
    EXPECT_EQ(liveCount("Note"), 0);
}

TEST_F(BaseObjectsTest, NoteEditsInItsOwnersPane)
{
    // Answers for persons only, so a pane found for the note must have come from its owner.
    BaseObject::setFunctionPaneDescriptionProvider([](const BaseObject* object) -> QVariant {
        return object->className() == QLatin1String("Person") ? QVariant(QStringLiteral("EditPersonPane")) : QVariant();
    });
    auto* person = insert<Person>("Person");
    Note* note = person->createNote();
    EXPECT_EQ(note->objectEditFunctionPaneDescription().toString(), QStringLiteral("EditPersonPane"));
    // The provider is shared by all records and would otherwise still be set when later tests run.
    BaseObject::setFunctionPaneDescriptionProvider({});
    EXPECT_FALSE(note->objectEditFunctionPaneDescription().isValid());
}

TEST_F(BaseObjectsTest, SourcesAndCitations)
{
    auto* source = insert<Source>("Source");
    auto* person = insert<Person>("Person");
    auto* event = person->createNewPersonEvent();
    EXPECT_EQ(source->objectsCount(), QStringLiteral("0"));
    EXPECT_TRUE(source->isEmpty());
    // A transcription alone, or a single citation alone, keeps a source from being removed as empty.
    source->setValue(QStringLiteral("only text"), QStringLiteral("text"));
    EXPECT_FALSE(source->isEmpty());
    source->setValue(QString(), QStringLiteral("text"));
    EXPECT_TRUE(source->isEmpty());

    SourceRelation* citation = source->addObjectToSource(person);
    ASSERT_NE(citation, nullptr);
    // Citing the same object again gives back the existing citation and makes no second one.
    EXPECT_EQ(source->addObjectToSource(person), citation);
    EXPECT_FALSE(citation->isEmpty());
    EXPECT_FALSE(source->isEmpty());
    source->setValue(QStringLiteral("only text"), QStringLiteral("text"));
    source->addObjectToSource(event);
    EXPECT_FALSE(source->isEmpty());
    EXPECT_FALSE(person->isEmpty());

    // A second citation of the same source made by other means (an import).
    auto* duplicate = insert<SourceRelation>("SourceRelation");
    duplicate->setToOne(source, QStringLiteral("source"));
    duplicate->setToOne(person, QStringLiteral("sourceContainer"));
    // Three citations name the source now: two on the person and one on the event. The first call
    // lists the person's two as they are, the second names the source once.
    EXPECT_EQ(person->allSources().size(), 2);
    EXPECT_EQ(person->allSourcesForObjectAndSubObjects().size(), 1);
    // Removes both of the person's citations, the duplicate too. The one on the event stays, so
    // the count is 1.
    source->removeObjectFromSource(person);
    EXPECT_TRUE(citation->isDeleted());
    EXPECT_TRUE(duplicate->isDeleted());
    EXPECT_EQ(source->objectsCountAsNumber(), 1);

    source->setValue(QStringLiteral("Church book"), QStringLiteral("title"));
    EXPECT_EQ(source->objectDescription(), QStringLiteral("Source Church book"));
    // Numbers just outside the known levels, 4 and -1, give a null string and not the text of a
    // neighbouring level.
    EXPECT_TRUE(SourceRelation::localizedStringForSourceRelationCertainty(4).isNull());
    EXPECT_TRUE(SourceRelation::localizedStringForSourceRelationCertainty(-1).isNull());
    EXPECT_EQ(SourceRelation::localizedStringForSourceRelationCertainty(3), QStringLiteral("First Hand"));
}

TEST_F(BaseObjectsTest, NewLabelTitleAndRandomOpaqueColour)
{
    auto* l = insert<Label>("Label");
    EXPECT_EQ(l->title(), QStringLiteral("New Label"));
    // The colour is stored as text, four parts split by semicolons with the opacity last.
    const QStringList parts = l->value(QStringLiteral("colorComponentsString")).toString().split(u';');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts.last(), QStringLiteral("1.0"));
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(parts.at(i).toDouble(), 1.0) << i;
    EXPECT_EQ(l->labelColor().alphaF(), 1.0f);
}

TEST_F(BaseObjectsTest, LabelsSortingGroupsEqualSets)
{
    Label* red = label(Qt::red);
    Label* blue = label(Qt::blue);
    auto* a = insert<Person>("Person");
    auto* b = insert<Person>("Person");
    EXPECT_EQ(a->labelsSorting(), 0);
    a->addLabel(red);
    a->addLabel(blue);
    // Adding a label twice or adding null changes nothing, so the count at the end is 2.
    a->addLabel(red);
    a->addLabel(nullptr);
    b->addLabel(blue);
    EXPECT_NE(a->labelsSorting(), b->labelsSorting());
    // This person gets blue before red, the other one red before blue. The values must still
    // agree, so the order of adding plays no part.
    b->addLabel(red);
    EXPECT_EQ(a->labelsSorting(), b->labelsSorting());
    EXPECT_EQ(a->labels().size(), 2);
}

TEST_F(BaseObjectsTest, LabelTagTakesTheLabelColour)
{
    Label* green = label(QColor(0, 255, 0));
    const QImage tag = green->iconCGImageRef();
    ASSERT_EQ(tag.size(), QSize(16, 16));
    // The tag's body is the label colour.
    const QColor body = tag.pixelColor(10, 8);
    EXPECT_GT(body.green(), 200);
    EXPECT_LT(body.red(), 60);
    // The corner lies outside the tag's shape and must stay transparent.
    EXPECT_EQ(tag.pixelColor(0, 0).alpha(), 0);
}

TEST_F(BaseObjectsTest, CompositeLabelImagesAndMarks)
{
    auto* person = insert<Person>("Person");
    // Empty: the warning mark.
    EXPECT_EQ(person->labelImage().size(), QSize(16, 16));
    person->setFirstName(QStringLiteral("Anna"));
    // With a name, no labels and no bookmark there is nothing to show, so the image is null.
    EXPECT_TRUE(person->labelImage().isNull());

    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (const QColor& c : colours)
        person->addLabel(label(c));
    const QImage composite = person->labelImage();
    // Three tags of 16 pixels, each 8 further on, need 16 + 2 * 8 = 32.
    ASSERT_EQ(composite.size(), QSize(32, 32));
    // Tag i sits at x = 8i from the top-left corner down to the lower right; the later tags lie on top.
    const QList<Label*> order = person->labels();
    for (int i = 0; i < 3; ++i) {
        const QColor expected = order.at(i)->labelColor();
        // Hits each tag at its own point (13, 8). For i = 1 that is (21, 16), which falls on the
        // top row of the next tag and so keeps clear of its body.
        const QColor drawn = composite.pixelColor(8 * i + 13, 8 * i + 8);
        // Red and blue are enough to tell the three apart: red has only the first, blue only the
        // second, green neither.
        EXPECT_NEAR(drawn.redF(), expected.redF(), 0.15) << i;
        EXPECT_NEAR(drawn.blueF(), expected.blueF(), 0.15) << i;
    }

    auto* bookmarked = insert<Person>("Person");
    bookmarked->setFirstName(QStringLiteral("Bert"));
    bookmarked->setIsBookmarked(true);
    const QImage mark = bookmarked->labelImage();
    ASSERT_EQ(mark.size(), QSize(16, 16));
    EXPECT_TRUE(samePixels(mark, VTImagesHelper::imageNamed(QStringLiteral("images/BookmarkedIcon.png"))));
    // The bookmark is still set, so this shows that the start person's mark comes before it.
    bookmarked->setValue(true, QStringLiteral("isStartPerson"));
    EXPECT_TRUE(samePixels(bookmarked->labelImage(), VTImagesHelper::imageNamed(QStringLiteral("images/StartPersonIcon.png"))));
}

TEST_F(BaseObjectsTest, SavedViewsDateAndThumbnailDependency)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    auto* chart = insert<SavedChart>("SavedChart");
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_GE(chart->value(QStringLiteral("date")).toDateTime(), before);
    EXPECT_LE(chart->value(QStringLiteral("date")).toDateTime(), after);
    // Declared before the token, so the counter outlives the observer that refers to it.
    int thumbnailChanges = 0;
    const ObserverToken token =
        chart->observeValueForKey(QStringLiteral("thumbnail"), [&](ManagedObject*, const QString&) { ++thumbnailChanges; });
    chart->setValue(QByteArray("png"), QStringLiteral("thumbnailData"));
    // The thumbnail is derived from thumbnailData, so writing the data must notify those who watch
    // the thumbnail, and just once.
    EXPECT_EQ(thumbnailChanges, 1);
}

} // namespace
