/*
 * Drives the tree editing pane in a real window on top of a live document: a test puts persons and
 * families into the fixture's context, opens the pane on a root person, acts through the pane, its
 * panels or sent key events, and then compares records, widget geometry and undo steps. The
 * context, the undo stack, the pane controller and the window belong to the fixture and are shared
 * by the steps within a test, so later steps build on the state left by earlier ones. Views and
 * panels catch up with the records late, which is why settle(), flushPendingGenerate() or
 * processPendingChanges() stands between an action and a check that depends on it. Where counts
 * are compared across an undo in the table tests, commitFixture() comes first, so the undone step
 * holds just the action under test.
 */
#include "TestSupport.h"
#include "TreeEditTestSupport.h"

namespace {

// Runs as one long sequence on a single pane: Anna is the root until the list switches to Bob, and
// the setting checks and the double click then happen with Bob as root. The double click has to
// stay last because it replaces the current pane.
TEST_F(TreeEditPaneTest, ListChoosesTheRootAndSettingsReachTheView)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* bob = person(QStringLiteral("Bob"), QStringLiteral("Berg"));
    family(bob, anna);
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);
    PersonContextView* view = pane->personContextView();
    ASSERT_TRUE(view);
    EXPECT_EQ(rootOf(pane), anna);
    auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(pane->personList());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectedPerson(), anna);

    // The same person again: no rebuild, the panel stays.
    MyTreeEditPanePersonEditWidget* panel = openPersonPanel(pane, anna);
    ASSERT_TRUE(panel);
    // The count is taken after the panel has opened, so a rebuild caused by opening it is not
    // blamed on the repeated selection. The flush below forces a queued rebuild to run now;
    // without it a needless one could still be waiting while the counts look equal.
    const int rebuilds = view->generateCount();
    pane->personListDidSelectPerson(anna);
    view->flushPendingGenerate();
    EXPECT_EQ(view->generateCount(), rebuilds);
    EXPECT_TRUE(panel->isOpen());

    // Another person re-roots, closes the panel, rewrites the attribute and the title.
    list->setSelectedPerson(bob);
    settle();
    EXPECT_EQ(rootOf(pane), bob);
    EXPECT_FALSE(panel->isOpen());
    // The description is what the pane can be identified by from outside, so its person and the
    // title derived from it have to move along with the root.
    EXPECT_EQ(EditingSupport::recordOfDescription<Person>(pane->functionPaneDescription().get(), QStringLiteral("personObject")), bob);
    EXPECT_TRUE(MyTreeEditPane::displayNameWithDescription(pane->functionPaneDescription().get()).endsWith(QStringLiteral("Bob Berg")));

    // Settings reach the view, bounded.
    pane->setValue(3, QStringLiteral("maxParentLevel"));
    EXPECT_EQ(view->maxParentLevel(), 3);
    // 500 exceeds the upper limit and reaches the view as 40, while the width of 5 below is under
    // its lower limit and is raised to 40. The two equal results come from opposite ends of two
    // different ranges.
    pane->setValue(500, QStringLiteral("maxChildLevel"));
    EXPECT_EQ(view->maxChildLevel(), 40);
    pane->setValue(5, QStringLiteral("personXWidth"));
    EXPECT_EQ(view->personXWidth(), 40);
    pane->setValue(true, QStringLiteral("showPersonKinships"));
    EXPECT_TRUE(view->showPersonKinships());

    // Online relatives: none, brief or full records, each one a choice of the options.
    const QString online = QStringLiteral("extentTreeWithFamilySearchIfAvailable");
    // The combo box carries the setting's key as its object name, so the same string finds the
    // widget, reads the stored value and names the setting.
    auto* onlineChoice = pane->optionsView() ? pane->optionsView()->findChild<QComboBox*>(online) : nullptr;
    ASSERT_TRUE(onlineChoice);
    ASSERT_EQ(onlineChoice->count(), 3);
    EXPECT_EQ(onlineChoice->currentIndex(), 1);
    // The box starts at 1, so the order 2, 0, 1 makes each step a real change and ends where it
    // began. Starting the list with 1 would let a dead connection pass its first step.
    for (const int choice : {2, 0, 1}) {
        SCOPED_TRACE(choice);
        onlineChoice->setCurrentIndex(choice);
        // Setting the index from code does not emit activated(), which Qt sends for a user's
        // choice, so the signal is sent by hand.
        Q_EMIT onlineChoice->activated(choice);
        EXPECT_EQ(pane->valueForKey(online).toInt(), choice);
        EXPECT_EQ(view->extentTreeWithFamilySearchIfAvailable(), choice);
    }
    // A stored value other than 0 and 1 still means full records.
    pane->setValue(7, online);
    EXPECT_EQ(view->extentTreeWithFamilySearchIfAvailable(), 2);

    // A double click on a local card opens the person's pane; on a node without family nothing.
    pane->didDoubleClickOnPerson(cardOf(pane, anna));
    settle();
    EXPECT_EQ(m_controller.currentPaneController()->functionPaneDescription()->functionPaneName(), QStringLiteral("EditPersonPane"));
}

// Covers the rule that options shown as a frame close when the keyboard goes elsewhere, and its
// exception for the popup of a combo box inside them.
TEST_F(TreeEditPaneTest, OptionsAsAFrameStayOpenWhileTheirChoiceListIsOpen)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);
    // Qt gives keyboard focus to widgets of the active window, so without activation the focus
    // changes that the frame reacts to would not arrive.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
    // Switched on before the options open, because the check below wants a child widget of the
    // window and not a window of its own.
    MyTreeEditPane::setPanelsAreFramesForTesting(true);
    pane->openOptionsWidget();
    settle();
    ChartOptionWidget* options = pane->optionsWidget();
    ASSERT_TRUE(options && options->isOpen());
    ASSERT_TRUE(options->widgetWindow() && !options->widgetWindow()->isWindow());

    // The list of a choice is a window of its own that takes the keyboard: the frame that owns it
    // stays open, and the choice made in it reaches the view.
    const QString online = QStringLiteral("extentTreeWithFamilySearchIfAvailable");
    auto* choice = pane->optionsView()->findChild<QComboBox*>(online);
    ASSERT_TRUE(choice);
    choice->showPopup();
    settle();
    ASSERT_TRUE(choice->view()->isVisible());
    EXPECT_TRUE(options->isOpen());
    // With entry 1 current, Down moves to entry 2 and Return picks it, which gives the 2 expected
    // below. Real keys are needed because the point is that the popup, and not the frame, receives
    // them.
    QTest::keyClick(choice->view(), Qt::Key_Down);
    QTest::keyClick(choice->view(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(options->isOpen());
    EXPECT_EQ(pane->valueForKey(online).toInt(), 2);
    EXPECT_EQ(pane->personContextView()->extentTreeWithFamilySearchIfAvailable(), 2);

    // Anything else that takes the keyboard still closes it.
    pane->personContextView()->setFocus();
    settle();
    EXPECT_FALSE(options->isOpen());
}

// With no person to show, the view carries an overlay offering to create one. Follows that path
// from the overlay through the creation and the delayed panel to the undo that empties the
// document again.
TEST_F(TreeEditPaneTest, EmptyDatabaseOffersTheFirstPerson)
{
    MyTreeEditPane* pane = openPane(nullptr);
    ASSERT_TRUE(pane);
    PersonContextView* view = pane->personContextView();
    ASSERT_TRUE(view && view->overlayLayer());
    FunctionPaneContainerView* container = pane->functionPaneContainerView();
    auto* sub = dynamic_cast<MyTreeEditPane_PersonContext*>(container->functionPaneSubViewControllerWithName(QStringLiteral("MyTreeEditPane_PersonContext")));
    ASSERT_TRUE(sub);
    // The view points at the layer held by the sub controller, so the two must be the same object
    // and not just look alike.
    EXPECT_EQ(view->overlayLayer(), sub->noPersonsOverlayLayer().get());
    // The button is its picture, drawn sharp at twice its 200 × 32 points.
    EXPECT_EQ(sub->addStartPersonButtonLayer()->backgroundImage().size(), QSize(400, 64));
    shoot(QStringLiteral("tree-edit-empty"));

    sub->addStartPerson();
    settle();
    EXPECT_EQ(counts().persons, 1);
    // The person created from the overlay also has to become the document's start person, not
    // merely exist.
    Person* first = dynamic_cast<Person*>(ContextPersons::startPerson(context()));
    ASSERT_TRUE(first);
    EXPECT_EQ(view->overlayLayer(), nullptr);
    EXPECT_EQ(rootOf(pane), first);
    // These two checks describe the moment between the creation and the delayed opening of the
    // panel: the edit is scheduled, but no widget exists yet.
    EXPECT_TRUE(pane->isDelayedEditPending());
    EXPECT_FALSE(pane->currentWidget());
    // Waiting runs the event loop, which the delayed opening needs, and ends as soon as the panel
    // is there. The time given is an upper limit and not a fixed pause.
    ASSERT_TRUE(QTest::qWaitFor([pane] { return pane->currentWidget() != nullptr; }, TestSupport::HangGuardMs));
    EXPECT_EQ(dynamic_cast<MyTreeEditPanePersonEditWidget*>(pane->currentWidget())->person(), first);

    // One undo step takes the person back and closes its panel.
    undoStep();
    EXPECT_EQ(counts().persons, 0);
    EXPECT_FALSE(pane->currentWidget());
}

// A table of family situations run through one pane. A row arranges relatives around a fresh root,
// creates one more by role, compares the growth in persons, families and child links, and then
// checks that a single undo and redo move between exactly these two states.
TEST_F(TreeEditPaneTest, PlaceholdersCreateRelatives)
{
    struct Case
    {
        const char* name;
        // Passed on to createRelativeWithRole(): 0 is a son, 1 a daughter, 2 the father, 3 the
        // mother and 4 a partner, whose sex is the opposite of the root's.
        int role;
        bool rootFemale;
        // Gives the root its relatives before the counts are taken; left empty, the root stands
        // alone.
        std::function<void(TreeEditPaneTest*, Person* root)> arrange;
        // Expected growth of the family count; 0 means the new person has to enter a family that
        // is already there.
        qint64 newFamilies;
        // Expected growth of the links between children and families. A new child adds 1, and so
        // does a new parent who needs a new family, because the root is entered there as a child;
        // filling a free place adds 0.
        qint64 newLinks;
        std::function<void(Person* root, Person* made)> check;
    };
    // The rows follow one rule: an existing family with a suitable free place is used, and a new
    // one is made otherwise. A child can join the root's family, while a father or partner whose
    // place is taken needs another.
    const QList<Case> cases{
        {"son without family", 0, false, {}, 1, 1,
         [](Person* r, Person* made) {
             // An ASSERT inside a lambda leaves just the lambda, and the loop goes on with the
             // same case. Here it keeps first() from being called on an empty list.
             ASSERT_EQ(made->familiesWithPersonAsChild().size(), 1);
             EXPECT_EQ(made->familiesWithPersonAsChild().first()->man(), r);
             EXPECT_FALSE(made->isFemale());
         }},
        {"daughter of a mother without family", 1, true, {}, 1, 1,
         [](Person* r, Person* made) {
             EXPECT_EQ(made->familiesWithPersonAsChild().first()->woman(), r);
             EXPECT_TRUE(made->isFemale());
         }},
        {"son into the existing family", 0, false,
         [](TreeEditPaneTest* t, Person* r) { t->family(r, t->person(QStringLiteral("Eva"), QStringLiteral("Lund"), true)); }, 0, 1,
         [](Person* r, Person* made) { EXPECT_EQ(made->familiesWithPersonAsChild().first(), r->familiesWithPersonAsParent().first()); }},
        {"father beside a family that has one", 2, false,
         [](TreeEditPaneTest* t, Person* r) { t->family(t->person(QStringLiteral("Old"), QStringLiteral("Berg")), nullptr, {r}); }, 1, 1,
         [](Person* r, Person* made) {
             // The root starts as a child of one family whose man is Old. That place is taken, so
             // the new father gets a family of his own with the root as its child: 2 families for
             // the root, 1 of them new, and 1 new link.
             EXPECT_EQ(r->familiesWithPersonAsChild().size(), 2);
             EXPECT_EQ(made->familiesWithPersonAsParent().first()->allChildsInFamily(), QList<Person*>{r});
         }},
        {"mother fills the family without woman", 3, false,
         [](TreeEditPaneTest* t, Person* r) { t->family(t->person(QStringLiteral("Old"), QStringLiteral("Berg")), nullptr, {r}); }, 0, 0,
         [](Person* r, Person* made) {
             // The same arrangement as for the father, but the woman's place is free, so the
             // mother enters it and the root still has 1 family.
             EXPECT_EQ(r->familiesWithPersonAsChild().size(), 1);
             EXPECT_EQ(r->familiesWithPersonAsChild().first()->woman(), made);
             EXPECT_TRUE(made->isFemale());
         }},
        {"partner of a man whose families all have a woman", 4, false,
         [](TreeEditPaneTest* t, Person* r) { t->family(r, t->person(QStringLiteral("Eva"), QStringLiteral("Lund"), true)); }, 1, 0,
         [](Person* r, Person* made) {
             // Eva holds the woman's place in the only family, so the man gets a second one. It
             // has no child, hence one new family and no new link.
             EXPECT_TRUE(made->isFemale());
             Family* f = made->familiesWithPersonAsParent().first();
             EXPECT_EQ(f->man(), r);
             EXPECT_EQ(f->woman(), made);
         }},
        {"partner of a woman fills the family without man", 4, true,
         [](TreeEditPaneTest* t, Person* r) { t->family(nullptr, r, {t->person(QStringLiteral("Kid"), QStringLiteral("Berg"))}); }, 0, 0,
         [](Person* r, Person* made) {
             // The root is the woman of a family without a man, so her partner is male and joins
             // it. Kid thereby gains a father without a new link.
             EXPECT_FALSE(made->isFemale());
             EXPECT_EQ(r->familiesWithPersonAsParent().first()->man(), made);
         }},
    };
    Person* anchor = person(QStringLiteral("Anchor"), QString());
    // One pane serves the whole table; the anchor just gives it something to open on before the
    // first root is selected.
    MyTreeEditPane* pane = openPane(anchor);
    ASSERT_TRUE(pane);
    // Without this, creating a relative would schedule its panel, which could open in the middle
    // of a later case.
    pane->setValue(false, QStringLiteral("openEditWindowAfterCreate"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Person* root = person(QStringLiteral("Root"), QStringLiteral("Berg"), c.rootFemale);
        if (c.arrange)
            c.arrange(this, root);
        // Closes off the arranged records, so that undoStep() further down takes back the new
        // relative and not the root with its family.
        commitFixture();
        pane->selectPersonInList(root);
        ASSERT_EQ(rootOf(pane), root);
        // Records pile up from case to case, since the redo brings the new relative back, so the
        // checks compare differences and not absolute numbers.
        const Counts before = counts();
        Person* made = pane->createRelativeWithRole(c.role);
        ASSERT_TRUE(made);
        const Counts after = counts();
        EXPECT_EQ(after.persons, before.persons + 1);
        EXPECT_EQ(after.families, before.families + c.newFamilies);
        EXPECT_EQ(after.links, before.links + c.newLinks);
        // The surname comes from the root whatever the role. In the two cases with Eva Lund, a
        // name copied from her would show up here.
        EXPECT_EQ(made->lastName(), QStringLiteral("Berg"));
        c.check(root, made);
        settle();
        EXPECT_TRUE(cardOf(pane, made));
        EXPECT_FALSE(pane->isDelayedEditPending()); // the setting is off
        undoStep();
        EXPECT_EQ(counts(), before);
        // Lets the view build the tree without the person before the redo brings it back, so both
        // directions pass through the view and not just through the records.
        pane->personContextView()->flushPendingGenerate();
        undo()->redo();
        EXPECT_EQ(counts(), after);
    }
    // 7 is outside the five roles and yields null instead of a person.
    EXPECT_EQ(pane->createRelativeWithRole(7), nullptr);
}

// Checks the tie between a panel and its card in both directions, then that the ways of leaving a
// panel keep what was entered. Here the panels are windows of their own.
TEST_F(TreeEditPaneTest, PanelFollowsItsCardAndKeepsEveryChange)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* bob = person(QStringLiteral("Bob"), QStringLiteral("Berg"));
    family(bob, anna);
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);

    // A new relative gets its panel 0.1 s later, at its card.
    Person* son = pane->createRelativeWithRole(0);
    ASSERT_TRUE(son);
    EXPECT_TRUE(pane->isDelayedEditPending());
    ASSERT_TRUE(QTest::qWaitFor([pane] { return pane->currentWidget() != nullptr; }, TestSupport::HangGuardMs));
    auto* panel = held(dynamic_cast<MyTreeEditPanePersonEditWidget*>(pane->currentWidget()));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->person(), son);
    PersonContextViewLocalPerson* card = cardOf(pane, son);
    const QPointF p = card->positionOnScreen();
    // The panel's corner lies 50 left of the card's position and 60 above it: a card at (300, 200)
    // puts it at (250, 140). The later checks rely on the same offset.
    EXPECT_EQ(panelTopLeft(panel), QPoint(qRound(p.x() - 50), qRound(p.y() - 60)));
    shoot(QStringLiteral("tree-edit-panel"), panel);

    // Undoing the person's creation closes its panel.
    undoStep();
    // An undone insertion counts as gone either way, flagged as deleted or merely no longer a live
    // record.
    EXPECT_TRUE(son->isDeleted() || !EditingSupport::isLiveRecord(son));
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(pane->currentWidget());

    // Right click opens the panel; dragging it scrolls the view; scrolling moves it.
    pane->personContextView()->delegate().didRightClickOnPerson(cardOf(pane, bob));
    settle();
    panel = held(dynamic_cast<MyTreeEditPanePersonEditWidget*>(pane->currentWidget()));
    ASSERT_TRUE(panel);
    FloatingWidgetWindow* window = panel->widgetWindow();
    // Here the window leads and the view has to scroll until the card is again 50 right of and 60
    // below the window's corner. One pixel of tolerance covers the rounding between fractional
    // card positions and whole window positions.
    window->move(window->pos() + QPoint(40, 25));
    settle();
    const QPointF afterDrag = cardOf(pane, bob)->positionOnScreen();
    EXPECT_NEAR(afterDrag.x(), window->x() + 50, 1);
    EXPECT_NEAR(afterDrag.y(), window->y() + 60, 1);
    // Now the view leads and the window follows, with the same offset expected.
    pane->personContextView()->scrollViewByDelta(QPointF(-30, 12));
    settle();
    const QPointF afterScroll = cardOf(pane, bob)->positionOnScreen();
    EXPECT_NEAR(window->x(), afterScroll.x() - 50, 1);
    EXPECT_NEAR(window->y(), afterScroll.y() - 60, 1);

    // A name typed and then Escape: kept, one undo step.
    const int steps = undo()->undoCount();
    auto* first = panel->tabObject<QLineEdit>(QStringLiteral("firstNameField"));
    ASSERT_TRUE(first);
    first->setFocus();
    // setText() alone does not emit textEdited, the signal by which a line edit reports a user's
    // typing.
    first->setText(QStringLiteral("Robert"));
    Q_EMIT first->textEdited(first->text()); // as typing does
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(bob->firstName(), QStringLiteral("Robert"));
    EXPECT_EQ(undo()->undoCount(), steps + 1);
    undoStep();
    EXPECT_EQ(bob->firstName(), QStringLiteral("Bob"));

    // One panel at a time; empty space closes it; Ctrl+Z in the panel undoes in the document.
    MyTreeEditPanePersonEditWidget* annaPanel = held(openPersonPanel(pane, anna));
    MyTreeEditPanePersonEditWidget* bobPanel = openPersonPanel(pane, bob);
    ASSERT_TRUE(annaPanel && bobPanel);
    EXPECT_FALSE(annaPanel->isOpen());
    EXPECT_TRUE(bobPanel->isOpen());
    // Index 1 chooses female, and the record changes at once, without waiting for the panel to
    // close.
    bobPanel->genderChosen(1);
    EXPECT_TRUE(bob->isFemale());
    settle();
    // The shortcut is found by its key sequence and triggered directly, so this check does not
    // depend on which window has the keyboard.
    QShortcut* undoShortcut = nullptr;
    for (QShortcut* s : bobPanel->widgetWindow()->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(QKeySequence::Undo))
            undoShortcut = s;
    ASSERT_TRUE(undoShortcut);
    Q_EMIT undoShortcut->activated();
    // Has the context work through the changes made by the undo before Bob is read again.
    context()->processPendingChanges();
    EXPECT_FALSE(bob->isFemale());
    pane->didClickIntoEmptySpace();
    EXPECT_FALSE(bobPanel->isOpen());
    EXPECT_FALSE(pane->currentWidget());
}

// Where a program cannot place its windows the panel is a frame in the pane's window: the same place
// beside the card, the same following of drags and scrolls, the same keys.
TEST_F(TreeEditPaneTest, PanelAsAFrameStandsWhereTheToolWindowWould)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* bob = person(QStringLiteral("Bob"), QStringLiteral("Berg"));
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    family(bob, anna, {carl});
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);

    // Placeholders showing around the root go as a panel opens, and the cards close up: the panel
    // stands where its card ends up.
    pane->personContextView()->addGhostPersonsIfNecessary();
    settle();
    ASSERT_FALSE(pane->personContextView()->ghostPersons().isEmpty());
    // Opening the panel removes the placeholders, which moves the cards. A panel placed by the old
    // layout would stand beside the wrong spot.
    MyTreeEditPanePersonEditWidget* tool = openPersonPanel(pane, carl);
    ASSERT_TRUE(tool);
    EXPECT_TRUE(pane->personContextView()->ghostPersons().isEmpty());
    // Read after the opening on purpose, since the position from before belongs to the layout with
    // placeholders.
    const QPointF carlAtOpen = cardOf(pane, carl)->positionOnScreen();
    EXPECT_EQ(panelTopLeft(tool), QPoint(qRound(carlAtOpen.x() - 50), qRound(carlAtOpen.y() - 60)));

    // Opened once as a separate window to record a place and size; the frame opened later for the
    // same person has to match both.
    tool = openPersonPanel(pane, bob);
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->widgetWindow()->isWindow());
    const QPoint toolTopLeft = panelTopLeft(tool);
    const QSize toolSize = tool->widgetWindow()->size();
    pane->closeCurrentWidget();
    settle();
    // The closed panel was a window of its own and may have held the activation, which the focus
    // checks below need back in the main window.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));

    MyTreeEditPane::setPanelsAreFramesForTesting(true);
    PersonContextView* view = pane->personContextView();
    // The view gets the keyboard before the panel opens, which gives the later check that Escape
    // returns it there a known starting point.
    view->setFocus();
    MyTreeEditPanePersonEditWidget* panel = openPersonPanel(pane, bob);
    ASSERT_TRUE(panel);
    FloatingWidgetWindow* frame = panel->widgetWindow();
    EXPECT_FALSE(frame->isWindow());
    EXPECT_EQ(frame->window(), &m_window);
    EXPECT_EQ(panelTopLeft(panel), toolTopLeft);
    EXPECT_EQ(frame->size(), toolSize);
    const QPointF p = cardOf(pane, bob)->positionOnScreen();
    EXPECT_EQ(panelTopLeft(panel), QPoint(qRound(p.x() - 50), qRound(p.y() - 60)));
    // Above the view, with the keyboard in the panel.
    const QPoint inside = m_window.mapFromGlobal(panel->windowGlobalGeometry().center());
    QWidget* hit = m_window.childAt(inside);
    EXPECT_TRUE(hit == frame || frame->isAncestorOf(hit));
    EXPECT_TRUE(frame->isAncestorOf(QApplication::focusWidget()));
    shoot(QStringLiteral("tree-edit-panel-frame"));

    // Dragging the frame scrolls the view to keep the card at its place; scrolling moves the frame.
    frame->move(frame->pos() + QPoint(40, 25));
    settle();
    const QPointF afterDrag = cardOf(pane, bob)->positionOnScreen();
    EXPECT_NEAR(afterDrag.x(), panelTopLeft(panel).x() + 50, 1);
    EXPECT_NEAR(afterDrag.y(), panelTopLeft(panel).y() + 60, 1);
    view->scrollViewByDelta(QPointF(-30, 12));
    settle();
    const QPointF afterScroll = cardOf(pane, bob)->positionOnScreen();
    EXPECT_NEAR(panelTopLeft(panel).x(), afterScroll.x() - 50, 1);
    EXPECT_NEAR(panelTopLeft(panel).y(), afterScroll.y() - 60, 1);

    // Ctrl+Z in the panel undoes in the document, though the window has an undo shortcut of its own.
    int windowUndos = 0;
    auto* windowUndo = new QAction(&m_window);
    windowUndo->setShortcut(QKeySequence::Undo);
    m_window.addAction(windowUndo);
    QObject::connect(windowUndo, &QAction::triggered, [&windowUndos] { ++windowUndos; });
    panel->genderChosen(1);
    EXPECT_TRUE(bob->isFemale());
    settle();
    // The tab bar has no use for Ctrl+Z itself, whereas a line edit would take it to undo its own
    // text.
    panel->tabView()->tabBar()->setFocus();
    QTest::keyClick(panel->tabView()->tabBar(), Qt::Key_Z, Qt::ControlModifier);
    context()->processPendingChanges();
    EXPECT_FALSE(bob->isFemale());
    EXPECT_EQ(windowUndos, 0);

    // A name typed and then Escape in its field: kept, one undo step, the keyboard back in the view.
    const int steps = undo()->undoCount();
    auto* first = panel->tabObject<QLineEdit>(QStringLiteral("firstNameField"));
    ASSERT_TRUE(first);
    first->setFocus();
    first->setText(QStringLiteral("Robert"));
    Q_EMIT first->textEdited(first->text()); // as typing does
    // Sent to the field and not to the window as in the tool window test, so the key has to find
    // its way from the field to the panel.
    QTest::keyClick(first, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(bob->firstName(), QStringLiteral("Robert"));
    EXPECT_EQ(undo()->undoCount(), steps + 1);
    EXPECT_EQ(QApplication::focusWidget(), view);

    // The delete question opened from it is a frame in the window too, below its button; the
    // keyboard leaving it cancels it, as leaving a window of its own would.
    panel = openPersonPanel(pane, anna);
    ASSERT_TRUE(panel);
    // The question is open when this returns, and nothing is deleted until a button answers it.
    panel->deletePerson();
    std::shared_ptr<AlertBoxWidget> alert = panel->deleteAlert();
    ASSERT_TRUE(alert && alert->isOpen());
    EXPECT_EQ(alert->embeddingHost(), &m_window);
    QPushButton* deleteButton = panel->deleteButton();
    // The alert's corner lies 10 left of the button and 10 below its bottom edge: for a button 24
    // high that is (-10, 34) from the button's own corner.
    EXPECT_EQ(alert->windowGlobalGeometry().topLeft(), deleteButton->mapToGlobal(QPoint(-10, deleteButton->height() + 10)));
    // The focus moves from the alert to a field of the panel, so the alert is left but the panel
    // is not. No settle() follows: the alert has to close during the focus change itself.
    panel->tabObject<QLineEdit>(QStringLiteral("firstNameField"))->setFocus();
    EXPECT_FALSE(alert->isOpen());
    EXPECT_TRUE(panel->isOpen());
    EXPECT_FALSE(anna->isDeleted());
    pane->closeCurrentWidget();
    settle();

    // The pane's options open as a frame as well.
    pane->openOptionsWidget();
    ASSERT_TRUE(pane->optionsWidget() && pane->optionsWidget()->isOpen());
    EXPECT_EQ(pane->optionsWidget()->embeddingHost(), &m_window);
    pane->optionsWidget()->close();

    // Done closes it too; a click into empty space closes it.
    panel = openPersonPanel(pane, anna);
    ASSERT_TRUE(panel && panel->embeddingHost());
    auto* done = panel->widgetWindow()->findChild<QPushButton*>(QStringLiteral("floatingWidgetDoneButton"));
    ASSERT_TRUE(done);
    done->click();
    settle();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(pane->currentWidget());
    panel = openPersonPanel(pane, anna);
    ASSERT_TRUE(panel);
    pane->didClickIntoEmptySpace();
    EXPECT_FALSE(panel->isOpen());
}

// Goes through the panel's pages in turn, with edits on each checked against Anna's record. The
// name holds markup characters, which have to come back from the field unchanged.
TEST_F(TreeEditPaneTest, PersonPanelPages)
{
    Person* anna = person(QStringLiteral("<b>x</b> & y"), QStringLiteral("Berg"), true);
    // The labels must exist before the label list is read further down, which stops the test if it
    // is empty.
    ContextLabels::addStandardLabels(context());
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);
    MyTreeEditPanePersonEditWidget* panel = openPersonPanel(pane, anna);
    ASSERT_TRUE(panel);
    QTabWidget* tabs = panel->tabView();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 4); // logged out: no online tab
    EXPECT_EQ(panel->tabObject<QLineEdit>(QStringLiteral("firstNameField"))->text(), QStringLiteral("<b>x</b> & y"));

    // Bottom row: to-do, then delete, 8 points apart from x 108.
    const QList<QPushButton*> buttons = panel->bottomButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->objectName(), QStringLiteral("addToDoButton"));
    EXPECT_EQ(buttons[0]->geometry().x(), 108);
    EXPECT_EQ(buttons[0]->width(), buttons[0]->sizeHint().width() + 8);
    // A first button with a size hint of 90 is 98 wide, so the second one starts at 108 + 98 + 8 =
    // 214.
    EXPECT_EQ(buttons[1]->geometry().x(), 108 + buttons[0]->width() + 8);
    EXPECT_EQ(buttons[1]->width(), buttons[1]->sizeHint().width() + 8);

    // A tab resizes the panel to its page, keeping the top edge and the centre.
    const QRect before = panel->widgetWindow()->geometry();
    tabs->setCurrentIndex(1);
    settle();
    const QRect after = panel->widgetWindow()->geometry();
    EXPECT_EQ(after.top(), before.top());
    // The centre may shift by one pixel, because halving an odd difference in width has to round.
    EXPECT_NEAR(after.center().x(), before.center().x(), 1);
    EXPECT_EQ(tabs->currentWidget()->size(), panel->tabViewItemOriginalSizes().at(1));

    // Events: the four life events in order, then a residence.
    MyTreeEditPaneRecordPages* pages = panel->pages();
    // No type is given, so a new event takes the first life event still missing. After four calls
    // they are used up, and the fifth becomes a residence.
    for (int i = 0; i < 5; ++i)
        pages->addEvent();
    QStringList keys;
    for (Event* e : pages->arrangedEvents())
        keys.append(PersonEvent::eventKeyForType(e->type()));
    // Looks for membership and not position, so the arrangement of the list plays no part.
    // Together with the count of 5 below, five different keys mean that none was added twice.
    for (const char* key : {"_PersonEvent_Birth", "_PersonEvent_Christening", "_PersonEvent_Death", "_PersonEvent_Burial", "_PersonEvent_Residence"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(anna->events().size(), 5);

    // A place for three selected events.
    auto* place = dynamic_cast<Place*>(context()->insertNewObjectForEntityForName(QStringLiteral("Place")));
    place->setValue(QStringLiteral("Oslo"), QStringLiteral("place"));
    context()->processPendingChanges();
    // The three events are copied out before the place is assigned, so the selection does not
    // depend on how the list is arranged afterwards.
    const QList<Event*> three = pages->arrangedEvents().mid(0, 3);
    pages->selectEvents(three);
    pages->assignPlaceToEvent(panel->tabObject<QPushButton>(QStringLiteral("assignPlaceButton")));
    std::shared_ptr<PlaceSelectionWidget> chooser = pages->placeSelectionWidget();
    ASSERT_TRUE(chooser);
    chooser->setSelectedPlace(place);
    chooser->commit();
    int placed = 0;
    // Counts over all five events, so a result of 3 also shows that the two outside the selection
    // were left alone.
    for (Event* e : pages->arrangedEvents())
        placed += e->assignedPlace() == place ? 1 : 0;
    EXPECT_EQ(placed, 3);

    // Notes and labels.
    pages->addNote();
    auto* noteText = panel->tabObject<QPlainTextEdit>(QStringLiteral("noteTextView"));
    noteText->setPlainText(QStringLiteral("Emigrated in 1902"));
    // The text has so far been changed in the editor alone; this writes it to the note.
    pages->commitEditing();
    ASSERT_EQ(anna->notes().size(), 1);
    EXPECT_EQ(anna->notes().first()->text(), QStringLiteral("Emigrated in 1902"));
    ASSERT_FALSE(panel->arrangedLabels().isEmpty());
    // Toggling the same row twice first attaches the label and then takes it off again.
    panel->toggleLabelAtRow(0);
    EXPECT_EQ(anna->labels().size(), 1);
    panel->toggleLabelAtRow(0);
    EXPECT_TRUE(anna->labels().isEmpty());

    // Media: three dropped files, then the front one removed.
    QStringList files;
    // Widths of 40, 41 and 42 and red values of 0, 40 and 80 make the files differ, so none can
    // pass for a copy of another.
    for (int i = 0; i < 3; ++i) {
        QImage image(40 + i, 30, QImage::Format_RGB32);
        image.fill(QColor(40 * i, 90, 160));
        const QString path = m_dir.filePath(QStringLiteral("picture%1.png").arg(i));
        ASSERT_TRUE(image.save(path));
        files.append(path);
    }
    pages->filesNamesDropped(files, pages->imagesViewer());
    ASSERT_EQ(anna->mediaRelations().size(), 3);
    EXPECT_EQ(pages->imagesViewer()->numberOfPictures(), 3);
    EXPECT_FALSE(pages->imageForIndex(0).isNull());
    // Fetched before the removal, because afterwards the same index stands for another picture.
    // The viewer's indexes and the arranged relations have to run in parallel for this lookup.
    BaseMedia* front = pages->arrangedMediaRelations().at(pages->imagesViewer()->frontPictureIndex())->baseMedia();
    pages->removeMedia();
    EXPECT_EQ(anna->mediaRelations().size(), 2);
    for (MediaRelation* r : anna->mediaRelations())
        EXPECT_NE(r->baseMedia(), front);

    // A double click on a picture opens its pane and closes the panel.
    pages->imageAtIndexDoubleClicked(0);
    settle();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_NE(m_controller.currentPaneController(), pane);
}

// Deletes a man from families of different shape and checks whether the family goes with him, and
// that one undo restores both. Who is left decides: a wife alone is one person and the family
// goes; a wife with a child, or two children, are two and it stays.
TEST_F(TreeEditPaneTest, DeletingAPersonRemovesTheFamiliesItEmpties)
{
    struct Case
    {
        const char* name;
        int tag;               // the alert button clicked
        bool familyGoes;
    };
    // Each case: a family of the deleted man with a wife and with or without children.
    const QList<std::tuple<Case, bool /*wife*/, int /*children*/>> cases{
        {{"cancel changes nothing", 0, false}, true, 0},
        {{"a childless couple's family goes", 10, true}, true, 0},
        {{"the other partner with a child stays", 10, false}, true, 1},
        {{"a lone parent's children stay together", 10, false}, false, 2},
    };
    Person* anchor = person(QStringLiteral("Anchor"), QString());
    MyTreeEditPane* pane = openPane(anchor);
    ASSERT_TRUE(pane);
    for (const auto& [c, wife, children] : cases) {
        SCOPED_TRACE(c.name);
        Person* man = person(QStringLiteral("Carl"), QStringLiteral("Moe"));
        QList<Person*> kids;
        for (int i = 0; i < children; ++i)
            kids.append(person(QStringLiteral("Kid%1").arg(i), QStringLiteral("Moe")));
        // Without a wife the woman's place is null, which leaves the man as a lone parent.
        Family* f = family(man, wife ? person(QStringLiteral("Ida"), QStringLiteral("Moe"), true) : nullptr, kids);
        commitFixture();
        // Makes the man the root, so that his card is in the view when his panel opens.
        pane->selectPersonInList(man);
        MyTreeEditPanePersonEditWidget* panel = openPersonPanel(pane, man);
        ASSERT_TRUE(panel);
        const Counts before = counts();
        panel->deletePerson();
        std::shared_ptr<AlertBoxWidget> alert = panel->deleteAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->textField()->textFormat(), Qt::PlainText); // names are never markup
        QPushButton* chosen = nullptr;
        // The buttons are looked up by their text, so the tag is translated first: 10 is Delete
        // and 0 is Cancel.
        const QString title = c.tag == 10 ? QStringLiteral("Delete") : QStringLiteral("Cancel");
        for (QPushButton* b : alert->contentView()->findChildren<QPushButton*>())
            if (b->text() == title)
                chosen = b;
        ASSERT_TRUE(chosen);
        alert->buttonClicked(chosen);
        settle();
        const Counts after = counts();
        if (c.tag == 0) {
            EXPECT_EQ(after, before);
            EXPECT_TRUE(panel->isOpen());
            // Cancelling leaves the panel open, so it is closed here before the next case opens
            // its own.
            panel->close();
            continue;
        }
        EXPECT_FALSE(panel->isOpen());
        EXPECT_EQ(after.persons, before.persons - 1);
        EXPECT_EQ(f->isDeleted(), c.familyGoes);
        EXPECT_EQ(after.families, before.families - (c.familyGoes ? 1 : 0));
        if (children > 1) {
            // The children must still share the same families; splitting them up would lose the
            // fact that they are siblings.
            EXPECT_EQ(kids[0]->familiesWithPersonAsChild(), kids[1]->familiesWithPersonAsChild());
        }
        // The person, the family if it went and the links have to come back in a single step.
        undoStep();
        EXPECT_EQ(counts(), before);
    }
}

// The counterpart of the person panel for a family, opened from the connection node between the
// partners. It has three tabs, and its bottom row holds just the to-do button.
TEST_F(TreeEditPaneTest, FamilyPanelFromANode)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* bob = person(QStringLiteral("Bob"), QStringLiteral("Berg"));
    Family* f = family(bob, anna);
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);
    // The view owns its nodes, and this pointer is used again after each added event, so it relies
    // on the node staying in place while events are added.
    PersonContextViewConnectionNode* node = nullptr;
    for (const auto& n : pane->personContextView()->connectionNodes())
        if (n->family() == f)
            node = n.get();
    ASSERT_TRUE(node);
    pane->didClickEditButtonForFamilyConnection(node);
    settle();
    auto* panel = dynamic_cast<MyTreeEditPaneFamilyEditWidget*>(pane->currentWidget());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->tabView()->count(), 3);
    ASSERT_EQ(panel->bottomButtons().size(), 1);
    EXPECT_EQ(panel->bottomButtons().first()->objectName(), QStringLiteral("addToDoButton"));

    // Marriage, divorce, divorce; the node's mark follows.
    QStringList keys;
    QList<bool> married;
    QList<bool> marks;
    // The suggested type follows the family's state: not yet married gives a marriage, married
    // gives a divorce, and divorced gives another divorce. isMarried() therefore reads true,
    // false, false.
    for (int i = 0; i < 3; ++i) {
        panel->pages()->addEvent();
        // A new event becomes the selected one, which is how its type is found here.
        keys.append(FamilyEvent::eventKeyForType(panel->pages()->selectedEvents().last()->type()));
        married.append(f->isMarried());
        // The record is read before this and the icon after it, because the node's mark is updated
        // later than the family.
        settle();
        marks.append(node->marriageIconLayer() != nullptr);
    }
    EXPECT_EQ(marks, married);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("_FamilyEvent_Divorced"),
                                  QStringLiteral("_FamilyEvent_Divorced")}));
    EXPECT_EQ(married, (QList<bool>{true, false, false}));
    EXPECT_TRUE(f->isDivorced());
    panel->pages()->addNote();
    EXPECT_EQ(f->notes().size(), 1);

    // The family's record going away closes its panel.
    ContextFamily::removeFamily(context(), f);
    context()->processPendingChanges();
    settle();
    EXPECT_FALSE(panel->isOpen());
}

} // namespace
