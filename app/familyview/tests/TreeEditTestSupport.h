/*
 * Runs the tree edit pane for tests inside a real window, on a package opened in a temporary
 * folder. A test makes its records with person() and family(), calls openPane(), and then works
 * through the cards and panels of the pane it gets back. Much of the pane's work happens later in
 * the event loop, so helpers call settle() or flush the view before they read anything. SetUp()
 * points process-wide settings at the test and TearDown() clears the hooks for screen frames,
 * panel kind, coordinator lookup, animations and temporary root.
 */
#pragma once

#include "familyview/BaseMyTreeEditPaneWidget.h"
#include "familyview/MyTreeEditPane.h"
#include "familyview/MyTreeEditPaneFamilyEditWidget.h"
#include "familyview/MyTreeEditPanePersonEditWidget.h"
#include "familyview/MyTreeEditPaneRecordPages.h"
#include "familyview/MyTreeEditPane_PersonContext.h"
#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "editing/EditingSupport.h"
#include "editing/PlaceSelectionWidget.h"
#include "panes/AlertBoxWidget.h"
#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/ButtonsOptionsWidget.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/PathPaneContainerController.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "layers/AnimationClock.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/MediaRelation.h"
#include "model/BaseMedia.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>


// A family database in a temporary folder and a pane window, for the tree edit pane and its panels.
class TreeEditPaneTest : public ::testing::Test
{
public:
    // The record goes straight into the package's context. Made before openPane(), its creation is
    // dropped from the undo stack; made after it, it counts as something the test can undo.
    Person* person(const QString& first, const QString& last, bool female = false)
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
        p->setFirstName(first);
        p->setLastName(last);
        p->setIsFemale(female ? 1 : 0);
        return p;
    }

    Family* family(Person* man, Person* woman, const QList<Person*>& children = {})
    {
        // A list of Person pointers does not convert to a list of ManagedObject pointers, so the
        // children are copied over in the order given.
        QList<ManagedObject*> kids(children.begin(), children.end());
        return dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), man, woman, kids));
    }

protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp() at once. GoogleTest then skips the test body but
        // still runs TearDown(), which has to cope with a package that was never made.
        ASSERT_TRUE(m_dir.isValid());
        AppRegistration::registerAll();
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        // Both folders are redirected before the package opens and before a pane exists, so what
        // those store lands in m_dir and goes away with it.
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults& d = UserDefaults::standardUserDefaults();
        d.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
        AnimationClock::setAnimationsFinishInstantly(true);
        // One large screen gives panels room. The window ends at x 1300 and y 860, which leaves
        // 2700 to its right and 2140 below it.
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
        // The lookup answers null for every context, so panes opened by these tests work without a
        // coordinator.
        MyTreeEditPane::setFamilySearchCoordinatorLookup([](ManagedObjectContext*) { return nullptr; });
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("tree.gnrpkg"))));
        const auto error = m_package->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        m_window.resize(1200, 760);
        m_window.move(100, 100);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        m_window.show();
        settle();
    }

    void TearDown() override
    {
        // The panes go first, while the package and its context still exist. settle() then
        // delivers the deletions they posted, the held panels are let go, and only after that is
        // the package closed.
        m_controller.flushAllPanes();
        settle();
        m_heldPanels.clear();
        BaseFloatingWidget::releaseClosedWidgets();
        BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
        MyTreeEditPane::setFamilySearchCoordinatorLookup({});
        // SetUp() never sets this; it clears what a single test may have chosen, so the next test
        // starts with the pane's own choice.
        MyTreeEditPane::setPanelsAreFramesForTesting(std::nullopt);
        m_package.reset();
        AnimationClock::setAnimationsFinishInstantly(false);
        Paths::setTemporaryRootForTesting({});
    }

    // A closed panel lets itself go once its fade ends, which on a slow machine can fall inside a
    // settle: panels a test still asks after closing are held until the test ends.
    template <class Panel>
    Panel* held(Panel* panel)
    {
        // shared_from_this() needs a panel that a shared_ptr already owns. Null is passed through,
        // so a call can be wrapped around a lookup and the test can still assert on the result.
        if (panel)
            m_heldPanels.push_back(panel->shared_from_this());
        return panel;
    }

    static void settle()
    {
        // Handling one batch of events can post another, hence several rounds. Deferred deletions
        // are sent by name because processEvents() alone does not deliver them outside a running
        // event loop. A deletion asked for in the last round waits for the next call.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // The context belongs to the package, so the pointer is valid only until TearDown() resets
    // m_package.
    [[nodiscard]] ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    [[nodiscard]] UndoManager* undo() const { return context()->undoManager(); }

    // Records made before the pane opens are not part of what the test undoes.
    void commitFixture()
    {
        // Pending changes and posted events come before the clearing, so that an undo action they
        // register is dropped too and does not turn up as the test's first step.
        context()->processPendingChanges();
        settle();
        undo()->removeAllActions();
    }

    // Opens the pane through a description and the container. A null root leaves "personObject"
    // out of the description. The result is null if the current pane is of another class. The undo
    // stack is emptied again at the end, so the first undo belongs to the test's own first change.
    MyTreeEditPane* openPane(Person* root)
    {
        commitFixture();
        auto description = FunctionPaneDescription::create(QStringLiteral("MyTreeEditPane"), context());
        if (root)
            description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), root->variant());
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        settle();
        auto* pane = dynamic_cast<MyTreeEditPane*>(m_controller.currentPaneController());
        if (pane && pane->personContextView())
            pane->personContextView()->flushPendingGenerate();
        settle();
        undo()->removeAllActions();
        return pane;
    }

    [[nodiscard]] static Person* rootOf(MyTreeEditPane* pane)
    {
        // The pending generate is flushed so that the root answers for the latest change. The
        // result is null when the root card is not a local person's.
        PersonContextView* view = pane->personContextView();
        view->flushPendingGenerate();
        auto* local = dynamic_cast<PersonContextViewLocalPerson*>(view->rootPerson());
        return local ? local->person() : nullptr;
    }

    // Null when the person has no card in the current view or the card is of another kind. The
    // person itself must not be null.
    [[nodiscard]] static PersonContextViewLocalPerson* cardOf(MyTreeEditPane* pane, Person* p)
    {
        PersonContextView* view = pane->personContextView();
        view->flushPendingGenerate();
        return dynamic_cast<PersonContextViewLocalPerson*>(view->personContextViewPersonForPerson(p->variant()));
    }

    MyTreeEditPanePersonEditWidget* openPersonPanel(MyTreeEditPane* pane, Person* p)
    {
        PersonContextViewLocalPerson* card = cardOf(pane, p);
        if (!card)
            return nullptr;
        // Takes the pane's handler for a card's edit button. Null can mean either that there was
        // no card or that the pane's current widget is not a person panel.
        pane->didClickEditButtonForPerson(card);
        settle();
        return dynamic_cast<MyTreeEditPanePersonEditWidget*>(pane->currentWidget());
    }

    // A snapshot to compare before and after an edit. Equal values mean equal numbers of records,
    // not that they are the same records.
    struct Counts
    {
        qint64 persons, families, links;
        bool operator==(const Counts&) const = default;
    };
    [[nodiscard]] Counts counts() const
    {
        context()->processPendingChanges();
        return {ContextPersons::personCountInContext(context()), ContextFamily::familyCountInContext(context()),
                context()->countForFetchRequest(FetchRequest(QStringLiteral("ChildRelation")))};
    }

    void undoStep()
    {
        // Events and pending changes are finished before the undo, so a late change does not slip
        // in after it, and again afterwards, so the test reads the state the undo left.
        settle();
        context()->processPendingChanges();
        undo()->undo();
        context()->processPendingChanges();
        settle();
    }

    static QPoint panelTopLeft(BaseMyTreeEditPaneWidget* widget) { return widget->windowGlobalGeometry().topLeft(); }

    // The pane window with the open panel drawn where it stands on the screen.
    QImage shoot(const QString& name, BaseFloatingWidget* panel = nullptr)
    {
        // The picture is painted by the widgets themselves and not taken from a screen, so it
        // needs no real display.
        settle();
        QRect area = m_window.geometry();
        if (panel && !panel->widgetWindow())
            panel = nullptr;
        // A frame inside the window is drawn with it.
        if (panel && panel->embeddingHost())
            panel = nullptr;
        // The area covers window and panel. A window at 100,100 of 1200 by 760 and a panel at
        // 1200,300 of 400 by 300 give 1500 by 760, which makes an image of 3000 by 1520 pixels at
        // ratio 2.
        if (panel)
            area = area.united(panel->widgetWindow()->geometry());
        QImage image(area.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(236, 236, 236));
        {
            // The block ends the painter before the image is saved and returned. Each widget is
            // shifted by its distance from the area's corner, so both keep their places relative
            // to each other.
            QPainter painter(&image);
            m_window.render(&painter, m_window.geometry().topLeft() - area.topLeft());
            // Only the children are drawn, without the window's background, so the pane painted
            // before stays visible through the clear parts of the panel.
            if (panel && panel->widgetWindow())
                panel->widgetWindow()->render(&painter, panel->widgetWindow()->geometry().topLeft() - area.topLeft(), QRegion(),
                                              QWidget::DrawChildren);
        }
        QDir dir(QCoreApplication::applicationDirPath());
        // Climbs from the program's folder to the build folder, known by its CMakeCache.txt. The
        // condition does all the work, so the body is empty.
        while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
        }
        QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
        image.save(dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name)));
        return image;
    }

    // Members are destroyed in reverse order: held panels, controller, window, package and last
    // the folder, so the files are removed after the objects that may use them.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
    std::vector<std::shared_ptr<BaseFloatingWidget>> m_heldPanels;
};
