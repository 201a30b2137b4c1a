// The sub-views every record shares: place, media, notes, citations, media relations, labels and
// change dates, driven in the panes that embed them.
#include "EditingTestSupport.h"
#include "TestSupport.h"

#include "editing/EditEventPanes.h"
#include "editing/EditingSupport.h"
#include "editing/PlaceSelectionWidget.h"
#include "editing/RecordTableSubView.h"
#include "editing/SharedSubView_Label.h"
#include "editing/SharedSubView_Media.h"
#include "editing/SharedSubView_MediaRelations.h"
#include "editing/SharedSubView_FamilyList.h"
#include "editing/SharedSubView_Note.h"
#include "editing/SharedSubView_PersonList.h"
#include "editing/SharedSubView_Place.h"
#include "editing/SharedSubView_Source.h"

#include "panes/AlertBoxWidget.h"
#include "panes/AppRegistration.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/AutoCompletition.h"
#include "panes/ObjectSelectionWidget.h"
#include "panes/PendingEdits.h"
#include "panes/PreferenceSavingArrayController.h"
#include "panes/SearchableSelectionWidget.h"

#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/UndoManager.h"
#include "plist/PropertyList.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

// The type number handed to event() for a birth. Tests that need a second event of the same person
// use 14.
constexpr int kBirth = 5;

// A document that counts the labels sheets it is asked to open.
class LabelsSheetDocument : public PathPaneDocumentInterface
{
public:
    [[nodiscard]] QString displayName() const override { return QStringLiteral("Labels"); }
    // The tests that set this document open no deferred window through it, so null is enough.
    PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
    {
        return nullptr;
    }
    void openEditLabelsSheet() override { ++sheetsOpened; }
    int sheetsOpened = 0;
};

// A pane that embeds the person and family lists, as chart, report and tree panes do.
class ListHostPane : public EditRecordPane, public SharedSubView_PersonListProtocol, public SharedSubView_FamilyListProtocol
{
    Q_OBJECT
public:
    explicit ListHostPane(const FunctionPaneDescriptionPtr& description) : EditRecordPane(description, QStringLiteral("unused")) {}
    // Panes are made from a description, so a test has no instance to configure before the
    // sub-views are built. The static flag has to be set before the lists are opened, and it
    // outlives a test, which is why ListSubViewTest::SetUp() clears it.
    static bool& familySearchColumn()
    {
        static bool show = false;
        return show;
    }
    // The names listed here are the ones under which the tests fetch the sub-views again with
    // subView().
    [[nodiscard]] QVariantMap paneDefaults() const override
    {
        return defaultsWithSubViews({QStringLiteral("SharedSubView_PersonList"), QStringLiteral("SharedSubView_FamilyList")}, {});
    }
    // Accepts a description that carries nothing but a context, as openLists() creates it.
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription*) { return true; }
    // With null the host asks for no first selection, so a selection seen in a test comes from the
    // test's own steps.
    Person* personToSelectInitiallyForPersonList(QObject*) override { return nullptr; }
    void personListDidSelectPerson(Person* person) override { selected.append(person); }
    bool shouldShowFamilySearchColumn() override { return familySearchColumn(); }
    void familyListDidSelectFamily(Family*) override {}
    // Notifications in the order they arrived, so the last entry is what the host was told most
    // recently.
    QList<Person*> selected;
};

class SharedSubViewsTest : public EditingTest
{
protected:
    // Creates Anna with a birth in 1900 and opens the event's pane. The person is handed out
    // through the optional pointer for tests that add more events to her.
    PersonEvent* openBirth(Person** owner = nullptr)
    {
        Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
        if (owner)
            *owner = anna;
        PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
        // Started after the records exist, so that creating them does not count among the undo
        // steps a test checks.
        startUndoHistory();
        open(birth);
        return birth;
    }
    // The file type follows from the suffix of the name. The colour lets a test write pictures
    // with different contents.
    QString writePicture(const QString& name, QColor color = Qt::red)
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(color);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Reads the rows as arranged by the controller, so sorting and filtering show in the result.
    // The key may be a path through a relation, such as "baseMedia.title".
    static QStringList titles(const PreferenceSavingArrayController* c, const char* key)
    {
        QStringList out;
        for (const QVariant& v : c->arrangedObjects())
            out << ManagedObject::fromVariant(v)->valueForKeyPath(QString::fromLatin1(key)).toString();
        return out;
    }
    // Keeps the order of the list passed in and does not sort, so a test can tell which relation
    // got which number.
    static QList<float> orders(const QList<MediaRelation*>& relations)
    {
        QList<float> out;
        for (MediaRelation* r : relations)
            out << r->order();
        return out;
    }
    // Here the order is that of the rows on screen, which makes it the counterpart to orders().
    QList<MediaRelation*> relationsInRows(const PreferenceSavingArrayController* c)
    {
        QList<MediaRelation*> out;
        for (const QVariant& v : c->arrangedObjects())
            out << dynamic_cast<MediaRelation*>(ManagedObject::fromVariant(v));
        return out;
    }
};

} // namespace

// ---- Place ----

TEST_F(SharedSubViewsTest, PlaceHeightsFollowTheButtons)
{
    openBirth();
    auto* inEvent = subView<SharedSubView_Place>("SharedSubView_Place");
    ASSERT_NE(inEvent, nullptr);
    // Minimum and maximum share one height, so the view can grow in width from 250 but never in
    // height. Without its buttons it is 20 lower: 124 instead of 144.
    EXPECT_EQ(inEvent->minFrameSize(), QSizeF(250, 144));
    EXPECT_EQ(inEvent->maxFrameSize(), QSizeF(100000, 144));
    ASSERT_NE(inEvent->editButton(), nullptr);
    // The event has no place yet, so there is nothing the button could open.
    EXPECT_FALSE(inEvent->editButton()->isEnabled());
    EXPECT_NE(inEvent->searchButton(), nullptr);

    // A pane that asks for no buttons (as the place pane).
    TestHostPane::subViews() = {QStringLiteral("SharedSubView_Place")};
    Place* munich = place(QStringLiteral("München"), QStringLiteral("Bayern"), QStringLiteral("Deutschland"));
    open(munich);
    auto* inPlace = subView<SharedSubView_Place>("SharedSubView_Place");
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(inPlace->minFrameSize(), QSizeF(250, 124));
    EXPECT_EQ(inPlace->maxFrameSize(), QSizeF(100000, 124));
    // Without buttons the pointer is null rather than a disabled button, so callers have to check
    // it.
    EXPECT_EQ(inPlace->editButton(), nullptr);
    EXPECT_EQ(inPlace->placeField()->text(), QStringLiteral("München"));
    // Its fields edit the place's texts directly.
    inPlace->placeField()->setText(QStringLiteral("Muenchen"));
    // QLineEdit::setText() does not emit textEdited, which is reserved for changes by the user.
    // The test therefore sends it by hand before the signal that ends editing.
    Q_EMIT inPlace->placeField()->textEdited(inPlace->placeField()->text()); // as typing does
    Q_EMIT inPlace->placeField()->editingFinished();
    EXPECT_EQ(munich->place(), QStringLiteral("Muenchen"));
}

TEST_F(SharedSubViewsTest, PlacePickerSearchesLiterallyAcrossPlaceStateAndCountry)
{
    // The records are chosen so that "mun" occurs once in each field: in a name (Munster, and
    // München without its dots), in a state (Obermunland) and in a country (Communia). Berlin must
    // not match.
    place(QStringLiteral("München"), QStringLiteral("Bayern"), QStringLiteral("Deutschland"));
    place(QStringLiteral("Munster"), QString(), QStringLiteral("Ireland"));
    place(QStringLiteral("Bad Tölz"), QStringLiteral("Obermunland"), QString());
    place(QStringLiteral("Lisburn"), QString(), QStringLiteral("Communia"));
    place(QStringLiteral("Berlin"), QString(), QStringLiteral("Deutschland"));
    place(QStringLiteral("O'Neill \"Town\""), QString(), QString());
    place(QStringLiteral("100% Village"), QString(), QString());
    // The new places have to be processed before the picker is created, as its list is expected to
    // hold all seven at once.
    context()->processPendingChanges();
    auto widget = std::make_shared<PlaceSelectionWidget>(context());
    widget->showAtPoint(QPointF(100, 2000));
    ASSERT_NE(widget->searchField(), nullptr);
    EXPECT_EQ(widget->arrayController()->rowCount(), 7);
    struct Row
    {
        const char* text;
        QStringList expected;
    };
    // Case and accents are ignored, so "MUNCHEN" finds München. Quotes and "%" are ordinary
    // characters: as a wildcard "%" would match all seven places, but just the one that contains
    // it may appear. An empty text brings the full list back.
    const std::vector<Row> rows = {
        {"mun", {QStringLiteral("Bad Tölz"), QStringLiteral("Lisburn"), QStringLiteral("München"), QStringLiteral("Munster")}},
        {"MUNCHEN", {QStringLiteral("München")}},
        {"\"town\"", {QStringLiteral("O'Neill \"Town\"")}},
        {"o'neill", {QStringLiteral("O'Neill \"Town\"")}},
        {"%", {QStringLiteral("100% Village")}},
        {"' OR 1=1", {}},
        {"", {QStringLiteral("100% Village"), QStringLiteral("Bad Tölz"), QStringLiteral("Berlin"), QStringLiteral("Lisburn"),
              QStringLiteral("München"), QStringLiteral("Munster"), QStringLiteral("O'Neill \"Town\"")}},
    };
    for (const Row& row : rows) {
        // Here setText() is enough: the list has to follow each change of the text, not just
        // typing.
        widget->searchField()->setText(QString::fromUtf8(row.text));
        QStringList shown = titles(widget->arrayController(), "place");
        QStringList expected = row.expected;
        // Both sides are sorted because the test is about which places are found, not about their
        // order in the picker.
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << row.text;
    }
    widget->close();
}

TEST_F(SharedSubViewsTest, PickingAnotherPlaceRemovesTheOldOneOnlyWhenUnused)
{
    Person* anna = nullptr;
    PersonEvent* birth = openBirth(&anna);
    Place* old = place(QStringLiteral("Ulm"));
    Place* other = place(QStringLiteral("Köln"));
    Place* shared = place(QStringLiteral("Bonn"));
    birth->setAssignedPlace(old);
    // The death keeps Bonn in use, which is what must protect it later when the birth moves on to
    // another place.
    PersonEvent* death = event(anna, 14);
    death->setAssignedPlace(shared);
    // Started a second time because assigning the two places came after openBirth(); the count of
    // 1 below covers the change of place alone.
    startUndoHistory();
    auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->editButton()->isEnabled());

    // The picker opens with the event's place selected.
    sub->searchPlace();
    ASSERT_NE(sub->placeSelectionWidget(), nullptr);
    // The preselection matters: confirming the picker without touching it then hands back the same
    // place and changes nothing.
    EXPECT_EQ(sub->placeSelectionWidget()->selectedPlace(), old);
    // The same place again keeps it.
    sub->placeSelectionWidgetDidCommit();
    EXPECT_FALSE(old->isDeleted());
    // Another: the unused old place goes, in one undo step.
    sub->placeSelectionWidget()->setSelectedPlace(other);
    // Called directly in place of confirming the picker; it reads the place that is selected in
    // the widget at that moment.
    sub->placeSelectionWidgetDidCommit();
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(birth->assignedPlace(), other);
    EXPECT_TRUE(old->isDeleted());
    EXPECT_EQ(sub->placeField()->text(), QStringLiteral("Köln"));
    // Assigning Köln and deleting Ulm belong to one group. As two groups, a single undo would
    // leave the event with the new place or the old place unassigned.
    EXPECT_EQ(undoManager()->undoCount(), 1);
    undoManager()->undo();
    settle();
    EXPECT_FALSE(old->isDeleted());
    EXPECT_EQ(birth->assignedPlace(), old);
    // A place another event still uses stays.
    sub->searchPlace();
    sub->placeSelectionWidget()->setSelectedPlace(shared);
    // First the birth joins the death in Bonn, then it leaves for Köln. Bonn still has the death
    // as a user, so it must survive where Ulm did not.
    sub->placeSelectionWidgetDidCommit();
    sub->searchPlace();
    sub->placeSelectionWidget()->setSelectedPlace(other);
    sub->placeSelectionWidgetDidCommit();
    context()->processPendingChanges();
    EXPECT_FALSE(shared->isDeleted());
    EXPECT_EQ(death->assignedPlace(), shared);
    // Nothing selected changes nothing.
    sub->searchPlace();
    sub->placeSelectionWidget()->setSelectedPlace(nullptr);
    // Confirming an empty selection is not a way to clear the place: the event keeps Köln.
    sub->placeSelectionWidgetDidCommit();
    EXPECT_EQ(birth->assignedPlace(), other);
    sub->placeSelectionWidget()->close();
}

TEST_F(SharedSubViewsTest, TypedPlacesBecomeSharedPlaces)
{
    Person* anna = nullptr;
    PersonEvent* birth = openBirth(&anna);
    auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
    sub->placeField()->setText(QStringLiteral("Ulm"));
    Q_EMIT sub->placeField()->textEdited(sub->placeField()->text()); // as typing does
    Q_EMIT sub->placeField()->editingFinished();
    settle();
    // The typed text is not merely kept on the event: it becomes a place record, which is why the
    // edit button has something to open afterwards.
    ASSERT_NE(birth->assignedPlace(), nullptr);
    EXPECT_EQ(birth->place(), QStringLiteral("Ulm"));
    EXPECT_TRUE(sub->editButton()->isEnabled());
    // Opening it appends the place's pane.
    const int before = pathLength();
    sub->editButtonClicked();
    settle();
    // One step longer means that the place's pane was added behind the event's pane and did not
    // replace it.
    EXPECT_EQ(pathLength(), before + 1);
}

TEST_F(SharedSubViewsTest, APlaceTypedWholeFindsTheOneThatExistsAndIsCompleted)
{
    // The setting is switched on before the pane is opened, so its place field is created with
    // completion on.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("AutoCompletitionEnabled"));
    Place* hingham = place(QStringLiteral("Hingham"), QStringLiteral("Norfolk"), QStringLiteral("England"));
    place(QStringLiteral("Hinxton"), QString(), QStringLiteral("England"));
    // Another event keeps the place in use.
    event(person(QStringLiteral("Ada"), QStringLiteral("Lowe")), kBirth)->setAssignedPlace(hingham);
    Person* anna = nullptr;
    PersonEvent* birth = openBirth(&anna);
    auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
    ASSERT_NE(sub, nullptr);
    // Counts afresh on each call. Comparing with the first count shows whether a typed text made a
    // second record of a place that already exists.
    const auto placeCount = [this] { return context()->countForFetchRequest(FetchRequest(QStringLiteral("Place"))); };
    const auto before = placeCount();

    // Typed in full, with or without blanks after the commas.
    for (const char* typed : {"Hingham, Norfolk, England", "Hingham,Norfolk,England"}) {
        SCOPED_TRACE(typed);
        // Each round starts without a place; otherwise the second spelling would pass on the
        // assignment left by the first.
        birth->setAssignedPlace(nullptr);
        settle();
        QLineEdit* field = sub->placeField();
        field->clear();
        // Key events make the field emit textEdited by itself, so unlike setText() nothing has to
        // be sent by hand.
        QTest::keyClicks(field, QString::fromLatin1(typed));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(birth->assignedPlace(), hingham);
        EXPECT_EQ(placeCount(), before);
        // After the match the field shows the name alone, no longer the state and country that
        // were typed into it.
        EXPECT_EQ(field->text(), QStringLiteral("Hingham"));
    }

    // With completion on, the first letters offer whole places and fill in the nearest.
    birth->setAssignedPlace(nullptr);
    settle();
    QLineEdit* field = sub->placeField();
    field->clear();
    AutoCompletitionComboBox* box = sub->placeCompletitonComboBox();
    EXPECT_TRUE(box->completesInline());
    // Four letters are needed to be unambiguous: "Hin" would fit Hinxton as well.
    QTest::keyClicks(field, QStringLiteral("Hing"));
    EXPECT_EQ(box->currentAutoCompletitions(), QStringList{QStringLiteral("Hingham, Norfolk, England")});
    // Four letters were typed and the field already holds the whole place, so Return takes the
    // completed text.
    EXPECT_EQ(field->text(), QStringLiteral("Hingham, Norfolk, England"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(birth->assignedPlace(), hingham);
    EXPECT_EQ(placeCount(), before);

    // A new place typed whole becomes place, state and country.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("Zell, Mosel, Deutschland"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_NE(birth->assignedPlace(), nullptr);
    EXPECT_EQ(birth->assignedPlace()->state(), QStringLiteral("Mosel"));
    // Exactly one record more: Zell is new, and Hingham, which the birth has just left, stays
    // because Ada's event uses it.
    EXPECT_EQ(placeCount(), before + 1);
}

// ---- Media ----

TEST_F(SharedSubViewsTest, MediaOrdersAreSetOnceAndDropsGoBetweenNeighbours)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth);
    QList<MediaRelation*> made;
    for (const char* title : {"A", "B", "C"}) {
        MediaPicture* picture = birth->createNewMediaPicture();
        picture->setTitle(QString::fromLatin1(title));
        MediaRelation* relation = picture->findRelationToMediaContainer(birth);
        // With 0 in all three the relations have no usable order yet. Opening the pane has to
        // number them from 500 in steps of 200, which leaves room for drops in between.
        relation->setOrder(0);
        made << relation;
    }
    // An event with a single relation, opened further down, checks the opposite: with nothing to
    // put in order, its 0 must stay.
    PersonEvent* single = event(anna, 14);
    MediaRelation* lone = single->addMedia(single->createNewMediaPicture());
    lone->setOrder(0);
    startUndoHistory();
    open(birth);
    auto* media = subView<SharedSubView_Media>("SharedSubView_Media");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(orders(made), (QList<float>{500, 700, 900}));
    EXPECT_EQ(media->numberOfItemsForDisplayName(), 3);

    PreferenceSavingArrayController* rows = media->mediaArrayController();
    // Runs a drag the way the table does, through mime data. The gap is counted with the dragged
    // rows still in place: 0 is above the first row, 2 lies between B and C, 3 is below the last.
    // Both views are captured by reference, so the helper also works on the ones assigned later.
    auto drag = [&](QList<int> dragRows, int gap) {
        std::unique_ptr<QMimeData> data(media->mimeDataForRows(dragRows));
        return media->acceptRelationDrop(data.get(), gap);
    };
    // From 500, 700, 900: A between B and C gives 800; C above all 450; A below all 950.
    auto reset = [&] {
        // Restores 500, 700 and 900. The orders are written straight to the records, so the
        // controller has to be told to sort its rows again.
        for (int i = 0; i < 3; ++i)
            made[i]->setOrder(float(500 + 200 * i));
        rows->rearrangeObjects();
    };
    EXPECT_TRUE(drag({0}, 2));
    // Halfway between the new neighbours: (700 + 900) / 2 = 800.
    EXPECT_EQ(made[0]->order(), 800);
    EXPECT_EQ(titles(rows, "baseMedia.title"), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    reset();
    EXPECT_TRUE(drag({2}, 0));
    // At an end there is one neighbour, so the order is 50 away from it: 500 - 50 = 450 here, and
    // 900 + 50 = 950 at the bottom.
    EXPECT_EQ(made[2]->order(), 450);
    EXPECT_EQ(titles(rows, "baseMedia.title"), (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    reset();
    EXPECT_TRUE(drag({0}, 3));
    EXPECT_EQ(made[0]->order(), 950);
    reset();
    // Two dragged together share one order.
    EXPECT_TRUE(drag({0, 1}, 3));
    // C is the last row that is not being dragged, so both land at 900 + 50.
    EXPECT_EQ(made[0]->order(), 950);
    EXPECT_EQ(made[1]->order(), 950);
    // The relations' URIs travel as an XML property list; a foreign URI resolves to nothing.
    QMimeData foreign;
    foreign.setData(SharedSubView_Media::MediaRelationURIsType,
                    *PropertyList::dataFromPropertyList(QVariantList{QStringLiteral("x-coredata://OTHER/MediaRelation/p1")},
                                                        PropertyList::Format::Xml));
    EXPECT_FALSE(media->acceptRelationDrop(&foreign, 0));

    // Sixty drops into one gap keep a strict order.
    open(single);
    // Opening the event again creates a new pane, so the sub-view and its controller have to be
    // fetched anew before the next drag.
    open(birth);
    media = subView<SharedSubView_Media>("SharedSubView_Media");
    rows = media->mediaArrayController();
    // Each drop goes between the first two rows. Halving alone cannot last that long: a float
    // between 512 and 1024 has steps of about 0.00006, and a gap of 200 shrinks to that after some
    // 22 halvings. Sixty drops therefore need the orders to be spread out again on the way.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(drag({2}, 1));
        const QList<MediaRelation*> shown = relationsInRows(rows);
        // Equal orders would leave the sequence of two rows open, so "less than" is required
        // rather than "not greater".
        ASSERT_LT(shown[0]->order(), shown[1]->order()) << i;
        ASSERT_LT(shown[1]->order(), shown[2]->order()) << i;
    }
    // The record with one relation kept its order 0.
    EXPECT_EQ(lone->order(), 0);
}

TEST_F(SharedSubViewsTest, MediaDropsAddFilesAndPictures)
{
    Person* anna = nullptr;
    PersonEvent* birth = openBirth(&anna);
    auto* media = subView<SharedSubView_Media>("SharedSubView_Media");
    ASSERT_NE(media, nullptr);
    const QString first = writePicture(QStringLiteral("first.png"));
    const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not media");
    }
    const QString third = writePicture(QStringLiteral("third.png"), Qt::blue);
    QMimeData drop;
    // The text file stands between the two pictures, so a drop that stopped at the first
    // unsuitable file would miss the third.
    drop.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(text), QUrl::fromLocalFile(third)});
    EXPECT_TRUE(media->acceptDrop(&drop));
    settle();
    // Two of three files are taken. The text file is passed over without an alert, as the count of
    // questions shows.
    EXPECT_EQ(birth->allMedia().size(), 2);
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);
    ASSERT_EQ(media->selectedRelations().size(), 1);
    // After a drop of several files the last one added is the one selected.
    EXPECT_EQ(media->selectedRelations().first(), birth->allMedia().last()->findRelationToMediaContainer(birth));

    // A picture file that cannot be read is named in one alert; the others still land.
    EditingSupport::setNextAnswers({1000});
    QMimeData broken;
    // This file is never written. Its suffix makes it count as a picture, so it reaches the
    // reading step and fails there.
    broken.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.jpg"))),
                    QUrl::fromLocalFile(writePicture(QStringLiteral("fourth.png"), Qt::green))});
    EXPECT_TRUE(media->acceptDrop(&broken));
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    EXPECT_EQ(birth->allMedia().size(), 3);

    // Picture data of the drop becomes a picture, stored as PNG, and is selected.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    QMimeData pasted;
    // The drop carries pixels and no file, so the picture has to be made from the image data
    // itself.
    pasted.setImageData(image);
    EXPECT_TRUE(media->acceptDrop(&pasted));
    EXPECT_EQ(birth->allMedia().size(), 4);
    auto* picture = dynamic_cast<MediaPicture*>(media->selectedRelations().first()->baseMedia());
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->picture().isNull());
}

TEST_F(SharedSubViewsTest, MediaBookmarksSelectionAndViewMode)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth);
    MediaPicture* one = birth->createNewMediaPicture();
    MediaPicture* two = birth->createNewMediaPicture();
    // One picture is bookmarked and the other is not, which gives the mixed selection the menu and
    // the toggling are tested with.
    one->setValue(true, QStringLiteral("isBookmarked"));
    startUndoHistory();
    open(birth);
    auto* media = subView<SharedSubView_Media>("SharedSubView_Media");
    PreferenceSavingArrayController* rows = media->mediaArrayController();
    rows->setSelectionIndexes({0, 1});
    std::unique_ptr<QMenu> menu = media->menuForSelectedObjects(rows->selectedObjects());
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    // A single bookmarked record in the selection is enough for the menu to offer removal.
    EXPECT_TRUE(texts.contains(EditingSupport::appString(QStringLiteral("_PersonListPane_RemoveBookmarkMenuItem"))));
    EXPECT_TRUE(texts.contains(EditingSupport::commonString(QStringLiteral("_Common_ContextualMenu_ChangeLabel"))));
    media->toggleBookmarked();
    // Each record is flipped on its own and the selection is not brought to one common value: true
    // becomes false and false becomes true.
    EXPECT_FALSE(one->isBookmarked());
    EXPECT_TRUE(two->isBookmarked());

    // The list view is remembered for panes of this kind; going to a media pane and back reselects
    // the relation.
    media->segmentControlChanged(1);
    rows->setSelectionIndexes({1});
    // Taken from the record store before the pane is left. The views are rebuilt on the way back,
    // but the relation is the same object and can be compared directly.
    MediaRelation* chosen = media->selectedRelations().first();
    media->editMedia();
    settle();
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditMediaPicturePane"));
    // With two media the one after the second is the first again, so walking wraps around.
    EXPECT_EQ(ManagedObject::fromVariant(pane()->functionPaneDescription()->localFunctionPaneAttributes().value(
                  QStringLiteral("nextObject"))),
              static_cast<ManagedObject*>(birth->allMedia().first()));
    m_controller.removeLastFunctionPane();
    settle();
    media = subView<SharedSubView_Media>("SharedSubView_Media");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->selectedRelations(), QList<MediaRelation*>{chosen});
    EXPECT_EQ(media->tabView()->currentIndex(), 1);
    // The mode is remembered beyond this pane, so it is set back for tests that expect the first
    // view.
    media->segmentControlChanged(0);
}

// ---- Notes ----

TEST_F(SharedSubViewsTest, NotesStartSelectedAndAskOnlyForText)
{
    PersonEvent* birth = openBirth();
    auto* notes = subView<SharedSubView_Note>("SharedSubView_Note");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->numberOfItemsForDisplayName(), 0);
    m_window.activateWindow();
    notes->addNote();
    settle();
    ASSERT_EQ(birth->notes().size(), 1);
    EXPECT_EQ(notes->numberOfItemsForDisplayName(), 1);
    // The whole placeholder is selected, so the first key typed replaces it.
    EXPECT_EQ(notes->noteTextView()->textCursor().selectedText(), Note::placeholderText());
    // The text looks like markup on purpose: it has to come back from the note unchanged, as plain
    // characters.
    QTest::keyClicks(notes->noteTextView(), QStringLiteral("<b>Born</b> & raised"));
    // Typed text is an unsaved change until the document writes it, as before a save or an undo.
    EXPECT_TRUE(PendingEdits::shared().hasPendingEdits(context()));
    // This is the step that writes the typed text into the note; the check below reads the record
    // and not the text view.
    PendingEdits::shared().commitAll(context());
    EXPECT_FALSE(PendingEdits::shared().hasPendingEdits(context()));
    EXPECT_EQ(birth->notes().first()->text(), QStringLiteral("<b>Born</b> & raised"));

    // A note holding only the new-note text goes without a question.
    notes->addNote();
    settle();
    // The note just added is the selected one and still holds the placeholder, which counts as
    // empty.
    notes->removeNote();
    settle();
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);
    EXPECT_EQ(birth->notes().size(), 1);

    // Two selected, the first with text: one warning; cancel keeps both, OK removes both.
    notes->addNote();
    settle();
    PreferenceSavingArrayController* rows = notes->notesArrayController();
    // Tells the two notes apart by their text, so the test does not depend on the order in which
    // notes() returns them.
    Note* withText = birth->notes().first()->text() == Note::placeholderText() ? birth->notes().last() : birth->notes().first();
    rows->setSelectedObjects({withText->variant()});
    // With two rows, 1 - row is the other one: 0 gives 1 and 1 gives 0. Both are selected, the one
    // with text named first.
    rows->setSelectionIndexes({rows->rowOfObject(withText->variant()), 1 - rows->rowOfObject(withText->variant())});
    // 1001 is cancel, so both notes have to be there afterwards.
    EditingSupport::setNextAnswers({1001});
    notes->removeNote();
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    EXPECT_EQ(birth->notes().size(), 2);
    EditingSupport::setNextAnswers({1000});
    notes->removeNote();
    settle();
    // The count adds up over the whole test: one question for the cancelled attempt and one for
    // this, not one for each note.
    EXPECT_EQ(EditingSupport::questionsAsked(), 2);
    EXPECT_TRUE(birth->notes().isEmpty());
    EXPECT_EQ(notes->numberOfItemsForDisplayName(), 0);
    // Without the warning setting a note with text goes at once.
    UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("showRemoveItemsWarning"));
    Note* note = birth->createNote();
    note->setValue(QStringLiteral("text"), QStringLiteral("text"));
    // The note was added through the record and not through the view, so the change has to be
    // processed before its row can be selected.
    context()->processPendingChanges();
    rows->setSelectedObjects({note->variant()});
    notes->removeNote();
    EXPECT_EQ(EditingSupport::questionsAsked(), 2);
    EXPECT_TRUE(birth->notes().isEmpty());
}

// ---- Citations ----

TEST_F(SharedSubViewsTest, CitationsPickerAddRemoveAndWalk)
{
    PersonEvent* birth = openBirth();
    auto* citations = subView<SharedSubView_Source>("SharedSubView_Source");
    ASSERT_NE(citations, nullptr);
    auto* census = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
    census->setValue(QStringLiteral("Census 1900"), QStringLiteral("title"));
    auto* church = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
    church->setValue(QStringLiteral("Church book"), QStringLiteral("title"));
    auto* letters = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
    letters->setValue(QStringLiteral("Letters"), QStringLiteral("title"));
    // Cited before the picker is opened, so that the picker has something to leave out.
    census->addObjectToSource(birth);
    context()->processPendingChanges();
    settle();

    // The picker never offers a cited source; its search field takes the keyboard.
    m_window.activateWindow();
    // A widget gets the application's focus only in the active window, so the check of the search
    // field below needs this to have happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
    citations->selectSource();
    SourceSelectionWidget* picker = citations->sourceSelectionWidget();
    ASSERT_NE(picker, nullptr);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), picker->searchField());
    QStringList offered = titles(picker->arrayController(), "title");
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Church book"), QStringLiteral("Letters")}));
    picker->arrayController()->setSelectedObjects({church->variant()});
    // Stands for confirming the picker: the source selected in its list is the one that gets
    // cited.
    citations->selectSourceDidEnd();
    picker->close();
    EXPECT_EQ(birth->allSources().size(), 2);
    // Citing again yields the one citation.
    church->addObjectToSource(birth);
    // Church book was cited through the picker a moment ago, so the count stays at 2.
    EXPECT_EQ(birth->sourceRelations().size(), 2);

    // Next and previous walk this record's sources and wrap.
    letters->addObjectToSource(birth);
    context()->processPendingChanges();
    settle();
    PreferenceSavingArrayController* rows = citations->sourcesArrayController();
    ASSERT_EQ(rows->rowCount(), 3);
    const QList<Source*> all = birth->allSources();
    SourceRelation* lastCitation = nullptr;
    // Citations need not come in the order of allSources(), so the one for the last source is
    // searched for.
    for (SourceRelation* r : birth->sourceRelations())
        if (r->source() == all.last())
            lastCitation = r;
    rows->setSelectedObjects({lastCitation->variant()});
    // A row of -1 means that no row was hit, and nothing may open. The call without an argument
    // below uses the selection instead.
    citations->editSource(-1);
    EXPECT_NE(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditSourcePane"));
    citations->editSource();
    settle();
    ASSERT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditSourcePane"));
    // A reference into the description of the pane that is showing, to be read before that pane is
    // removed again.
    const QVariantMap& attributes = pane()->functionPaneDescription()->localFunctionPaneAttributes();
    // The last of three sources is open: the next wraps to index 0 and the previous is index 1.
    EXPECT_EQ(ManagedObject::fromVariant(attributes.value(QStringLiteral("nextObject"))), static_cast<ManagedObject*>(all.first()));
    EXPECT_EQ(ManagedObject::fromVariant(attributes.value(QStringLiteral("previousObject"))), static_cast<ManagedObject*>(all.at(1)));
    EXPECT_EQ(attributes.value(QStringLiteral("forwardBackwardObjectsArray")).toList().size(), 3);
    m_controller.removeLastFunctionPane();
    settle();

    // Removing one of two citations of one source removes both.
    citations = subView<SharedSubView_Source>("SharedSubView_Source");
    // Inserting the relation directly goes round addObjectToSource(), which never adds a second
    // citation of the same source. That is how the record comes to cite the census twice.
    SourceRelation* second = dynamic_cast<SourceRelation*>(context()->insertNewObjectForEntityForName(QStringLiteral("SourceRelation")));
    second->setToOne(census, QStringLiteral("source"));
    second->setToOne(birth, QStringLiteral("sourceContainer"));
    context()->processPendingChanges();
    settle();
    rows = citations->sourcesArrayController();
    rows->setSelectedObjects({second->variant()});
    citations->removeSource();
    context()->processPendingChanges();
    // Just one of the two citations was selected, yet no trace of the census may remain among the
    // event's sources.
    EXPECT_FALSE(birth->allSources().contains(census));
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);

    // A new source with "editInsertedObjects": its pane opens.
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("editInsertedObjects"));
    citations->addSource();
    settle();
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditSourcePane"));
    // The setting is stored outside the fixture, so it is switched off again for the tests that
    // follow.
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("editInsertedObjects"));
}

TEST_F(SharedSubViewsTest, CitationPageIsTypedInTheList)
{
    PersonEvent* birth = openBirth();
    auto* census = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
    census->setValue(QStringLiteral("Census 1900"), QStringLiteral("title"));
    SourceRelation* citation = census->addObjectToSource(birth);
    context()->processPendingChanges();
    settle();
    auto* citations = subView<SharedSubView_Source>("SharedSubView_Source");
    ASSERT_NE(citations, nullptr);
    AquaSelectionContextualTableView* table = citations->sourcesTableView();
    // Found by key path, so the test keeps working when columns are added; a negative result would
    // mean that the list has no page column.
    const int pageColumn = citations->sourcesArrayController()->columnForKeyPath(QStringLiteral("page"));
    ASSERT_GE(pageColumn, 0);

    // The citations share their place with the note: brought to the front as their tab does.
    auto* editPane = dynamic_cast<EditRecordPane*>(pane());
    ASSERT_NE(editPane, nullptr);
    // The layout is a tree, and the leaf holding this sub-view decides which of its tabs is in
    // front. A hidden table could not take the focus or the keys that follow.
    auto* leaf = editPane->functionPaneContainerView()->layoutGridRootNode()->findLeafNodeWithSubViewController(citations);
    ASSERT_NE(leaf, nullptr);
    leaf->makeFrontmostController(citations);
    settle();
    ASSERT_TRUE(table->isVisible());

    // Keyboard alone: into the list (its first row is current), type the page, Return.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
    // The reason matters to the table: arriving by Tab has to make the first row current without a
    // click.
    table->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(table->hasFocus());
    // Each key to whatever has the focus: the first opens the cell editor.
    for (const QChar c : QStringLiteral("p. 12"))
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    // By now the focus is in the cell editor that the first key opened, so Return ends the editing
    // there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(citation->value(QStringLiteral("page")).toString(), QStringLiteral("p. 12"));
    const QModelIndex cell = citations->sourcesArrayController()->index(0, pageColumn);
    // The model's data is checked in addition to the record, so that the list is known to show the
    // new page.
    EXPECT_EQ(cell.data().toString(), QStringLiteral("p. 12"));
    // The list was edited, not left: no source pane opened.
    EXPECT_NE(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditSourcePane"));

    // F2 edits the page of the selected row too, whichever cell is current.
    table->setCurrentIndex(citations->sourcesArrayController()->index(0, 2));
    QTest::keyClick(table, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    // If the focus were still on the table, no editor would have opened and the keys below would
    // go to the wrong widget.
    ASSERT_NE(editor, table);
    // Selects the old "p. 12", so that the typed text replaces it and is not added to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("fol. 3"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(citation->value(QStringLiteral("page")).toString(), QStringLiteral("fol. 3"));
    // A page as registers cite them stays whole on its line.
    citation->setValue(QStringLiteral("folio 12, entry 34"), QStringLiteral("page"));
    context()->processPendingChanges();
    settle();
    EXPECT_FALSE(table->wordWrap());
    // Strictly wider than the text, because a cell also needs some margin and would otherwise cut
    // the text short.
    EXPECT_GT(table->columnWidth(pageColumn), table->fontMetrics().horizontalAdvance(QStringLiteral("folio 12, entry 34")));

    // A double click on the page edits it; on the title it opens the source.
    const QRect pageRect = table->visualRect(citations->sourcesArrayController()->index(0, pageColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, pageRect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, pageRect.center());
    settle();
    EXPECT_TRUE(table->isEditingCell());
    EXPECT_NE(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditSourcePane"));
    // Closes the editor without a change, so that the double click on the title starts from a list
    // that is not being edited.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    const QRect titleRect = table->visualRect(citations->sourcesArrayController()->index(0, 2));
    // A double click as the mouse sends it: a press and release, then the second press.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, titleRect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, titleRect.center());
    settle();
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditSourcePane"));
}

// ---- Media relations ----

TEST_F(SharedSubViewsTest, MediaRelationsUnlinkAndAskForTheLast)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    Person* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    MediaPicture* picture = anna->createNewMediaPicture();
    // The picture now hangs on Anna and on Karl, which makes the two rows expected below.
    karl->addMedia(picture);
    // A PDF is both a medium and a holder of media, so it has to be offered by the picker while
    // pictures are not. The end of the test opens it as well.
    MediaPDF* pdf = karl->createNewMediaPDF();
    PersonEvent* birth = event(anna, kBirth);
    startUndoHistory();
    TestHostPane::subViews() = {QStringLiteral("SharedSubView_MediaRelations")};
    // The event's pane is opened first so that another pane is left to return to when the
    // picture's own pane closes.
    open(birth);
    open(picture);
    auto* relations = subView<SharedSubView_MediaRelations>("SharedSubView_MediaRelations");
    ASSERT_NE(relations, nullptr);
    EXPECT_TRUE(relations->showsAssignmentColumn());
    EXPECT_EQ(relations->numberOfItemsForDisplayName(), 2);

    // The picker lists records that can hold media, but no pictures, audio, video or links.
    relations->add();
    ObjectSelectionWidget* picker = relations->objectSelectionWidget();
    ASSERT_NE(picker, nullptr);
    QStringList kinds;
    for (const QVariant& v : picker->arrayController()->arrangedObjects())
        kinds << ManagedObject::fromVariant(v)->entity()->name();
    // There are several persons, but the check is about the kinds on offer and not about how many
    // records each has.
    kinds.removeDuplicates();
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("MediaPDF"), QStringLiteral("Person"), QStringLiteral("PersonEvent")}));
    picker->arrayController()->setSelectedObjects({birth->variant()});
    relations->addDidCommit();
    picker->close();
    EXPECT_EQ(picture->mediaContainerRelations().size(), 3);
    EXPECT_NE(picture->findRelationToMediaContainer(birth), nullptr);

    // Of several links, one goes without a question.
    PreferenceSavingArrayController* rows = relations->relationsArrayController();
    context()->processPendingChanges();
    settle();
    // Links are removed from three down to one: first Karl's, then the birth's. Neither is the
    // last, so no alert box may exist afterwards.
    rows->setSelectedObjects({picture->findRelationToMediaContainer(karl)->variant()});
    relations->remove();
    rows->setSelectedObjects({picture->findRelationToMediaContainer(birth)->variant()});
    relations->remove();
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(picture->mediaContainerRelations().size(), 1);
    EXPECT_EQ(relations->removeAlertBoxWidget(), nullptr);

    // The last asks: cancel keeps it, remove deletes the picture and closes its pane.
    rows->setSelectedObjects({picture->findRelationToMediaContainer(anna)->variant()});
    relations->remove();
    ASSERT_NE(relations->removeAlertBoxWidget(), nullptr);
    // The alert has its cancel button last and its remove button first; this click cancels and the
    // next one below removes.
    relations->removeAlertBoxWidget()->buttonClicked(
        relations->removeAlertBoxWidget()->contentView()->findChildren<QPushButton*>().last());
    settle();
    EXPECT_FALSE(picture->isDeleted());
    // Fetched again after the alert has closed, as the pane may have been rebuilt and the earlier
    // pointer with it.
    relations = subView<SharedSubView_MediaRelations>("SharedSubView_MediaRelations");
    ASSERT_NE(relations, nullptr);
    relations->relationsArrayController()->setSelectedObjects({picture->findRelationToMediaContainer(anna)->variant()});
    relations->remove();
    relations->removeAlertBoxWidget()->buttonClicked(
        relations->removeAlertBoxWidget()->contentView()->findChildren<QPushButton*>().first());
    settle();
    context()->processPendingChanges();
    settle();
    // A picture without any link would be out of reach, so confirming deletes the picture itself
    // and not just the relation.
    EXPECT_TRUE(picture->isDeleted());
    EXPECT_NE(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditMediaPicturePane"));

    // Only pictures show the assignment column.
    open(pdf);
    relations = subView<SharedSubView_MediaRelations>("SharedSubView_MediaRelations");
    ASSERT_NE(relations, nullptr);
    EXPECT_FALSE(relations->showsAssignmentColumn());
}

// ---- Labels and change date ----

TEST_F(SharedSubViewsTest, LabelsTickAndCountAndTheChangeDateKeepsItsHeight)
{
    // Removes what labels the context may already hold, so that the counts below start from zero.
    ContextLabels::removeAllLabels(context());
    PersonEvent* birth = openBirth();
    auto* labels = subView<SharedSubView_Label>("SharedSubView_Label");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->model()->rowCount(), 0);
    EXPECT_EQ(labels->numberOfItemsForDisplayName(), 0);

    auto* red = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    // The title contains markup and "&" to show that the list passes it on as plain text.
    red->setValue(QStringLiteral("<i>Red</i> & co"), QStringLiteral("title"));
    red->setLabelColor(QColor(200, 0, 0));
    auto* blue = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    blue->setValue(QStringLiteral("Blue"), QStringLiteral("title"));
    blue->setLabelColor(QColor(0, 0, 200));
    context()->processPendingChanges();
    settle();
    ASSERT_EQ(labels->model()->rowCount(), 2);
    // The order of the two labels is not assumed; when red is not in row 0 it has to be in row 1.
    const int redRow = labels->model()->labelAtRow(0) == red ? 0 : 1;
    EXPECT_EQ(labels->model()->data(labels->model()->index(redRow, 1)).toString(), QStringLiteral("<i>Red</i> & co"));
    startUndoHistory();
    // The same call the table makes when its tick box in column 0 is clicked.
    labels->model()->setData(labels->model()->index(redRow, 0), Qt::Checked, Qt::CheckStateRole);
    settle();
    EXPECT_TRUE(birth->labels().contains(red));
    // Red is the event's one label, so the event takes its colour.
    EXPECT_EQ(birth->labelColor(), QColor(200, 0, 0));
    EXPECT_EQ(labels->numberOfItemsForDisplayName(), 1);
    EXPECT_EQ(labels->model()->data(labels->model()->index(redRow, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(undoManager()->undoCount(), 1);
    undoManager()->undo();
    settle();
    EXPECT_FALSE(birth->labels().contains(red));
    // The count follows the undo too, though no one touched the list itself.
    EXPECT_EQ(labels->numberOfItemsForDisplayName(), 0);
    // The labels button opens the labels sheet of the window's document.
    LabelsSheetDocument document;
    m_controller.setDocument(&document);
    labels->editLabels();
    EXPECT_EQ(document.sheetsOpened, 1);
    // The document lives on the stack, so the controller must let go of it before the test
    // returns.
    m_controller.setDocument(nullptr);

    auto* change = subView<SharedSubView_ChangeDate>("SharedSubView_ChangeDate");
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->containerFrame().height(), 90);
    m_window.resize(1400, 1100);
    settle();
    // The larger window gives the pane more height, none of which may go to this view.
    EXPECT_EQ(change->containerFrame().height(), 90);
    EXPECT_FALSE(change->creationDateField()->text().isEmpty());
}

// ---- One undo step per action ----

TEST_F(SharedSubViewsTest, EachActionIsOneUndoGroup)
{
    Person* anna = nullptr;
    PersonEvent* birth = openBirth(&anna);
    auto* labelObject = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    labelObject->setValue(QStringLiteral("Green"), QStringLiteral("title"));
    Place* ulm = place(QStringLiteral("Ulm"));
    // The place is assigned before the history starts. It has no other user, so the later change
    // to Bonn has something to remove.
    birth->setAssignedPlace(ulm);
    Place* bonn = place(QStringLiteral("Bonn"));
    const QString picturePath = writePicture(QStringLiteral("one.png"));
    context()->processPendingChanges();
    settle();
    startUndoHistory();

    // One row per action: run carries it out, and state sums up what it affects as a string that
    // can be compared before, after, after undo and after redo.
    struct Action
    {
        const char* name;
        std::function<void()> run;
        std::function<QString()> state;
    };
    // The views are looked up on each use and not kept, because adding, undoing and redoing may
    // rebuild the pane between two calls.
    auto notes = [&] { return subView<SharedSubView_Note>("SharedSubView_Note"); };
    auto media = [&] { return subView<SharedSubView_Media>("SharedSubView_Media"); };
    auto placeView = [&] { return subView<SharedSubView_Place>("SharedSubView_Place"); };
    auto labelsView = [&] { return subView<SharedSubView_Label>("SharedSubView_Label"); };
    auto sources = [&] { return subView<SharedSubView_Source>("SharedSubView_Source"); };
    const std::vector<Action> actions = {
        {"add note", [&] { notes()->addNote(); }, [&] { return QString::number(birth->notes().size()); }},
        {"add source", [&] { sources()->addSource(); }, [&] { return QString::number(birth->sourceRelations().size()); }},
        {"drop a file", [&] {
             QMimeData drop;
             drop.setUrls({QUrl::fromLocalFile(picturePath)});
             (void)media()->acceptDrop(&drop);
         },
         [&] { return QString::number(birth->allMedia().size()); }},
        {"label toggle", [&] { labelsView()->model()->toggleRow(0); },
         [&] { return QString::number(birth->labels().size()); }},
        {"place change with removal", [&] {
             // Two changes in one action: Bonn is assigned and Ulm deleted. The state string joins
             // the location with Ulm's fate, so an undo that brought back just one of them would
             // show.
             placeView()->searchPlace();
             placeView()->placeSelectionWidget()->setSelectedPlace(bonn);
             placeView()->placeSelectionWidgetDidCommit();
             placeView()->placeSelectionWidget()->close();
         },
         [&] { return birth->locationString() + (ulm->isDeleted() ? QStringLiteral("-gone") : QStringLiteral("-kept")); }},
        {"typed place", [&] {
             // Follows the change to Bonn, which the loop leaves redone, so the typed name
             // replaces a place that is already assigned.
             placeView()->placeField()->setText(QStringLiteral("Neu-Ulm"));
             Q_EMIT placeView()->placeField()->textEdited(placeView()->placeField()->text()); // as typing does
             Q_EMIT placeView()->placeField()->editingFinished();
         },
         [&] { return birth->locationString(); }},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        const QString before = action.state();
        // Read anew for each action, since the ones before it stay in the history after their
        // redo.
        const int groups = undoManager()->undoCount();
        action.run();
        context()->processPendingChanges();
        settle();
        const QString after = action.state();
        EXPECT_NE(before, after);
        // Exactly one group more, however many records the action created, changed or deleted.
        EXPECT_EQ(undoManager()->undoCount(), groups + 1);
        undoManager()->undo();
        settle();
        EXPECT_EQ(action.state(), before);
        undoManager()->redo();
        settle();
        // The redo is checked and also leaves the action in effect, so the picture taken at the
        // end shows the pane with all of them.
        EXPECT_EQ(action.state(), after);
    }
    shoot(QStringLiteral("editing-person-event-pane-filled"));
}

// ---- Person and family lists ----

namespace {

class ListSubViewTest : public SharedSubViewsTest
{
protected:
    void SetUp() override
    {
        SharedSubViewsTest::SetUp();
        // SetUp() runs for each test, but the pane class is to be registered once per process. A
        // static local is initialised the first time it is reached and not again.
        static const bool registered = [] {
            FunctionPaneClass::registerClass<ListHostPane>();
            return true;
        }();
        Q_UNUSED(registered);
        ListHostPane::familySearchColumn() = false;
    }
    // Processes the records made so far, then adds a new host pane holding both lists. Each call
    // opens another one, so a changed flag or a new record shows in the pane opened after it. The
    // family list is fetched separately.
    SharedSubView_PersonList* openLists()
    {
        context()->processPendingChanges();
        m_controller.appendFunctionPaneWithFunctionPaneDescription(
            FunctionPaneDescription::create(QStringLiteral("ListHostPane"), context()));
        settle();
        return subView<SharedSubView_PersonList>("SharedSubView_PersonList");
    }
    // Finds the row through the record, so the tests do not depend on how the list is sorted.
    static QVariant cell(const PreferenceSavingArrayController* rows, ManagedObject* record, int column, int role)
    {
        return rows->data(rows->index(rows->rowOfObject(record->variant()), column), role);
    }
};

} // namespace

TEST_F(ListSubViewTest, PersonListShowsTheRecordMarksAndTheOnlineColumnOnlyWhereTheHostAsks)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    anna->setValue(true, QStringLiteral("isFemale"));
    Person* bert = person(QStringLiteral("Bert"), QStringLiteral("Berg"));
    // A null value means that no sex is recorded, which is not the same as false.
    bert->setValue(QVariant(), QStringLiteral("isFemale"));
    auto* red = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    red->setLabelColor(QColor(200, 0, 0));
    anna->addLabel(red);

    // The online column stands before the name: it raises the number of columns from 6 to 7 and
    // moves the name from column 3 to 4.
    const struct {
        bool familySearch;
        int columns;
        int nameColumn;
    } cases[] = {{false, 6, 3}, {true, 7, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.familySearch);
        // Set before the lists are opened, because the columns are expected to be there as soon as
        // the pane is.
        ListHostPane::familySearchColumn() = c.familySearch;
        SharedSubView_PersonList* list = openLists();
        ASSERT_NE(list, nullptr);
        const PreferenceSavingArrayController* rows = list->personsArrayController();
        ASSERT_EQ(rows->columns().size(), c.columns);
        EXPECT_EQ(rows->columnForKeyPath(QStringLiteral("fullName")), c.nameColumn);
        // Gender, label and media marks, each with its header picture.
        for (int column = 0; column < c.nameColumn; ++column)
            EXPECT_FALSE(rows->headerData(column, Qt::Horizontal, Qt::DecorationRole).isNull()) << column;
        EXPECT_FALSE(cell(rows, anna, 0, Qt::DecorationRole).isNull());
        EXPECT_TRUE(cell(rows, bert, 0, Qt::DecorationRole).isNull()) << "no sex recorded, no symbol";
        EXPECT_FALSE(cell(rows, anna, 1, Qt::DecorationRole).isNull());
        EXPECT_TRUE(cell(rows, bert, 1, Qt::DecorationRole).isNull());
        EXPECT_EQ(cell(rows, anna, c.nameColumn, Qt::DisplayRole).toString(), anna->fullName());
        if (!c.familySearch)
            shoot(QStringLiteral("editing-person-and-family-lists"));
    }

    // The family list marks labelled families in its first column.
    Family* family = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
    family->setToOne(anna, QStringLiteral("woman"));
    family->addLabel(red);
    // Opened again because the family was inserted after the last pane was made.
    openLists();
    auto* families = subView<SharedSubView_FamilyList>("SharedSubView_FamilyList");
    ASSERT_NE(families, nullptr);
    const PreferenceSavingArrayController* familyRows = families->familiesArrayController();
    EXPECT_FALSE(familyRows->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
    EXPECT_FALSE(cell(familyRows, family, 0, Qt::DecorationRole).isNull());
}

TEST_F(ListSubViewTest, AChosenPersonCannotBeClickedAwayAndTheLabelMenuEditsLabels)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    person(QStringLiteral("Bert"), QStringLiteral("Berg"));
    SharedSubView_PersonList* list = openLists();
    ASSERT_NE(list, nullptr);
    auto* host = dynamic_cast<ListHostPane*>(pane());
    ASSERT_NE(host, nullptr);
    list->setSelectedPerson(anna);
    settle();
    ASSERT_EQ(list->selectedPerson(), anna);

    QTableView* table = list->personsTableView();
    // Column 3 is the name while the online column is off, as it is after SetUp().
    const QRect annaRow = table->visualRect(list->personsArrayController()->index(
        list->personsArrayController()->rowOfObject(anna->variant()), 3));
    ASSERT_TRUE(annaRow.isValid());
    // Five pixels above the lower edge of the table. The check that follows makes sure that no row
    // reaches down there.
    const QPoint belowTheRows(20, table->viewport()->height() - 5);
    ASSERT_FALSE(table->indexAt(belowTheRows).isValid());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, belowTheRows);
    settle();
    EXPECT_EQ(list->selectedPerson(), anna) << "a click beside the rows";
    list->setSelectedPerson(anna);
    // In a table that allows several selected rows, Ctrl and a click normally take a selected row
    // out of the selection.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, annaRow.center());
    settle();
    EXPECT_EQ(list->selectedPerson(), anna) << "Ctrl on the only chosen row";
    // The last notification must not be an empty one. If the host had been told nothing at all,
    // value() would get the index -1 and return null, which fails as well.
    EXPECT_NE(host->selected.value(host->selected.size() - 1), nullptr);

    // The host may still clear it; then a click beside the rows is an ordinary click again.
    list->setSelectedPerson(nullptr);
    settle();
    EXPECT_EQ(list->selectedPerson(), nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, annaRow.center());
    settle();
    EXPECT_EQ(list->selectedPerson(), anna);

    // The label submenu ends in the item that opens the labels sheet, in both lists.
    const auto lastLabelItem = [](QMenu* menu) -> QAction* {
        // Takes the first entry that has a submenu and returns the last item in it, or null if
        // there is no submenu or it is empty.
        for (QAction* action : menu->actions())
            if (action->menu())
                return action->menu()->actions().isEmpty() ? nullptr : action->menu()->actions().constLast();
        return nullptr;
    };
    LabelsSheetDocument document;
    m_controller.setDocument(&document);
    const QString editLabels = EditingSupport::appString(QStringLiteral("_Label_EditLabelsPopUpItem"));
    const std::unique_ptr<QMenu> personMenu = list->menuForSelectedObjects({anna->variant()});
    ASSERT_NE(personMenu, nullptr);
    QAction* personItem = lastLabelItem(personMenu.get());
    ASSERT_NE(personItem, nullptr);
    EXPECT_EQ(personItem->text(), editLabels);
    // The menu has to reach the sheet through the document of the controller, which is why one was
    // set above.
    personItem->trigger();
    EXPECT_EQ(document.sheetsOpened, 1);
    Family* family = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
    family->setToOne(anna, QStringLiteral("woman"));
    context()->processPendingChanges();
    auto* families = subView<SharedSubView_FamilyList>("SharedSubView_FamilyList");
    ASSERT_NE(families, nullptr);
    const std::unique_ptr<QMenu> familyMenu = families->menuForSelectedObjects({family->variant()});
    ASSERT_NE(familyMenu, nullptr);
    QAction* familyItem = lastLabelItem(familyMenu.get());
    ASSERT_NE(familyItem, nullptr);
    EXPECT_EQ(familyItem->text(), editLabels);
    familyItem->trigger();
    // The same document counts for both lists: one sheet from the person menu, one from the family
    // menu.
    EXPECT_EQ(document.sheetsOpened, 2);
    m_controller.setDocument(nullptr);
}

TEST_F(ListSubViewTest, TablesKeepTheColumnWidthsAndOrderTheUserGaveThem)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    event(anna, kBirth, QStringLiteral("1900"));
    const auto eventsTable = [this]() -> QTableView* {
        // Yields null when the sub-view is not there, so that the test stops at its own check and
        // does not crash.
        auto* events = subView<RecordTableSubView>("EditPersonPane_Events");
        return events ? events->tableView() : nullptr;
    };
    const auto personsTable = [this]() -> QTableView* {
        auto* list = subView<SharedSubView_PersonList>("SharedSubView_PersonList");
        return list ? list->personsTableView() : nullptr;
    };
    // The key names the entry of the user defaults in which the table keeps its arrangement; a
    // table without its own key would share or lose it.
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<QTableView*()> table;
        int column;
        const char* key;
    } cases[] = {
        {"events", [&] { open(anna); }, eventsTable, 1, "PersonEventsTableViewV12"},
        {"person list", [&] { openLists(); }, personsTable, 4, "SharedSubView_PersonListTableViewV1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        QTableView* table = c.table();
        ASSERT_NE(table, nullptr);
        QHeaderView* header = table->horizontalHeader();
        // An offset from the current width, so that a table coming back with its original width
        // fails the comparison.
        const int width = header->sectionSize(c.column) + 37;
        header->resizeSection(c.column, width);
        // moveSection() expects positions on screen, so the column number is translated first.
        // Afterwards the column stands at the very front.
        header->moveSection(header->visualIndex(c.column), 0);
        // The arrangement has to be stored at once, while the pane is still open.
        EXPECT_FALSE(UserDefaults::standardUserDefaults().arrayForKey(QString::fromLatin1(c.key)).isEmpty());

        // The same table made anew shows the same arrangement.
        m_controller.removeLastFunctionPane();
        settle();
        c.open();
        // Removing the pane took the first table with it, so the pointer has to be replaced before
        // anything is compared.
        table = c.table();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->horizontalHeader()->visualIndex(c.column), 0);
        EXPECT_EQ(table->horizontalHeader()->sectionSize(c.column), width);
    }
}

#include "SharedSubViewsTest.moc"
