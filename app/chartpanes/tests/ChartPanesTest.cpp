/*
 * Drives the chart panes through a window and checks what reaches the generator, the view and the
 * object store. Most tests open a pane by its class name, act on it as a user would, and then read
 * the drawn objects, the title, the zoom or the rebuild count. The settings tests need no window
 * and make the pane straight from its description. User defaults and the diagram editor hook
 * outlive a single pane, so the order in which a test sets them, opens a pane and puts them back
 * matters.
 */
#include "ChartPanesTestSupport.h"
#include "TestSupport.h"

#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"
#include "chartpanes/ChartSavePanel.h"
#include "chartpanes/FanDiagramPane.h"
#include "chartpanes/GenogramDiagramPane.h"
#include "chartpanes/RelationshipDiagramPane.h"
#include "foundation/StringTables.h"
#include "chartpanes/SavedDiagramsPane.h"
#include "chartpanes/TimelineDiagramPane.h"
#include "chartpanes/TreeDiagramPane.h"

#include "panes/ButtonBarButton.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneSubViewContainerView.h"
#include "shell/CustomSaveSheetController.h"

#include "charts/AncestorDiagramGenerator.h"
#include "charts/CommonColorsHelper.h"
#include "charts/DescendantDiagramGenerator.h"
#include "charts/DiagramPersonObject.h"
#include "charts/DoubleAncestorDiagramGenerator.h"
#include "charts/FanDiagramGenerator.h"
#include "charts/GenogramDiagramGenerator.h"
#include "charts/HourglassDiagramGenerator.h"
#include "charts/RelationshipDiagramGenerator.h"
#include "charts/TimelineDiagramGenerator.h"
#include "charts/TimelineDiagramPersonObject.h"
#include "charts/TreeDiagramGenerator.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "charts/SavedChart_ArchiveAndThumbnail.h"
#include "foundation/UserDefaults.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTest>

namespace {

// The person pointers stay null until makeFamily() has run, and this class never deletes the
// persons. Tests that only need a pane or their own persons leave them null.
class ChartPanes : public ChartPaneFixture
{
protected:
    // Anna with her parents and grandparents on her father's side.
    void makeFamily()
    {
        anna = person(QStringLiteral("Anna"), QStringLiteral("Berger"), true);
        karl = person(QStringLiteral("Karl"), QStringLiteral("Berger"));
        maria = person(QStringLiteral("Maria"), QStringLiteral("Huber"), true);
        josef = person(QStringLiteral("Josef"), QStringLiteral("Berger"));
        rosa = person(QStringLiteral("Rosa"), QStringLiteral("Lang"), true);
        // Parents come first, then their children, so Karl is a child in the second family and a
        // father in this one. That link gives Anna's chart its third generation.
        family(karl, maria, {anna});
        family(josef, rosa, {karl});
        // Handles the new persons and families now, so a pane opened next starts from a settled
        // context.
        context()->processPendingChanges();
    }
    // The persons the pane's chart shows.
    QSet<Person*> shownPersons() const
    {
        // A set, so a person drawn in several boxes counts once and the drawing order does not
        // matter. Objects that are not person boxes are skipped by the cast.
        QSet<Person*> persons;
        for (const auto& object : pane()->objectsContainer()->objects())
            if (auto* box = dynamic_cast<DiagramPersonObject*>(object.get()))
                persons.insert(box->person());
        return persons;
    }
    QString title() const
    {
        // The title is worked out afresh from the pane's class and its description, so it shows a
        // newly picked person only if the pane has updated that description.
        const FunctionPaneDescriptionPtr& d = pane()->functionPaneDescription();
        return FunctionPaneClass::displayName(d->functionPaneClassForDescription(), d.get());
    }
    BasePersonSelectDiagramFunctionPaneController* personPane() const
    {
        // Null when the open pane is of another kind, such as the timeline.
        return dynamic_cast<BasePersonSelectDiagramFunctionPaneController*>(pane());
    }

    Person* anna = nullptr;
    Person* karl = nullptr;
    Person* maria = nullptr;
    Person* josef = nullptr;
    Person* rosa = nullptr;
};

TEST_F(ChartPanes, AncestorPaneShowsThePersonsChartAndFollowsThePerson)
{
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("paneTabHeaderColor"));
    // Cleared after the default is removed, or a header colour looked up earlier could still be in
    // use.
    CommonColorsHelper::resetColorCache();
    makeFamily();
    ASSERT_NE(open(QStringLiteral("AncestorDiagramPane"), anna), nullptr);
    EXPECT_EQ(title(), QStringLiteral("Ancestor Chart Anna Berger"));
    // Opening with a person builds the chart once, not once for the pane and again for the person.
    EXPECT_EQ(pane()->rebuildCount(), 1);
    ASSERT_NE(pane()->diagramView(), nullptr);
    // View and pane must share one container, or the view would go on drawing objects the pane has
    // replaced.
    EXPECT_EQ(pane()->diagramView()->sharedObjectsContainer(), pane()->objectsContainer());
    EXPECT_EQ(shownPersons(), (QSet<Person*>{anna, karl, maria, josef, rosa}));
    EXPECT_EQ(pane()->diagramView()->errorBadgeLayer(), nullptr);
    EXPECT_EQ(pane()->pathPaneBackgroundMode(), 4);
    const QImage shot = shoot(QStringLiteral("ancestor-pane"));
    // The person list's title bar is light behind its dark title, also while the settings hold no
    // header colour (as here).
    auto* list = dynamic_cast<BaseFunctionPaneContainerSubViewController*>(personPane()->personList());
    ASSERT_TRUE(list && list->view());
    const QRectF bar = list->view()->toWidgetRect(list->view()->rectForTopBarWithStyle(1));
    const QPoint probe = list->view()->mapTo(&m_window, QPoint(int(bar.left()) + 6, int(bar.center().y())));
    // The shot has two pixels for each widget unit, so a probe at (10, 12) reads pixel (20, 24).
    // The grey value runs from 0 for black to 255 for white.
    EXPECT_GT(qGray(shot.pixel(probe * 2)), 170) << QColor(shot.pixel(probe * 2)).name().toStdString();

    QSignalSpy renamed(&m_controller, &PathPaneContainerController::displayNameDidChange);
    // Goes through the list's own callback, as a click in the list would. Anna leaves the chart,
    // since she is Karl's child and not his ancestor, while Maria stays as his partner.
    personPane()->personListDidSelectPerson(karl);
    EXPECT_EQ(pane()->rebuildCount(), 2);
    EXPECT_GE(renamed.count(), 1);
    EXPECT_EQ(title(), QStringLiteral("Ancestor Chart Karl Berger"));
    EXPECT_EQ(shownPersons(), (QSet<Person*>{karl, josef, rosa, maria})) << "his ancestors and his partner";
    // The choice must also land in the description's local attributes, under the key personObject,
    // and not just in the pane.
    EXPECT_EQ(ManagedObject::fromVariant(pane()->functionPaneDescription()->localFunctionPaneAttributes().value(
                  QStringLiteral("personObject"))),
              karl);
}

TEST_F(ChartPanes, AnotherChartKindOpensOnThePersonChosenLast)
{
    makeFamily();
    // No person is given, so the choice of Karl below is made in the pane itself.
    open(QStringLiteral("AncestorDiagramPane"), nullptr);
    ASSERT_NE(personPane(), nullptr);
    personPane()->setSelectedPerson(karl);
    ChartPanesTest::settle();
    // The functions list's description of another kind holds no person.
    m_controller.removeLastFunctionPane();
    ChartPanesTest::settle();
    // The pane that held Karl is closed and no person is passed, so his selection can only come
    // from a choice remembered outside both panes.
    open(QStringLiteral("DescendantDiagramPane"), nullptr);
    ASSERT_NE(personPane(), nullptr);
    EXPECT_EQ(personPane()->selectedPerson(), karl);
    EXPECT_EQ(title(), QStringLiteral("Descendant Chart Karl Berger"));
    // A chart opened for a given person shows that person.
    m_controller.removeLastFunctionPane();
    ChartPanesTest::settle();
    // Karl is still the remembered choice here, so this shows that a person passed in outranks it.
    open(QStringLiteral("AncestorDiagramPane"), anna);
    EXPECT_EQ(personPane()->selectedPerson(), anna);
    EXPECT_TRUE(shownPersons().contains(anna));
}

TEST_F(ChartPanes, SettingsRebuildOnceButObjectConfigurationsNever)
{
    makeFamily();
    open(QStringLiteral("AncestorDiagramPane"), anna);
    // Counts are compared with this start value, so the test does not depend on how many builds
    // opening took.
    const int before = pane()->rebuildCount();
    pane()->setValue(30, QStringLiteral("xSpacing"));
    EXPECT_EQ(pane()->rebuildCount(), before + 1);
    // The rebuild must also carry the new value through to the generator that was used.
    EXPECT_EQ(dynamic_cast<AncestorDiagramGenerator*>(pane()->usedGenerator())->xSpacing(), 30);
    // This key holds the configurations of the drawn objects and not an input of the layout, so
    // the count stays where the spacing change left it.
    pane()->setValue(QVariantMap{}, QStringLiteral("diagramObjectConfigurationDictionaries"));
    EXPECT_EQ(pane()->rebuildCount(), before + 1);
    // An ordinary setting afterwards raises the count by exactly one, which shows that the
    // previous key neither triggered a late rebuild nor blocked later ones.
    pane()->setValue(false, QStringLiteral("showPartners"));
    EXPECT_EQ(pane()->rebuildCount(), before + 2);
}

TEST_F(ChartPanes, SizeToFitFollowsTheDefault)
{
    makeFamily();
    open(QStringLiteral("AncestorDiagramPane"), anna);
    DiagramView* view = pane()->diagramView();
    ASSERT_NE(view, nullptr);
    // Fitting is switched off before the slider moves, since the rebuild below would otherwise
    // replace the chosen zoom.
    UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("alwaysSizeToFitCharts"));
    // The slider counts in thousandths, so 1700 stands for a zoom of 1.7.
    pane()->zoomSlider()->setValue(1700);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 1.7f);
    personPane()->personListDidSelectPerson(karl);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 1.7f) << "the rebuild keeps the zoom";

    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("alwaysSizeToFitCharts"));
    // Picking a person rebuilds the chart, and with the default now on the rebuild fits it again.
    personPane()->personListDidSelectPerson(anna);
    EXPECT_LT(view->zoomFactor(), 1.7f);
    // The slider holds whole numbers, so a zoom of 0.8456 can only show as 845 or 846. The
    // tolerance of one allows for that.
    EXPECT_NEAR(pane()->zoomSlider()->value(), view->zoomFactor() * 1000, 1.0) << "the slider follows the view";
}

TEST_F(ChartPanes, MissingDataShowsTheBadgeAndAnEmptyChartDisablesExport)
{
    makeFamily();
    // The edit button exists only while an editor is registered. A hook that does nothing is
    // enough to get the button, and it can go again once the pane is open.
    BaseDiagramFunctionPaneController::setDiagramEditorHook([](auto, auto, auto) {});
    open(QStringLiteral("AncestorDiagramPane"), anna);
    BaseDiagramFunctionPaneController::setDiagramEditorHook({});
    // No person means there is nothing to build from: the chart is emptied, the badge appears and
    // the title falls back to the bare chart name.
    personPane()->personListDidSelectPerson(nullptr);
    DiagramView* view = pane()->diagramView();
    ASSERT_NE(view->errorBadgeLayer(), nullptr);
    EXPECT_TRUE(pane()->objectsContainer()->objects().empty());
    EXPECT_EQ(title(), QStringLiteral("Ancestor Chart"));
    // These four need a chart to work on, so they are disabled with an empty one. The null check
    // comes first because the edit button may not exist at all.
    for (ButtonBarButton* b : {pane()->editGraphicsButton(), pane()->saveGraphicsButton(), pane()->saveAsPNGButton(),
                               pane()->saveAsPDFButton()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    // Printing and the zoom controls stay enabled even with nothing drawn.
    EXPECT_TRUE(pane()->printGraphicsButton()->isEnabled());
    EXPECT_TRUE(pane()->sizeToFitButton()->isEnabled());
    EXPECT_TRUE(pane()->zoomSlider()->isEnabled());
    shoot(QStringLiteral("ancestor-pane-badge"));

    // Picking a person again must undo the empty state fully, both the badge and the disabled
    // buttons.
    personPane()->personListDidSelectPerson(maria);
    EXPECT_EQ(view->errorBadgeLayer(), nullptr);
    EXPECT_TRUE(pane()->saveAsPNGButton()->isEnabled());
    EXPECT_TRUE(pane()->editGraphicsButton()->isEnabled());
}

TEST_F(ChartPanes, TheZoomButtonsAndKeysZoomByAQuarterWithinTheSlidersRange)
{
    makeFamily();
    ASSERT_NE(open(QStringLiteral("AncestorDiagramPane"), anna), nullptr);
    DiagramView* view = pane()->diagramView();
    ButtonBarButton* in = pane()->zoomInButton();
    ButtonBarButton* out = pane()->zoomOutButton();
    QSlider* slider = pane()->zoomSlider();
    ASSERT_TRUE(view && in && out && slider);
    // Starts from a known zoom, because opening may have fitted the chart.
    view->setZoomFactor(1.0f, false);
    ChartPanesTest::settle();
    // Zooming out divides by 1.25 and zooming in multiplies by it, so 1.0 goes to 0.8 and back to
    // 1.0. Taking a quarter off would give 0.75 and would not return to the start.
    QTest::mouseClick(out, Qt::LeftButton);
    EXPECT_NEAR(view->zoomFactor(), 0.8f, 0.001f);
    QTest::mouseClick(in, Qt::LeftButton);
    EXPECT_NEAR(view->zoomFactor(), 1.0f, 0.001f);

    // Ctrl+minus and Ctrl+= while the chart has the keyboard.
    QWidget* window = view->window();
    window->activateWindow();
    // Key presses depend on the keyboard focus, which a widget only has while its window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(view->zoomFactor(), 0.8f, 0.001f);
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_NEAR(view->zoomFactor(), 1.0f, 0.001f);

    // Four steps take 1.0 to about 0.41, or 410 on the slider, unless the slider's minimum is
    // reached first.
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(out, Qt::LeftButton);
    ChartPanesTest::settle();
    EXPECT_EQ(slider->value(), int(std::lround(view->zoomFactor() * 1000))) << "the slider follows";
    shoot(QStringLiteral("working-day/chart-zoomed-out"));
    // Never past the slider's end.
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(out, Qt::LeftButton);
    // Forty more steps would multiply the zoom by about 0.00013, far less than one slider step, so
    // the zoom must have been held at the minimum. Dividing by 1000 turns the slider's value into
    // a zoom.
    EXPECT_NEAR(view->zoomFactor(), float(slider->minimum()) / 1000.0f, 0.001f);
}

TEST_F(ChartPanes, FreshPanesPassThePartsDefaults)
{
    makeFamily();
    // Pairs a pane's class name with the checks on the generator it used. Panes without numbers to
    // compare only check the generator's type.
    struct Case
    {
        const char* pane;
        std::function<void(BaseDiagramGenerator*)> check;
    };
    const Case cases[] = {
        {"AncestorDiagramPane",
         [](BaseDiagramGenerator* g) {
             auto* a = dynamic_cast<AncestorDiagramGenerator*>(g);
             // A failed ASSERT returns from this lambda only. It keeps the null pointer from being
             // used, while the loop below carries on with the remaining panes.
             ASSERT_NE(a, nullptr);
             EXPECT_EQ(a->direction(), 0);
             EXPECT_EQ(a->xSpacing(), 50);
             EXPECT_EQ(a->ySpacing(), 10);
             EXPECT_EQ(a->boxWidth(), 240);
             EXPECT_EQ(a->generations(), 10);
             EXPECT_FALSE(a->onlyEvaluateBloodRelationships());
             EXPECT_TRUE(a->showKinships());
             EXPECT_TRUE(a->showPartners());
         }},
        {"DescendantDiagramPane",
         [](BaseDiagramGenerator* g) {
             auto* d = dynamic_cast<DescendantDiagramGenerator*>(g);
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(d->direction(), 0);
             EXPECT_EQ(d->xSpacing(), 50);
             EXPECT_EQ(d->ySpacing(), 10);
             EXPECT_EQ(d->boxWidth(), 240);
             EXPECT_EQ(d->generations(), 10);
             EXPECT_TRUE(d->showKinships());
         }},
        {"DoubleAncestorDiagramPane",
         [](BaseDiagramGenerator* g) {
             auto* d = dynamic_cast<DoubleAncestorDiagramGenerator*>(g);
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(d->xSpacing(), 50);
             EXPECT_EQ(d->ySpacing(), 10);
             EXPECT_EQ(d->boxWidth(), 240);
             EXPECT_EQ(d->generations(), 10);
         }},
        {"FanDiagramPane", [](BaseDiagramGenerator* g) { EXPECT_NE(dynamic_cast<FanDiagramGenerator*>(g), nullptr); }},
        {"GenogramDiagramPane", [](BaseDiagramGenerator* g) { EXPECT_NE(dynamic_cast<GenogramDiagramGenerator*>(g), nullptr); }},
        {"TreeDiagramPane", [](BaseDiagramGenerator* g) { EXPECT_NE(dynamic_cast<TreeDiagramGenerator*>(g), nullptr); }},
        {"HourglassDiagramPane",
         [](BaseDiagramGenerator* g) {
             auto* h = dynamic_cast<HourglassDiagramGenerator*>(g);
             ASSERT_NE(h, nullptr);
             // The hourglass starts with direction 3 and a vertical spacing of 30, unlike the
             // ancestor and descendant charts with 0 and 10. It also counts parent and child
             // generations separately.
             EXPECT_EQ(h->direction(), 3);
             EXPECT_EQ(h->parentGenerations(), 10);
             EXPECT_EQ(h->childGenerations(), 10);
             EXPECT_EQ(h->boxWidth(), 240);
             EXPECT_EQ(h->xSpacing(), 50);
             EXPECT_EQ(h->ySpacing(), 30);
             EXPECT_TRUE(h->showParentsInLaw());
         }},
    };
    for (const Case& c : cases) {
        // Adds the pane's name to failures raised inside the check, which would otherwise not say
        // which case they belong to.
        SCOPED_TRACE(c.pane);
        ASSERT_NE(open(QString::fromLatin1(c.pane), anna), nullptr);
        // Pane and generator names differ only in their ending, so AncestorDiagramPane must name
        // AncestorDiagramGenerator. A new pane that breaks this pattern needs its own check.
        EXPECT_EQ(pane()->generatorClass(), QString::fromLatin1(c.pane).replace(QStringLiteral("Pane"), QStringLiteral("Generator")));
        c.check(pane()->usedGenerator());
        EXPECT_FALSE(pane()->objectsContainer()->objects().empty());
    }
}

// The settings each pane hands its generator: made directly, without a window.
DiagramGeneratorSettings settingsOfPane(const QString& name, ManagedObjectContext* context)
{
    auto description = FunctionPaneDescription::create(name, context);
    const FunctionPaneClass* paneClass = description->functionPaneClassForDescription();
    std::unique_ptr<BaseFunctionPaneController> made;
    if (paneClass)
        made = paneClass->create(description);
    // An unknown name leaves the pointer empty, and casting a null pointer gives null again, so
    // both that case and a pane that draws no chart end in empty settings. The pane itself is
    // destroyed on return, and the settings are handed back by value.
    auto* chartPane = dynamic_cast<BaseDiagramFunctionPaneController*>(made.get());
    return chartPane ? chartPane->generatorSettings() : DiagramGeneratorSettings{};
}

TEST_F(ChartPanes, FanSettingsAreTruncatedAndTheGenogramNeverPassesKinships)
{
    UserDefaults& d = UserDefaults::standardUserDefaults();
    struct Case
    {
        double stored;
        int passed;
    };
    // Fractions are cut off towards zero. Rounding would turn 45.7 into 46 and 0.99 into 1, and
    // rounding down would turn -45.7 into -46, so the three cases together rule out both.
    for (const Case c : {Case{45.7, 45}, Case{-45.7, -45}, Case{0.99, 0}}) {
        // Defaults are stored under the pane's name, an underscore and the setting's name.
        d.setObject(QVariant(c.stored), QStringLiteral("FanDiagramPane_startAngle"));
        const DiagramGeneratorSettings fan = settingsOfPane(QStringLiteral("FanDiagramPane"), context());
        const auto it = std::find_if(fan.begin(), fan.end(), [](const auto& s) { return s.first == QLatin1String("setStartAngle"); });
        // Checked before use, because a missing setter leaves the iterator at the end, where it
        // must not be read.
        ASSERT_NE(it, fan.end());
        EXPECT_EQ(it->second.toInt(), c.passed) << c.stored;
        // The type is checked as well, since toInt() would also convert a double or a numeric
        // text.
        EXPECT_EQ(it->second.typeId(), QMetaType::Int);
    }
    d.removeObjectForKey(QStringLiteral("FanDiagramPane_startAngle"));

    QStringList fanSetters;
    for (const auto& s : settingsOfPane(QStringLiteral("FanDiagramPane"), context()))
        fanSetters.append(s.first);
    // Compares the whole list in order, so a setter that is added, dropped or moved shows up here.
    EXPECT_EQ(fanSetters.join(QLatin1Char(',')), QStringLiteral("setPerson,setMode,setStartAngle,setGenerations,setElementHeight,"
                                                              "setElementHeightSpacing,setElementWidthSpacing,setShowKinships"));

    // Stored as true on purpose: the setter must be missing from the genogram's list even when the
    // user defaults ask for kinships.
    d.setBool(true, QStringLiteral("GenogramDiagramPane_showKinships"));
    const DiagramGeneratorSettings genogram = settingsOfPane(QStringLiteral("GenogramDiagramPane"), context());
    QStringList genogramSetters;
    for (const auto& s : genogram)
        genogramSetters.append(s.first);
    EXPECT_EQ(genogramSetters.join(QLatin1Char(',')), QStringLiteral("setPerson,setGenerations,setXSpacing,setYSpacing"));
    // Places 2 and 3 are setXSpacing and setYSpacing in the list checked above. value() gives an
    // empty pair if the list is too short, so the check fails instead of reading past the end.
    EXPECT_EQ(genogram.value(2).second.toInt(), 20);
    EXPECT_EQ(genogram.value(3).second.toInt(), 50);
    d.removeObjectForKey(QStringLiteral("GenogramDiagramPane_showKinships"));

    const DiagramGeneratorSettings tree = settingsOfPane(QStringLiteral("TreeDiagramPane"), context());
    // The size must hold first, because first() may not be called on an empty list.
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree.first().first, QStringLiteral("setPerson"));
}

TEST_F(ChartPanes, SavingTwiceMakesTwoSavedChartsThatReopenEqual)
{
    makeFamily();
    open(QStringLiteral("AncestorDiagramPane"), anna);
    // The same unchanged chart is saved twice under two names, which must add a second saved chart
    // and not replace the first.
    for (const char* name : {"First", "Second"}) {
        pane()->saveGraphics();
        CustomSaveSheetController* sheet = pane()->saveSheet();
        ASSERT_NE(sheet, nullptr);
        // The sheet proposes the chart's title. The test overwrites it so that the two saved
        // charts can be told apart.
        EXPECT_EQ(sheet->saveNameField()->text(), QStringLiteral("Ancestor Chart Anna Berger"));
        EXPECT_TRUE(sheet->discardButton()->isHidden());
        sheet->saveNameField()->setText(QString::fromLatin1(name));
        sheet->saveChanges();
        ChartPanesTest::settle();
        // The sheet must be gone before the next round, which then gets a fresh one with the
        // proposed name again.
        EXPECT_EQ(pane()->saveSheet(), nullptr);
    }
    // Cancel stores nothing.
    pane()->saveGraphics();
    // This third sheet is cancelled, so the fetch below must find two charts and not three.
    pane()->saveSheet()->cancelChanges();
    ChartPanesTest::settle();

    FetchRequest request(QStringLiteral("SavedChart"));
    // Sorted by title, so the first result is First whatever order the store returns them in.
    request.setSortDescriptors({SortDescriptor(QStringLiteral("title"), true)});
    const QList<ManagedObject*> saved = context()->executeFetchRequest(request);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0]->value(QStringLiteral("title")).toString(), QStringLiteral("First"));
    const auto original = pane()->objectsContainer()->data();
    // An empty optional would mean the chart could not be archived. Without this check, two failed
    // archives would compare as equal below.
    ASSERT_TRUE(original.has_value());
    for (ManagedObject* chart : saved) {
        auto reopened = SavedChart_ArchiveAndThumbnail::objectsContainerFromData(chart);
        ASSERT_NE(reopened, nullptr);
        // Archives the reopened chart again and compares the result with the archive of the chart
        // on screen, so whatever is lost in storing or reading shows as a difference.
        EXPECT_EQ(reopened->data(), original);
        EXPECT_FALSE(SavedChart_ArchiveAndThumbnail::thumbnail(chart).isNull());
    }
}

TEST_F(ChartPanes, TheEditButtonWaitsForTheEditorAndHandsOverACopy)
{
    makeFamily();
    // The program registers its editor; without one there is no button.
    const auto registered = BaseDiagramFunctionPaneController::diagramEditorHook();
    EXPECT_TRUE(bool(registered));
    // The registered hook is kept in a local and taken away before the pane opens, since the pane
    // looks for an editor when it makes its buttons.
    BaseDiagramFunctionPaneController::setDiagramEditorHook({});
    open(QStringLiteral("AncestorDiagramPane"), anna);
    EXPECT_EQ(pane()->editGraphicsButton(), nullptr) << "no chart editor, no button";

    std::shared_ptr<DiagramObjectsContainer> handed;
    BaseDiagramFunctionPaneController::setDiagramEditorHook(
        [&](PathPaneDocumentInterface*, std::shared_ptr<DiagramObjectsContainer> container, ManagedObject* savedChart) {
            // Keeps the container alive after the callback, so it can be compared with the pane's
            // own below.
            handed = std::move(container);
            // The chart comes from a pane and not from the saved charts, so there is no saved
            // object to pass along.
            EXPECT_EQ(savedChart, nullptr);
        });
    // The open pane has no edit button yet. Rebuilding the panes lets the new hook take effect.
    m_controller.rebuildPanes();
    ChartPanesTest::settle();
    ASSERT_NE(pane()->editGraphicsButton(), nullptr);
    // Asks whether the button would show inside its parent, so the answer does not depend on the
    // parent being on screen.
    EXPECT_TRUE(pane()->editGraphicsButton()->isVisibleTo(pane()->editGraphicsButton()->parentWidget()));
    pane()->editGraphics();
    // Put back before the checks on the result, so a failure there does not leave later tests with
    // this test's callback.
    BaseDiagramFunctionPaneController::setDiagramEditorHook(registered);
    ASSERT_NE(handed, nullptr);
    EXPECT_NE(handed, pane()->objectsContainer());
    EXPECT_EQ(handed->objects().size(), pane()->objectsContainer()->objects().size());
    // Only the copy is moved. A chart 400 wide runs from -200 to 200 in the pane and from 0 to 400
    // in the copy, with the same size. Moving the pane's own container would shift the chart on
    // screen.
    EXPECT_EQ(handed->boundsForAllObjects().x(), 0.0) << "moved to the origin";
    EXPECT_EQ(handed->boundsForAllObjects().size(), pane()->objectsContainer()->boundsForAllObjects().size());
    EXPECT_EQ(pane()->objectsContainer()->boundsForAllObjects().center(), QPointF(0, 0)) << "the pane's chart stays centred";
}

} // namespace

namespace {

TEST_F(ChartPanes, SavedChartsListOpensOneInTheEditorAndRemoves)
{
    auto chart = ChartPanesTest::rowOfBoxes(3, {100, 40});
    QList<ManagedObject*> stored;
    for (const char* title : {"Older", "Newer"}) {
        ManagedObject* saved = context()->insertNewObjectForEntityForName(QStringLiteral("SavedChart"));
        saved->setValue(QString::fromLatin1(title), QStringLiteral("title"));
        // The returned optional holds a value only when storing failed.
        ASSERT_FALSE(SavedChart_ArchiveAndThumbnail::setDataWithDiagramObjectsContainer(saved, *chart).has_value());
        stored.append(saved);
    }
    // Dated a day back, so the newest-first list must show the charts in the reverse of the order
    // they were stored.
    stored[0]->setValue(QDateTime::currentDateTimeUtc().addDays(-1), QStringLiteral("date"));
    context()->processPendingChanges();

    ManagedObject* opened = nullptr;
    std::shared_ptr<DiagramObjectsContainer> handed;
    BaseDiagramFunctionPaneController::setDiagramEditorHook(
        [&](PathPaneDocumentInterface*, std::shared_ptr<DiagramObjectsContainer> container, ManagedObject* savedChart) {
            handed = std::move(container);
            opened = savedChart;
        });
    m_controller.appendFunctionPaneWithFunctionPaneDescription(FunctionPaneDescription::create(QStringLiteral("SavedDiagramsPane"), context()));
    ChartPanesTest::settle();
    auto* list = dynamic_cast<SavedDiagramsPane*>(m_controller.currentPaneController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->savedCharts(), (QList<ManagedObject*>{stored[1], stored[0]})) << "newest first";
    EXPECT_EQ(list->pathPaneBackgroundMode(), 11);
    // Nothing is selected yet, so there is nothing to remove.
    EXPECT_FALSE(list->removeButton()->isEnabled());
    shoot(QStringLiteral("saved-charts-pane"));

    // A double click on the first row opens that chart, which stays selected.
    QTableView* table = list->savedDiagramsTableView();
    // Row 0 is the newest chart, stored[1]. visualRect() answers in the viewport's coordinates,
    // which is why the clicks go to the viewport and not to the table.
    const QRect row = table->visualRect(table->model()->index(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
    // The double click ends with its release, or QTest holds the button down for later tests.
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, row.center());
    // The hook must receive the saved object itself as well as its container, unlike editing from
    // a chart pane, where that argument is null.
    EXPECT_EQ(opened, stored[1]);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->data(), chart->data());
    EXPECT_EQ(list->selectedSavedCharts(), QList<ManagedObject*>{stored[1]});
    EXPECT_TRUE(list->editButton()->isEnabled());

    // Two selected: editing does nothing; both can be removed.
    opened = nullptr;
    // Cleared just before, so a chart opened by the double click cannot be mistaken for one opened
    // here.
    list->selectSavedCharts(stored);
    list->editChart();
    EXPECT_EQ(opened, nullptr);
    // A selection gets a context menu, while an empty one gets none, so callers must expect null.
    ASSERT_NE(list->menuForSelectedObjects(list->selectedSavedCharts()), nullptr);
    EXPECT_EQ(list->menuForSelectedObjects({}), nullptr);
    list->removeChart();
    ChartPanesTest::settle();
    EXPECT_TRUE(list->savedCharts().isEmpty());
    // Fetches again to show that the charts have left the context too, not just the list.
    EXPECT_EQ(context()->executeFetchRequest(FetchRequest(QStringLiteral("SavedChart"))).size(), 0);
}

} // namespace

namespace {

TEST_F(ChartPanes, RelationshipPaneStartsWithTheStartAndTheLastPerson)
{
    makeFamily();
    // Zora is created last and her first name also sorts last, so this test does not tell which of
    // the two makes her the last person.
    Person* last = person(QStringLiteral("Zora"), QStringLiteral("Berger"), true);
    family(karl, maria, {last});
    // Josef is neither the first person created nor the last, so finding him as the start person
    // shows that this setting was read.
    ContextPersons::setStartPerson(context(), josef);
    context()->processPendingChanges();
    EXPECT_EQ(RelationshipDiagramPane::lastPersonInContext(context()), last);

    ASSERT_NE(open(QStringLiteral("RelationshipDiagramPane"), nullptr), nullptr);
    auto* relationship = dynamic_cast<RelationshipDiagramPane*>(pane());
    ASSERT_NE(relationship, nullptr);
    // The lists are handled through the person list interface. The cast gives null if a list is
    // not open, which the check below catches before they are used.
    auto* startList = dynamic_cast<SharedSubView_PersonListInterface*>(relationship->startPersonList());
    auto* targetList = dynamic_cast<SharedSubView_PersonListInterface*>(relationship->targetPersonList());
    ASSERT_TRUE(startList && targetList) << "both person lists are open";
    // The pane was opened without persons, so it fills both sides itself: the context's start
    // person on one and the last person on the other. That is enough to draw a chart straight
    // away.
    EXPECT_EQ(relationship->startPerson(), josef);
    EXPECT_EQ(relationship->targetPerson(), last);
    EXPECT_GE(pane()->rebuildCount(), 1);
    EXPECT_FALSE(pane()->objectsContainer()->objects().empty());
    auto* generator = dynamic_cast<RelationshipDiagramGenerator*>(pane()->usedGenerator());
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->boxWidth(), 250);
    EXPECT_EQ(generator->xSpacing(), 60);
    EXPECT_EQ(generator->ySpacing(), 40);

    // Both chosen in their lists: the title names them.
    startList->setSelectedPerson(anna);
    targetList->setSelectedPerson(rosa);
    ChartPanesTest::settle();
    EXPECT_EQ(title(), QStringLiteral("Relationship Chart Anna Berger/Rosa Lang"));
    // Printing and saving propose the chart's name, as one file name.
    EXPECT_EQ(pane()->objectForPrinting()->windowTitle(), title());
    // The slash between the names would separate folders in a path, so the file name has a hyphen
    // there while the title keeps the slash.
    EXPECT_EQ(pane()->chartFileName(), QStringLiteral("Relationship Chart Anna Berger-Rosa Lang"));
    EXPECT_EQ(shownPersons().contains(anna) && shownPersons().contains(rosa), true);
    EXPECT_TRUE(relationship->choosePersonsHint().isEmpty());

    // One list emptied: the old chart goes, and the pane says which person is missing.
    targetList->setSelectedPerson(nullptr);
    ChartPanesTest::settle();
    EXPECT_TRUE(shownPersons().isEmpty());
    EXPECT_TRUE(pane()->objectsContainer()->objects().empty());
    // Anna is still chosen as the start, so the hint must ask for the target. Comparing with the
    // string table keeps the check independent of the language in use.
    EXPECT_EQ(relationship->choosePersonsHint(),
              StringTables::localizedString(QStringLiteral("_RelationshipDiagramPane_ChooseTargetPersonHint"), QStringLiteral("Localizable")));
    ASSERT_NE(pane()->diagramView()->errorBadgeLayer(), nullptr);
}

} // namespace

namespace {

// Needs no window, because the conversion is a static function of the numbers passed in.
TEST(TimelineDiagramView, AGridClickNamesTheYearUnderThePointer)
{
    // A timeline of 1800 to 2000 drawn 1000 wide from x = 100.
    const QRectF grid(100, 0, 1000, 300);
    // The years spread over the grid's width without the labels. With 200 for labels, x = 700 lies
    // 400 into the remaining 800, which is half of 200 years and gives 1900. At x = 349 without
    // labels the position is 1849.8, so 1850 shows that the nearest year is taken and not the one
    // before.
    const struct {
        double leftSpace;
        double x;
        int year;
    } clicks[] = {{0, 100, 1800}, {0, 600, 1900}, {0, 1100, 2000}, {0, 349, 1850},
                  {200, 300, 1800}, {200, 700, 1900}, // labels take the grid's first 200
                  {0, 40, 1800}, {0, 1300, 2000}};     // outside: the nearest end
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.x);
        EXPECT_EQ(TimelineDiagramView::yearForGridClick(click.leftSpace, click.x, grid, 1800, 2000), click.year);
    }
    // With no width there is nothing to divide the years over, so the first year is the answer.
    EXPECT_EQ(TimelineDiagramView::yearForGridClick(50, 0, QRectF(0, 0, 0, 10), 1800, 2000), 1800) << "an empty grid";
}

TEST_F(ChartPanes, TimelineAtFitKeepsRowsReadableAndTheYearScaleInView)
{
    // Three and a half centuries of lives: fitting that width alone would squeeze the rows.
    Person* marked = nullptr;
    // Births run from 1650 to 1948 and deaths from 1710 to 2008, two years apart from one person
    // to the next, with 60 years for each life.
    for (int i = 0; i < 150; ++i) {
        Person* p = person(QStringLiteral("Person %1").arg(i), QStringLiteral("Zeit"), i % 2);
        p->setBirthDate(QStringLiteral("1 JAN %1").arg(1650 + 2 * i));
        p->setDeathDate(QStringLiteral("1 JAN %1").arg(1710 + 2 * i));
        // Person 20 is born in 1650 + 2 * 20 = 1690, the year whose mark is looked up below.
        // Changing the birth formula means changing that year too.
        if (i == 20)
            marked = p;
    }
    context()->processPendingChanges();
    // Opened fitted (as charts open); the Fit button from here shows the whole timeline instead.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("alwaysSizeToFitCharts"));
    ASSERT_NE(open(QStringLiteral("TimelineDiagramPane"), nullptr), nullptr);
    ChartPanesTest::settle();
    auto* view = dynamic_cast<TimelineDiagramView*>(pane()->diagramView());
    ASSERT_NE(view, nullptr);
    const float zoom = view->zoomFactor();
    // Rows 40 apart shown at least 32 high need a zoom of 0.8 or more. The small allowance covers
    // float rounding.
    EXPECT_GE(TimelineDiagramView::kRowPitch * zoom, TimelineDiagramView::kLeastRowHeight - 0.01) << "rows stay readable";
    EXPECT_TRUE(view->isVerticalScrollerShown()) << "the height scrolls";

    // The scale is the same wherever the chart is scrolled, and it marks the years where the bars are.
    TimelineDiagramPersonObject* bar = view->objectsContainer()->findDiagramObjectOfClass<TimelineDiagramPersonObject>(DiagramComparisonInfo(marked));
    ASSERT_NE(bar, nullptr);
    // Goes to the left end, so that 1690, only 40 years after the first birth, is within the view
    // and has a mark.
    view->horizontalScrollerChanged(DiagramViewGeometry::ScrollerPart::Knob, 0.0);
    QList<double> seen;
    // The vertical knob runs from 0 at one end to 1 at the other, so both extremes of the chart
    // are tried.
    for (double knob : {0.0, 1.0}) {
        SCOPED_TRACE(knob);
        view->verticalScrollerChanged(DiagramViewGeometry::ScrollerPart::Knob, knob);
        const QList<TimelineDiagramView::YearMark> marks = view->yearScaleMarks();
        ASSERT_GE(marks.size(), 3);
        // Remembers the scroll position of each round. The check after the loop needs it, as a
        // view that never moved would pass everything else.
        seen.append(view->currentViewRect().y());
        auto at1690 = std::find_if(marks.begin(), marks.end(), [](const auto& m) { return m.year == 1690; });
        ASSERT_NE(at1690, marks.end());
        // Scales the bar's start to the zoomed chart and takes off the scroll offset, rounded to
        // whole pixels. A bar at 200 with zoom 0.8 and an offset of 60.4 starts at 160 - 60 = 100
        // in the view.
        const double barStart = bar->rayFrame().x() * zoom - std::round(view->currentViewRect().x());
        EXPECT_NEAR(at1690->x, barStart, 1.0) << "a bar born 1690 starts under the mark 1690";
        // Drawn along the top edge: dark label pixels in the band, whichever rows are below it.
        const QImage shot = view->grab().toImage();
        // Counts dark pixels in the rows of the scale alone. It asks for a few more than 20 and
        // not for exact text, so the font does not matter.
        int dark = 0;
        for (int y = 0; y < TimelineDiagramView::kYearScaleHeight; ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        EXPECT_GT(dark, 20);
    }
    EXPECT_NE(seen.first(), seen.last()) << "the chart did scroll";
    // Scrolls to the middle for the picture only; nothing is checked after it.
    view->horizontalScrollerChanged(DiagramViewGeometry::ScrollerPart::Knob, 0.5);
    view->verticalScrollerChanged(DiagramViewGeometry::ScrollerPart::Knob, 0.5);
    shoot(QStringLiteral("working-day/timeline-fit"));
}

TEST_F(ChartPanes, TimelinePaneFitsTheWidthAndBuildsOnceAdded)
{
    makeFamily();
    ASSERT_NE(open(QStringLiteral("TimelineDiagramPane"), nullptr), nullptr);
    EXPECT_EQ(pane()->zoomFittingMode(), 10);
    // No person has to be picked here, and adding the pane builds the chart exactly once.
    EXPECT_EQ(pane()->rebuildCount(), 1);
    EXPECT_NE(dynamic_cast<TimelineDiagramView*>(pane()->diagramView()), nullptr);
    // The view keeps a plain pointer back to its pane, which must be the pane now open.
    EXPECT_EQ(dynamic_cast<TimelineDiagramView*>(pane()->diagramView())->timelineDiagramPane(), pane());
    pane()->setValue(QStringLiteral("1900"), QStringLiteral("evaluatePersonsBornAfterDate"));
    // The setting is kept for every later timeline: the tests after this one start without it.
    const auto forget = qScopeGuard([this] { pane()->setValue(QVariant(), QStringLiteral("evaluatePersonsBornAfterDate")); });
    // The guard clears the setting however the test ends, also when an ASSERT returns early. It
    // runs after this line, so a rebuild caused by the clearing is not part of the count.
    EXPECT_EQ(pane()->rebuildCount(), 2);
    auto* generator = dynamic_cast<TimelineDiagramGenerator*>(pane()->usedGenerator());
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->managedObjectContext(), context());
    // The text 1900 must reach the generator as a valid date. The opposite limit was never set and
    // must stay invalid, which shows that the two are not mixed up.
    EXPECT_TRUE(generator->evaluatePersonsBornAfterDate().isValid());
    EXPECT_FALSE(generator->evaluatePersonsBornBeforeDate().isValid());
}

} // namespace
