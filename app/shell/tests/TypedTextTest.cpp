// Text typed into a field of any pane, with the keyboard still in the field: Save, autosave, Close
// and Quit keep it (or ask first), and the title shows the unsaved change while the user types.
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "editing/EditRecordPane.h"
#include "editing/EditingSupport.h"
#include "editing/SharedSubView_Note.h"
#include "familyview/BaseMyTreeEditPaneWidget.h"
#include "familyview/MyTreeEditPane.h"
#include "familyview/PersonContextView.h"
#include "model/Coordinate.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/ManagedObjectContext_ToDos.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "model/ToDo.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PendingEdits.h"
#include "panes/PreferenceSavingArrayController.h"
#include "shell/MyDocument.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Carries out deleteLater() and the queued events. Deferred deletions are sent by hand, since
// processEvents() alone may leave them waiting, and three rounds catch what the handling of one
// round posts for the next.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Returns the first record of an entity, or null when there is none. No order is asked for, so the
// answer is certain just where the package holds a single record of that kind.
ManagedObject* first(ManagedObjectContext* context, const char* entity)
{
    const QList<ManagedObject*> all = context->executeFetchRequest(FetchRequest(QString::fromLatin1(entity)));
    return all.isEmpty() ? nullptr : all.first();
}

// Finds the wife by her last name, because the package also holds Ole Lund. The first name would
// not do as a key: three of the cases type into it.
Person* anna(ManagedObjectContext* context)
{
    for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        if (auto* p = dynamic_cast<Person*>(o); p && p->lastName() == QLatin1String("Berg"))
            return p;
    return nullptr;
}

// The order counts: the number of the ending goes into the latitude that is typed, from 40.25 for
// Save to 43.25 for Quit.
enum class Ending { Save, Autosave, Close, Quit };

// A field of a pane: the record whose pane shows it, the field, and its stored text.
struct FieldCase
{
    // Names the case in the trace of a failure.
    const char* name;
    // Picks the record whose pane is opened, from the context of the document just opened.
    std::function<ManagedObject*(ManagedObjectContext*)> record;
    // Brings the field to the front and returns the widget that takes the keys, or null, which
    // stops the test.
    std::function<QWidget*(MyDocument*)> field;
    // Reads the value from the context it is given, because it is called for the document being
    // edited and again for the one reopened from disk. It must not hold on to a record.
    std::function<QString(ManagedObjectContext*)> stored;
    // Added at the end of the text that is there. It is not used when replaces is set.
    const char* typed;
    bool floating = false; // a panel of the family view, a window of its own
    bool replaces = false; // typed over the whole text (a number), as "<40 + n>.25" for the n-th ending
};

// The named field of the pane shown, its sub-view brought to the front.
QWidget* paneField(MyDocument* document, const char* name, std::function<bool(QWidget*)> which = {})
{
    // Works on the pane shown at this moment, so the record's pane has to be opened before. A pane
    // of another kind gives null.
    BaseFunctionPaneController* pane = document->pathPaneContainerController()->currentPaneController();
    auto* edit = dynamic_cast<EditRecordPane*>(pane);
    if (!edit || !edit->functionPaneContainerView())
        return nullptr;
    FunctionPaneContainerView* container = edit->functionPaneContainerView();
    // A stacked sub-view builds its content when it first comes to the front.
    for (BaseFunctionPaneContainerSubViewController* sub : container->subViewControllers()) {
        // Stops as soon as a widget of that name exists, so no more sub-views are brought forward
        // than needed.
        if (!container->findChildren<QWidget*>(QString::fromLatin1(name)).isEmpty())
            break;
        if (auto* leaf = container->layoutGridRootNode()->findLeafNodeWithSubViewController(sub))
            leaf->makeFrontmostController(sub);
        // Lets the sub-view build its content before the search by name is repeated.
        settle();
    }
    // Several widgets can bear the same name. The filter chooses among them; without one the first
    // is taken.
    for (QWidget* w : container->findChildren<QWidget*>(QString::fromLatin1(name))) {
        if (which && !which(w))
            continue;
        // A widget found at once may lie in a sub-view that is hidden behind another. It has to be
        // in front, or it could not take the keyboard.
        if (BaseFunctionPaneContainerSubViewController* sub = container->subViewControllerForView(w))
            if (auto* leaf = container->layoutGridRootNode()->findLeafNodeWithSubViewController(sub))
                leaf->makeFrontmostController(sub);
        settle();
        return w;
    }
    return nullptr;
}

// The key of a menu item as this platform binds it (Ctrl+W, Ctrl+Q on Linux desktops), pressed in
// the field; where the platform binds none (Quit under a plain test platform) the item is chosen.
void pressKeyOf(QWidget* field, MyDocument* document, const char* item)
{
    QAction* action = document->window()->findChild<QAction*>(QString::fromLatin1(item));
    // In a helper this leaves just the helper, not the test. The caller goes on and then fails at
    // its own checks.
    ASSERT_NE(action, nullptr) << item;
    // The shortcut is read from the action, so the key pressed is the one the program really
    // listens to.
    const QKeySequence key = action->shortcut();
    if (key.isEmpty())
        action->trigger();
    else
        QTest::keySequence(field, key);
}

// Gives the line edit that takes the typing: the inner one of an editable combo box, or the widget
// itself. Null stays null, so a failed search can be passed straight in.
QLineEdit* lineOf(QWidget* w)
{
    if (auto* box = qobject_cast<QComboBox*>(w))
        return box->lineEdit();
    return qobject_cast<QLineEdit*>(w);
}

// Writes a package with one record for every case of kFields and closes it. The tests open it from
// disk, type into it and compare what a later opening finds. The close question is answered with
// Save and counted.
class TypedTextTest : public DocumentControllerTest
{
protected:
    void SetUp() override
    {
        DocumentControllerTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // Gives the family view no search coordinator, so it works without one here.
        MyTreeEditPane::setFamilySearchCoordinatorLookup([](ManagedObjectContext*) { return nullptr; });
        // A large screen of fixed size, so the place of a floating panel does not depend on the
        // machine.
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
        // Without the animation a panel is in place at once and need not be waited for.
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("animateFloatingWidgets"));
        // Replaces the Don't Save answer of the base class, since these tests want the text to be
        // kept when a document closes.
        MyDocument::setCloseQuestionForTesting([this](MyDocument*) {
            ++m_questions;
            return MyDocument::CloseAnswer::Save;
        });
        m_package = m_dir.filePath(QStringLiteral("Typed.gnrpkg"));
        MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
        ASSERT_NE(document, nullptr);
        ManagedObjectContext* context = document->managedObjectContext();
        auto* person = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
        person->setFirstName(QStringLiteral("Anna"));
        person->setLastName(QStringLiteral("Berg"));
        // The note case types into this one, which it fetches as the first of the person's notes.
        person->createNote()->setValue(QStringLiteral("Came to Bremen"), QStringLiteral("text"));
        PersonEvent* birth = person->createNewPersonEvent();
        birth->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
        birth->setValue(QStringLiteral("Born at home"), QStringLiteral("userDescription"));
        auto* place = dynamic_cast<Place*>(Place::createPlaceForPlaceName(QStringLiteral("Bremen"), QString(), QStringLiteral("Germany"), context));
        birth->setAssignedPlace(place);
        Coordinate* coordinate = place->createCoordinate();
        // None of the latitudes typed later equals 53.5, so a value that was not stored is
        // noticed.
        coordinate->setLatitude(53.5);
        coordinate->setLongitude(8.5);
        auto* source = dynamic_cast<Source*>(ContextSources::createNewSource(context));
        source->setValue(QStringLiteral("Census"), QStringLiteral("title"));
        source->setValue(QStringLiteral("Household list"), QStringLiteral("text"));
        // The relation between the source and the birth holds the page. The citation case adds "2"
        // to it and expects "p. 12" the first time.
        source->addObjectToSource(birth)->setValue(QStringLiteral("p. 1"), QStringLiteral("page"));
        auto* toDo = dynamic_cast<ToDo*>(ToDos::createNewToDo(context));
        toDo->setValue(QStringLiteral("Find the ship"), QStringLiteral("title"));
        auto* husband = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
        husband->setFirstName(QStringLiteral("Ole"));
        husband->setLastName(QStringLiteral("Lund"));
        // The family pane then shows two people, and with them two first name fields to tell
        // apart.
        ContextFamily::createNewFamilyWithPersonAsMan(context, husband, person, {});
        std::optional<Error> error;
        // Every test here reads this package, so a failed save stops the test with the reason.
        ASSERT_TRUE(document->saveToURL(QUrl::fromLocalFile(m_package), MyDocument::SaveOperation::SaveAs, &error))
            << (error ? error->toString().toStdString() : "");
        // Taken out of the controller so that the tests start from the file and not from a
        // document in memory.
        m_controller->removeDocument(document);
        settle();
    }

    void TearDown() override
    {
        // Closed panels are let go while the controller and its documents are still there; the
        // base class takes those down last.
        BaseFloatingWidget::releaseClosedWidgets();
        BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
        MyTreeEditPane::setFamilySearchCoordinatorLookup({});
        DocumentControllerTest::TearDown();
    }

    // Opens the package from disk. On failure it records the error and returns null, so callers
    // have to check the result.
    MyDocument* open()
    {
        std::optional<Error> error;
        MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(m_package), true, &error);
        EXPECT_NE(document, nullptr) << (error ? error->toString().toStdString() : "");
        settle();
        return document;
    }

    // Closes every document, as a quit does, and waits until they went.
    void closeAll()
    {
        // May ask the close question for a document with changes, which raises m_questions. The
        // count is set back before each ending for that reason.
        m_controller->closeAllDocuments();
        settle();
    }

    // The stored text, read from the package opened again.
    QString storedAfterReopening(const FieldCase& c)
    {
        // After Save and Autosave the document is still open. It has to go first, or the text
        // could come from memory instead of the file.
        closeAll();
        MyDocument* document = open();
        // The empty result does not match the expected text, so the comparison fails as well.
        if (!document)
            return {};
        // Copied before the document closes, because the records go with their context.
        const QString text = c.stored(document->managedObjectContext());
        closeAll();
        return text;
    }

    // The package all tests of this fixture open; written by SetUp and changed by the endings.
    QString m_package;
    QTemporaryDir m_dir;
    // How often the close question was asked since the last reset.
    int m_questions = 0;
};

// One entry for each field. A new entry needs a record in SetUp's package, a way to reach the
// widget, a way to read the value back, and the text to type.
const FieldCase kFields[] = {
    {"note", [](ManagedObjectContext* c) { return anna(c); },
     [](MyDocument* d) -> QWidget* {
         // Called first because it also makes the sub-view build its content; the note is chosen
         // after that.
         QWidget* text = paneField(d, "noteTextView");
         // The note chosen in the list, as a click on it does.
         auto* edit = dynamic_cast<EditRecordPane*>(d->pathPaneContainerController()->currentPaneController());
         auto* notes = edit ? dynamic_cast<SharedSubView_Note*>(
                                  edit->functionPaneContainerView()->functionPaneSubViewControllerWithName(QStringLiteral("SharedSubView_Note")))
                            : nullptr;
         if (!notes)
             return nullptr;
         // Without a chosen note the text view would have no record to write to.
         notes->notesArrayController()->setSelectedObjects({anna(d->managedObjectContext())->notes().first()->variant()});
         settle();
         return text;
     },
     [](ManagedObjectContext* c) { return anna(c)->notes().first()->text(); }, " by ship"},
    {"source title", [](ManagedObjectContext* c) { return first(c, "Source"); },
     [](MyDocument* d) { return paneField(d, "title"); },
     [](ManagedObjectContext* c) { return first(c, "Source")->value(QStringLiteral("title")).toString(); }, " 1900"},
    {"source text", [](ManagedObjectContext* c) { return first(c, "Source"); },
     [](MyDocument* d) { return paneField(d, "textView"); },
     [](ManagedObjectContext* c) { return first(c, "Source")->value(QStringLiteral("text")).toString(); }, " of Bremen"},
    {"citation page", [](ManagedObjectContext* c) { return first(c, "PersonEvent"); },
     [](MyDocument* d) -> QWidget* {
         // The page is a cell of a table, so its editor exists just while the cell is being edited
         // and has to be opened here.
         auto* table = qobject_cast<AquaSelectionContextualTableView*>(paneField(d, "sourcesTableView"));
         if (!table)
             return nullptr;
         auto* rows = qobject_cast<PreferenceSavingArrayController*>(table->model());
         // The column is looked up by its key, so the case does not depend on the order of the
         // columns. A result of -1 means that it is not there.
         const int page = rows ? rows->columnForKeyPath(QStringLiteral("page")) : -1;
         if (page < 0)
             return nullptr;
         table->setFocus(Qt::TabFocusReason);
         table->setCurrentIndex(rows->index(0, page));
         // F2 opens the editor of the current cell, which takes the keyboard.
         QTest::keyClick(table, Qt::Key_F2);
         QWidget* editor = QApplication::focusWidget();
         // If the focus is still on the table, no editor came up and the case gives null.
         // Otherwise End moves the cursor behind the text, so that typing adds to it and does not
         // replace it.
         if (editor != table)
             QTest::keyClick(editor, Qt::Key_End);
         return editor != table ? editor : nullptr;
     },
     [](ManagedObjectContext* c) { return first(c, "SourceRelation")->value(QStringLiteral("page")).toString(); }, "2"},
    {"event description", [](ManagedObjectContext* c) { return first(c, "PersonEvent"); },
     [](MyDocument* d) { return paneField(d, "userDescription"); },
     [](ManagedObjectContext* c) { return first(c, "PersonEvent")->value(QStringLiteral("userDescription")).toString(); }, " in May"},
    {"to-do", [](ManagedObjectContext* c) { return first(c, "ToDo"); },
     [](MyDocument* d) { return paneField(d, "title"); },
     [](ManagedObjectContext* c) { return first(c, "ToDo")->value(QStringLiteral("title")).toString(); }, " Hansa"},
    {"place", [](ManagedObjectContext* c) { return first(c, "Place"); },
     [](MyDocument* d) { return lineOf(paneField(d, "place")); },
     [](ManagedObjectContext* c) { return first(c, "Place")->value(QStringLiteral("place")).toString(); }, "-Nord"},
    {"coordinates", [](ManagedObjectContext* c) { return first(c, "Place"); },
     [](MyDocument* d) { return paneField(d, "latitude"); },
     [](ManagedObjectContext* c) { return QString::number(dynamic_cast<Place*>(first(c, "Place"))->coordinate()->latitude()); }, "",
     false, true},
    {"person", [](ManagedObjectContext* c) { return anna(c); },
     [](MyDocument* d) { return paneField(d, "firstNameField"); },
     [](ManagedObjectContext* c) { return anna(c)->firstName(); }, " Maria"},
    {"family", [](ManagedObjectContext* c) { return first(c, "Family"); },
     [](MyDocument* d) {
         // Chooses the wife's field. It compares just the beginning, because the person case has
         // run before and has added " Maria" to the name with each of its endings.
         return paneField(d, "firstName", [](QWidget* w) { return lineOf(w) && lineOf(w)->text().startsWith(QLatin1String("Anna")); });
     },
     [](ManagedObjectContext* c) { return anna(c)->firstName(); }, " Sofie"},
    {"family view page", [](ManagedObjectContext* c) { return anna(c); },
     [](MyDocument* d) -> QWidget* {
         // Opens the family view for the person directly, so this case does not rely on the edit
         // pane that the test tries to open before.
         auto description = FunctionPaneDescription::create(QStringLiteral("MyTreeEditPane"), d->managedObjectContext());
         description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), anna(d->managedObjectContext())->variant());
         d->pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(description);
         settle();
         auto* pane = dynamic_cast<MyTreeEditPane*>(d->pathPaneContainerController()->currentPaneController());
         if (!pane || !pane->personContextView())
             return nullptr;
         // Has the cards made now instead of in a later event, since the next step looks one up.
         pane->personContextView()->flushPendingGenerate();
         PersonContextViewBasePerson* card =
             pane->personContextView()->personContextViewPersonForPerson(anna(d->managedObjectContext())->variant());
         if (!card)
             return nullptr;
         // Does what a click on the card's edit button does; the panel it opens is read below.
         pane->didClickEditButtonForPerson(card);
         settle();
         BaseMyTreeEditPaneWidget* panel = pane->currentWidget();
         // The field is in a panel with a window of its own. The true in this entry says so, and
         // the Close ending treats it differently.
         return panel ? panel->tabObject<QLineEdit>(QStringLiteral("firstNameField")) : nullptr;
     },
     [](ManagedObjectContext* c) { return anna(c)->firstName(); }, " Greta", true},
};

} // namespace

// Eleven fields with four endings make 44 rounds. Each opens the package, types without leaving
// the field, ends in one way, and reads the text back from disk.
TEST_F(TypedTextTest, TypedTextIsKeptByEveryEndingWithTheKeyboardStillInTheField)
{
    for (const FieldCase& c : kFields) {
        for (const Ending ending : {Ending::Save, Ending::Autosave, Ending::Close, Ending::Quit}) {
            const char* endingName = ending == Ending::Save       ? "Ctrl+S"
                                     : ending == Ending::Autosave ? "autosave"
                                     : ending == Ending::Close    ? "Ctrl+W"
                                                                  : "Ctrl+Q";
            SCOPED_TRACE(std::string(c.name) + ", " + endingName);
            MyDocument* document = open();
            ASSERT_NE(document, nullptr);
            ManagedObjectContext* context = document->managedObjectContext();
            // Read anew in each round, because every ending saves. The source title grows from
            // "Census" to "Census 1900", then to "Census 1900 1900", and so on.
            const QString before = c.stored(context);
            // Gives 40.25, 41.25, 42.25 and 43.25 for the four endings. Each round types a new
            // number, so a value left from the round before cannot pass, and quarters are exact as
            // floating-point numbers and read back as the same text.
            const QString typed = c.replaces ? QStringLiteral("%1.25").arg(40 + int(ending)) : QString::fromLatin1(c.typed);
            const QString expected = c.replaces ? typed : before + typed;
            // The family view case opens its own pane in c.field(), so it may go on even if no
            // edit pane came up here.
            ASSERT_TRUE(EditingSupport::appendEditPaneForObject(document->pathPaneContainerController(), c.record(context)) || c.floating);
            settle();
            QWidget* field = c.field(document);
            ASSERT_NE(field, nullptr);
            // For a floating panel this is the panel, not the document's window. Only the active
            // window has a widget with the keyboard.
            QWidget* window = field->window();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
            // The editor of the citation cell already has the focus from being opened, so it is
            // left alone.
            if (!field->hasFocus())
                field->setFocus(Qt::MouseFocusReason);
            settle();
            ASSERT_TRUE(field->hasFocus());
            // Puts the cursor at the end or, for a number, selects the whole text so that the
            // first key replaces it. Other kinds of widget are left as they are.
            if (auto* line = qobject_cast<QLineEdit*>(field))
                c.replaces ? line->selectAll() : line->end(false);
            else if (auto* text = qobject_cast<QPlainTextEdit*>(field))
                text->moveCursor(QTextCursor::End);
            // Sends single key presses, so no Return and no change of focus tells the field to
            // hand its text over.
            QTest::keyClicks(field, typed);
            // The title marks the unsaved change while the keyboard is still in the field.
            EXPECT_TRUE(document->isDocumentEdited());
            EXPECT_TRUE(document->window()->isWindowModified());
            // The rest of the round proves something just while the focus is still in the field.
            // Had it moved, leaving the field would already have stored the text.
            ASSERT_TRUE(field->hasFocus());

            // Drops questions from earlier rounds, so that the checks below count those of this
            // ending alone.
            m_questions = 0;
            switch (ending) {
            case Ending::Save:
                // The text has to be taken from the field before the file is written; an unedited
                // document afterwards shows that nothing was left out.
                pressKeyOf(field, document, "_MainMenu_Save");
                settle();
                EXPECT_FALSE(document->isDocumentEdited());
                break;
            case Ending::Autosave:
                // Called directly, as no key belongs to it. The user may be in the middle of a
                // word when it comes.
                document->autosaveDocument();
                settle();
                EXPECT_FALSE(document->isDocumentEdited());
                break;
            case Ending::Close:
                pressKeyOf(field, document, "_MainMenu_Close");
                settle();
                if (c.floating) {
                    // In a panel the key closes the panel: the text is in the database, not saved yet.
                    EXPECT_EQ(c.stored(context), expected);
                    EXPECT_TRUE(document->isDocumentEdited());
                    // The panel's key left the document open, so its window is closed here to
                    // reach the same question as in the other cases.
                    document->window()->close();
                    settle();
                }
                // Asked once, and answered with Save by SetUp. No question at all would mean that
                // the pending text was not seen as a change.
                EXPECT_EQ(m_questions, 1);
                EXPECT_TRUE(m_controller->documents().empty());
                break;
            case Ending::Quit:
                pressKeyOf(field, document, "_MainMenu_Quit");
                settle();
                EXPECT_TRUE(m_controller->documents().empty());
                // The program would end now; the test goes on.
                QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
                // Once for the whole quit: closing the documents on the way must not ask a second
                // time.
                EXPECT_EQ(m_questions, 1);
                break;
            }
            // Save and Autosave have just been found to leave the document unedited, so the text
            // read here comes from them and not from the closing.
            EXPECT_EQ(storedAfterReopening(c), expected);
        }
    }
}

// Checks that a failed Save As reports one error with its reason, asks for another place, and
// leaves the document with its old file when no place is given.
TEST_F(TypedTextTest, SaveAsIntoAFolderThatCannotTakeTheDatabaseSaysWhyAndAsksAgain)
{
    QList<Error> errors;
    // Collects the errors that the base class would swallow.
    m_controller->setErrorPresenterForTesting([&errors](const Error& error, QWidget*) { errors.append(error); });
    MyDocument* document = open();
    ASSERT_NE(document, nullptr);
    // A file where the folder should be: no database can be made there, whoever runs the test.
    QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The first answer is a path below a plain file, the second is no path at all, which ends the
    // asking.
    QStringList answers{blocker.fileName() + QStringLiteral("/Copy.gnrpkg"), QString()};
    int asked = 0;
    // Every question takes the next answer. value() gives an empty string past the end of the
    // list, so a third question would not crash but show in the count.
    MyDocument::setSavePanelForTesting([&](MyDocument*) { return answers.value(asked++); });
    EXPECT_FALSE(document->saveDocumentAs());
    MyDocument::setSavePanelForTesting({});
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(errors.size(), 1);
    // The message has to name the place that could not be used, so the user knows which one is
    // meant.
    EXPECT_TRUE(errors.first().localizedDescription().contains(blocker.fileName())) << errors.first().toString().toStdString();
    const QString next = errors.first().userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString();
    // Compared with the system's own wording for ENOTDIR, so the test holds in any language the
    // system reports in.
    EXPECT_TRUE(next.contains(QString::fromLocal8Bit(strerror(ENOTDIR)))) << next.toStdString();
    EXPECT_TRUE(next.contains(QLatin1String("another folder"))) << next.toStdString();
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(m_package));
}

// Adds the same GEDCOM file twice. People are added again each time, but places that are already
// there have to be used again.
TEST_F(TypedTextTest, AddingAFileBesideACopyOfItselfMakesNoSecondPlace)
{
    const QString gedcom = m_dir.filePath(QStringLiteral("places.ged"));
    QFile file(gedcom);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Six PLAC lines name five places: "Paris, France" and "Paris,France" differ just in the space
    // after the comma. The longer names have three to five parts, so matching is tried at several
    // depths.
    file.write("0 HEAD\n1 CHAR UTF-8\n1 GEDC\n2 VERS 5.5.1\n"
               "0 @I1@ INDI\n1 NAME Eva /Holm/\n1 BIRT\n2 PLAC Ulm\n1 DEAT\n2 PLAC Paris, France\n"
               "0 @I2@ INDI\n1 NAME Karl /Holm/\n1 BIRT\n2 PLAC Hingham, Norfolk, England\n"
               "1 DEAT\n2 PLAC Newark, Essex, New Jersey, USA\n"
               "0 @I3@ INDI\n1 NAME Lene /Holm/\n1 BIRT\n2 PLAC Hampstead, London, Middlesex, England, UK\n"
               "1 DEAT\n2 PLAC Paris,France\n"
               "0 TRLR\n");
    // Closed before the import, so that everything written is on disk when the file is read.
    file.close();
    MyDocument* document = open();
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    // Gives the same path for both imports. It is captured by value and does not depend on the
    // local variable.
    MyDocument::setGedcomFileChooserForTesting([gedcom](MyDocument*) { return gedcom; });
    // Asks the context afresh on each call, so the same function serves before and after an
    // import.
    const auto places = [context] { return context->countForFetchRequest(FetchRequest(QStringLiteral("Place"))); };
    const auto persons = [context] { return context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))); };
    // The package already holds Bremen, so the places of the file are counted as a difference.
    const qint64 placesBefore = places();
    ASSERT_TRUE(document->addGedcomFile());
    settle();
    const qint64 placesOfFile = places() - placesBefore;
    EXPECT_EQ(placesOfFile, 5);
    const qint64 personsAfterFirst = persons();
    ASSERT_TRUE(document->addGedcomFile());
    settle();
    MyDocument::setGedcomFileChooserForTesting({});
    // The three people come in a second time, which shows that the import really ran and that the
    // unchanged number of places is no accident.
    EXPECT_EQ(persons(), personsAfterFirst + 3);
    EXPECT_EQ(places() - placesBefore, placesOfFile);
    // Every event of the second copy is at the place of the first copy's event.
    for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("Place")))) {
        // Leaves out Bremen, which belongs to the package. Paris has two events in the file and so
        // 4 after two imports; each other place has one event and so 2.
        if (auto* p = dynamic_cast<Place*>(o); p && p->place() != QLatin1String("Bremen"))
            EXPECT_EQ(p->objectsCount(), p->place() == QLatin1String("Paris") ? 4 : 2) << p->locationString().toStdString();
    }
}
