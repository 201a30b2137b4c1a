#pragma once

#include "foundation/NotificationCenter.h"
#include "panes/PathPaneContainerController.h"

#include <QPointer>
#include <QWidget>

class MainWindowFunctionsList;
class MainWindowTitleBarButton;
class MainWindowTitleBarPopupButton;
class QMenu;

// The strip across the top of the main window's content that stands for the title bar: it holds the
// quick-access buttons at the right, and dragging its empty part moves the window.
class MainWindowHeaderStrip : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindowHeaderStrip(QWidget* parent = nullptr);
    // Places the buttons from the right edge: the first 24 points in, each further one 6 points left
    // of the one before.
    void placeButtons(const QList<MainWindowTitleBarButton*>& buttons);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPointer<MainWindowTitleBarButton>> m_buttons;
};

// The thin line between the functions list and the pane area: opaque, fading out over its top 32 points.
class MainWindowSplitView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A database's main window: the functions list on the left, the pane area on the right. Redraws when
// the list's colour mode changes.
class MainWindow : public PathPaneContainerWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] bool isDocumentMainWindow() const override { return true; }
    // Lays out the content: the list, the divider and `paneArea` (which the pane controller fills).
    void setContent(MainWindowFunctionsList* functionsList, QWidget* paneArea);
    [[nodiscard]] MainWindowFunctionsList* functionsList() const;
    [[nodiscard]] MainWindowSplitView* splitView() const { return m_splitView; }

    // The quick-access buttons, first (rightmost) first.
    void addTitleBarButton(MainWindowTitleBarButton* button);
    [[nodiscard]] const QList<MainWindowTitleBarButton*>& titleBarButtons() const { return m_titleBarButtons; }
    [[nodiscard]] MainWindowTitleBarPopupButton* quickAccessButton() const { return m_quickAccessButton; }
    [[nodiscard]] MainWindowTitleBarPopupButton* labelsAccessButton() const { return m_labelsAccessButton; }
    [[nodiscard]] MainWindowTitleBarPopupButton* syncButton() const { return m_syncButton; }
    [[nodiscard]] MainWindowHeaderStrip* headerStrip() const { return m_headerStrip; }
    // A new menu for a pressed button (null: nothing pops up). Set by the document.
    using MenuProvider = std::function<QMenu*(MainWindowTitleBarPopupButton* button)>;
    void setMenuProvider(MenuProvider provider) { m_menuProvider = std::move(provider); }
    QMenu* menuForTitleBarPopupButton(MainWindowTitleBarPopupButton* button);

private:
    QPointer<MainWindowFunctionsList> m_functionsList;
    MainWindowSplitView* m_splitView = nullptr;
    MainWindowHeaderStrip* m_headerStrip = nullptr;
    QList<MainWindowTitleBarButton*> m_titleBarButtons; // children of the strip
    MainWindowTitleBarPopupButton* m_quickAccessButton = nullptr;
    MainWindowTitleBarPopupButton* m_labelsAccessButton = nullptr;
    MainWindowTitleBarPopupButton* m_syncButton = nullptr;
    MenuProvider m_menuProvider;
    ObserverToken m_colorModeObserver;
};
