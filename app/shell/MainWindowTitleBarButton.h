#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>

class MainWindow;
class QMenu;
class QTimer;

// A small capsule button of the main window's header strip: icon and one-line caption, hover and
// press states, dimmed while its window is not active, and a green glow that can flash to draw
// attention (rising for half a second, fading over three and a half).
class MainWindowTitleBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MainWindowTitleBarButton(QWidget* parent = nullptr);
    ~MainWindowTitleBarButton() override;

    [[nodiscard]] MainWindow* mainWindow() const { return m_mainWindow.data(); }
    void setMainWindow(MainWindow* window) { m_mainWindow = window; }
    [[nodiscard]] QString title() const { return text(); }
    void setTitle(const QString& title);
    [[nodiscard]] QIcon buttonIcon() const { return m_icon; }
    void setButtonIcon(const QIcon& icon);

    // Caption width in the 9-point font + 40, whole points.
    [[nodiscard]] virtual int requiredWidth() const;
    [[nodiscard]] static int requiredWidthForCaptionWidth(qreal captionWidth);
    // Glow strength t seconds into a flash.
    [[nodiscard]] static qreal flashIntensity(double seconds);
    // Starts (or restarts) the flash.
    void flashButton();
    void flashRedrawTimerFired();
    [[nodiscard]] bool isFlashing() const { return m_flashRedrawTimer != nullptr; }
    [[nodiscard]] qreal currentFlashIntensity() const;
    [[nodiscard]] bool mouseIsInside() const { return m_mouseIsInside; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    [[nodiscard]] bool isKeyWindow() const;

private:
    void activationChanged();

    QPointer<MainWindow> m_mainWindow;
    QIcon m_icon;
    bool m_mouseIsInside = false;
    QTimer* m_flashRedrawTimer = nullptr; // child while flashing
    double m_flashTimerStartTime = -1;    // on the animation clock; negative: no flash
};

// The same button with a menu: a press asks the delegate for a new menu and pops it up 8 points left of
// the button and 2 points below it.
class MainWindowTitleBarPopupButton : public MainWindowTitleBarButton
{
    Q_OBJECT
public:
    using MainWindowTitleBarButton::MainWindowTitleBarButton;
    using MenuProvider = std::function<QMenu*(MainWindowTitleBarPopupButton* button)>;
    // The delegate's `menuForTitleBarPopupButton`; the menu is deleted after it closed.
    void setDelegate(MenuProvider provider) { m_delegate = std::move(provider); }
    // Where the menu opens, in global coordinates.
    [[nodiscard]] QPoint menuPosition() const;
    // For tests: shows menus with this instead of exec().
    using MenuRunner = std::function<void(QMenu* menu, const QPoint& globalPosition)>;
    static void setMenuRunnerForTesting(MenuRunner runner);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void popUp();
    MenuProvider m_delegate;
};
