/*
 * Provides two sub-views for the pane's record: a checklist of the context's labels, and a form
 * with the creation and change dates. LabelCheckModel keeps only the sorted list of labels and
 * reads the ticks from the record, so a toggle changes the record and the table then asks again.
 * Both sub-views obtain the record through their host and treat one that is no longer live as
 * null. Observers registered while the content is built keep the ticks, the item count and the
 * dates current.
 */
#include "editing/SharedSubView_Label.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "foundation/DisplayText.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"

#include "model/BaseObject.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cfloat>

namespace {

// One handler shared by all label sub-views. As a local static it is constructed on first use, so
// it can be set at any point of start-up.
SharedSubView_Label::EditLabelsHandler& editLabelsHandler()
{
    static SharedSubView_Label::EditLabelsHandler handler;
    return handler;
}

} // namespace

// ---- Model ----

LabelCheckModel::LabelCheckModel(QObject* parent) : QAbstractTableModel(parent) {}

// Neither pointer is owned. Without a context the list is empty; without a live record the labels
// still appear, but unticked, and toggling does nothing.
void LabelCheckModel::setRecord(ManagedObjectContext* context, BaseObject* record)
{
    m_context = context;
    m_record = record;
    reload();
}

// The reset makes attached views discard their indexes and selection, so it is meant for changes
// to the labels themselves. A changed tick needs only dataChanged.
void LabelCheckModel::reload()
{
    beginResetModel();
    m_labels.clear();
    if (m_context) {
        for (ManagedObject* o : ContextLabels::allLabelsInContext(m_context))
            if (auto* label = dynamic_cast<Label*>(o); label && !label->isDeleted())
                m_labels.append(label);
        // A stable sort keeps labels that compare as equal in the order the context gave them, so
        // they do not swap places between reloads.
        std::stable_sort(m_labels.begin(), m_labels.end(),
                         [](const Label* a, const Label* b) { return a->compare(b) < 0; });
    }
    endResetModel();
}

// Accepts any number: a row outside the list, including the -1 of an invalid index, gives null.
// The methods data and toggleRow rely on this instead of checking the range themselves.
Label* LabelCheckModel::labelAtRow(int row) const
{
    return row >= 0 && row < m_labels.size() ? m_labels.at(row) : nullptr;
}

void LabelCheckModel::toggleRow(int row)
{
    Label* label = labelAtRow(row);
    if (!label || !EditingSupport::isLiveRecord(m_record))
        return;
    // The record decides the direction, not the box on screen, so a tick changed elsewhere is
    // still flipped from its true state.
    if (m_record->labels().contains(label))
        m_record->removeLabel(label);
    else
        m_record->addLabel(label);
    Q_EMIT dataChanged(index(row, 0), index(row, 1));
}

int LabelCheckModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so the count is zero for any valid parent. Qt asks for the table
    // itself with an invalid one.
    return parent.isValid() ? 0 : int(m_labels.size());
}

int LabelCheckModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant LabelCheckModel::data(const QModelIndex& index, int role) const
{
    Label* label = labelAtRow(index.row());
    if (!label)
        return {};
    if (index.column() == 0 && role == Qt::CheckStateRole) {
        // Looked up at each request rather than cached, so a repaint is enough to show a change. A
        // record that is no longer live shows empty boxes.
        const bool carried = EditingSupport::isLiveRecord(m_record) && m_record->labels().contains(label);
        return carried ? Qt::Checked : Qt::Unchecked;
    }
    if (index.column() == 1) {
        if (role == Qt::DisplayRole)
            return DisplayText::shown(label->title());
        if (role == Qt::DecorationRole)
            return QPixmap::fromImage(label->icon());
    }
    return {};
}

// The value is not needed: the delegate of a two-state check box sends the opposite of the state
// shown, which is what flipping the record produces.
bool LabelCheckModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    (void)value;
    if (index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    toggleRow(index.row());
    return true;
}

Qt::ItemFlags LabelCheckModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without this flag the delegate would draw the box but ignore clicks on it, and setData would
    // not be called.
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant LabelCheckModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DecorationRole)
        return AppImages::iconNamed(section == 0 ? QStringLiteral("CheckBoxTableHeader.png")
                                                 : QStringLiteral("LabelTableHeader.png"));
    if (role == Qt::ToolTipRole && section == 1)
        return EditingSupport::appString(QStringLiteral("_SharedSubViews_Label_LabelColumn"));
    return {};
}

// ---- Label sub-view ----

SharedSubView_Label::SharedSubView_Label(FunctionPaneContainerView* containerView) : SharedRecordSubView(containerView) {}

SharedSubView_Label::~SharedSubView_Label() = default;

QString SharedSubView_Label::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_LabelSubViewName"));
}

QVariant SharedSubView_Label::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 150));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Asks the host anew at each call, so callers see the current record and must be ready for null.
BaseObject* SharedSubView_Label::record() const
{
    auto* h = host<LabelSubViewHost>();
    BaseObject* r = h ? h->objectForLabel() : nullptr;
    return EditingSupport::isLiveRecord(r) ? r : nullptr;
}

// Replaces the handler for all sub-views. Passing an empty one brings back the route through the
// document in openEditLabels.
void SharedSubView_Label::setEditLabelsHandler(EditLabelsHandler handler)
{
    editLabelsHandler() = std::move(handler);
}

bool SharedSubView_Label::hasEditLabelsHandler()
{
    return bool(editLabelsHandler());
}

// Tries the installed handler first and falls back to the document of the sub-view's path. If the
// controller or its document is null, nothing opens.
void SharedSubView_Label::openEditLabels(BaseFunctionPaneContainerSubViewController* subView)
{
    if (!subView)
        return;
    if (editLabelsHandler()) {
        // The handler gets the window of the content view, or null while there is no content view.
        editLabelsHandler()(subView->contentView() ? subView->contentView()->window() : nullptr);
        return;
    }
    // The document of the sub-view's path (its main window or a pane window of its own) opens the sheet.
    PathPaneContainerController* controller = subView->pathPaneContainerController();
    if (PathPaneDocumentInterface* document = controller ? controller->document() : nullptr)
        document->openEditLabelsSheet();
}

// The model is filled and attached before the column widths are set, since a header without a
// model has no section 0 to resize.
QWidget* SharedSubView_Label::buildContentViewInCode()
{
    m_model = new LabelCheckModel(this);
    BaseObject* r = record();
    m_model->setRecord(managedObjectContext(), r);
    auto* table = new AquaSelectionInfoTableView;
    table->setObjectName(QStringLiteral("tableView"));
    table->setModel(m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->resizeSection(0, 28);
    m_tableView = table;
    // Space on a row ticks its box as a click would.
    connect(table, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { m_model->toggleRow(index.row()); });

    if (r) {
        setNumberOfItemsForDisplayName(int(r->labels().size()));
        // Keeps the count and the ticks in step however the labels are changed, be it by a click
        // here or by other code. A record going from 3 labels to 4 shows 4 as its count.
        m_tokens.push_back(r->observeValueForKey(QStringLiteral("labels"), [this](ManagedObject*, const QString&) {
            BaseObject* current = record();
            setNumberOfItemsForDisplayName(current ? int(current->labels().size()) : 0);
            // With no rows the last index would be row -1, so nothing is announced. Only column 0
            // is named, as titles and icons do not depend on the record.
            if (m_model->rowCount() > 0)
                Q_EMIT m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 0));
        }));
    } else {
        setNumberOfItemsForDisplayName(0);
    }
    if (ManagedObjectContext* context = managedObjectContext()) {
        m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context, [this](const Notification& n) {
                // Reloads only if a label itself was inserted, deleted or updated. Changes to
                // other objects pass by, which spares the table a reset and the loss of its
                // selection.
                auto touchesLabels = [](const QVariantList& objects) {
                    return std::any_of(objects.begin(), objects.end(), [](const QVariant& v) {
                        return dynamic_cast<Label*>(ManagedObject::fromVariant(v)) != nullptr;
                    });
                };
                if (touchesLabels(n.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList())
                    || touchesLabels(n.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList())
                    || touchesLabels(n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList()))
                    m_model->reload();
            }));
    }
    setFirstKeyView(table);
    return table;
}

void SharedSubView_Label::populateBottomButtonBar()
{
    // The button is added before the base class fills the bar, the reverse of the order in the
    // history sub-view.
    EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("OptionsButton.png"),
                                 QStringLiteral("_SharedSubViews_Label_EditLabelsButtonToolTip"), [this] { editLabels(); },
                                 true, 32);
    SharedRecordSubView::populateBottomButtonBar();
}

void SharedSubView_Label::editLabels()
{
    openEditLabels(this);
}

// ---- Change date sub-view ----

SharedSubView_ChangeDate::SharedSubView_ChangeDate(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

SharedSubView_ChangeDate::~SharedSubView_ChangeDate() = default;

QString SharedSubView_ChangeDate::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_ChangeDateSubViewName"));
}

// Minimum and maximum share the height 90, which fixes it, while the width may grow from 275
// without a practical limit.
QVariant SharedSubView_ChangeDate::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(275, 90));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), 90));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

BaseObject* SharedSubView_ChangeDate::record() const
{
    auto* h = host<ChangeDateSubViewHost>();
    BaseObject* r = h ? h->objectForChangeDate() : nullptr;
    return EditingSupport::isLiveRecord(r) ? r : nullptr;
}

QWidget* SharedSubView_ChangeDate::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setContentsMargins(8, 6, 8, 6);
    m_creation = new QLabel;
    m_creation->setObjectName(QStringLiteral("creationDate"));
    // Plain text stops QLabel from guessing the format and reading parts of the string as markup.
    m_creation->setTextFormat(Qt::PlainText);
    m_creation->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_change = new QLabel;
    m_change->setObjectName(QStringLiteral("changeDate"));
    m_change->setTextFormat(Qt::PlainText);
    m_change->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(EditingSupport::appString(QStringLiteral("_SharedSubViews_ChangeDate_CreatedLabel")), m_creation);
    form->addRow(EditingSupport::appString(QStringLiteral("_SharedSubViews_ChangeDate_ChangedLabel")), m_change);
    if (BaseObject* r = record()) {
        m_tokens.push_back(r->observeValueForKey(QStringLiteral("changeDate"),
                                                 [this](ManagedObject*, const QString&) { showDates(); }));
        // The change stamp is stored without a change notice of its own: any change of the record
        // may have brought one, so look again once the change is through.
        if (ManagedObjectContext* context = managedObjectContext()) {
            // Lets the callbacks below notice that the labels are gone, since the notification
            // token is not tied to the life of the content widget.
            QPointer<QWidget> guard(content);
            m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                ManagedObjectContext::ObjectsDidChangeNotification, context, [this, guard, r](const Notification& n) {
                    const QVariantList updated = n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList();
                    // The captured record is only compared by address, not dereferenced, so the
                    // test holds even if the object has been deleted. showDates fetches the record
                    // again.
                    const bool ours = std::any_of(updated.begin(), updated.end(),
                                                  [r](const QVariant& v) { return ManagedObject::fromVariant(v) == r; });
                    if (ours)
                        QTimer::singleShot(0, guard, [this, guard] {
                            // The timer's context already cancels the call if the content dies
                            // while it waits. This test also covers content that was gone before
                            // the timer was set.
                            if (guard)
                                showDates();
                        });
                }));
        }
    }
    // Needed without a record too, where it leaves both fields blank.
    showDates();
    return content;
}

void SharedSubView_ChangeDate::showDates()
{
    BaseObject* r = record();
    // Records read from a file without their dates, or not changed since, say so instead of nothing.
    const QString unknown = EditingSupport::appString(QStringLiteral("_SharedSubViews_ChangeDate_NotRecorded"));
    // Three outcomes: no record gives a blank field, a record with an empty date gives the "not
    // recorded" text, and otherwise the date itself is shown.
    auto orUnknown = [&](const QString& text) { return !r ? QString() : text.isEmpty() ? unknown : text; };
    if (m_creation)
        m_creation->setText(orUnknown(r ? r->creationDateStringIncludingRelative() : QString()));
    if (m_change)
        m_change->setText(orUnknown(r ? r->changeDateStringIncludingRelative() : QString()));
}
