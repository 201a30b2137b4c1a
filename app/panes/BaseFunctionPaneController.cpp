#include "panes/BaseFunctionPaneController.h"

#include "panes/ButtonBar.h"
#include "panes/ContentViewHooks.h"
#include "panes/PathPaneContainerController.h"

#include "objectstore/ManagedObjectContext.h"

BaseFunctionPaneController::BaseFunctionPaneController(const FunctionPaneDescriptionPtr& description)
    : m_description(description)
{
}

BaseFunctionPaneController::~BaseFunctionPaneController()
{
    removeFromSuperView();
}

ManagedObjectContext* BaseFunctionPaneController::managedObjectContext() const
{
    return m_description ? m_description->managedObjectContext() : nullptr;
}

void BaseFunctionPaneController::setPathPaneContainerController(PathPaneContainerController* controller)
{
    m_pathPaneContainerController = controller;
    if (controller)
        didAssignPathPaneContainerController();
}

void BaseFunctionPaneController::startBottomButtonBarPopulate()
{
    if (!m_pathPaneContainerController)
        return;
    populateButtonBar(m_pathPaneContainerController->bottomButtonBar());
}

void BaseFunctionPaneController::populateButtonBar(ButtonBar* bar)
{
    if (!bar)
        return;
    bar->beginPopulating();
    if (auto* hooks = dynamic_cast<ContentViewHooks*>(contentView()))
        hooks->populateBottomButtonBar(bar);
    populateBottomButtonBar(bar);
    if (shouldShowAddToDoButtonInBottomBar())
        addToDoButtonToBottomBar(bar);
    bar->endPopulating();
}

QString BaseFunctionPaneController::displayNameWithDescription(const FunctionPaneDescription*)
{
    return QStringLiteral("No Display Name has been set");
}

QImage BaseFunctionPaneController::displayIconWithDescription(const FunctionPaneDescription*)
{
    return {};
}

bool BaseFunctionPaneController::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription*)
{
    return true;
}

bool BaseFunctionPaneController::displayLoadingScreenPriorToOpen()
{
    return false;
}

QVariant BaseFunctionPaneController::objectToObserveForDisplayNameChange()
{
    return {};
}

QStringList BaseFunctionPaneController::keysForObjectToObserveForDisplayNameChange()
{
    return {};
}

void BaseFunctionPaneController::didAssignPathPaneContainerController() {}
void BaseFunctionPaneController::pathPaneContainerControllerDidFinishAddingPane() {}
void BaseFunctionPaneController::populateBottomButtonBar(ButtonBar*) {}

bool BaseFunctionPaneController::showAvailableSubViewsPopUpButtonIfAvailable()
{
    return true;
}

void BaseFunctionPaneController::didRebuildFunctionPanes() {}

void BaseFunctionPaneController::contentViewDidAddToSuperView()
{
    NibLoadingPaneController::contentViewDidAddToSuperView();
    if (QWidget* first = firstResponderAfterNibDidLoad())
        first->setFocus(Qt::OtherFocusReason);
}

bool BaseFunctionPaneController::outerScrollViewForPane()
{
    return false;
}

bool BaseFunctionPaneController::automaticallyHideScrollBarsOnOuterScrollViewForPane()
{
    return true;
}

int BaseFunctionPaneController::pathPaneBackgroundMode()
{
    return 0;
}

int BaseFunctionPaneController::functionPaneContainerViewStyle()
{
    return 0;
}

bool BaseFunctionPaneController::handleEvent(QEvent* event)
{
    if (auto* hooks = dynamic_cast<ContentViewHooks*>(contentView()))
        return hooks->handleEvent(event);
    return false;
}

QWidget* BaseFunctionPaneController::firstResponderAfterNibDidLoad()
{
    return nullptr;
}

QWidget* BaseFunctionPaneController::objectForPrinting()
{
    return nullptr;
}

int BaseFunctionPaneController::horizontalPagination()
{
    return 1;
}

int BaseFunctionPaneController::verticalPagination()
{
    return 1;
}

QWidget* BaseFunctionPaneController::mainContentView() const
{
    return nullptr;
}
