/*
 * Checks the main window's title-bar buttons, split-view divider, menus and built-in pictures by
 * driving real widgets and comparing geometry, paint counts, pixel alpha and state. Expected
 * positions and intensities are worked out by hand, with buttons of fixed width and a clock set by
 * the test in place of real captions and real time. The clock mode and the menu runner are static,
 * so a test that replaces one puts it back before it ends. Activation and painting arrive through
 * the event loop, so tests that depend on them process events or wait first.
 */
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "layers/AnimationClock.h"
#include "panes/AppImages.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowTitleBarButton.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QEnterEvent>
#include <QTimer>
#include <QTest>

namespace {

// Reports a width chosen by the test, so the expected positions don't depend on fonts or captions.
class FixedWidthButton : public MainWindowTitleBarPopupButton
{
public:
    explicit FixedWidthButton(int width) : m_width(width) {}
    int requiredWidth() const override { return m_width; }

private:
    int m_width;
};

using MainWindowTest = ShellTest;

TEST_F(MainWindowTest, ButtonsArePlacedFromTheRightAndStayThere)
{
    // The strip is declared before the buttons so that they are destroyed first and leave their
    // parent. In the other order the strip would delete its children, which live on the stack.
    MainWindowHeaderStrip strip;
    strip.resize(1000, 24);
    FixedWidthButton a(100), b(80), c(60);
    for (auto* button : {&a, &b, &c})
        button->setParent(&strip);
    strip.show();
    strip.placeButtons({&a, &b, &c});
    // Placing runs from the right edge with a margin of 24 and gaps of 6: 1000 - 24 - 100 = 876,
    // then 876 - 6 - 80 = 790, then 790 - 6 - 60 = 724.
    EXPECT_EQ(a.geometry(), QRect(876, 2, 100, 20));
    EXPECT_EQ(b.geometry(), QRect(790, 2, 80, 20));
    EXPECT_EQ(c.geometry(), QRect(724, 2, 60, 20));
    strip.resize(1200, 24);
    // Widening by 200 moves the last button by the same 200, from 724 to 924, without another call
    // to placeButtons.
    EXPECT_EQ(c.geometry().x(), 924);
    EXPECT_EQ(MainWindowTitleBarButton::requiredWidthForCaptionWidth(61.5), 101);

    // The real window: bookmarks rightmost, then labels, then sync.
    MainWindow window;
    window.resize(900, 600);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(window.titleBarButtons().size(), 3);
    EXPECT_EQ(window.titleBarButtons()[0], window.quickAccessButton());
    const QRect bookmarks = window.quickAccessButton()->geometry();
    // QRect::right() is x + width - 1, so 1 is added to get the true edge before comparing it with
    // the margin of 24 and, below, the gap of 6.
    EXPECT_EQ(bookmarks.right() + 1, window.headerStrip()->width() - 24);
    EXPECT_EQ(window.labelsAccessButton()->geometry().right() + 1, bookmarks.left() - 6);
}

namespace {

// Counts paint events and still draws as the base class does, so a test can tell that a redraw
// really happened.
class CountingButton : public MainWindowTitleBarButton
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        MainWindowTitleBarButton::paintEvent(event);
    }
};

} // namespace

// A button hears of its window's activation although activation changes reach only windows: it
// drops its hover when the window goes inactive and is drawn again either way, so it is never left
// dimmed in an active window.
TEST_F(MainWindowTest, ButtonsAreDrawnAgainWhenTheirWindowIsActivated)
{
    QWidget window;
    window.resize(300, 60);
    // Allocated on the heap because the window becomes its parent and deletes it.
    auto* button = new CountingButton;
    button->setParent(&window);
    button->setTitle(QStringLiteral("Sync"));
    button->setGeometry(10, 10, 100, 20);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    // The button sits at (10, 10), so its local point (5, 5) is (15, 15) in the window. Sending
    // the event directly sets the hover without moving the real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), window.mapToGlobal(QPointF(15, 15)));
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(button->mouseIsInside());

    // Another window takes the activation, then this one gets it back.
    QWidget other;
    other.resize(100, 40);
    other.show();
    // The order matters: activating the other window first takes activation away from the button's
    // window, and the second pass gives it back. Each pass must cause at least one new paint.
    for (QWidget* active : {&other, &window}) {
        // Paints still pending from the previous step are handled before the count is taken, so
        // they can't pass for the redraw expected here.
        QCoreApplication::processEvents();
        const int before = button->paints;
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(active));
        if (active == &other)
            EXPECT_FALSE(button->mouseIsInside()) << "a hover counts only in the active window";
        // The repaint comes through the event loop some time after the activation, so the test
        // waits for it up to a limit instead of checking at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->paints > before; }, TestSupport::HangGuardMs));
    }
}

TEST_F(MainWindowTest, FlashRisesFadesAndStops)
{
    // With manual time the intensity depends only on the values set here, so it can be compared to
    // within 1e-9.
    AnimationClock::setUsesManualTime(true);
    AnimationClock::setManualTime(100);
    MainWindowTitleBarButton button;
    button.flashButton();
    EXPECT_TRUE(button.isFlashing());
    const struct {
        double t;
        double f;
    } table[] = {{0.25, 0.5}, {0.5, 1.0}, {2.25, 0.5}, {4.0, 0.0}};
    // The flash rises to 1 in half a second and fades to 0 over the next 3.5 seconds. At 2.25
    // seconds, 1.75 of those 3.5 have passed, which gives 0.5.
    for (const auto& row : table) {
        AnimationClock::setManualTime(100 + row.t);
        EXPECT_NEAR(button.currentFlashIntensity(), row.f, 1e-9) << row.t;
        button.flashRedrawTimerFired();
        EXPECT_TRUE(button.isFlashing()) << row.t; // stops only past 4 s
    }
    // A second flash restarts from 0; the timer goes after the first tick past 4 s.
    button.flashButton();
    EXPECT_NEAR(button.currentFlashIntensity(), 0.0, 1e-9);
    AnimationClock::setManualTime(108.01);
    button.flashRedrawTimerFired();
    EXPECT_FALSE(button.isFlashing());
    // No event loop runs between the tick and this check, so the timer has to be gone as soon as
    // the tick returns.
    EXPECT_EQ(button.findChildren<QTimer*>().size(), 0);
    AnimationClock::setUsesManualTime(false);
}

TEST_F(MainWindowTest, PopUpButtonsShowTheDelegatesMenuBelowThemselves)
{
    MainWindowTitleBarPopupButton button;
    button.resize(100, 20);
    button.show();
    QList<QPoint> shown;
    // The runner stands in for showing the menu, which would otherwise wait for the user. It also
    // checks that the button is drawn pressed while its menu is up.
    MainWindowTitleBarPopupButton::setMenuRunnerForTesting([&](QMenu* menu, const QPoint& at) {
        EXPECT_TRUE(button.isDown());
        EXPECT_EQ(menu->actions().size(), 1);
        shown.append(at);
    });
    // No delegate, or one that answers none: highlighted during the press only, nothing shown.
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setDelegate([](MainWindowTitleBarPopupButton*) { return nullptr; });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(button.isDown());
    // A menu: 8 points left of the button and 2 below it; also from the keyboard.
    button.setDelegate([](MainWindowTitleBarPopupButton*) {
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("Item"));
        return menu;
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    ASSERT_EQ(shown.size(), 2);
    // The button is 20 high, so 2 points below it is y = 22 in its own coordinates.
    EXPECT_EQ(shown[0], button.mapToGlobal(QPoint(-8, 22)));
    EXPECT_FALSE(button.isDown());
    // The runner refers to this test's local variables, so it must not outlive them.
    MainWindowTitleBarPopupButton::setMenuRunnerForTesting({});
}

TEST_F(MainWindowTest, TheDividerFadesOverItsTop32Points)
{
    MainWindowSplitView divider;
    divider.resize(4, 320);
    QImage image(4, 320, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background, which would fill the transparent image
    // and hide the fade in the alpha values.
    divider.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(qAlpha(image.pixel(1, 319)), 255);
    EXPECT_EQ(qAlpha(image.pixel(1, 33)), 255);
    // Halfway down the 32-point fade the alpha should be near 128; the limits here and at the top
    // row leave room for rounding and for where in the pixel the gradient is sampled.
    EXPECT_LT(qAlpha(image.pixel(1, 16)), 160);
    EXPECT_LT(qAlpha(image.pixel(1, 0)), 12);
}

} // namespace

TEST_F(MainWindowTest, TheHelpMenuOffersAboutWithTheEarthPictureCredit)
{
    QMainWindow window;
    MainMenu::install(&window, nullptr);
    // The action is found by its object name, which stays the same whatever language the menu is
    // shown in.
    auto* about = window.menuBar()->findChild<QAction*>(QStringLiteral("_MainMenu_About"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isEnabled());
    // NASA asks that its earth picture be credited.
    EXPECT_TRUE(MainMenu::aboutText().contains(QLatin1String("NASA Visible Earth")));
}

// The pictures the main window, its title-bar menus and the start window draw are the program's own.
class ShippedPicture : public ::testing::TestWithParam<const char*>
{
};

// Checks both ways of getting a picture, its size by name and an icon that yields a 16 by 16
// pixmap, so a name missing from the program's resources fails under its own test name.
TEST_P(ShippedPicture, IsThere)
{
    const QString name = QString::fromLatin1(GetParam());
    EXPECT_FALSE(AppImages::sizeOfImageNamed(name).isEmpty());
    EXPECT_FALSE(AppImages::iconNamed(name).pixmap(QSize(16, 16)).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    WindowsAndMenus, ShippedPicture,
    ::testing::Values("TitleBarButton_Left.png", "TitleBarButton_Middle.png", "TitleBarButton_Right.png",
                      "TitleBarButtonBookmark.png", "TitleBarButtonLabel.png", "TitleBarButtonSyncArrows.png",
                      "SyncGUIMacIcon.png", "SyncGUIiOSIcon.png", "SyncGUIAlertViewIcon.png", "StartupWindowBackground.png",
                      "StartupWindowButton.png", "WhiteNextButton.png", "DocIcon.png", "PreferencePaneGeneral.png",
                      "PreferencePaneColor.png", "PreferencePaneEventIcons.png", "PreferencePaneDateFormats.png",
                      "PreferencePaneNameFormat.png", "PreferencePaneAutoSave.png", "PreferencePaneHistory.png"),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the extension is cut off:
        // "DocIcon.png" becomes "DocIcon". Two pictures that differ only in their extension would
        // clash.
        std::string name = info.param;
        return name.substr(0, name.find('.'));
    });
