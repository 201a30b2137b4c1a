// The 3D tree pane: settings passed on to the view, focus and reveal, the person scope, clicks and
// the navigation pads. The view records what it is asked; no GL context is needed.
#include "VirtualTreeChartPane.h"

#include "GLEngineInput.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "chartpanes/ChartSavePanel.h"
#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/PathPaneContainerController.h"
#include "panes/SharedSubView_PersonListProtocol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records the calls the pane makes (not those the view makes of itself).
class RecordingTreeView : public VirtualTree_3DView
{
public:
    // Holds one entry per call in call order, the method name followed by its arguments, so
    // setParentsDistance(8.0f) is logged as "setParentsDistance 8". Tests compare these strings
    // literally, so changing the format of an entry changes what they have to expect.
    QStringList calls;
    void clear() { calls.clear(); }

    // Like the overrides below, this logs the call and then runs the base method, so the view
    // really changes. Tests can therefore check both the log and the state that results.
    void setParentsDistance(float d) override { note(QStringLiteral("setParentsDistance %1").arg(d), [&] { VirtualTree_3DView::setParentsDistance(d); }); }
    void setChildsDistance(float d) override { note(QStringLiteral("setChildsDistance %1").arg(d), [&] { VirtualTree_3DView::setChildsDistance(d); }); }
    void setAlignmentMode(int m) override { note(QStringLiteral("setAlignmentMode %1").arg(m), [&] { VirtualTree_3DView::setAlignmentMode(m); }); }
    void resetTargetPositions() override { note(QStringLiteral("resetTargetPositions"), [&] { VirtualTree_3DView::resetTargetPositions(); }); }
    void resetObjectMeshs() override { note(QStringLiteral("resetObjectMeshs"), [&] { VirtualTree_3DView::resetObjectMeshs(); }); }
    void resetObjectColors() override { note(QStringLiteral("resetObjectColors"), [&] { VirtualTree_3DView::resetObjectColors(); }); }
    void startThreadedAlign() override { note(QStringLiteral("startThreadedAlign"), [&] { VirtualTree_3DView::startThreadedAlign(); }); }
    void stopThreadedAlign() override { note(QStringLiteral("stopThreadedAlign"), [&] { VirtualTree_3DView::stopThreadedAlign(); }); }
    void resetTiming() override { note(QStringLiteral("resetTiming"), [&] { VirtualTree_3DView::resetTiming(); }); }
    void revealAllTrees() override { note(QStringLiteral("revealAllTrees"), [&] { VirtualTree_3DView::revealAllTrees(); }); }
    // The box is logged by its person's first name, as in "revealSubTreeForBox Anna 3". A null box
    // or a box without a person is logged as "-", so tests need distinct first names to tell boxes
    // apart.
    void revealSubTreeForBox(VirtualTree_Person* box, int levels) override
    {
        note(QStringLiteral("revealSubTreeForBox %1 %2").arg(box && box->person() ? box->person()->firstName() : QStringLiteral("-")).arg(levels),
             [&] { VirtualTree_3DView::revealSubTreeForBox(box, levels); });
    }
    void focusOnMeshObject(GLEngineMeshObjectPtr object) override
    {
        // The view takes any mesh object here. One that is not a person box makes the cast give
        // null and is logged as "-", but is still forwarded.
        auto* box = dynamic_cast<VirtualTree_Person*>(object.get());
        note(QStringLiteral("focusOnMeshObject %1").arg(box && box->person() ? box->person()->firstName() : QStringLiteral("-")),
             [&] { VirtualTree_3DView::focusOnMeshObject(object); });
    }

private:
    // Logs a call only when no other recorded call is running, then forwards it. If a base method
    // calls another overridden method, that inner call arrives here with m_depth at 1 and is run
    // but not logged.
    template <class F>
    void note(const QString& call, F&& forward)
    {
        if (m_depth == 0)
            calls.append(call);
        // The depth has to go up before forwarding and down after it. Otherwise the calls the view
        // makes of itself would appear in the log and break the exact lists the tests compare.
        ++m_depth;
        forward();
        --m_depth;
    }
    int m_depth = 0;
};

// Gives each test a temporary folder, a new package in it, a shown window with a pane controller,
// and a factory that puts a RecordingTreeView into the pane. Tests create their persons first,
// then call open(), then read m_view.
class VirtualTreePaneTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, while SetUp runs again for each test.
    static void SetUpTestSuite() { AppRegistration::registerAll(); }

    // The order matters: temporary root and defaults folder are redirected first, so that what
    // follows works in the test's own folder. A skip or failed assertion leaves early, possibly
    // with m_package still null, and TearDown has to cope with that.
    void SetUp() override
    {
        // The pane shows the tree: it needs OpenGL on a display.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)";
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults& d = UserDefaults::standardUserDefaults();
        d.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        // Set after the storage folder was switched, so the value goes into the test's own
        // defaults and not into those of the user running the tests.
        d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
        // A fixed screen of 4000 by 3000 makes the placing of floating widgets independent of the
        // display the tests run on. TearDown gives the real screens back.
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
        GLEngineView::setFadesEnabled(false);
        // The factory stores each view it makes in m_view, so after a pane is opened again the
        // pointer leads to the newest one. It captures this fixture, which is why TearDown has to
        // replace it before the fixture goes away.
        VirtualTreeChartPane_MainView::setViewFactory([this] {
            auto* view = new RecordingTreeView;
            m_view = view;
            return view;
        });
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("tree.gnrpkg"))));
        // A false result is the good one here: open() reports a problem, not success.
        ASSERT_FALSE(m_package->open());
        m_window.resize(1200, 800);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        m_window.show();
        settle();
    }

    // Undoes SetUp from the panes down to the data: panes are closed and their deferred deletes
    // run while the package still exists, and only then is the package released.
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. Without a package nothing was opened, so there
        // is nothing to close.
        if (!m_package)
            return;
        m_controller.flushAllPanes();
        settle();
        VirtualTreeChartPane_MainView::setViewFactory({});
        // The test pointer is set statically and not per pane, so a position left by a pad test
        // would carry over into the next test.
        GLEngineInput::setTestPointerPosition(std::nullopt);
        BaseFloatingWidget::releaseClosedWidgets();
        BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }

    // Runs pending events until follow-up work has had its turn. Three rounds are made because
    // handling one event can post another, such as a deletion that is only requested while the
    // first round runs.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            // Deferred deletes are sent explicitly because processEvents() alone does not carry
            // them out when no event loop is running, as is the case in a test body. Without this,
            // closed panes and their views would stay alive.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // The context is reached through the package, so it must not be used before SetUp opened the
    // package or after TearDown reset it.
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }

    // Creates a person in the test's context. An empty birth leaves the date unset, which the
    // sibling order test relies on for Ulf.
    Person* person(const QString& first, const QString& last, bool female = false, const QString& birth = {})
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
        p->setFirstName(first);
        p->setLastName(last);
        p->setIsFemale(QVariant(female));
        if (!birth.isEmpty())
            p->setBirthDate(birth);
        return p;
    }

    // Links the given people as one family. A null man or woman leaves that side unset, and the
    // children are added in list order, so a test can pass them unsorted to check the sorting of
    // the pane.
    Family* family(Person* man, Person* woman, const QList<Person*>& children)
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

    // Opens the pane through the controller by its class name. With a null focus the personObject
    // attribute is left out. The result is null if the current pane is not a VirtualTreeChartPane,
    // so callers check it first.
    VirtualTreeChartPane* open(Person* focus)
    {
        // Persons and families made just before are still pending changes in the context; they are
        // processed first so that the pane starts from the finished data.
        context()->processPendingChanges();
        auto description = FunctionPaneDescription::create(QStringLiteral("VirtualTreeChartPane"), context());
        if (focus)
            description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), focus->variant());
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        settle();
        auto* pane = dynamic_cast<VirtualTreeChartPane*>(m_controller.currentPaneController());
        // The layout is stopped so that tests start from a view at rest. In a hidden window there
        // is no view yet, hence the check. This stop is logged as well, so tests that compare
        // exact calls clear the log first.
        if (pane && m_view)
            m_view->stopThreadedAlign();
        return pane;
    }

    SharedSubView_PersonListInterface* list(VirtualTreeChartPane* pane) const
    {
        return dynamic_cast<SharedSubView_PersonListInterface*>(pane->personList());
    }

    // Turns the scope table into plain strings, with titles marked by "# " and persons given by
    // first name. Rows of another kind are left out, so an index here matches items() only as long
    // as the table holds just these two kinds.
    QStringList scopeRows(VirtualTreeChartPane* pane) const
    {
        QStringList rows;
        for (const AquaSelectionTopicTableView::Row& row : pane->personScope()->tableView()->items()) {
            if (auto* topic = dynamic_cast<AquaSelectionTopicTableView_TopicRow*>(row.get()))
                rows.append(QStringLiteral("# ") + topic->title());
            else if (auto* p = dynamic_cast<AquaSelectionTopicTableView_PersonRow*>(row.get()))
                rows.append(dynamic_cast<Person*>(p->person())->firstName());
        }
        return rows;
    }

    // Declared first and therefore destroyed last, so the folder outlives the package and the
    // window that work with files in it.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
    // Becomes null by itself when the pane deletes its view. Tests use this to see that no view
    // exists yet, and to avoid touching one that is gone.
    QPointer<RecordingTreeView> m_view;
};

} // namespace

TEST_F(VirtualTreePaneTest, OpensFocusedOnTheDescriptionsPersonWithAllTreesRevealed)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    // Otto has no family link to Anna, so the data holds a second tree that a reveal limited to
    // Anna's relatives would not reach.
    person(QStringLiteral("Otto"), QStringLiteral("Fremd"));
    VirtualTreeChartPane* pane = open(anna);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(m_view && pane->personScope() && pane->navigation() && pane->personList());
    EXPECT_EQ(pane->currentlyFocusedPerson(), anna);
    ASSERT_NE(m_view->personBoxForPerson(anna), nullptr);
    EXPECT_TRUE(m_view->personBoxForPerson(anna)->focused());
    // The log was not cleared since the view was made, so this finds a reveal made at any time
    // while the pane was opening.
    EXPECT_TRUE(m_view->calls.contains(QStringLiteral("revealAllTrees")));
    EXPECT_EQ(m_view->settings(), pane);
    EXPECT_EQ(pane->nameForSavingPreferences(), QStringLiteral("VirtualTreePaneV4"));
    // The defaults folder is new and holds no values for this pane, so these two are the pane's
    // built-in defaults.
    EXPECT_EQ(pane->integerForKey(QStringLiteral("boxModel")), 3);
    EXPECT_EQ(pane->integerForKey(QStringLiteral("personColor")), 6);
}

// A database reopened on the 3D tree: its window is made hidden and shown afterwards, so the sub-views
// come after the pane was placed. Shown, the tree is still laid out and revealed with the saved
// scope, the spinner rests once the layout ends, and the boxes stand at real, distinct positions.
TEST_F(VirtualTreePaneTest, RestoredInAHiddenWindowIsRevealedAndLaidOutWhenShown)
{
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Alt"), true);
    Person* bert = person(QStringLiteral("Bert"), QStringLiteral("Alt"));
    family(father, nullptr, {anna, bert});
    // Pairs a stored scope with the call it must lead to: 0 reveals all trees, 2 reveals three
    // levels around the focused person.
    struct Case
    {
        int scope;
        QString reveal;
    };
    for (const Case& c : {Case{0, QStringLiteral("revealAllTrees")}, Case{2, QStringLiteral("revealSubTreeForBox Anna 3")}}) {
        SCOPED_TRACE(c.scope);
        // Closes the pane of the previous round. Only when settle() has deleted its view does
        // m_view become null, which the check after open() depends on.
        m_controller.flushAllPanes();
        settle();
        // Stored settings are found under the pane's preferences name, an underscore and the key.
        // The value has to be written before open(), since this test is about a scope that was
        // already saved.
        UserDefaults::standardUserDefaults().setInteger(c.scope, QStringLiteral("VirtualTreePaneV4_revealOnlySubTree"));
        m_window.hide();
        VirtualTreeChartPane* pane = open(anna);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(m_view, nullptr) << "the sub-views wait for the window to show";
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        settle();
        ASSERT_TRUE(m_view);
        EXPECT_TRUE(m_view->calls.contains(c.reveal)) << m_view->calls.join(QLatin1Char(',')).toStdString();
        // Neither distance was stored, so the built-in values 8 and 10 must have reached the view
        // although it was created late.
        EXPECT_EQ(m_view->parentsDistance(), 8);
        EXPECT_EQ(m_view->childsDistance(), 10);
        EXPECT_EQ(pane->currentlyFocusedPerson(), anna);
        ASSERT_NE(m_view->personBoxForPerson(anna), nullptr);
        EXPECT_TRUE(m_view->personBoxForPerson(anna)->focused());
        EXPECT_FALSE(pane->personScope()->tableView()->items().isEmpty());

        // The layout ends and the spinner with it.
        m_view->stopThreadedAlign();
        settle();
        EXPECT_FALSE(pane->progressIndicator()->isVisible());
        // With scope 2 the three people are the revealed sub-tree, and their places are compared
        // by index: 0 is the father, 1 Anna and 2 Bert.
        if (c.scope == 2) {
            QList<GLEngineVertex> positions;
            for (Person* p : {father, anna, bert}) {
                // The target position is where the layout wants the box, so the check does not
                // depend on how far the box has moved on screen.
                const GLEngineVertex v = m_view->personBoxForPerson(p)->targetPosition();
                // Checked before the comparisons because a NaN is unequal even to itself, so
                // broken positions could otherwise pass as distinct ones.
                EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << qPrintable(p->firstName());
                positions.append(v);
            }
            EXPECT_NE(positions[1], positions[2]) << "brother and sister side by side, not on one spot";
            EXPECT_NE(positions[0], positions[1]);
        }
    }
}

// The picture save proposes the chart's name, as the other charts do.
TEST_F(VirtualTreePaneTest, PictureSaveProposesTheChartsName)
{
    VirtualTreeChartPane* pane = open(person(QStringLiteral("Anna"), QStringLiteral("Alt"), true));
    ASSERT_TRUE(pane && m_view);
    // With an empty answer the panel really comes up instead of being answered in advance, and the
    // loop below finds it among the visible top-level windows.
    ChartSavePanel::setSavePanelAnswerForTesting({});
    pane->saveAsPictureButton()->click();
    QFileDialog* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible())
            dialog = d;
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(),
              VirtualTreeChartPane::displayNameWithDescription(nullptr) + QStringLiteral(".png"));
    // The dialog is still open after the click, so it has to be closed before the window and the
    // panes are taken down.
    dialog->reject();
    settle();
}

TEST_F(VirtualTreePaneTest, EverySettingMakesThePartsCalls)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    VirtualTreeChartPane* pane = open(anna);
    ASSERT_TRUE(pane && m_view);
    // These three calls come first after any of the settings below, even when the setting has
    // nothing to do with distances or alignment.
    const QStringList common{QStringLiteral("setParentsDistance 8"), QStringLiteral("setChildsDistance 10"),
                             QStringLiteral("setAlignmentMode 0")};
    const QStringList meshes = common + QStringList{QStringLiteral("resetObjectMeshs"), QStringLiteral("resetTiming")};
    const QStringList colours = common + QStringList{QStringLiteral("resetObjectColors"), QStringLiteral("resetTiming")};
    // The order counts: the running layout is stopped before its target positions are reset, and
    // started again last. No reveal follows here because the scope is still 0.
    const QStringList restart{QStringLiteral("stopThreadedAlign"), QStringLiteral("resetTargetPositions"),
                              QStringLiteral("resetTiming"), QStringLiteral("startThreadedAlign")};
    struct Case
    {
        const char* key;
        QVariant value;
        QStringList expected;
    };
    // The cases run on one pane and build on each other. Children's distance 12 stays set, so the
    // alignment case after it expects 12 and no longer 10; reordering the cases would change the
    // expected lists.
    const Case cases[] = {
        {"LightingMode", 3, common},
        {"BackgroundMode", 2, common},
        {"boxModel", 1, meshes},
        {"connectionsThickness", 150, meshes},
        {"showPersonPictures", true, meshes},
        {"connectionsColor", 1, colours},
        {"personColor", 2, colours},
        {"showDeadPersonsDarker", true, colours},
        {"childsDistance", 12, QStringList{QStringLiteral("setParentsDistance 8"), QStringLiteral("setChildsDistance 12"),
                                           QStringLiteral("setAlignmentMode 0")} + restart},
        {"alignmentMode", 1, QStringList{QStringLiteral("setParentsDistance 8"), QStringLiteral("setChildsDistance 12"),
                                         QStringLiteral("setAlignmentMode 1")} + restart},
    };
    for (const Case& c : cases) {
        m_view->clear();
        pane->setValue(c.value, QString::fromLatin1(c.key));
        // The log is copied before the layout is stopped, because that stop comes from outside the
        // view and would be logged too.
        const QStringList calls = m_view->calls;
        m_view->stopThreadedAlign();
        EXPECT_EQ(calls, c.expected) << c.key << ": " << calls.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(VirtualTreePaneTest, ScopeSettingRevealsLevelsAroundTheFocus)
{
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Alt"), true);
    Person* bert = person(QStringLiteral("Bert"), QStringLiteral("Alt"));
    family(father, nullptr, {anna, bert});
    VirtualTreeChartPane* pane = open(anna);
    ASSERT_TRUE(pane && m_view);

    struct Case
    {
        int setting;
        QString reveal;
    };
    // Setting 2 means three levels and setting 1 means five. The order matters for the rest of the
    // test, which goes on with setting 1 and so expects five levels around Bert.
    for (const Case& c : {Case{2, QStringLiteral("revealSubTreeForBox Anna 3")}, Case{1, QStringLiteral("revealSubTreeForBox Anna 5")}}) {
        m_view->clear();
        pane->setValue(c.setting, QStringLiteral("revealOnlySubTree"));
        EXPECT_TRUE(m_view->calls.contains(c.reveal)) << c.setting << m_view->calls.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(m_view->calls.contains(QStringLiteral("revealAllTrees")));
        EXPECT_TRUE(m_view->calls.contains(QStringLiteral("focusOnMeshObject Anna")));
        // The buttons have the setting values as their ids, so the switch has to follow a value
        // that was set from code.
        EXPECT_TRUE(pane->subTreeSegmentedControl()->button(c.setting)->isChecked());
    }
    // Choosing another person reveals around that one.
    m_view->clear();
    // The choice is made in the person list and not on the pane, which covers the way from the
    // list's selection to the pane's focus.
    list(pane)->setSelectedPerson(bert);
    settle();
    EXPECT_EQ(pane->currentlyFocusedPerson(), bert);
    EXPECT_TRUE(m_view->calls.contains(QStringLiteral("revealSubTreeForBox Bert 5")));

    // A distance change during a sub-tree restarts the layout and reveals again.
    m_view->clear();
    pane->setValue(20, QStringLiteral("parentsDistance"));
    // The log gives the order by index, and indexOf returns -1 for a call that was not made.
    // Requiring start to be at least 0 and reveal to be greater than start thus proves both calls
    // and their order.
    const qsizetype start = m_view->calls.indexOf(QStringLiteral("startThreadedAlign"));
    const qsizetype reveal = m_view->calls.indexOf(QStringLiteral("revealSubTreeForBox Bert 5"));
    EXPECT_GE(start, 0);
    EXPECT_GT(reveal, start);

    // 1 → 0 through the switch: refocus, then all trees.
    m_view->clear();
    pane->subTreeSegmentedControl()->button(0)->click();
    EXPECT_EQ(pane->integerForKey(QStringLiteral("revealOnlySubTree")), 0);
    const qsizetype focus = m_view->calls.indexOf(QStringLiteral("focusOnMeshObject Bert"));
    EXPECT_GE(focus, 0);
    EXPECT_GT(m_view->calls.indexOf(QStringLiteral("revealAllTrees")), focus);
    // The joined text is searched so that a sub-tree reveal is found whatever its person and
    // number of levels.
    EXPECT_FALSE(m_view->calls.join(QLatin1Char(',')).contains(QStringLiteral("revealSubTreeForBox")));
    m_view->stopThreadedAlign();
}

TEST_F(VirtualTreePaneTest, ScopeListsParentsPartnersChildrenAndSiblings)
{
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* mother = person(QStringLiteral("Maria"), QStringLiteral("Alt"), true);
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Alt"), true, QStringLiteral("1900"));
    Person* older = person(QStringLiteral("Olga"), QStringLiteral("Alt"), true, QStringLiteral("1895"));
    Person* undated = person(QStringLiteral("Ulf"), QStringLiteral("Alt"));
    Person* husband = person(QStringLiteral("Hans"), QStringLiteral("Neu"));
    Person* late = person(QStringLiteral("Lena"), QStringLiteral("Neu"), true, QStringLiteral("1930"));
    Person* early = person(QStringLiteral("Emil"), QStringLiteral("Neu"), false, QStringLiteral("1925"));
    Person* loner = person(QStringLiteral("Otto"), QStringLiteral("Fremd"));
    family(father, mother, {anna, older, undated});
    // Lena, born 1930, is added before Emil, born 1925, so the expected order Emil, Lena can only
    // come from sorting by birth date.
    family(husband, anna, {late, early});
    VirtualTreeChartPane* pane = open(anna);
    ASSERT_TRUE(pane && pane->personScope());
    const QString parents = StringTables::localizedString(QStringLiteral("_Common_Parents"), QStringLiteral("Common"));
    // A text that is not found comes back as its key. This makes sure the title compared below is
    // the real translation.
    ASSERT_NE(parents, QStringLiteral("_Common_Parents"));
    const QStringList rows = scopeRows(pane);
    // Four titles and seven persons make 11 rows. Titles stand at 0, 3, 5 and 8, followed by two
    // parents, one partner, two children and two siblings.
    ASSERT_EQ(rows.size(), 11) << rows.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("# ") + parents);
    EXPECT_EQ(rows.mid(1, 2), (QStringList{QStringLiteral("Fritz"), QStringLiteral("Maria")}));
    EXPECT_EQ(rows[4], QStringLiteral("Hans"));
    EXPECT_EQ(rows.mid(6, 2), (QStringList{QStringLiteral("Emil"), QStringLiteral("Lena")}));
    // Without a birth date first, Anna left out.
    EXPECT_EQ(rows.mid(9, 2), (QStringList{QStringLiteral("Ulf"), QStringLiteral("Olga")}));
    // Only the persons count: 11 rows less the 4 titles.
    EXPECT_EQ(pane->personScope()->numberOfItemsForDisplayName(), 7);

    // The pane as the user sees it, once the boxes have arrived.
    pane->setValue(1, QStringLiteral("personColor"));
    // open() stopped the layout, so it is started again for the picture, and the wait below gives
    // the boxes time to travel to their places.
    m_view->startThreadedAlign();
    QTest::qWait(2500);
    QDir().mkpath(QStringLiteral("test-artifacts"));
    EXPECT_TRUE(m_window.grab().save(QStringLiteral("test-artifacts/tree3d-pane@%1x.png").arg(m_window.devicePixelRatioF())));

    // Choosing a row focuses that person.
    const AquaSelectionTopicTableView::Row hans = pane->personScope()->tableView()->items()[4];
    pane->personScope()->selectedRow(hans);
    EXPECT_EQ(pane->currentlyFocusedPerson(), husband);
    // The table now shows the relatives of Hans, so its first row is fetched anew. It is a title,
    // and choosing it must leave the focus on him.
    pane->personScope()->selectedRow(pane->personScope()->tableView()->items()[0]); // a title: nothing
    EXPECT_EQ(pane->currentlyFocusedPerson(), husband);

    // Otto has no family at all, so even the titles disappear: a group without persons gets no
    // title.
    pane->focusOnPerson(loner);
    EXPECT_TRUE(scopeRows(pane).isEmpty());
    EXPECT_EQ(pane->personScope()->numberOfItemsForDisplayName(), 0);
}

TEST_F(VirtualTreePaneTest, ClicksSelectInTheListAndNoneUnfocuses)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* bert = person(QStringLiteral("Bert"), QStringLiteral("Berg"));
    family(bert, anna, {});
    VirtualTreeChartPane* pane = open(anna);
    ASSERT_TRUE(pane && m_view);
    // The view's delegate is called directly with the boxes, so the test needs no pointer position
    // that would have to hit a box in the 3D scene.
    auto* main = dynamic_cast<VirtualTreeChartPane_MainView*>(m_view->delegate());
    ASSERT_NE(main, nullptr);
    VirtualTree_Person* annaBox = m_view->personBoxForPerson(anna);
    VirtualTree_Person* bertBox = m_view->personBoxForPerson(bert);

    // Hover: lit, the relatives marked, the previous box unlit.
    main->boxHovered(bertBox, nullptr);
    EXPECT_TRUE(bertBox->highlighted());
    EXPECT_TRUE(annaBox->subHighlighted());
    // The second argument is the box the pointer has just left. Passing it is what lets the pane
    // unlight Bert.
    main->boxHovered(annaBox, bertBox);
    EXPECT_FALSE(bertBox->highlighted());

    // The click goes through the person list: it selects Bert there, and the pane's focus, the
    // boxes and the scope follow.
    main->boxClicked(bertBox);
    settle();
    EXPECT_EQ(list(pane)->selectedPerson(), bert);
    EXPECT_EQ(pane->currentlyFocusedPerson(), bert);
    EXPECT_TRUE(bertBox->focused());
    EXPECT_FALSE(annaBox->focused());
    EXPECT_EQ(scopeRows(pane), (QStringList{QStringLiteral("# ") + StringTables::localizedString(QStringLiteral("_Common_Partners"), QStringLiteral("Common")),
                                            QStringLiteral("Anna")}));

    // An empty selection clears everything that hangs on the focus: the person, the lit box and
    // the scope rows.
    list(pane)->setSelectedPerson(nullptr);
    settle();
    EXPECT_EQ(pane->currentlyFocusedPerson(), nullptr);
    EXPECT_FALSE(bertBox->focused());
    EXPECT_TRUE(scopeRows(pane).isEmpty());
}

TEST_F(VirtualTreePaneTest, DoubleClickOpensThePersonsPaneOutsideFullScreen)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    VirtualTreeChartPane* pane = open(anna);
    ASSERT_TRUE(pane && m_view);
    // The rest needs a pane to open for the person. Where the program provides none, the double
    // click could not change anything, so the test is skipped.
    if (!FunctionPaneDescription::fromVariant(anna->objectEditFunctionPaneDescription()))
        GTEST_SKIP() << "no person edit pane in this program";
    auto* main = dynamic_cast<VirtualTreeChartPane_MainView*>(m_view->delegate());
    m_view->openAsFullScreen();
    settle();
    main->boxDoubleClicked(m_view->personBoxForPerson(anna));
    settle();
    // In full screen the double click must leave the tree as the current pane. The same click
    // after the return to the window opens another one.
    EXPECT_EQ(m_controller.currentPaneController(), pane);
    m_view->switchBackToWindowed();
    settle();
    main->boxDoubleClicked(m_view->personBoxForPerson(anna));
    settle();
    EXPECT_NE(m_controller.currentPaneController(), pane);
}

// Needs no fixture and no display, since the position is worked out from a point and a size alone.
TEST(VirtualTreePads, DeadZoneEdgesAndBeyond)
{
    using Pad = VirtualTreeChartPane_Navigation_BaseTrackingView;
    // Width and height differ on purpose, so that mixing them up gives wrong numbers.
    const QSizeF size(100, 200);
    struct Case
    {
        QPointF point;
        QPointF expected;
    };
    // The offset from the middle is divided by the size, then a tenth is taken off towards zero.
    // For (50, 10) the height gives (10 - 100) / 200 = -0.45, which becomes -0.35. For (150, 100)
    // the width gives 1.0 and so 0.9, as nothing is cut off at the edge.
    const Case cases[] = {
        {{50, 100}, {0, 0}},
        {{59, 119}, {0, 0}},       // inside a tenth of the size: nothing
        {{100, 100}, {0.4, 0}},    // right edge
        {{0, 200}, {-0.4, 0.4}},   // left top corner
        {{150, 100}, {0.9, 0}},    // beyond the pad
        {{50, 10}, {0, -0.35}},
    };
    for (const Case& c : cases) {
        const QPointF p = Pad::trackingPosition(c.point, size);
        EXPECT_NEAR(p.x(), c.expected.x(), 1e-9) << c.point.x() << "," << c.point.y();
        EXPECT_NEAR(p.y(), c.expected.y(), 1e-9) << c.point.x() << "," << c.point.y();
    }
}

TEST_F(VirtualTreePaneTest, PadsTurnAndZoomWhileHeld)
{
    person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    VirtualTreeChartPane* pane = open(nullptr);
    ASSERT_TRUE(pane && m_view && pane->navigation());
    VirtualTreeChartPane_Navigation_RotationTrackingView* rotation = pane->navigation()->rotationTrackingView();
    VirtualTreeChartPane_Navigation_ZoomTrackingView* zoom = pane->navigation()->zoomTrackingView();
    ASSERT_TRUE(rotation && zoom);

    // Held at the middle of the right edge: 6° about y per tick.
    QTest::mousePress(rotation, Qt::LeftButton, Qt::NoModifier, QPoint(rotation->width() / 2, rotation->height() / 2));
    EXPECT_TRUE(rotation->isTracking());
    // The tick reads the pointer in screen coordinates, so the point is mapped from the pad. The
    // test then calls timerFired() itself, which gives an exact number of ticks without waiting.
    GLEngineInput::setTestPointerPosition(rotation->mapToGlobal(QPoint(rotation->width(), rotation->height() / 2)));
    const GLEngineVertex before = m_view->targetRotation();
    rotation->timerFired();
    rotation->timerFired();
    EXPECT_NEAR(m_view->targetRotation().y - before.y, 12, 1e-3);
    EXPECT_NEAR(m_view->targetRotation().x - before.x, 0, 1e-3);
    // The right edge is half the width from the middle, and the dead zone takes off a tenth: 0.5 -
    // 0.1 = 0.4.
    EXPECT_NEAR(rotation->lastTrackingPoint().x(), 0.4, 1e-9);
    // Beyond the pad: faster.
    GLEngineInput::setTestPointerPosition(rotation->mapToGlobal(QPoint(rotation->width() * 2, rotation->height() / 2)));
    const float y = m_view->targetRotation().y;
    rotation->timerFired();
    EXPECT_GT(m_view->targetRotation().y - y, 6);
    QTest::mouseRelease(rotation, Qt::LeftButton);
    EXPECT_FALSE(rotation->isTracking());
    EXPECT_EQ(rotation->lastTrackingPoint(), QPointF());

    // The top of the zoom pad comes closer on every tick.
    m_view->setTargetDistance(100);
    QTest::mousePress(zoom, Qt::LeftButton, Qt::NoModifier, QPoint(zoom->width() / 2, 2));
    GLEngineInput::setTestPointerPosition(zoom->mapToGlobal(QPoint(zoom->width() / 2, 0)));
    zoom->timerFired();
    EXPECT_NEAR(m_view->targetDistance(), 94, 1e-3);
    zoom->timerFired();
    EXPECT_NEAR(m_view->targetDistance(), 88, 1e-3);
    QTest::mouseRelease(zoom, Qt::LeftButton);
}

TEST_F(VirtualTreePaneTest, PadArrowsLightTowardsTheDeflectionAndDarkenOnRelease)
{
    VirtualTreeChartPane* pane = open(nullptr);
    ASSERT_TRUE(pane && pane->navigation());
    VirtualTreeChartPane_Navigation_RotationTrackingView* rotation = pane->navigation()->rotationTrackingView();
    ASSERT_NE(rotation, nullptr);
    // The right arrow's area: brightness there with and without deflection, at ratios 1 and 2.
    auto rightBrightness = [&](qreal ratio) {
        QImage image(rotation->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        // Set before rendering so that the pad, drawn in logical units, fills the whole enlarged
        // image at ratio 2. The pixel loop below works in real image pixels.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        rotation->render(&image);
        double sum = 0;
        const int x0 = int(image.width() * 0.8), x1 = int(image.width() * 0.97);
        const int y0 = int(image.height() * 0.4), y1 = int(image.height() * 0.6);
        for (int x = x0; x < x1; ++x)
            for (int yy = y0; yy < y1; ++yy)
                sum += qGray(image.pixel(x, yy));
        QDir().mkpath(QStringLiteral("test-artifacts"));
        // The file is written on each call, so after a round it shows the pad as released.
        image.save(QStringLiteral("test-artifacts/tree3d-rotation-pad@%1x.png").arg(ratio));
        return sum / double((x1 - x0) * (y1 - y0));
    };
    for (qreal ratio : {1.0, 2.0}) {
        const double dark = rightBrightness(ratio);
        QTest::mousePress(rotation, Qt::LeftButton);
        GLEngineInput::setTestPointerPosition(rotation->mapToGlobal(QPoint(rotation->width(), rotation->height() / 2)));
        rotation->timerFired();
        const double lit = rightBrightness(ratio);
        QTest::mouseRelease(rotation, Qt::LeftButton);
        const double released = rightBrightness(ratio);
        // Lighting must raise the mean by more than 20 of 255 grey levels, while after the release
        // the area may differ from the start by at most 1.
        EXPECT_GT(lit, dark + 20) << ratio;
        EXPECT_NEAR(released, dark, 1) << ratio;
    }
}

namespace {

// Gives a path in the test-artifacts folder of the build tree and creates that folder. Unlike a
// relative path it does not depend on the working directory.
QString artifactPath(const QString& name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    // The condition does the climbing: from the program's folder upwards until CMakeCache.txt is
    // found. If no folder has it, cdUp() fails at the root and the walk ends there.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    return dir.filePath(QStringLiteral("test-artifacts/") + name);
}

// The largest difference of a colour channel, or 256 for images of different sizes.
int worstDifference(const QImage& a, const QImage& b)
{
    // Channels differ by 255 at most, so 256 fails any check for similarity. It would pass a check
    // for a large difference, so such a check needs images of equal size.
    if (a.size() != b.size())
        return 256;
    // Both are brought to the same format first, because premultiplied colours and plain ones
    // store different numbers for the same half-transparent pixel.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            // A single pixel decides the result, alpha included, so a small local change is not
            // averaged away.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST_F(VirtualTreePaneTest, PadsLookAsBefore)
{
    VirtualTreeChartPane* pane = open(nullptr);
    ASSERT_TRUE(pane && pane->navigation());
    VirtualTreeChartPane_Navigation_RotationTrackingView* rotation = pane->navigation()->rotationTrackingView();
    VirtualTreeChartPane_Navigation_ZoomTrackingView* zoom = pane->navigation()->zoomTrackingView();
    ASSERT_TRUE(rotation && zoom);
    // The turning pad held towards its right edge, the zoom pad towards its top.
    QTest::mousePress(rotation, Qt::LeftButton);
    GLEngineInput::setTestPointerPosition(rotation->mapToGlobal(QPoint(rotation->width(), rotation->height() / 2)));
    rotation->timerFired();
    QTest::mousePress(zoom, Qt::LeftButton);
    // Both pads are held at once but share one test pointer. Each takes its deflection when its
    // own timerFired() runs, so the pointer is moved just before each of the two ticks.
    GLEngineInput::setTestPointerPosition(zoom->mapToGlobal(QPoint(zoom->width() / 2, 0)));
    zoom->timerFired();
    for (const int ratio : {1, 2}) {
        // Room for both pads side by side with a gap of 10, scaled by the ratio. Positions passed
        // to render() stay in logical units.
        QImage shot(QSize(rotation->width() + 10 + zoom->width(), rotation->height()) * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        shot.fill(QColor(60, 60, 60));
        // Only DrawChildren is passed, so the widget's window background is not painted and the
        // grey fill shows through wherever the pad is transparent.
        rotation->render(&shot, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
        zoom->render(&shot, QPoint(rotation->width() + 10, 0), QRegion(), QWidget::DrawChildren);
        const QString name = QStringLiteral("tree3d-pads@%1x.png").arg(ratio);
        const QString golden = QStringLiteral(GENORRA_SOURCE_DIR "/app/tree3d/tests/data/golden/") + name;
        // In an update run the golden is written before it is read back, so the comparison below
        // is made with the picture just taken.
        if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDENS"))
            shot.save(golden);
        // Saved before the checks, so the picture is there to look at when one of them fails.
        shot.save(artifactPath(name));
        const QImage expected(golden);
        ASSERT_FALSE(expected.isNull()) << "missing golden " << qPrintable(name) << "; run with GENORRA_UPDATE_GOLDENS=1";
        EXPECT_LE(worstDifference(shot, expected), 24) << qPrintable(name);
    }
    QTest::mouseRelease(rotation, Qt::LeftButton);
    QTest::mouseRelease(zoom, Qt::LeftButton);
}

TEST_F(VirtualTreePaneTest, TheSpinnerTurnsWhileTheLayoutWorks)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    family(person(QStringLiteral("Carl"), QStringLiteral("Berg")), nullptr, {anna});
    VirtualTreeChartPane* pane = open(anna);
    ASSERT_TRUE(pane && m_view);
    VirtualTreeChartPane_ProgressIndicator* spinner = pane->progressIndicator();
    ASSERT_NE(spinner, nullptr);
    // open() has stopped the layout, so the spinner starts out hidden.
    EXPECT_FALSE(spinner->isVisible());

    // The view's notices show and hide it; it turns while it shows.
    bool ended = false;
    // The callbacks still pass the start and the end on to the pane, which controls the spinner,
    // and add a flag that shows the end notice has arrived.
    m_view->setAlignmentNotifications([pane] { pane->alignmentDidStart(); },
                                      [pane, &ended] {
                                          pane->alignmentDidEnd();
                                          ended = true;
                                      });
    m_view->startThreadedAlign();
    m_view->stopThreadedAlign();
    // Events are run before the flag is read, so that a notice delivered through the event loop
    // also counts.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isTurning());

    // From here on the pane is told directly, without a layout running, so the spinner stays
    // visible until the test ends it.
    pane->alignmentDidStart();
    ASSERT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());
    // Draws the spinner over white at double size, without its window background. No events are
    // run between two shots, so only the explicit calls to turn() move it.
    auto shot = [spinner] {
        QImage image(spinner->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        spinner->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage first = shot();
    first.save(artifactPath(QStringLiteral("tree3d-spinner.png")));
    spinner->turn();
    // The head moved on by one ray; twelve rays bring it back.
    EXPECT_GT(worstDifference(shot(), first), 40);
    // With the one turn above, these eleven make twelve, a full circle, so the picture must match
    // the first one apart from rounding.
    for (int i = 0; i < 11; ++i)
        spinner->turn();
    EXPECT_LE(worstDifference(shot(), first), 2);
    pane->alignmentDidEnd();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isTurning());
}
