#pragma once

#include "panes/FunctionPaneDescription.h"
#include "panes/ButtonBarButton.h"
#include "panes/NibLoadingPaneController.h"
#include "panes/PathPaneContainerController.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class ButtonBar;
class ManagedObject;
class ManagedObjectContext;
class QEvent;

// The base of every function pane: made from a FunctionPaneDescription, shown by a
// PathPaneContainerController, fills the window's bottom button bar, and answers the hooks below.
//
// Class-level hooks are static; a pane class overrides one by declaring a static function of the
// same name, and FunctionPaneClass::registerClass<T>() picks the most derived one up. Every pane class
// declares Q_OBJECT (its class name is its default saving name) and a constructor taking the
// description.
class BaseFunctionPaneController : public NibLoadingPaneController
{
    Q_OBJECT
public:
    explicit BaseFunctionPaneController(const FunctionPaneDescriptionPtr& description);
    ~BaseFunctionPaneController() override;

    [[nodiscard]] const FunctionPaneDescriptionPtr& functionPaneDescription() const { return m_description; }
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const;
    [[nodiscard]] PathPaneContainerController* pathPaneContainerController() const
    {
        return m_pathPaneContainerController.data();
    }
    // A non-null controller then calls didAssignPathPaneContainerController.
    void setPathPaneContainerController(PathPaneContainerController* controller);

    // Fills the controller's bottom bar: the content view's buttons, the pane's, then the add-to-do
    // button.
    void startBottomButtonBarPopulate();
    // Fills the given bar the same way (the sub-view frames and tests use it).
    void populateButtonBar(ButtonBar* bar);

    // Class-level hooks.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen();

    // Instance hooks.
    // The object whose keys change the pane's display name: a ManagedObject* or QObject* inside the
    // variant; none in the base.
    [[nodiscard]] virtual QVariant objectToObserveForDisplayNameChange();
    [[nodiscard]] virtual QStringList keysForObjectToObserveForDisplayNameChange();
    virtual void didAssignPathPaneContainerController();
    virtual void pathPaneContainerControllerDidFinishAddingPane();
    virtual void populateBottomButtonBar(ButtonBar* bar);
    [[nodiscard]] virtual bool showAvailableSubViewsPopUpButtonIfAvailable();
    virtual void didRebuildFunctionPanes();
    void contentViewDidAddToSuperView() override;
    [[nodiscard]] virtual bool outerScrollViewForPane();
    [[nodiscard]] virtual bool automaticallyHideScrollBarsOnOuterScrollViewForPane();
    [[nodiscard]] virtual int pathPaneBackgroundMode();
    // 0 the tabbed look, 1 the condensed look.
    [[nodiscard]] virtual int functionPaneContainerViewStyle();
    // True when the pane consumed the window event; the base asks its content view.
    virtual bool handleEvent(QEvent* event);
    [[nodiscard]] virtual QWidget* firstResponderAfterNibDidLoad();
    [[nodiscard]] virtual QWidget* objectForPrinting();
    // 1 fit the page, 0 automatic, 2 clip.
    [[nodiscard]] virtual int horizontalPagination();
    [[nodiscard]] virtual int verticalPagination();
    // The view whose font the pane's font selector follows; none in the base.
    [[nodiscard]] virtual QWidget* mainContentView() const;

    // To-do hooks. The add-to-do button opens the to-do widget through the handler that the edit
    // panes install; without one no pane shows the button, whatever it answers.
    [[nodiscard]] virtual bool shouldShowAddToDoButtonInBottomBar();
    [[nodiscard]] virtual QList<ManagedObject*> objectsToAddToToDo();
    void addToDoButtonToBottomBar(ButtonBar* bar);
    void addToDoForObject(ButtonBarButton* sender);
    [[nodiscard]] ButtonBarButton* addToDoButtonBarButton() const { return m_addToDoButtonBarButton.data(); }
    using AddToDoHandler = std::function<void(BaseFunctionPaneController* pane, ButtonBarButton* sender)>;
    static void setAddToDoHandler(AddToDoHandler handler);
    [[nodiscard]] static bool hasAddToDoHandler();

private:
    FunctionPaneDescriptionPtr m_description;
    QPointer<PathPaneContainerController> m_pathPaneContainerController;
    // Lives in the bar it was added to; made again when that bar dropped it.
    QPointer<ButtonBarButton> m_addToDoButtonBarButton;
};
