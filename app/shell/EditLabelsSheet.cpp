/*
 * Shows the labels of one managed object context in a table where they can be added, removed,
 * renamed and recoloured. The array controller fetches the Label objects and serves as the table's
 * model and source of the selection. Changes are made to the objects themselves, after which the
 * controller fetches or rearranges them again. Both ways of closing, the close button and a
 * rejected window, share m_closing so that the final notification is posted once.
 */
#include "shell/EditLabelsSheet.h"

#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AquaSelectionTableView.h"
#include "shell/SheetArrayController.h"

#include <QColorDialog>
#include <QDialog>

#include <utility>
#include <QHeaderView>
#include <QPushButton>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

Label* labelOf(const QVariant& object)
{
    // Gives null for an empty variant's null object as well as for an object of another class, so
    // callers need a single test.
    return dynamic_cast<Label*>(ManagedObject::fromVariant(object));
}

} // namespace

const QString EditLabelsSheet::LabelsChangedNotification = QStringLiteral("LabelsChanged");

EditLabelsSheet::EditLabelsSheet(ManagedObjectContext* context) : m_context(context)
{
    // Runs in this constructor's body because nibDidLoad() reads m_context, and because overrides
    // of this class take effect only once its base is constructed.
    initSheet();
    // Escape closes the window itself; listeners still hear of the final state.
    if (QDialog* window = sheet())
        connect(window, &QDialog::rejected, this, [this] {
            // close() sets the flag before it closes the window, so a rejected() that follows from
            // it finds true here and posts nothing more.
            if (!std::exchange(m_closing, true))
                NotificationCenter::defaultCenter().postNotification(LabelsChangedNotification);
        });
}

EditLabelsSheet::~EditLabelsSheet() = default;

QString EditLabelsSheet::titleForHeader() const
{
    return localized("_EditLabelsSheet_HeaderTitle");
}

// Outlets may be null and each is tested before use. The array controller is created regardless,
// since add() and remove() rely on it even without a table.
void EditLabelsSheet::nibDidLoad()
{
    m_labelsTableView = outlet<QTableView>(QStringLiteral("labelsTableView"));
    m_labelsArrayController = new SheetArrayController(this);
    PreferenceSavingArrayController::Column color;
    color.title = localized("_EditLabelsSheet_ColorColumn");
    color.sortable = false;
    // Only the decoration role has a value, so the cell shows the label's icon and no text.
    color.data = [](const QVariant& object, int role) -> QVariant {
        if (role == Qt::DecorationRole)
            if (Label* label = labelOf(object))
                return label->icon();
        return {};
    };
    PreferenceSavingArrayController::Column title;
    title.keyPath = QStringLiteral("title");
    title.title = localized("_EditLabelsSheet_TitleColumn");
    m_labelsArrayController->setColumns({color, title});
    // Column 1 is the title, counted from 0 in the list passed to setColumns(). Returning false
    // reports that the edit was not applied.
    m_labelsArrayController->setColumnSetter(1, [](const QVariant& object, const QVariant& value) {
        ManagedObject* label = ManagedObject::fromVariant(object);
        if (!label)
            return false;
        label->setValue(value.toString(), QStringLiteral("title"));
        return true;
    });
    m_labelsArrayController->setSortDescriptors({SortDescriptor(QStringLiteral("title"), true)});
    m_labelsArrayController->setEntityName(QStringLiteral("Label"));
    m_labelsArrayController->setManagedObjectContext(m_context);
    m_labelsArrayController->fetch();
    if (m_labelsTableView) {
        m_labelsTableView->setModel(m_labelsArrayController);
        // Must come after setModel(), which gives the view a new selection model of its own.
        // Sharing the controller's selection is what lets add() select a row and remove() read the
        // selected ones.
        m_labelsTableView->setSelectionModel(m_labelsArrayController->selectionModel());
        m_labelsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_labelsTableView->verticalHeader()->hide();
        m_labelsTableView->horizontalHeader()->setStretchLastSection(true);
        m_labelsTableView->resizeColumnsToContents();
        m_labelsTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        // The table's model is the controller itself, so the clicked row can be used there without
        // mapping. A double click on column 1 edits the title instead.
        connect(m_labelsTableView, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
            if (index.column() == 0)
                chooseColorForRow(index.row());
        });
    }
    auto* removeButton = outlet<QPushButton>(QStringLiteral("removeButton"));
    if (auto* button = outlet<QPushButton>(QStringLiteral("addButton"))) {
        button->setToolTip(localized("_EditLabelsSheet_AddButtonToolTip"));
        connect(button, &QPushButton::clicked, this, &EditLabelsSheet::add);
    }
    if (removeButton) {
        removeButton->setToolTip(localized("_EditLabelsSheet_RemoveButtonToolTip"));
        connect(removeButton, &QPushButton::clicked, this, &EditLabelsSheet::remove);
        const auto update = [this, removeButton] { removeButton->setEnabled(!m_labelsArrayController->selectedObjects().isEmpty()); };
        connect(m_labelsArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, removeButton, update);
        // No signal has reported the initial selection, so the button's state is set once here.
        update();
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("closeButton"))) {
        button->setText(localized("_EditLabelsSheet_CloseButton"));
        connect(button, &QPushButton::clicked, this, &EditLabelsSheet::close);
    }
}

void EditLabelsSheet::add()
{
    if (!m_context)
        return;
    ManagedObject* label = ContextLabels::createNewLabel(m_context);
    m_context->processPendingChanges();
    m_labelsArrayController->fetch();
    m_labelsArrayController->setSelectedObjects({label->variant()});
    if (m_labelsTableView) {
        // The table is sorted by title, so the new label can land on any row and is looked up
        // after the fetch. A negative row means it was not found.
        const int row = m_labelsArrayController->rowOfObject(label->variant());
        if (row >= 0) {
            m_labelsTableView->scrollTo(m_labelsArrayController->index(row, 1));
            m_labelsTableView->edit(m_labelsArrayController->index(row, 1));
        }
    }
    // The title editor may still be open at this point. The title typed into it is covered by the
    // notification on closing.
    NotificationCenter::defaultCenter().postNotification(LabelsChangedNotification);
}

void EditLabelsSheet::remove()
{
    if (!m_context)
        return;
    // The selection is held in a local list, so deleting and fetching cannot change what the loop
    // walks over. Removing three labels posts one notification.
    const QVariantList selected = m_labelsArrayController->selectedObjects();
    if (selected.isEmpty())
        return;
    for (const QVariant& object : selected)
        if (ManagedObject* label = ManagedObject::fromVariant(object))
            m_context->deleteObject(label);
    m_context->processPendingChanges();
    m_labelsArrayController->fetch();
    NotificationCenter::defaultCenter().postNotification(LabelsChangedNotification);
}

void EditLabelsSheet::chooseColorForRow(int row)
{
    Label* label = labelOf(m_labelsArrayController->objectAtRow(row));
    if (!label)
        return;
    const QColor color = QColorDialog::getColor(label->labelColor(), sheet(), localized("_EditLabelsSheet_ColorColumn"));
    // A cancelled colour dialog returns an invalid colour, and the label keeps its old one.
    if (!color.isValid())
        return;
    label->setLabelColor(color);
    // The set of labels is unchanged, so the controller is not asked to fetch again.
    m_labelsArrayController->rearrangeObjects();
}

void EditLabelsSheet::close()
{
    if (m_closing)
        return;
    // Set before posting, so a listener that calls close() in response returns at the test above.
    m_closing = true;
    NotificationCenter::defaultCenter().postNotification(LabelsChangedNotification);
    BaseSheet::close();
}
