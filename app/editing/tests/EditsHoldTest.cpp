// Edits that hold: after an undo every field shows the stored value and leaving it writes nothing;
// a place typed as the lists show it finds that place.
#include "EditingTestSupport.h"
#include "TestSupport.h"

#include "editing/EditingSupport.h"
#include "editing/SharedSubView_Note.h"
#include "editing/SharedSubView_Place.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/AutoCompletition.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/UserDefaults.h"
#include "model/Coordinate.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/UndoManager.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

namespace {

constexpr int kBirth = 5;

// Reads the three kinds of text widget the panes use. A null pointer or another kind of widget
// gives an empty string, so callers check the pointer first when emptiness matters.
QString textOf(const QWidget* w)
{
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return plain->toPlainText();
    return {};
}

class EditsHoldTest : public EditingTest
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        // Completion could add to what a test types, so it starts switched off; the tests that
        // need it switch it on themselves.
        UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("AutoCompletitionEnabled"));
        m_anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
        m_anna->createNote()->setValue(QStringLiteral("Came to Bremen"), QStringLiteral("text"));
        m_birth = event(m_anna, kBirth, QStringLiteral("1 MAY 1900"));
        m_birth->setValue(QStringLiteral("At home"), QStringLiteral("userDescription"));
        m_bremen = place(QStringLiteral("Bremen"), QStringLiteral("HB"), QStringLiteral("Germany"));
        m_bremen->createCoordinate()->setLatitude(53.5);
        // The birth now has a place with a state and a country, so the event's State and Country
        // fields have stored values for an undo to bring back.
        m_birth->setAssignedPlace(m_bremen);
        m_source = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
        m_source->setValue(QStringLiteral("Census"), QStringLiteral("title"));
        m_source->setValue(QStringLiteral("Household list"), QStringLiteral("text"));
        m_source->addObjectToSource(m_birth)->setValue(QStringLiteral("p. 1"), QStringLiteral("page"));
        Person* ole = person(QStringLiteral("Ole"), QStringLiteral("Lund"));
        m_family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), ole, m_anna, {}));
        // The records are saved before the history is emptied, so that the first undo step a test
        // sees comes from its own typing.
        ASSERT_TRUE(context()->save());
        startUndoHistory();
    }

    // The named field of the pane shown, its sub-view at the front, the keyboard in it.
    QWidget* field(const char* name, std::function<bool(QWidget*)> which = {})
    {
        auto* edit = dynamic_cast<EditRecordPane*>(pane());
        if (!edit || !edit->functionPaneContainerView())
            return nullptr;
        FunctionPaneContainerView* container = edit->functionPaneContainerView();
        // A stacked sub-view builds its content when it first comes to the front.
        for (BaseFunctionPaneContainerSubViewController* sub : container->subViewControllers()) {
            // Stops as soon as a widget of this name exists. Otherwise the sub-views come to the
            // front one after the other, each building its content, until the name turns up.
            if (!container->findChildren<QWidget*>(QString::fromLatin1(name)).isEmpty())
                break;
            if (auto* leaf = container->layoutGridRootNode()->findLeafNodeWithSubViewController(sub))
                leaf->makeFrontmostController(sub);
            settle();
        }
        // The name may occur more than once, so the filter picks among the matches. It sees the
        // named widget itself, before a combo box is exchanged for its line edit. Without a filter
        // the first match is taken.
        for (QWidget* w : container->findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (which && !which(w))
                continue;
            // Building the content may have left another sub-view at the front, and a hidden
            // widget cannot take the keyboard, so the field's own sub-view is raised again.
            if (BaseFunctionPaneContainerSubViewController* sub = container->subViewControllerForView(w))
                if (auto* leaf = container->layoutGridRootNode()->findLeafNodeWithSubViewController(sub))
                    leaf->makeFrontmostController(sub);
            settle();
            // Keys typed into an editable combo box belong to its inner line edit. Returning that
            // one lets the focus check, the typing and textOf() work on the same widget.
            if (auto* box = qobject_cast<QComboBox*>(w); box && box->lineEdit())
                w = box->lineEdit();
            focus(w);
            return w;
        }
        return nullptr;
    }

    void focus(QWidget* w)
    {
        m_window.activateWindow();
        // hasFocus() is true only in the active window, so the activation is awaited before the
        // focus is set and checked.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
        w->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_TRUE(w->hasFocus());
    }

    // Replaces the field's text as the keyboard does, then leaves the field.
    static void retype(QWidget* w, const QString& text)
    {
        // Select everything, delete it, then type: the old text is gone before the first new
        // letter arrives. Losing the focus at the end is what makes the field hand over its text,
        // and settle() lets the undo group close, so one call makes a step of its own.
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, text);
        w->clearFocus();
        settle();
    }

    // The person's note chosen in the list, as a click on it does.
    void selectNote()
    {
        // The note case needs a chosen note before its text view takes text, so it runs this
        // through UndoCase::prepare, after the pane is open and before the field is looked up.
        auto* notes = subView<SharedSubView_Note>("SharedSubView_Note");
        ASSERT_NE(notes, nullptr);
        notes->notesArrayController()->setSelectedObjects({m_anna->notes().first()->variant()});
        settle();
    }

    // Asks the context for the number of records of an entity. The tests compare it before and
    // after an edit, which reveals a place created beside the existing one.
    qint64 count(const char* entity) const { return context()->countForFetchRequest(FetchRequest(QString::fromLatin1(entity))); }

    Person* m_anna = nullptr;
    PersonEvent* m_birth = nullptr;
    Place* m_bremen = nullptr;
    Source* m_source = nullptr;
    Family* m_family = nullptr;
};

// One field in one pane. `stored` is a function because the model is read again after the typing,
// the undo and the redo. `typed` must be written just as the model gives it back, since the two
// are compared as strings.
struct UndoCase
{
    const char* name;
    std::function<ManagedObject*()> record;
    const char* field;
    std::function<QString()> stored;
    const char* typed;
    const char* partnerText = nullptr; // of the family pane's two partner views, the one showing this
    std::function<void(EditingTest*)> prepare = {}; // what the user does before the field takes text
};

} // namespace

TEST_F(EditsHoldTest, UndoInEveryPaneShowsTheStoredValueAndLeavingWritesNothing)
{
    const auto value = [](ManagedObject* o, const char* key) { return o->value(QString::fromLatin1(key)).toString(); };
    // The cases share the records of SetUp and each one ends undone. The partner case depends on
    // that: it looks for "Anna", which the first name case had changed to "Marie" before its undo.
    // For the latitude, QString::number() keeps six significant digits, so a tiny rounding error
    // in 53.1 still reads "53.1".
    const UndoCase cases[] = {
        {"event date", [this] { return m_birth; }, "date", [this] { return m_birth->date(); }, "2 JUN 1901"},
        {"event description", [this] { return m_birth; }, "userDescription",
         [this, value] { return value(m_birth, "userDescription"); }, "In the church"},
        {"event state", [this] { return m_birth; }, "state", [this] { return m_birth->state(); }, "Alpha"},
        {"event country", [this] { return m_birth; }, "country", [this] { return m_birth->country(); }, "Denmark"},
        {"person first name", [this] { return m_anna; }, "firstNameField", [this] { return m_anna->firstName(); }, "Marie"},
        {"person note", [this] { return m_anna; }, "noteTextView", [this] { return m_anna->notes().first()->text(); },
         "Left for Boston", nullptr, [this](EditingTest*) { selectNote(); }},
        {"family partner", [this] { return m_family; }, "firstName", [this] { return m_anna->firstName(); }, "Sofie", "Anna"},
        {"place name", [this] { return m_bremen; }, "place", [this] { return m_bremen->place(); }, "Bremerhaven"},
        {"place state", [this] { return m_bremen; }, "state", [this] { return m_bremen->state(); }, "Lower Saxony"},
        {"place latitude", [this] { return m_bremen; }, "latitude",
         [this] { return QString::number(m_bremen->coordinate()->latitude()); }, "53.1"},
        {"source title", [this] { return m_source; }, "title", [this, value] { return value(m_source, "title"); }, "Census 1900"},
        {"source text", [this] { return m_source; }, "textView", [this, value] { return value(m_source, "text"); }, "Street list"},
    };
    for (const UndoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedObject* record = c.record();
        const QString before = c.stored();
        open(record);
        if (c.prepare)
            c.prepare(this);
        // The family pane shows a first name for each partner, Ole and Anna; the prefix "Anna"
        // selects hers. Cases without a partner text accept the first widget of the name.
        QWidget* w = field(c.field, [&c](QWidget* candidate) {
            return !c.partnerText || textOf(candidate).startsWith(QString::fromLatin1(c.partnerText));
        });
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(textOf(w), before);
        retype(w, QString::fromLatin1(c.typed));
        ASSERT_EQ(c.stored(), QString::fromLatin1(c.typed));
        // Counted with the typed step on the stack. If that is the only step, the count is 1;
        // undo, redo and undo take it to 0, 1 and 0, so the end of the case expects 1 - 1 = 0.
        const int undos = undoManager()->undoCount();

        undoManager()->undo();
        settle();
        EXPECT_EQ(c.stored(), before);
        EXPECT_EQ(textOf(w), before) << "the field still shows the undone text";
        undoManager()->redo();
        settle();
        EXPECT_EQ(textOf(w), QString::fromLatin1(c.typed)) << "the field does not show the redone text";
        // The second undo leaves a step to redo. The check at the end needs it, because a new
        // change registered on leaving the pane would discard that step.
        undoManager()->undo();
        settle();

        // Into the field and out, then away to another pane and saved: nothing is written.
        focus(w);
        w->clearFocus();
        // The pane must give way to one for a different record, so the family case goes to Anna
        // and the other cases go to the family.
        open(m_family == record ? static_cast<ManagedObject*>(m_anna) : m_family);
        ASSERT_TRUE(context()->save());
        settle();
        EXPECT_EQ(c.stored(), before);
        // A write on leaving would add a step and bring the count back up, even if it stored the
        // same value and so passed the comparison above.
        EXPECT_EQ(undoManager()->undoCount(), undos - 1);
        EXPECT_TRUE(undoManager()->canRedo()) << "leaving the pane wrote a change and took the redo away";
        startUndoHistory();
    }
}

TEST_F(EditsHoldTest, UndoOfAStateTypedBesideANewPlaceHoldsWhenThePaneIsLeft)
{
    // The event at a place of its own.
    Person* ada = person(QStringLiteral("Ada"), QStringLiteral("Lowe"));
    // No place is assigned, so the name typed below gives the event a place and the state typed
    // after it is a second, separate undo step.
    PersonEvent* birth = event(ada, kBirth, QStringLiteral("1900"));
    startUndoHistory();
    open(birth);
    QWidget* placeField = field("place");
    ASSERT_NE(placeField, nullptr);
    retype(placeField, QStringLiteral("Testville"));
    QWidget* stateField = field("state");
    ASSERT_NE(stateField, nullptr);
    retype(stateField, QStringLiteral("Alpha"));
    ASSERT_TRUE(context()->save());
    ASSERT_EQ(birth->state(), QStringLiteral("Alpha"));
    const int undos = undoManager()->undoCount();
    // Taken after both edits. A State field that kept its stale text could write it again when the
    // pane is left, which would show in this count or in the event's state.
    const qint64 places = count("Place");

    undoManager()->undo(); // "Change State"
    settle();
    // Only the state is taken back; the place typed one step earlier stays. Comparing with
    // QString() accepts a null and an empty state alike.
    EXPECT_EQ(birth->place(), QStringLiteral("Testville"));
    EXPECT_EQ(birth->state(), QString());
    EXPECT_EQ(textOf(placeField), QStringLiteral("Testville"));
    EXPECT_EQ(textOf(stateField), QString());
    open(m_anna);
    ASSERT_TRUE(context()->save());
    EXPECT_EQ(birth->state(), QString());
    EXPECT_EQ(count("Place"), places);
    EXPECT_EQ(undoManager()->undoCount(), undos - 1);
    ASSERT_TRUE(undoManager()->canRedo());
    // The redo runs after the other pane was opened and the context saved, so it also shows that
    // neither of these disturbed the step.
    undoManager()->redo();
    EXPECT_EQ(birth->state(), QStringLiteral("Alpha"));
}

TEST_F(EditsHoldTest, APlaceTypedAsTheListShowsItLinksTheExistingPlace)
{
    // The text to type, followed by the three parts as the place stores them. A null part means
    // the place has none; text() turns it into a null string, which equals the empty text of a
    // field.
    struct Case
    {
        const char* typed;
        const char* place;
        const char* state;
        const char* country;
    };
    // The commas alone do not tell where a part ends. "Newark, Essex, New Jersey, USA" has its
    // first comma inside the name, while "Boston, Suffolk, Massachusetts, USA" has one inside the
    // state. The Hampstead text is the name alone, so its country is not typed at all.
    const Case cases[] = {
        {"Ulm", "Ulm", nullptr, nullptr},
        {"Paris, France", "Paris", nullptr, "France"},
        {"Hingham, Norfolk, England", "Hingham", "Norfolk", "England"},
        {"Newark, Essex, New Jersey, USA", "Newark, Essex", "New Jersey", "USA"},
        {"Kew, Richmond, Surrey, England, UK", "Kew, Richmond, Surrey", "England", "UK"},
        // The place's name, as an event's Place field shows it.
        {"Hampstead, London, Middlesex", "Hampstead, London, Middlesex", nullptr, "England"},
        // The same parts stored in another split.
        {"Boston, Suffolk, Massachusetts, USA", "Boston", "Suffolk, Massachusetts", "USA"},
    };
    const auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
    QList<Place*> existing;
    for (const Case& c : cases) {
        Place* p = place(text(c.place), text(c.state), text(c.country));
        // Another event keeps each place in use.
        event(person(QStringLiteral("Keeper"), text(c.place)), kBirth)->setAssignedPlace(p);
        existing.append(p);
    }
    ASSERT_TRUE(context()->save());
    // The count has to hold through 28 runs: seven cases, with completion off and on, over no
    // place and over Bremen. Each run adds an Eva with a birth but no place. Bremen stays in use
    // through the birth made in SetUp when Eva's event moves away from it.
    const qint64 places = count("Place");
    for (const bool completion : {false, true}) {
        UserDefaults::standardUserDefaults().setBool(completion, QStringLiteral("AutoCompletitionEnabled"));
        for (const bool hadPlace : {false, true}) {
            for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(std::string(c.typed) + (completion ? ", completed" : ", typed whole")
                             + (hadPlace ? ", over another place" : ""));
                PersonEvent* birth = event(person(QStringLiteral("Eva"), QStringLiteral("Holm")), kBirth);
                if (hadPlace)
                    birth->setAssignedPlace(m_bremen);
                // Assigning Bremen above is preparation, so it is dropped from the history before
                // the pane opens.
                startUndoHistory();
                open(birth);
                auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
                ASSERT_NE(sub, nullptr);
                QLineEdit* placeField = sub->placeField();
                focus(placeField);
                placeField->selectAll();
                QTest::keyClick(placeField, Qt::Key_Delete);
                // Two letters are enough to tell the stored places apart: "Hi" and "Ha" separate
                // Hingham from Hampstead, and "Bo" separates Boston from Bremen. One letter would
                // leave these pairs open.
                if (completion) {
                    // The first letters, and the completion taken with Return.
                    QTest::keyClicks(placeField, QString::fromUtf8(c.typed).left(2));
                    // Without an offered completion, Return would enter just the two letters, so
                    // the run stops here and reports what was offered.
                    ASSERT_TRUE(sub->placeCompletitonComboBox()->hasProposedCompletion())
                        << placeField->text().toStdString() << " offered: "
                        << sub->placeCompletitonComboBox()->currentAutoCompletitions().join(QLatin1Char('|')).toStdString()
                        << " inline: " << sub->placeCompletitonComboBox()->completesInline();
                    QTest::keyClick(placeField, Qt::Key_Return);
                } else {
                    // Typed whole, then a click into the State field.
                    QTest::keyClicks(placeField, QString::fromUtf8(c.typed));
                    // Going to State takes the focus from the place field, which then hands over
                    // its text. The explicit setFocus() makes the move certain even if the
                    // simulated click did not cause it.
                    QLineEdit* state = sub->stateCompletitonComboBox()->lineEdit();
                    QTest::mouseClick(state, Qt::LeftButton, {}, state->rect().center());
                    state->setFocus(Qt::MouseFocusReason);
                }
                settle();
                // Pointers are compared, so a second place with equal texts would fail here as
                // well as in the count.
                EXPECT_EQ(birth->assignedPlace(), existing.at(i));
                EXPECT_EQ(count("Place"), places);
                // The fields show the parts of the linked place, not a split of the typed text:
                // for Hampstead the state is empty and the country is "England", though
                // "Middlesex" was the last word typed.
                EXPECT_EQ(textOf(sub->stateCompletitonComboBox()), text(c.state));
                EXPECT_EQ(textOf(sub->countryCompletitonComboBox()), text(c.country));
            }
        }
    }
}

// A typed longitude is a named step, and its undo brings back exactly what was stored: every part
// of both values, the field's text and the map's pin.
TEST_F(EditsHoldTest, UndoOfATypedLongitudeRestoresTheStoredCoordinate)
{
    Place* hilltown = place(QStringLiteral("Hilltown"), QStringLiteral("Ohio"), QStringLiteral("USA"));
    // Neither value is a round number: in degrees, minutes and seconds 81.6944 is 81, 41 and
    // 39.84. An undo that went through a rounded text could therefore lose something that the
    // comparison of the parts would show.
    Coordinate* coordinate = hilltown->createCoordinate();
    coordinate->setLatitude(41.4993);
    coordinate->setLongitude(-81.6944);
    ASSERT_TRUE(context()->save());
    const QStringList keys{QStringLiteral("latitudeDegrees"),  QStringLiteral("latitudeMinutes"),  QStringLiteral("latitudeSeconds"),
                           QStringLiteral("latitudeIsSouth"),  QStringLiteral("longitudeDegrees"), QStringLiteral("longitudeMinutes"),
                           QStringLiteral("longitudeSeconds"), QStringLiteral("longitudeIsWest")};
    // Collects the eight parts in the order of the keys. Latitude is included so that an undo of
    // the longitude that also rewrote the other value would be noticed.
    const auto stored = [&] {
        QVariantList parts;
        for (const QString& key : keys)
            parts << coordinate->value(key);
        return parts;
    };
    const QVariantList before = stored();
    startUndoHistory();
    open(hilltown);
    QWidget* longitude = field("longitude");
    ASSERT_NE(longitude, nullptr);
    // The pane's own text is remembered instead of being spelled out, so the test does not depend
    // on how the field formats a number.
    const QString shown = textOf(longitude);
    retype(longitude, QStringLiteral("-80.5"));
    // Decimal values are compared to within 0.001 degrees, which is 3.6 seconds of arc, while the
    // restored parts further down must match exactly.
    ASSERT_NEAR(coordinate->longitude(), -80.5, 1e-3);
    EXPECT_NEAR(coordinate->latitude(), 41.4993, 1e-3);
    // Read before the undo, while the typed step is still the one on top of the stack.
    EXPECT_EQ(undoManager()->undoActionName(), QStringLiteral("Change Longitude"));

    undoManager()->undo();
    settle();
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(textOf(longitude), shown);
    EXPECT_TRUE(undoManager()->canRedo());
    // Leaving the pane and saving writes nothing more.
    open(m_anna);
    ASSERT_TRUE(context()->save());
    EXPECT_EQ(stored(), before);
    EXPECT_NEAR(coordinate->longitude(), -81.6944, 1e-3);
}

// The start of a place's text as the lists show it, typed whole and left by a click into State,
// links that place, with the completion offered or not.
TEST_F(EditsHoldTest, TheStartOfAPlacesListTextLinksThatPlace)
{
    // The name holds a comma of its own. The lists show "Hilltown, North County, Ohio, USA", and
    // the text typed below stops before the country, so neither the name alone nor the full text
    // would match it.
    Place* hilltown = place(QStringLiteral("Hilltown, North County"), QStringLiteral("Ohio"), QStringLiteral("USA"));
    event(person(QStringLiteral("Keeper"), QStringLiteral("Hill")), kBirth)->setAssignedPlace(hilltown);
    ASSERT_TRUE(context()->save());
    const qint64 places = count("Place");
    for (const bool completion : {false, true}) {
        SCOPED_TRACE(completion ? "completion offered" : "no completion");
        UserDefaults::standardUserDefaults().setBool(completion, QStringLiteral("AutoCompletitionEnabled"));
        PersonEvent* birth = event(person(QStringLiteral("Eva"), QStringLiteral("Holm")), kBirth);
        startUndoHistory();
        open(birth);
        auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
        ASSERT_NE(sub, nullptr);
        QLineEdit* placeField = sub->placeField();
        focus(placeField);
        // The event is new and has no place, so the field is empty and needs no clearing before
        // the typing.
        QTest::keyClicks(placeField, QStringLiteral("Hilltown, North County, Ohio"));
        QLineEdit* state = sub->stateCompletitonComboBox()->lineEdit();
        QTest::mouseClick(state, Qt::LeftButton, {}, state->rect().center());
        state->setFocus(Qt::MouseFocusReason);
        settle();
        EXPECT_EQ(birth->assignedPlace(), hilltown);
        EXPECT_EQ(count("Place"), places);
        EXPECT_EQ(textOf(sub->stateCompletitonComboBox()), QStringLiteral("Ohio"));
        // The country was never typed; it can come only from the linked place.
        EXPECT_EQ(textOf(sub->countryCompletitonComboBox()), QStringLiteral("USA"));
    }
}
