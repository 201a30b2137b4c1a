// Document windows that show panes: rebuilds, the loading screen, the bar, names and event routing.
#include "PanesTestSupport.h"

#include "panes/BaseFunctionPaneController.h"
#include "panes/ButtonBarButton.h"
#include "panes/PathPaneBackgroundView.h"
#include "panes/PathPaneContainerController.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A static inside the function is built at first use and lives until the program ends, so panes
// destroyed late can still write to it. The tests share it, and SetUp empties it.
QStringList& hookLog()
{
    static QStringList log;
    return log;
}

// A pane that writes down every hook it hears, with a line edit as content.
class RecordingPane : public BaseFunctionPaneController
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
public:
    explicit RecordingPane(const FunctionPaneDescriptionPtr& d) : BaseFunctionPaneController(d) { hookLog().append(QStringLiteral("create")); }
    ~RecordingPane() override { hookLog().append(QStringLiteral("release")); }

    // These switches are static because the container builds the pane itself from a description,
    // so a test has no object to configure beforehand. They keep their values from one test to the
    // next unless SetUp resets them.
    static bool withButtons;
    static bool consumeX;
    static std::function<void()> whileBuilding;

    QString title() const { return m_title; }
    void setTitle(const QString& t)
    {
        m_title = t;
        Q_EMIT titleChanged();
    }

    void didAssignPathPaneContainerController() override { hookLog().append(QStringLiteral("assign")); }
    void nibDidLoad() override { hookLog().append(QStringLiteral("nibDidLoad")); }
    void populateBottomButtonBar(ButtonBar* bar) override
    {
        hookLog().append(QStringLiteral("populate"));
        // Without the switch the bar gets no button, which is the case where it has to hide.
        if (withButtons)
            bar->addView(new ButtonBarButton(QStringLiteral("OptionsButton.png"), QStringLiteral("Options"), nullptr, 32), true, false);
    }
    void contentViewDidAddToSuperView() override
    {
        BaseFunctionPaneController::contentViewDidAddToSuperView();
        hookLog().append(QStringLiteral("placed"));
    }
    void contentViewWillBeRemovedFromSuperView() override { hookLog().append(QStringLiteral("removed")); }
    void pathPaneContainerControllerDidFinishAddingPane() override { hookLog().append(QStringLiteral("finished")); }
    // The pane is its own observed object. The cast puts a plain QObject pointer into the variant,
    // and "title" below names the property whose change signal setTitle() emits.
    QVariant objectToObserveForDisplayNameChange() override { return QVariant::fromValue(static_cast<QObject*>(this)); }
    QStringList keysForObjectToObserveForDisplayNameChange() override { return {QStringLiteral("title")}; }
    int pathPaneBackgroundMode() override { return 2; }
    bool handleEvent(QEvent* event) override
    {
        // Returning true marks the key as consumed, so it goes no further. Other events take the
        // base class's way.
        if (consumeX && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_X)
            return true;
        return BaseFunctionPaneController::handleEvent(event);
    }
    QLineEdit* edit = nullptr;

Q_SIGNALS:
    void titleChanged();

protected:
    QWidget* buildContentViewInCode() override
    {
        // Runs before the content exists, which lets a test look at the window in the middle of a
        // rebuild.
        if (whileBuilding)
            whileBuilding();
        edit = new QLineEdit;
        return edit;
    }

private:
    QString m_title;
};
bool RecordingPane::withButtons = false;
bool RecordingPane::consumeX = false;
std::function<void()> RecordingPane::whileBuilding;

class InvalidPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription*) { return false; }
};

// Inherits the hooks, switches and log of RecordingPane and differs in asking for the loading
// screen. As a subclass it is also found by the fixture's pane().
class SlowPane : public RecordingPane
{
    Q_OBJECT
public:
    using RecordingPane::RecordingPane;
    static bool displayLoadingScreenPriorToOpen() { return true; }
};

// A form in the outer scroll view: a layout with a field that needs 300 pixels.
class FormPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    bool outerScrollViewForPane() override { return true; }

protected:
    QWidget* buildContentViewInCode() override
    {
        auto* form = new QWidget;
        auto* layout = new QVBoxLayout(form);
        auto* field = new QLineEdit;
        // The layout passes this width on to the form's minimum size hint, so the form can't
        // become narrower than 300 even in a window of 250.
        field->setMinimumWidth(300);
        layout->addWidget(field);
        return form;
    }
};

class PathPaneWindowTest : public ::testing::Test
{
protected:
    // Resets the shared switches and the log before anything is built, then connects controller
    // and window while the window is still hidden. The events are handled last, so that the tests
    // measure a finished layout.
    void SetUp() override
    {
        FunctionPaneClass::registerClass<RecordingPane>();
        FunctionPaneClass::registerClass<InvalidPane>();
        FunctionPaneClass::registerClass<SlowPane>();
        FunctionPaneClass::registerClass<FormPane>();
        hookLog().clear();
        RecordingPane::withButtons = false;
        RecordingPane::consumeX = false;
        RecordingPane::whileBuilding = nullptr;
        window.resize(800, 600);
        auto* central = new QWidget;
        window.setCentralWidget(central);
        controller.addAsSubViewToContainerView(central);
        window.setPathPaneContainerController(&controller);
        window.show();
        QCoreApplication::processEvents();
    }

    static FunctionPaneDescriptionPtr make(const char* name) { return FunctionPaneDescription::create(QString::fromLatin1(name), nullptr); }
    // Null when no pane is shown, and also when the current pane is not a RecordingPane.
    RecordingPane* pane() const { return qobject_cast<RecordingPane*>(controller.currentPaneController()); }
    static void settle()
    {
        // processEvents() by itself leaves objects waiting that were given to deleteLater(), so
        // their deletion is sent first. Without this the "release" entry of an old pane could be
        // missing from the log.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Declared before the controller and so destroyed after it: the controller goes while the
    // window's central widget still exists.
    PathPaneContainerWindow window;
    PathPaneContainerController controller;
};

} // namespace

TEST_F(PathPaneWindowTest, LifeOfAPaneInHookOrder)
{
    EXPECT_EQ(controller.pathPaneBackgroundView()->mode(), 10);
    // Appending without a container makes an empty one first: two rebuilds.
    const int before = controller.rebuildCount();
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    // One rebuild is for the empty container, the other for the pane added to it. The hooks are
    // logged once all the same, since the first rebuild has no pane to create.
    EXPECT_EQ(controller.rebuildCount() - before, 2);
    EXPECT_EQ(hookLog(), (QStringList{QStringLiteral("create"), QStringLiteral("assign"), QStringLiteral("nibDidLoad"),
                                      QStringLiteral("populate"), QStringLiteral("placed"), QStringLiteral("finished")}));
    EXPECT_EQ(controller.pathPaneBackgroundView()->mode(), 2);
    hookLog().clear();
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    settle();
    // The old pane must leave the window before the new one is created. Its release is checked
    // without a position, because the object may be destroyed later than that.
    EXPECT_EQ(hookLog().mid(0, 2), (QStringList{QStringLiteral("removed"), QStringLiteral("create")}));
    EXPECT_TRUE(hookLog().contains(QStringLiteral("release")));
}

TEST_F(PathPaneWindowTest, InvalidDescriptionsAreDropped)
{
    // Two invalid ones at the end: both go, no snapshot, the one before shows.
    auto container = FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(make("RecordingPane"));
    container->addFunctionPaneDescription(make("InvalidPane"), false);
    container->addFunctionPaneDescription(make("InvalidPane"), false);
    controller.setFunctionPaneDescriptionContainer(container);
    // The path shrinks from the end, from three entries to two and then to one, until a valid pane
    // is on top. Dropping entries is no step of the user's, so the history stays empty.
    EXPECT_EQ(container->functionPaneDescriptions().size(), 1);
    EXPECT_TRUE(container->functionPaneDescriptionsHistory().isEmpty());
    EXPECT_NE(pane(), nullptr);

    // A lone invalid one leaves the window empty, without looping.
    controller.setFunctionPaneDescriptionContainer(FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(make("InvalidPane")));
    EXPECT_EQ(controller.currentPaneController(), nullptr);
    // The root stays in the container even though its pane is invalid; only the pane is missing.
    EXPECT_EQ(controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size(), 1);
    // An unknown class is dropped the same way.
    LogCapture log;
    controller.setFunctionPaneDescriptionContainer(FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(make("NoSuchPane")));
    EXPECT_EQ(controller.currentPaneController(), nullptr);
    // The whole line has to match. The number is left open, as the message may be logged more than
    // once during a rebuild.
    EXPECT_GE(log.count(QStringLiteral("No Function Pane for Pane Name NoSuchPane")), 1);
}

TEST_F(PathPaneWindowTest, AnEmptyBarMakesWayForTheBackground)
{
    QWidget* content = controller.contentView();
    ButtonBar* bar = controller.bottomButtonBar();
    PathPaneBackgroundView* background = controller.pathPaneBackgroundView();
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    EXPECT_FALSE(bar->isVisible());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1. A background of 600 rows from 0 has its bottom at 599.
    EXPECT_EQ(background->geometry().bottom() + 1, content->height());
    RecordingPane::withButtons = true;
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(background->geometry().bottom() + 1, bar->geometry().top());
    EXPECT_EQ(bar->geometry().bottom() + 1, content->height());
    // Set before the removal, because the pane below is built anew and asks for its buttons then.
    RecordingPane::withButtons = false;
    controller.removeLastFunctionPane();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(background->geometry().bottom() + 1, content->height());
}

TEST_F(PathPaneWindowTest, AFormInTheScrollViewFollowsTheWindowDownToItsSmallestSize)
{
    // Added while the window was small and hidden, as a database window restores its last pane.
    window.hide();
    window.resize(500, 400);
    settle();
    controller.appendFunctionPaneWithFunctionPaneDescription(make("FormPane"));
    QWidget* form = controller.currentPaneController()->contentView();
    ASSERT_NE(form, nullptr);
    // The form's parent is the scroll area's viewport, and the viewport's parent is the scroll
    // area.
    auto* scroll = qobject_cast<QScrollArea*>(form->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    window.show();
    for (int width : {1200, 900, 250}) {
        window.resize(width, 600);
        settle();
        // This is the viewport's size without scroll bars, so the expectation does not depend on
        // whether one is showing. At 1200 and 900 the form follows the window; at 250 it stops at
        // its minimum and has to be scrolled.
        const int viewport = scroll->maximumViewportSize().width();
        EXPECT_EQ(form->width(), std::max(viewport, form->minimumSizeHint().width())) << width;
        EXPECT_GE(form->width(), 300) << width;
    }
}

TEST_F(PathPaneWindowTest, SlowPaneShowsACentredSpinner)
{
    QRect spinner;
    int mode = -1;
    // Called from buildContentViewInCode(), while the loading screen is up. The start values, an
    // empty rectangle and -1, make the checks below fail if it is not reached.
    RecordingPane::whileBuilding = [&] {
        if (PaneSpinnerView* s = controller.progressIndicator())
            spinner = s->geometry();
        mode = controller.pathPaneBackgroundView()->mode();
    };
    controller.appendFunctionPaneWithFunctionPaneDescription(make("SlowPane"));
    const QWidget* content = controller.contentView();
    // Half the indicator's size of 32 is taken off the rounded centre. A content area of 800 by
    // 600 puts it at 384, 284.
    EXPECT_EQ(spinner, QRect(qRound(content->width() / 2.0f) - 16, qRound(content->height() / 2.0f) - 16, 32, 32));
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(controller.progressIndicator(), nullptr);
    EXPECT_EQ(controller.pathPaneBackgroundView()->mode(), 2);
}

TEST_F(PathPaneWindowTest, DisplayNameChangeRetitlesWithoutRebuild)
{
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    // Created after the pane was added, so it counts only what the new title causes.
    QSignalSpy retitled(&controller, &PathPaneContainerController::displayNameDidChange);
    const int rebuilds = controller.rebuildCount();
    pane()->setTitle(QStringLiteral("Anna Berg"));
    EXPECT_EQ(retitled.count(), 1);
    EXPECT_EQ(controller.rebuildCount(), rebuilds);
}

TEST_F(PathPaneWindowTest, AConsumedKeyNeverReachesTheFocusedWidget)
{
    RecordingPane::consumeX = true;
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    window.activateWindow();
    pane()->edit->setFocus();
    // The keys are sent to the line edit itself, yet the pane sees them first: "a" and "b" arrive,
    // "x" is consumed on the way.
    QTest::keyClicks(pane()->edit, QStringLiteral("axb"));
    EXPECT_EQ(pane()->edit->text(), QStringLiteral("ab"));
}

TEST_F(PathPaneWindowTest, ARebuildPaintsThePaneAreaAtMostOnce)
{
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    settle();
    PathPaneBackgroundView* background = controller.pathPaneBackgroundView();
    const int before = background->paintCount();
    // Makes the button bar appear, so the background changes its size in the same rebuild. The two
    // checks together ask for exactly one paint, after settle() has finished the earlier ones.
    RecordingPane::withButtons = true;
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    settle();
    EXPECT_LE(background->paintCount() - before, 1);
    EXPECT_GE(background->paintCount() - before, 1);
}

TEST_F(PathPaneWindowTest, TheCloseCommandClosesThePaneOnTopButNeverTheRoot)
{
    QAction* close = window.closeCurrentPaneAction();
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isEnabled());
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    EXPECT_FALSE(close->isEnabled());
    controller.appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    EXPECT_TRUE(close->isEnabled());
    const auto& container = controller.functionPaneDescriptionContainer();
    const qsizetype snapshots = container->functionPaneDescriptionsHistory().size();

    // The shortcut works wherever the keyboard is in the window, as the path bar's close button.
    window.activateWindow();
    pane()->edit->setFocus();
    // Sent to the line edit that has the focus, so the shortcut must win over the content. Closing
    // takes one entry off and adds one snapshot, as a click in the path bar does.
    QTest::keyClick(pane()->edit, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(container->functionPaneDescriptions().size(), 1);
    EXPECT_EQ(container->functionPaneDescriptionsHistory().size(), snapshots + 1);
    EXPECT_FALSE(close->isEnabled());
    EXPECT_NE(pane(), nullptr);
    // With the root alone the command changes nothing.
    close->trigger();
    EXPECT_EQ(container->functionPaneDescriptions().size(), 1);
    EXPECT_EQ(container->functionPaneDescriptionsHistory().size(), snapshots + 1);
}

TEST_F(PathPaneWindowTest, DeferedWindowTitle)
{
    // Declared before the window controller that receives its address, so it outlives it. It
    // supplies the second half of the title and opens no further windows.
    struct Document : PathPaneDocumentInterface {
        QString displayName() const override { return QStringLiteral("Family Berg"); }
        PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
        {
            return nullptr;
        }
    } document;
    PathPaneDeferedWindowController defered(make("RecordingPane"), &document);
    // RecordingPane supplies no display name, so the placeholder stands before the document's
    // name.
    EXPECT_EQ(defered.window()->windowTitle(), QStringLiteral("No Display Name has been set - Family Berg"));
    EXPECT_EQ(defered.pathPaneContainerController()->pathPaneBackgroundView()->shadowMode(), 2);
    EXPECT_FALSE(defered.pathPaneContainerController()->functionPaneDescriptionContainer()->canGoBackInHistory());
    // A pane window has no menu bar: the close command lives on the window.
    EXPECT_TRUE(defered.window()->actions().contains(defered.window()->closeCurrentPaneAction()));
    defered.pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(make("RecordingPane"));
    EXPECT_TRUE(defered.window()->closeCurrentPaneAction()->isEnabled());
    defered.window()->closeCurrentPaneAction()->trigger();
    EXPECT_EQ(defered.pathPaneContainerController()->functionPaneDescriptionContainer()->functionPaneDescriptions().size(), 1);
}

#include "PathPaneContainerTest.moc"
