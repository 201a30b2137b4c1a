#pragma once

#include "panes/PreferenceSavingArrayController.h"

#include "objectstore/ManagedObject.h"

#include <QList>
#include <QPointer>

#include <functional>

class ButtonBar;
class ButtonBarButton;
class QLineEdit;
class QObject;
class QTableView;

// What the person and family list sub-views share: their selection, and the edit button and search
// field in their bottom bar.
namespace ListSubViewSupport {

template <typename T> QList<T*> selectedObjects(const PreferenceSavingArrayController* controller)
{
    QList<T*> objects;
    if (!controller)
        return objects;
    for (const QVariant& v : controller->selectedObjects())
        if (auto* object = dynamic_cast<T*>(ManagedObject::fromVariant(v)))
            objects.append(object);
    return objects;
}

// Selects `object` alone (or nothing) and scrolls to it; a search that hides it is cleared first.
void selectObject(PreferenceSavingArrayController* controller, QTableView* table, QLineEdit* searchField,
    ManagedObject* object, const std::function<void(const QString&)>& searchChanged);

// Adds the edit button (when `withEditButton`), enabled while something is selected, and the search field.
QLineEdit* addEditButtonAndSearchField(ButtonBar* bar, PreferenceSavingArrayController* controller, QObject* owner,
    bool withEditButton, QPointer<ButtonBarButton>& editButton, std::function<void()> editClicked,
    std::function<void(const QString&)> searchChanged);

} // namespace ListSubViewSupport
