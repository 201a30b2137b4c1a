// The chart panes in a document's main window on a real display, reached from the functions list and
// worked with mouse and keyboard as a user does. Each step leaves a picture in test-artifacts/charts-display.
#include "chartpanes/RelationshipDiagramPane.h"
#include "chartpanes/StatisticsDiagramPane.h"
#include "chartpanes/TimelineDiagramPane.h"

#include "editing/EditPersonPane.h"
#include "editing/SharedSubView_PersonList.h"
#include "lists/PersonListPane.h"
#include "panes/AppRegistration.h"
#include "panes/BadgeLayers.h"
#include "panes/ButtonBarButton.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"
#include "panes/TextLayers.h"
#include "reportpanes/BaseReportFunctionPaneController.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "charts/DescendantDiagramBox.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramTextObject.h"
#include "charts/RelationshipDiagramBox.h"
#include "charts/StatisticsDiagramGenerator.h"
#include "charts/TimelineDiagramPersonObject.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "TestSupport.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// An upper limit for waiting, not a delay: a condition that comes true early ends the wait at
// once.
constexpr int kWait = TestSupport::HangGuardMs;

// Polls the condition while events keep being processed, so panes can load and charts rebuild
// meanwhile. Returns false when the time runs out, which the callers turn into a failed assertion.
bool eventually(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kWait);
}

QString artifact(const QString& name)
{
    // Creates the folder with its parents when needed and does nothing if it is already there, so
    // each picture can ask for its path without any setup.
    QDir().mkpath(QStringLiteral(CHARTS_DISPLAY_ARTIFACTS_DIR));
    return QStringLiteral(CHARTS_DISPLAY_ARTIFACTS_DIR "/") + name + QStringLiteral(".png");
}

// Finds a sub-view by its registered name and casts it to T. A null container, an unknown name and
// a sub-view of another type all end in null, so callers assert on the result before using it.
template <class T>
T* subViewNamed(BaseFunctionPaneController* pane, FunctionPaneContainerView* container, const char* name)
{
    (void)pane;
    return container ? dynamic_cast<T*>(container->functionPaneSubViewControllerWithName(QString::fromLatin1(name))) : nullptr;
}

// Opens a real document window on the display for each test and fills its database with the same
// persons. The helpers then choose functions, click rows and take pictures through that window.
// Panes change asynchronously, so tests choose a function, wait until currentPane() has the
// expected type, and usually wait for a rebuild before reading the chart.
class ChartPanesDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp here, but TearDown still runs, with neither controller nor
        // document created.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        AppRegistration::registerAll();
        ASSERT_TRUE(m_settings.isValid());
        // Settings go to this test's own temporary folder. This happens before the controller and
        // the document exist, so whatever they read or write while starting already goes there.
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_settings.path());
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        // Errors and the question on closing are answered by code, since a modal dialog would wait
        // for a user and hang the run. The database is changed by every test, so closing without
        // saving has to be decided in advance.
        m_controller->setErrorPresenterForTesting([](const Error&, QWidget*) {});
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        m_document = m_controller->openUntitledDocumentAndDisplay();
        ASSERT_NE(m_document, nullptr);
        // A fixed size keeps row positions, wrapping and fitted zooms comparable between runs.
        // Mouse clicks and screen grabs need the window actually exposed, hence the wait before
        // the test goes on.
        window()->setGeometry(60, 40, 1180, 820);
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), TestSupport::HangGuardMs));
        fillDatabase();
    }
    void TearDown() override
    {
        // Both pointers are tested because SetUp may have stopped early, by the skip or by a
        // failed assertion. The document goes before its controller, and the close answer is taken
        // back only after both, as removing the document may still ask for it.
        if (m_controller && m_document)
            m_controller->removeDocument(m_document);
        m_controller.reset();
        MyDocument::setCloseQuestionForTesting({});
        // Deferred deletions are not carried out by a plain processEvents() outside an event loop,
        // so they are sent explicitly. Otherwise widgets of this test could live on into the next
        // one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QMainWindow* window() const { return m_document->window(); }
    ManagedObjectContext* context() const { return m_document->managedObjectContext(); }

    // Creates a person in the document's context. An empty date is not set at all, which keeps
    // "unknown" apart from a date with empty text. Dates may be full, such as "24 MAY 1819", or
    // only a year, such as "650".
    Person* person(const QString& first, const QString& last, bool female, const QString& born, const QString& died = {})
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
        p->setFirstName(first);
        p->setLastName(last);
        p->setIsFemale(QVariant(female));
        if (!born.isEmpty())
            p->setBirthDate(born);
        if (!died.isEmpty())
            p->setDeathDate(died);
        return p;
    }
    // Links the parents and children through a new Family object. Either parent may be null and is
    // then left unset; most links in the test line have one parent only.
    Family* family(Person* man, Person* woman, std::initializer_list<Person*> children)
    {
        auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
        if (man)
            f->setToOne(man, QStringLiteral("man"));
        if (woman)
            f->setToOne(woman, QStringLiteral("woman"));
        for (Person* child : children)
            f->addChildToFamily(child);
        return f;
    }

    // Five generations from Viktoria to her great-great-granddaughter Elise, a woman who died at 104,
    // a man of the seventh century and a few hundred persons of later times (as an imported file has
    // them, with no start person).
    void fillDatabase()
    {
        viktoria = person(QStringLiteral("Viktoria"), QStringLiteral("Hanner"), true, QStringLiteral("24 MAY 1819"),
                          QStringLiteral("22 JAN 1901"));
        Person* albrecht = person(QStringLiteral("Albrecht"), QStringLiteral("Hanner"), false, QStringLiteral("26 AUG 1819"),
                                  QStringLiteral("14 DEC 1861"));
        Person* eduard = person(QStringLiteral("Eduard"), QStringLiteral("Hanner"), false, QStringLiteral("9 NOV 1841"),
                                QStringLiteral("6 MAY 1910"));
        Person* georg = person(QStringLiteral("Georg"), QStringLiteral("Hanner"), false, QStringLiteral("3 JUN 1865"),
                               QStringLiteral("20 JAN 1936"));
        Person* albert = person(QStringLiteral("Albert"), QStringLiteral("Hanner"), false, QStringLiteral("14 DEC 1895"),
                                QStringLiteral("6 FEB 1952"));
        // Viktoria, Elise and Rosa are kept in members because the tests pick them from lists and
        // compare selections with them by pointer. The others are only found through the context
        // or by name.
        elise = person(QStringLiteral("Elise"), QStringLiteral("Hanner"), true, QStringLiteral("21 APR 1926"),
                       QStringLiteral("8 SEP 2022"));
        // Each child is the parent in the next family, giving the line Viktoria, Eduard, Georg,
        // Albert, Elise. That is four steps down, which the relationship chart and the kinship
        // caption both rely on.
        family(albrecht, viktoria, {eduard});
        family(eduard, nullptr, {georg});
        family(georg, nullptr, {albert});
        family(albert, nullptr, {elise});
        // Born in July 1890 and dead in January 1995, she had not reached her birthday in the last
        // year: 1995 - 1890 - 1 = 104.
        rosa = person(QStringLiteral("Rosa"), QStringLiteral("Fitz"), true, QStringLiteral("22 JUL 1890"),
                      QStringLiteral("22 JAN 1995"));
        // Lies about a thousand years before everybody else, so a timeline of all years is mostly
        // empty. That makes the difference between opening on the persons and fitting the whole
        // range visible.
        person(QStringLiteral("Ulrich"), QStringLiteral("Alt"), false, QStringLiteral("650"), QStringLiteral("702"));
        for (int i = 0; i < 300; ++i) {
            // 37 and 300 share no factor, so the 300 persons get each year from 1700 to 1999
            // exactly once, in scattered order. For i = 10 that is 1700 + 370 % 300 = 1770, and
            // the year of death below is 1770 + 30 + 10 = 1810. The sexes alternate with i, giving
            // 150 women and 150 men.
            const int born = 1700 + (i * 37) % 300;
            person(QStringLiteral("Person%1").arg(i), QStringLiteral("Zahl%1").arg(i % 17), i % 2 == 0, QString::number(born),
                   QString::number(born + 30 + i % 50));
        }
    }

    // Selects the category first, then the function in it, as a user would. A failed assertion
    // leaves only this helper, not the calling test, and the short wait does not promise that the
    // pane is there. Callers therefore still wait for currentPane() to return the type they
    // expect.
    void choose(const char* category, const char* function)
    {
        MainWindowFunctionsList* list = m_document->functionsList();
        MainWindowFunctionsListCategory* c = list->categoryForIdentifier(QString::fromLatin1(category));
        ASSERT_NE(c, nullptr);
        list->setSelectedCategory(c);
        MainWindowFunctionsListItem* item = c->itemForFunctionIdentifier(QString::fromLatin1(function));
        ASSERT_NE(item, nullptr) << function;
        list->setSelectedItem(item);
        QTest::qWait(100);
    }
    template <class T>
    T* currentPane() const
    {
        // Null while another kind of pane is current, which makes it usable as a condition to poll
        // during a change of panes.
        return dynamic_cast<T*>(m_document->pathPaneContainerController()->currentPaneController());
    }

    void shoot(const QString& name)
    {
        // Pending events and a short pause let the last change be painted before the picture is
        // taken.
        QCoreApplication::processEvents();
        QTest::qWait(200);
        QImage image;
        // Under X11 the picture comes from the screen and so shows what is really displayed. On
        // other platforms, or if that grab yields nothing, the window is rendered into an image
        // instead. A picture that can't be saved fails the test without ending it.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && window()->screen())
            image = window()->screen()->grabWindow(window()->winId()).toImage();
        if (image.isNull())
            image = window()->grab().toImage();
        EXPECT_TRUE(image.save(artifact(name))) << name.toStdString();
    }

    // Scrolls first, because the cell's rectangle is relative to the viewport and a click outside
    // the visible part would miss. The event goes to the viewport, which is the widget that
    // receives mouse input in an item view. Column 1 is the default; the list of statistics passes
    // 0.
    static void clickRowOf(QAbstractItemView* table, int row, int column = 1)
    {
        const QModelIndex cell = table->model()->index(row, column);
        table->scrollTo(cell);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
        QTest::qWait(50);
    }
    // The row refers to the list as currently filtered and sorted, so it has to be asked anew
    // after a search. Tests wait for a value of at least 0 before they click on a person whom a
    // search had hidden.
    static int rowOf(SharedSubView_PersonList* list, Person* person)
    {
        return list->personsArrayController()->rowOfObject(person->variant());
    }
    // A missing view, badge or text layer all give an empty string, so an empty result means that
    // the chart shows no message.
    static QString badgeText(DiagramView* view)
    {
        ErrorBadgeLayer* badge = view ? view->errorBadgeLayer() : nullptr;
        return badge && badge->textLayer() ? badge->textLayer()->string() : QString();
    }

    // Declared before the controller, so it is destroyed after it and the settings folder outlasts
    // whatever still uses it.
    QTemporaryDir m_settings;
    std::unique_ptr<MyDocumentController> m_controller;
    MyDocument* m_document = nullptr;
    Person* viktoria = nullptr;
    Person* elise = nullptr;
    Person* rosa = nullptr;
};

} // namespace

TEST_F(ChartPanesDisplay, TheRelationshipChartHasTwoPersonListsAndSaysWhatToDo)
{
    choose("viewCategory", "RelationshipDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<RelationshipDiagramPane>() != nullptr; }));
    auto* pane = currentPane<RelationshipDiagramPane>();
    auto* start = dynamic_cast<SharedSubView_PersonList*>(pane->startPersonList());
    auto* target = dynamic_cast<SharedSubView_PersonList*>(pane->targetPersonList());
    ASSERT_TRUE(start && target) << "both person lists are shown";
    ASSERT_TRUE(start->personsTableView()->isVisible() && target->personsTableView()->isVisible());
    // Different positions on the screen show that these are two tables side by side, not one list
    // found twice or two lying on top of each other.
    EXPECT_NE(start->personsTableView()->mapToGlobal(QPoint()), target->personsTableView()->mapToGlobal(QPoint()));
    shoot(QStringLiteral("relationship-opened"));

    // A search that finds nobody empties the target list: the chart says what is missing.
    target->searchField()->setFocus();
    QTest::keyClicks(target->searchField(), QStringLiteral("Nobodyhere"));
    ASSERT_TRUE(eventually([&] { return target->selectedPerson() == nullptr; }));
    // The badge is waited for separately, as the chart may react later than the list loses its
    // selection.
    ASSERT_TRUE(eventually([&] { return !badgeText(pane->diagramView()).isEmpty(); }));
    EXPECT_EQ(badgeText(pane->diagramView()), pane->choosePersonsHint());
    EXPECT_TRUE(badgeText(pane->diagramView()).contains(QStringLiteral("target person"))) << badgeText(pane->diagramView()).toStdString();
    shoot(QStringLiteral("relationship-target-missing"));

    // Viktoria in the start list, Elise in the target list, each picked with the mouse.
    target->searchField()->selectAll();
    // Clearing the search brings Elise back into the target list. Until her row is known there is
    // nothing to click, hence the wait.
    QTest::keyClick(target->searchField(), Qt::Key_Backspace);
    ASSERT_TRUE(eventually([&] { return rowOf(target, elise) >= 0; }));
    clickRowOf(start->personsTableView(), rowOf(start, viktoria));
    clickRowOf(target->personsTableView(), rowOf(target, elise));
    ASSERT_EQ(start->selectedPerson(), viktoria);
    ASSERT_EQ(target->selectedPerson(), elise);
    ASSERT_TRUE(eventually([&] { return badgeText(pane->diagramView()).isEmpty(); })) << badgeText(pane->diagramView()).toStdString();
    // Collects the first names from the person boxes, passing over other objects and boxes without
    // a person. The loop below asks only that the five on the line of descent are present; further
    // boxes would not fail it.
    QStringList shown;
    for (const auto& object : pane->objectsContainer()->objects())
        if (auto* box = dynamic_cast<RelationshipDiagramBox*>(object.get()); box && box->person())
            shown << box->person()->firstName();
    for (const char* name : {"Viktoria", "Eduard", "Georg", "Albert", "Elise"})
        EXPECT_TRUE(shown.contains(QLatin1String(name))) << name << " missing from " << shown.join(u',').toStdString();
    shoot(QStringLiteral("relationship-built"));
}

TEST_F(ChartPanesDisplay, TheTimelineOpensOnThePersonsAndScrollsByWheel)
{
    choose("viewCategory", "TimelineDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<TimelineDiagramPane>() != nullptr; }));
    auto* pane = currentPane<TimelineDiagramPane>();
    ASSERT_TRUE(eventually([&] { return pane->rebuildCount() > 0; }));
    DiagramView* view = pane->diagramView();
    ASSERT_NE(view, nullptr);
    // Counts person rows that are at least partly visible. Frames are in chart units while the
    // view rectangle is in zoomed ones, so each frame is multiplied by the zoom first: at 0.5, a
    // frame from x 400 to 500 covers 200 to 250 in the view.
    auto personsInView = [&] {
        int count = 0;
        const QRectF visible = view->currentViewRect();
        const double z = view->zoomFactor();
        for (const auto& object : pane->objectsContainer()->objects())
            if (auto* row = dynamic_cast<TimelineDiagramPersonObject*>(object.get())) {
                const QRectF f = row->frame();
                if (QRectF(f.x() * z, f.y() * z, f.width() * z, f.height() * z).intersects(visible))
                    ++count;
            }
        return count;
    };
    QTest::qWait(300);
    shoot(QStringLiteral("timeline-opened"));
    EXPECT_GT(personsInView(), 5) << "opens on the persons";

    // The wheel under the pointer scrolls the chart down.
    const QPoint centre = view->rect().center();
    // Asks which widget really lies under the pointer. If an overlay or a scroll area covered the
    // chart, a user's wheel would go there, and sending the event straight to the view would hide
    // that.
    QWidget* under = QApplication::widgetAt(view->mapToGlobal(centre));
    ASSERT_EQ(under, view) << "the chart itself takes the wheel";
    const QRectF before = view->currentViewRect();
    for (int i = 0; i < 5; ++i) {
        // An angle of -120 is one notch towards the user, so the loop turns the wheel by five. The
        // event is delivered synchronously, which lets the view rectangle be read right after the
        // loop.
        QWheelEvent wheel(QPointF(centre), QPointF(view->mapToGlobal(centre)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
    }
    // The chart's y grows upwards, so scrolling down to later rows makes the y of the view
    // rectangle smaller.
    EXPECT_LT(view->currentViewRect().y(), before.y()) << "scrolled towards the later rows";
    // With Shift the wheel goes through the years.
    const QRectF beforeSideways = view->currentViewRect();
    for (int i = 0; i < 5; ++i) {
        // The same vertical notches as before, with only the Shift key added. The view has to turn
        // them into sideways movement, so x must grow while y stays exactly as it was.
        QWheelEvent wheel(QPointF(centre), QPointF(view->mapToGlobal(centre)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
    }
    EXPECT_GT(view->currentViewRect().x(), beforeSideways.x()) << "scrolled towards later years";
    EXPECT_EQ(view->currentViewRect().y(), beforeSideways.y());
    shoot(QStringLiteral("timeline-wheeled"));

    // Dragged far away and back with Fit: the persons are in view again.
    view->setCurrentViewRect(view->currentViewRect().translated(-1e6, -1e6));
    view->updateContainerTransformAnimated(false);
    QTest::mouseClick(pane->sizeToFitButton(), Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_GT(personsInView(), 5) << "Fit shows persons";
    shoot(QStringLiteral("timeline-fit"));
}

TEST_F(ChartPanesDisplay, AgeAtDeathCountsEveryoneWithTitleAndLegend)
{
    choose("viewCategory", "StatisticsDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<StatisticsDiagramPane>() != nullptr; }));
    auto* pane = currentPane<StatisticsDiagramPane>();
    auto* types = subViewNamed<StatisticsDiagramPane_StatisticsTypeSelection>(pane, pane->functionPaneContainerView(),
                                                                               "StatisticsDiagramPane_StatisticsTypeSelection");
    ASSERT_NE(types, nullptr);
    QAbstractItemView* table = types->tableView();
    ASSERT_NE(table, nullptr);
    // Age at death is the first row; the keyboard picks it.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Home);
    QTest::keyClick(table, Qt::Key_Space);
    // An unset type also reads as 0, so the number alone does not show that the keys worked; a
    // selected row is required too. If either is missing, a mouse click on row 0 takes over.
    if (pane->valueForKey(QStringLiteral("type")).toInt() != 0 || table->selectionModel()->selectedRows().isEmpty())
        clickRowOf(table, 0, 0);
    ASSERT_TRUE(eventually([&] { return pane->rebuildCount() > 0 && pane->valueForKey(QStringLiteral("type")).toInt() == 0; }));
    auto* generator = dynamic_cast<StatisticsDiagramGenerator*>(pane->usedGenerator());
    ASSERT_NE(generator, nullptr);
    // Adds both sub-values of each bucket, which gives the number of persons the chart accounts
    // for.
    double counted = 0;
    for (const StatisticsDiagramValue& bucket : generator->values())
        counted += bucket.valueAtSubValue(0) + bucket.valueAtSubValue(1);
    // Counts the same persons straight from the model, independently of the generator: no longer
    // living and with a valid birth date, as an age can't be worked out without one.
    int dead = 0;
    for (ManagedObject* object : ContextPersons::allPersonsInContext(context()))
        if (auto* p = dynamic_cast<Person*>(object); p && !p->isLiving() && p->birthDateAsDate().isValid())
            ++dead;
    EXPECT_EQ(counted, dead) << "nobody is left out, Rosa at 104 included";
    // Rosa died at 104, so the scale has to reach at least 105 for her age to lie inside it.
    EXPECT_GE(generator->maximalValues().x(), 105);

    QStringList texts;
    for (const auto& object : pane->objectsContainer()->objects())
        if (auto* text = dynamic_cast<DiagramTextObject*>(object.get()))
            texts << text->text();
    EXPECT_TRUE(texts.contains(*StatisticsDiagramGenerator::nameOfStatisticType(0))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Men")) && texts.contains(QStringLiteral("Women"))) << texts.join(u'|').toStdString();

    // Every statistic's row is tall enough for its name and description as drawn: no entry runs into the
    // next, at this width and at a narrower one.
    auto rowsHoldTheirText = [&](const char* when) {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            QTextDocument text;
            text.setDefaultFont(table->font());
            text.setDocumentMargin(2);
            text.setHtml(table->model()->index(row, 0).data().toString());
            text.setTextWidth(cell.width() - 4);
            EXPECT_LE(std::ceil(text.size().height()), cell.height()) << when << ", row " << row;
        }
    };
    rowsHoldTheirText("as opened");
    shoot(QStringLiteral("statistics-age-at-death"));
    const int wide = window()->width();
    // With 140 pixels less, descriptions can wrap onto more lines, so this passes only if the row
    // heights follow the new width. The wait lets the resize reach the table before it is
    // measured.
    window()->resize(wide - 140, window()->height());
    QTest::qWait(300);
    rowsHoldTheirText("narrower window");
    shoot(QStringLiteral("statistics-narrower"));
    window()->resize(wide, window()->height());
}

TEST_F(ChartPanesDisplay, ChartsAndReportsOpenOnThePersonBeingEdited)
{
    // The person list pane, Elise double-clicked: her edit pane.
    choose("editCategory", "EditPersons");
    ASSERT_TRUE(eventually([&] { return currentPane<PersonListPane>() != nullptr; }));
    auto* list = currentPane<PersonListPane>();
    ASSERT_TRUE(eventually([&] { return list->arrayController()->rowOfObject(elise) >= 0; }));
    // Column 1 of Elise's row. The cell is scrolled into view before its rectangle is used, and
    // the single click selects her before the double click opens her edit pane.
    const QModelIndex cell = list->tableView()->model()->index(list->arrayController()->rowOfObject(elise), 1);
    list->tableView()->scrollTo(cell);
    QTest::mouseClick(list->tableView()->viewport(), Qt::LeftButton, {}, list->tableView()->visualRect(cell).center());
    QTest::mouseDClick(list->tableView()->viewport(), Qt::LeftButton, {}, list->tableView()->visualRect(cell).center());
    ASSERT_TRUE(eventually([&] { return currentPane<EditPersonPane>() != nullptr; }));

    // The ancestor chart from the functions list shows her, with her kinship captions.
    choose("viewCategory", "AncestorDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<BasePersonSelectDiagramFunctionPaneController>() != nullptr; }));
    auto* chart = currentPane<BasePersonSelectDiagramFunctionPaneController>();
    ASSERT_TRUE(eventually([&] { return chart->rebuildCount() > 0; }));
    // Nobody was picked in this chart. Elise can only come from the edit pane that was open
    // before, so this checks that the person in hand is passed on between panes.
    EXPECT_EQ(chart->selectedPerson(), elise);
    EXPECT_TRUE(badgeText(chart->diagramView()).isEmpty()) << badgeText(chart->diagramView()).toStdString();

    // The person list beside it is sorted by name, not by sex.
    auto* persons = dynamic_cast<SharedSubView_PersonList*>(chart->personList());
    ASSERT_NE(persons, nullptr);
    const QVariantList& rows = persons->personsArrayController()->arrangedObjects();
    ASSERT_GT(rows.size(), 300);
    QStringList names;
    for (const QVariant& row : rows)
        names << dynamic_cast<Person*>(ManagedObject::fromVariant(row))->fullName();
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    // Compares only the first name with a locale-aware sort, not the whole order. The count of
    // changes below covers the rest of the list more loosely.
    EXPECT_EQ(names.first(), sorted.first());
    // Counts neighbours of different sex. A list sorted by sex would change over once at most, so
    // more than ten changes rule that order out.
    int sexChanges = 0;
    for (qsizetype i = 1; i < rows.size(); ++i)
        sexChanges += dynamic_cast<Person*>(ManagedObject::fromVariant(rows.at(i)))->isFemale()
            != dynamic_cast<Person*>(ManagedObject::fromVariant(rows.at(i - 1)))->isFemale();
    EXPECT_GT(sexChanges, 10) << "women and men mixed, as names come";
    shoot(QStringLiteral("ancestor-chart-of-edited-person"));

    // The descendant chart of Viktoria names Elise as her mirror of a great-great-grandmother.
    clickRowOf(persons->personsTableView(), rowOf(persons, viktoria));
    choose("viewCategory", "DescendantDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<BasePersonSelectDiagramFunctionPaneController>() != nullptr; }));
    auto* descendants = currentPane<BasePersonSelectDiagramFunctionPaneController>();
    ASSERT_TRUE(eventually([&] { return descendants->rebuildCount() > 0 && descendants->selectedPerson() == viktoria; }));
    QString eliseCaption;
    for (const auto& object : descendants->objectsContainer()->objects())
        if (auto* box = dynamic_cast<DescendantDiagramBox*>(object.get()); box && box->person() == elise)
            eliseCaption = box->kinshipString();
    // Counted from Viktoria: Eduard is the son, Georg the grandson, Albert the great-grandson and
    // Elise one further. A missing box would leave the caption empty and fail here too.
    EXPECT_EQ(eliseCaption, QStringLiteral("Second Great-Granddaughter"));
    shoot(QStringLiteral("descendant-chart-captions"));

    // A report opens on the person last in hand as well.
    choose("reportsCategory", "PersonReport");
    ASSERT_TRUE(eventually([&] { return currentPane<BasePersonSelectReportFunctionPaneController>() != nullptr; }));
    auto* report = currentPane<BasePersonSelectReportFunctionPaneController>();
    ASSERT_TRUE(eventually([&] { return report->selectedPerson() != nullptr; }));
    EXPECT_EQ(report->selectedPerson(), viktoria);
    shoot(QStringLiteral("person-report-opened"));
}

// Fit always shows something: right after the timeline opens (fitted readably) it shows all its years,
// and a wide hourglass chart fits whole however far it reaches.
TEST_F(ChartPanesDisplay, FitShowsAllTheTimelinesYearsAndAWideHourglassWhole)
{
    // As a new user has it: charts open fitted.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("alwaysSizeToFitCharts"));
    choose("viewCategory", "TimelineDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<TimelineDiagramPane>() != nullptr; }));
    auto* timeline = currentPane<TimelineDiagramPane>();
    ASSERT_TRUE(eventually([&] { return timeline->rebuildCount() > 0; }));
    DiagramView* view = timeline->diagramView();
    QTest::qWait(500);
    // The view is grabbed before and after the click, so a Fit that leaves the display unchanged
    // is noticed even if the zoom looks right.
    const QImage before = view->grab().toImage();
    QTest::mouseClick(timeline->sizeToFitButton(), Qt::LeftButton);
    QTest::qWait(800);
    const QImage after = view->grab().toImage();
    shoot(QStringLiteral("timeline-fit-all-years"));
    EXPECT_NE(before, after) << "Fit changed what is shown";
    // Starts as a null rectangle, which takes over the first frame when united with it, and ends
    // up enclosing all person rows.
    QRectF all;
    for (const auto& object : timeline->objectsContainer()->objects())
        if (auto* row = dynamic_cast<TimelineDiagramPersonObject*>(object.get()))
            all |= row->frame();
    const double z = view->zoomFactor();
    // The width in chart units times the zoom must not exceed the view's width; the extra 1 allows
    // for rounding.
    EXPECT_LE(all.width() * z, view->currentViewRect().width() + 1) << "every year in view";
    // Fit again: back to the readable width.
    QTest::mouseClick(timeline->sizeToFitButton(), Qt::LeftButton);
    QTest::qWait(500);
    // The button switches between two fits here. With a whole-range zoom of 0.2, the readable one
    // has to be above 0.3.
    EXPECT_GT(view->zoomFactor(), z * 1.5);

    // Viktoria with three hundred grandchildren: an hourglass far wider than the window.
    Family* f = family(nullptr, elise, {});
    for (int i = 0; i < 300; ++i)
        f->addChildToFamily(person(QStringLiteral("Enkel%1").arg(i), QStringLiteral("Breit"), i % 2, QStringLiteral("1950")));
    choose("viewCategory", "HourglassDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<BasePersonSelectDiagramFunctionPaneController>() != nullptr; }));
    auto* hourglass = currentPane<BasePersonSelectDiagramFunctionPaneController>();
    hourglass->setSelectedPerson(elise);
    ASSERT_TRUE(eventually([&] { return hourglass->rebuildCount() > 0 && hourglass->selectedPerson() == elise; }));
    QTest::mouseClick(hourglass->sizeToFitButton(), Qt::LeftButton);
    QTest::qWait(500);
    const QRectF bounds = hourglass->objectsContainer()->boundsForAllObjects();
    // Makes sure that the chart is really too wide, as fitting a small one would prove nothing. In
    // a view 1000 wide, 50000 units need a zoom of about 0.02.
    ASSERT_GT(bounds.width(), 50000);
    EXPECT_LE(bounds.width() * hourglass->diagramView()->zoomFactor(), hourglass->diagramView()->currentViewRect().width() + 1)
        << "the whole chart fits the view";
    // The slider holds the zoom in thousandths, so 0.02 stands at 20. The tolerance of 1 leaves
    // room for a whole-number slider.
    EXPECT_NEAR(hourglass->zoomSlider()->value(), hourglass->diagramView()->zoomFactor() * 1000, 1.0) << "the slider shows it";
    shoot(QStringLiteral("hourglass-wide-fit"));
}

// Searching the person list beside a chart leaves the chart of the person chosen; the statistics pane
// marks the statistic it shows.
TEST_F(ChartPanesDisplay, TheSideListsSearchKeepsTheChartAndTheStatisticShownIsMarked)
{
    choose("viewCategory", "DescendantDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<BasePersonSelectDiagramFunctionPaneController>() != nullptr; }));
    auto* pane = currentPane<BasePersonSelectDiagramFunctionPaneController>();
    auto* list = dynamic_cast<SharedSubView_PersonList*>(pane->personList());
    ASSERT_NE(list, nullptr);
    clickRowOf(list->personsTableView(), rowOf(list, viktoria));
    ASSERT_TRUE(eventually([&] { return pane->selectedPerson() == viktoria && !pane->objectsContainer()->objects().empty(); }));
    // The number of drawn objects serves as a fingerprint of Viktoria's chart, compared again
    // after the search.
    const size_t objects = pane->objectsContainer()->objects().size();
    list->searchField()->setFocus();
    // Typed one letter at a time with pauses, so the list filters on each partial text. Viktoria
    // drops out of the list on the way, and that must not change the chart's person.
    for (const QChar c : QStringLiteral("Rosa Fi"))
        QTest::keyClick(list->searchField(), c.toLatin1(), {}, 60);
    // The chart is expected to stay as it is, so there is no condition to poll. A fixed wait gives
    // a late rebuild the time to show itself.
    QTest::qWait(500);
    shoot(QStringLiteral("descendants-while-searching"));
    EXPECT_EQ(pane->selectedPerson(), viktoria);
    EXPECT_EQ(pane->objectsContainer()->objects().size(), objects) << "the chart stays";
    EXPECT_TRUE(badgeText(pane->diagramView()).isEmpty()) << badgeText(pane->diagramView()).toStdString();
    // Picking the person found draws theirs.
    ASSERT_TRUE(eventually([&] { return rowOf(list, rosa) >= 0; }));
    // Only this click changes the chart's person: a search narrows the list, a choice in it draws.
    clickRowOf(list->personsTableView(), rowOf(list, rosa));
    ASSERT_TRUE(eventually([&] { return pane->selectedPerson() == rosa; }));

    choose("viewCategory", "StatisticsDiagram");
    ASSERT_TRUE(eventually([&] { return currentPane<StatisticsDiagramPane>() != nullptr; }));
    auto* statistics = currentPane<StatisticsDiagramPane>();
    auto* types = subViewNamed<StatisticsDiagramPane_StatisticsTypeSelection>(statistics, statistics->functionPaneContainerView(),
                                                                               "StatisticsDiagramPane_StatisticsTypeSelection");
    ASSERT_NE(types, nullptr);
    // No statistic was chosen in this test, so the marked row comes from the pane itself. It must
    // be the place of the stored type in the list of available types, with an unset type counting
    // as 0.
    const QModelIndexList selected = types->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1) << "the statistic shown is marked";
    EXPECT_EQ(selected.first().row(), int(StatisticsDiagramGenerator::allAvailableTypes().indexOf(
                                          statistics->valueForKey(QStringLiteral("type")).toInt())));
    shoot(QStringLiteral("statistics-marked"));
}
