#include "panes/BaseFunctionPaneController.h"

#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"

#include "foundation/StringTables.h"

namespace {

BaseFunctionPaneController::AddToDoHandler& addToDoHandler()
{
    static BaseFunctionPaneController::AddToDoHandler handler;
    return handler;
}

} // namespace

void BaseFunctionPaneController::setAddToDoHandler(AddToDoHandler handler)
{
    addToDoHandler() = std::move(handler);
}

bool BaseFunctionPaneController::hasAddToDoHandler()
{
    return bool(addToDoHandler());
}

bool BaseFunctionPaneController::shouldShowAddToDoButtonInBottomBar()
{
    return false;
}

QList<ManagedObject*> BaseFunctionPaneController::objectsToAddToToDo()
{
    return {};
}

void BaseFunctionPaneController::addToDoButtonToBottomBar(ButtonBar* bar)
{
    // Until the to-do widget is installed there is nothing the button could open.
    if (!bar || !hasAddToDoHandler())
        return;
    if (!m_addToDoButtonBarButton) {
        m_addToDoButtonBarButton = new ButtonBarButton(
            QStringLiteral("AddToDoButton.png"),
            StringTables::localizedString(QStringLiteral("_BaseFunctionPaneController_AddToDoButtonToolTop"),
                                          QStringLiteral("Localizable")),
            [this](ButtonBarButton* sender) { addToDoForObject(sender); }, 32);
        m_addToDoButtonBarButton->setObjectName(QStringLiteral("addToDoButton"));
    }
    bar->addView(m_addToDoButtonBarButton, true, true);
}

void BaseFunctionPaneController::addToDoForObject(ButtonBarButton* sender)
{
    if (const AddToDoHandler& handler = addToDoHandler())
        handler(this, sender);
}
