/*
 * Checks the preference window: how panes are created from registered forms and classes, how
 * switching notifies them and how the window fits its size to the shown pane. Factories are
 * registered by name first, then a controller builds its panes from those names and shows them
 * behind toolbar buttons. The registrations are static and outlast a test, so each test registers
 * what it needs itself. A recording pane writes the notifications to one shared log, whose order
 * the tests compare.
 */
#include "VanPreferenceWindowController.h"

#include <QLabel>
#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

class RecordingPane : public VanPreferencePane
{
public:
    // Static, so that calls to different panes end up in one sequence. It also keeps entries from
    // earlier tests, which is why it is cleared right before the steps that are checked.
    static inline QStringList log;
    void update() override { log << QStringLiteral("update ") + paneName(); }
    void paneWillBeRemoved() override { log << QStringLiteral("removed ") + paneName(); }
};

TEST(PreferenceWindow, PanesComeByClassAndFormInOrder)
{
    // Registered with the ".nib" ending but asked for without it below: both spellings mean the
    // same form.
    VanPreferencePane::registerNib(QStringLiteral("TestPaneA.nib"), [](VanPreferencePane*) {
        auto* label = new QLabel(QStringLiteral("A"));
        label->setObjectName(QStringLiteral("paneA"));
        return label;
    });
    VanPreferencePane::registerPaneClass(QStringLiteral("RecordingPane"), [] { return new RecordingPane; });
    EXPECT_TRUE(VanPreferencePane::hasNib(QStringLiteral("TestPaneA")));

    VanPreferenceWindowController controller;
    VanPreferencePane* a = controller.addPreferencePaneFromNibFileNamed(QStringLiteral("TestPaneA"), QStringLiteral("A"),
                                                                        QImage(), QStringLiteral("RecordingPane"));
    // Neither this form nor this class is registered. The pane is still added and keeps its place
    // in the list, but has no content view.
    VanPreferencePane* b = controller.addPreferencePaneFromNibFileNamed(QStringLiteral("Missing"), QStringLiteral("B"),
                                                                        QImage(), QStringLiteral("NoSuchClass"));
    ASSERT_NE(dynamic_cast<RecordingPane*>(a), nullptr);
    EXPECT_EQ(dynamic_cast<RecordingPane*>(b), nullptr); // the base class stands in
    EXPECT_EQ(a->nibName(), QStringLiteral("TestPaneA"));
    ASSERT_NE(a->contentView(), nullptr); // loaded at once
    EXPECT_EQ(a->contentView()->objectName(), QStringLiteral("paneA"));
    EXPECT_EQ(b->contentView(), nullptr);
    EXPECT_EQ(controller.panes(), (QList<VanPreferencePane*>{a, b}));

    // Drops whatever was logged while the panes were being added.
    RecordingPane::log.clear();
    controller.showWindow();
    EXPECT_EQ(controller.currentPaneIndex(), 0);
    controller.selectPaneAtIndex(1);
    controller.selectPaneAtIndex(0);
    // Asking for the window again while it is open refreshes the shown pane too.
    controller.showWindow();
    controller.window()->close();
    // Showing the window updates A, choosing B removes A, and going back updates A again. B is a
    // plain pane and logs nothing. The second showWindow() gives the third update, and closing the
    // window the last removal.
    EXPECT_EQ(RecordingPane::log, (QStringList{QStringLiteral("update A"), QStringLiteral("removed A"),
                                               QStringLiteral("update A"), QStringLiteral("update A"),
                                               QStringLiteral("removed A")}));
}

QWidget* fixedView(int width, int height)
{
    auto* view = new QWidget;
    // A fixed size leaves the layout no choice, so the window's size can be worked out exactly.
    view->setFixedSize(width, height);
    return view;
}

TEST(PreferenceWindow, AWiderPaneGrowsEquallyOnBothSidesKeepingTheTop)
{
    VanPreferencePane::registerNib(QStringLiteral("NarrowPane"), [](VanPreferencePane*) { return fixedView(300, 200); });
    VanPreferencePane::registerNib(QStringLiteral("WidePane"), [](VanPreferencePane*) { return fixedView(600, 260); });
    VanPreferenceWindowController controller;
    controller.addPreferencePaneFromNibFileNamed(QStringLiteral("NarrowPane"), QStringLiteral("Narrow"), QImage());
    controller.addPreferencePaneFromNibFileNamed(QStringLiteral("WidePane"), QStringLiteral("Wide"), QImage());
    controller.showWindow();
    QMainWindow* window = controller.window();
    // The toolbar's height depends on the style and font, so it is measured and not written as a
    // number.
    const int toolbar = window->findChild<QToolBar*>()->sizeHint().height();
    const QRect before = window->geometry();
    EXPECT_EQ(before.size(), QSize(300, 200 + toolbar));

    controller.selectPaneAtIndex(1);
    const QRect after = window->geometry();
    EXPECT_EQ(after.width(), 600);
    // The window grows by 600 - 300 = 300, and half of that, 150, goes to the left. The top edge
    // stays, so the extra 60 in height extends downwards.
    EXPECT_EQ(after.x(), before.x() - 150);
    EXPECT_EQ(after.y(), before.y());
    EXPECT_EQ(after.height(), 260 + toolbar);
    controller.window()->close();
}

TEST(PreferenceWindow, TwoPanesOfOneFormBothShowTheFirst)
{
    VanPreferencePane::registerNib(QStringLiteral("SharedForm"), [](VanPreferencePane*) { return fixedView(320, 180); });
    VanPreferencePane::registerPaneClass(QStringLiteral("RecordingPane"), [] { return new RecordingPane; });
    VanPreferenceWindowController controller;
    VanPreferencePane* first = controller.addPreferencePaneFromNibFileNamed(QStringLiteral("SharedForm"), QStringLiteral("One"),
                                                                            QImage(), QStringLiteral("RecordingPane"));
    controller.addPreferencePaneFromNibFileNamed(QStringLiteral("SharedForm"), QStringLiteral("Two"), QImage(),
                                                 QStringLiteral("RecordingPane"));
    // Panes are found by form name, and the first match wins.
    EXPECT_EQ(controller.paneForNibName(QStringLiteral("SharedForm")), first);
    controller.showWindow();
    const QList<QAction*> buttons = controller.window()->findChild<QToolBar*>()->actions();
    ASSERT_EQ(buttons.size(), 2);
    RecordingPane::log.clear();
    // The second button carries the same form name, so it leads to pane 0. Although that pane is
    // already shown, it is taken out and put back, hence one removal followed by one update.
    buttons.at(1)->trigger();
    EXPECT_EQ(controller.currentPaneIndex(), 0);
    EXPECT_EQ(RecordingPane::log, (QStringList{QStringLiteral("removed One"), QStringLiteral("update One")}));
    // Removing and adding the same view must not leave it hidden.
    EXPECT_TRUE(first->contentView()->isVisible());
    controller.window()->close();
}

TEST(PreferenceWindow, ANarrowPaneStillShowsEveryToolbarButtonAndEscapeCloses)
{
    VanPreferencePane::registerNib(QStringLiteral("TinyPane"), [](VanPreferencePane*) { return fixedView(120, 100); });
    VanPreferenceWindowController controller;
    // Nine long titles make the toolbar much wider than the 120 of the pane, so here the toolbar
    // decides the window's width.
    for (int i = 0; i < 9; ++i)
        controller.addPreferencePaneFromNibFileNamed(QStringLiteral("TinyPane"), QStringLiteral("Pane with a name %1").arg(i),
                                                     QImage());
    controller.showWindow();
    QMainWindow* window = controller.window();
    auto* toolbar = window->findChild<QToolBar*>();
    EXPECT_GT(toolbar->sizeHint().width(), 120);
    EXPECT_GE(window->width(), toolbar->sizeHint().width());
    EXPECT_GE(window->minimumWidth(), toolbar->sizeHint().width()); // and it cannot be made narrower
    QAction* close = nullptr;
    // Looks the action up by its shortcut and triggers it directly, so the test does not depend on
    // the window having keyboard focus.
    for (QAction* action : window->actions())
        if (action->shortcuts().contains(QKeySequence(Qt::Key_Escape)))
            close = action;
    ASSERT_NE(close, nullptr);
    close->trigger();
    EXPECT_FALSE(window->isVisible());
}

} // namespace
