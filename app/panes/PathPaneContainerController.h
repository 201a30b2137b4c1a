#pragma once

#include "panes/NibLoadingPaneController.h"

#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>

class QAction;

#include <memory>

#include "panes/ButtonBar.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneBackgroundView.h"

class BaseFunctionPaneController;
class PathPaneContainerController;
class PathPaneContainerWindow;
class PathPaneDeferedWindowController;
class QScrollArea;

// What the window's path bar answers; the path bar itself comes with the layer views.
class PathControlInterface
{
public:
    virtual ~PathControlInterface() = default;
    virtual void setFunctionPaneDescriptionsContainer(const std::shared_ptr<FunctionPaneDescriptionsContainer>& container) = 0;
    // Rebuilds every title and icon.
    virtual void update() = 0;
    // The controller of the window the bar sits in (the defer button asks its document).
    virtual void setPathPaneContainerController(PathPaneContainerController* controller) { (void)controller; }
};

// What the pane windows ask of the document that owns them.
class PathPaneDocumentInterface
{
public:
    virtual ~PathPaneDocumentInterface() = default;
    [[nodiscard]] virtual QString displayName() const = 0;
    // A window of its own for that description, placed beside the document's window and shown.
    virtual PathPaneDeferedWindowController*
    newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr& description) = 0;
    // The sheet that adds, renames and removes the database's labels.
    virtual void openEditLabelsSheet() {}
};

// A spinner that draws twelve rays. The window is built on the main thread while it shows, so it is
// painted once and stands still.
class PaneSpinnerView : public QWidget
{
    Q_OBJECT
public:
    explicit PaneSpinnerView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shows one path of panes in a window: the path bar across the top, the pane of the last description
// on a painted background, and the bottom bar that pane fills. Rebuilds whenever the path changes, and
// offers the window's key and mouse events to the pane first.
class PathPaneContainerController : public NibLoadingPaneController
{
    Q_OBJECT
public:
    explicit PathPaneContainerController(QObject* parent = nullptr);
    ~PathPaneContainerController() override;

    // Posted by the controller once a pane is shown; user info "functionPaneName" and the
    // description's "personObject" (when it has one).
    [[nodiscard]] static QString didShowPaneNotification();

    [[nodiscard]] QString nibName() const override;
    void nibDidLoad() override;
    void contentViewDidAddToSuperView() override;

    [[nodiscard]] PathPaneDocumentInterface* document() const { return m_document; }
    void setDocument(PathPaneDocumentInterface* document) { m_document = document; }
    [[nodiscard]] ButtonBar* bottomButtonBar() const { return m_bottomButtonBar.data(); }
    // For a controller whose bar lives elsewhere (tests, sub-view frames).
    void setBottomButtonBar(ButtonBar* bar) { m_bottomButtonBar = bar; }
    [[nodiscard]] PathPaneBackgroundView* pathPaneBackgroundView() const { return m_backgroundView.data(); }
    [[nodiscard]] QScrollArea* scrollViewForCurrentPane() const { return m_scrollViewForCurrentPane.data(); }
    [[nodiscard]] QWidget* viewForCurrentPane() const { return m_viewForCurrentPane.data(); }
    [[nodiscard]] PaneSpinnerView* progressIndicator() const { return m_progressIndicator.data(); }
    // The path bar, placed in the strip at the top; the controller keeps it informed.
    void setPathControl(QWidget* pathControl);
    [[nodiscard]] QWidget* pathControl() const { return m_pathControl.data(); }

    bool handleEvent(QEvent* event);
    void setFunctionPaneDescriptionContainer(const std::shared_ptr<FunctionPaneDescriptionsContainer>& container);
    [[nodiscard]] const std::shared_ptr<FunctionPaneDescriptionsContainer>& functionPaneDescriptionContainer() const
    {
        return m_functionPaneDescriptionsContainer;
    }
    void appendFunctionPaneWithFunctionPaneDescription(const FunctionPaneDescriptionPtr& description);
    void removeLastFunctionPane();
    void replaceFunctionPaneWithFunctionPaneDescription(const FunctionPaneDescriptionPtr& description);
    void flushAllPanes();
    [[nodiscard]] BaseFunctionPaneController* currentPaneController() const { return m_currentPaneController.get(); }
    void removeCurrentPane();
    void rebuildPanes();
    void updateContentViewFramesAndUpdateBottomBarVisibility();
    void displayLoadingScreenIfNecessaryForFunctionPaneDescription(const FunctionPaneDescriptionPtr& description);
    void removeLoadingScreenIfNecessary();
    void addObserverForDisplayNameForPane(BaseFunctionPaneController* pane);
    void removeObserverForDisplayNameForPane(BaseFunctionPaneController* pane);
    Q_INVOKABLE void manualUpdateForDisplayNameChange();
    // Rebuilds so far (tests count them).
    [[nodiscard]] int rebuildCount() const { return m_rebuildCount; }

Q_SIGNALS:
    // The path bar's titles were refreshed without a rebuild.
    void displayNameDidChange();
    // A rebuild began: the path it shows may be longer or shorter than before.
    void willRebuildPanes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutContentView();
    void fitScrolledPaneToViewport();

    PathPaneDocumentInterface* m_document = nullptr;
    QPointer<QScrollArea> m_scrollViewForCurrentPane;
    QPointer<QWidget> m_viewForCurrentPane;
    QPointer<PathPaneBackgroundView> m_backgroundView;
    QPointer<QWidget> m_pathControl;
    QPointer<ButtonBar> m_bottomButtonBar;
    QPointer<PaneSpinnerView> m_progressIndicator;
    std::shared_ptr<FunctionPaneDescriptionsContainer> m_functionPaneDescriptionsContainer;
    QMetaObject::Connection m_containerConnection;
    std::unique_ptr<BaseFunctionPaneController> m_currentPaneController;
    std::vector<ObserverToken> m_displayNameTokens;
    QList<QMetaObject::Connection> m_displayNameConnections;
    int m_rebuildCount = 0;
    bool m_barShown = true;
};

// The document's main window and every pane window: offers each key and mouse event inside it to its
// controller first (one application-wide filter), and answers the printing questions from the pane.
class PathPaneContainerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PathPaneContainerWindow(QWidget* parent = nullptr);
    ~PathPaneContainerWindow() override;

    [[nodiscard]] PathPaneContainerController* pathPaneContainerController() const { return m_pathPaneContainerController.data(); }
    void setPathPaneContainerController(PathPaneContainerController* controller);
    void closeCurrentPane();
    // The close-pane command (menu item and shortcut), enabled while the path has a pane to close.
    [[nodiscard]] QAction* closeCurrentPaneAction() const { return m_closeCurrentPaneAction; }
    [[nodiscard]] QWidget* objectForPrinting() const;
    [[nodiscard]] int horizontalPagination() const;
    [[nodiscard]] int verticalPagination() const;
    // The document's main window answers true (its bars draw a shadow at their left end).
    [[nodiscard]] virtual bool isDocumentMainWindow() const { return false; }

private:
    void updateCloseCurrentPaneAction();

    QPointer<PathPaneContainerController> m_pathPaneContainerController;
    QMetaObject::Connection m_rebuildConnection;
    QAction* m_closeCurrentPaneAction = nullptr;
};

// A window of its own that shows one pane of a document on its own path.
class PathPaneDeferedWindowController : public QObject
{
    Q_OBJECT
public:
    PathPaneDeferedWindowController(const FunctionPaneDescriptionPtr& description, PathPaneDocumentInterface* andDocument);
    ~PathPaneDeferedWindowController() override;

    [[nodiscard]] PathPaneContainerWindow* window() const { return m_window.data(); }
    [[nodiscard]] PathPaneContainerController* pathPaneContainerController() const { return m_controller.get(); }
    void setDocument(PathPaneDocumentInterface* document);
    [[nodiscard]] QString windowTitleForDocumentDisplayName(const QString& documentName) const;
    [[nodiscard]] static QString windowNibName() { return QStringLiteral("PathPaneDeferedWindow"); }
    // Sets the window's title from the document's display name.
    void synchronizeWindowTitleWithDocumentName();

private:
    QPointer<PathPaneContainerWindow> m_window;
    std::unique_ptr<PathPaneContainerController> m_controller;
    PathPaneDocumentInterface* m_document = nullptr;
};
