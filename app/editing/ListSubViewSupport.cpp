#include "editing/ListSubViewSupport.h"

#include "editing/EditingSupport.h"

#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"

#include <QLineEdit>
#include <QTableView>

namespace ListSubViewSupport {

void selectObject(PreferenceSavingArrayController* controller, QTableView* table, QLineEdit* searchField,
    ManagedObject* object, const std::function<void(const QString&)>& searchChanged)
{
    if (!controller)
        return;
    if (object && controller->rowOfObject(object->variant()) < 0) {
        if (searchField)
            searchField->clear();
        searchChanged(QString());
    }
    controller->setSelectedObjects(object ? QVariantList { object->variant() } : QVariantList {});
    const int row = object ? controller->rowOfObject(object->variant()) : -1;
    if (row >= 0 && table)
        table->scrollTo(controller->index(row, 0));
}

QLineEdit* addEditButtonAndSearchField(ButtonBar* bar, PreferenceSavingArrayController* controller, QObject* owner,
    bool withEditButton, QPointer<ButtonBarButton>& editButton, std::function<void()> editClicked,
    std::function<void(const QString&)> searchChanged)
{
    if (withEditButton) {
        auto* button = new ButtonBarButton(
            QStringLiteral("EditButton.png"), QString(), [editClicked](ButtonBarButton*) { editClicked(); }, 52);
        button->setObjectName(QStringLiteral("editButton"));
        bar->addView(button, true, true);
        bar->addEmtpySpace(16, true);
        editButton = button;
        QPointer<ButtonBarButton> guarded(button);
        QPointer<PreferenceSavingArrayController> list(controller);
        auto update = [guarded, list] {
            if (guarded && list)
                guarded->setEnabled(list->canRemove());
        };
        QObject::connect(controller, &PreferenceSavingArrayController::selectedObjectsChanged, button, update);
        update();
    }
    bar->addEmtpySpace(8, false);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(EditingSupport::commonString(QStringLiteral("_Common_Search")));
    search->setClearButtonEnabled(true);
    search->setFixedWidth(100);
    QFont font = search->font();
    font.setPointSizeF(8);
    search->setFont(font);
    QObject::connect(search, &QLineEdit::textChanged, owner, std::move(searchChanged));
    bar->addView(search, false, false);
    return search;
}

} // namespace ListSubViewSupport
