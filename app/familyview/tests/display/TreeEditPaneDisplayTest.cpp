// The tree edit pane on a real X display, as PNGs for a person to look at: placeholders around the
// root, a person's panel beside its card as the tool window X11 gets, and the same panel as the frame
// Wayland gets.
#include "TestSupport.h"
#include "TreeEditTestSupport.h"

#include "familyview/PersonContextViewGhostPerson.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace {

// The offscreen platform has no window manager and no screen to grab: under a display, use it.
// Before the application.
const bool platformChosen = [] {
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}();

class TreeEditPaneDisplayTest : public TreeEditPaneTest
{
protected:
    static QString artifact(const QString& name)
    {
        QDir dir(QCoreApplication::applicationDirPath());
        while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
        }
        QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
        return dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name));
    }

    // What the X server shows of the pane window and the panel's window.
    QImage grabScreen(const QString& name, BaseFloatingWidget* panel = nullptr)
    {
        QTest::qWait(400); // the window manager and the server catch up
        QRect area = m_window.frameGeometry();
        if (panel)
            area = area.united(panel->windowGlobalGeometry());
        const QImage image = m_window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        EXPECT_TRUE(image.save(artifact(name)));
        return image;
    }

    // A point of the shot by its global position.
    static QColor at(const QImage& shot, const QRect& shotArea, const QPoint& global)
    {
        return shot.pixelColor(global - shotArea.topLeft());
    }
};

#define SKIP_WITHOUT_DISPLAY()                                                                     \
    if (QGuiApplication::platformName() != QLatin1String("xcb"))                                   \
    GTEST_SKIP() << "needs an X display (run under xvfb-run)"

TEST_F(TreeEditPaneDisplayTest, PlaceholdersAndAnOpenPanelOnScreen)
{
    SKIP_WITHOUT_DISPLAY();
    BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
    m_window.move(20, 20);
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* bob = person(QStringLiteral("Bob"), QStringLiteral("Berg"));
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    family(bob, anna, {carl});
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window, TestSupport::HangGuardMs));
    PersonContextView* view = pane->personContextView();

    // Placeholders around the root where the pointer rests.
    view->addGhostPersonsIfNecessary();
    settle();
    EXPECT_FALSE(view->ghostPersons().isEmpty());
    const QImage placeholders = grabScreen(QStringLiteral("tree-edit-screen-placeholders"));
    EXPECT_FALSE(placeholders.isNull());

    // The panel of a card beside it: a tool window where translucent windows are composited, else a
    // frame in the pane's window (as on Wayland).
    MyTreeEditPanePersonEditWidget* panel = openPersonPanel(pane, carl);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->embeddingHost() ? static_cast<QWidget*>(&m_window) : panel->widgetWindow(), TestSupport::HangGuardMs));
    const QRect area = m_window.frameGeometry().united(panel->windowGlobalGeometry());
    const QImage shot = grabScreen(QStringLiteral("tree-edit-screen-panel"), panel);
    const QPointF card = cardOf(pane, carl)->positionOnScreen();
    const QRect frame = panel->windowGlobalGeometry();
    EXPECT_EQ(frame.topLeft(), QPoint(qRound(card.x() - 50), qRound(card.y() - 60)));
    // The light body, and the view showing through the clear part below the glass, never black.
    EXPECT_GT(at(shot, area, QPoint(frame.right() - 4, frame.center().y())).lightness(), 180);
    EXPECT_GT(at(shot, area, frame.bottomLeft() + QPoint(10, -15)).lightness(), 40);
    pane->closeCurrentWidget();
    settle();

    // The frame, as Wayland shows it.
    MyTreeEditPane::setPanelsAreFramesForTesting(true);
    panel = openPersonPanel(pane, carl);
    ASSERT_TRUE(panel && panel->embeddingHost());
    const QImage frameShot = grabScreen(QStringLiteral("tree-edit-screen-frame"));
    EXPECT_EQ(panel->windowGlobalGeometry(), frame);
    EXPECT_GT(at(frameShot, m_window.frameGeometry(), frame.bottomLeft() + QPoint(10, -15)).lightness(), 40);
}

} // namespace
