#include "editing/EditToDoPane.h"

#include "panes/PendingEdits.h"

#include "editing/EditingSupport.h"
#include "editing/RecordMenus.h"
#include "editing/SharedSubView_Note.h"

#include "panes/AppImages.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/BaseObject.h"
#include "model/ManagedObjectContext_ToDos.h"
#include "model/ToDo.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfloat>

namespace {

// The key of the record in the pane's description. The constructor, the display name and the
// validity test must agree on it.
const QString kToDoObject = QStringLiteral("toDoObject");

// Used by the add widget and by the details form, like priorityMenu, so that a choice has the same
// tag in both. Only the details form uses statusMenu.
QList<RecordMenus::Item> typeMenu()
{
    return RecordMenus::toDoTypeMenu();
}

QList<RecordMenus::Item> priorityMenu()
{
    return RecordMenus::toDoPriorityMenu();
}

QList<RecordMenus::Item> statusMenu()
{
    return RecordMenus::toDoStatusMenu();
}

// Reads the tag stored with the current item, not its row: if row 2 carries the tag 5, the result
// is 5. A null box or one without a current item gives 0.
int selectedTag(const QComboBox* box)
{
    return box && box->currentIndex() >= 0 ? box->currentData().toInt() : 0;
}

// Gives null for a null pane, for a pane of another class and for a pane without a to-do, so
// callers have to test the result.
ToDo* toDoOfPane(BaseFunctionPaneController* pane)
{
    auto* p = dynamic_cast<EditToDoPane*>(pane);
    return p ? p->toDoObject() : nullptr;
}

// A null image becomes an empty variant, which tells the view that there is no decoration to draw.
QVariant iconValue(const QImage& image)
{
    return image.isNull() ? QVariant() : QVariant(QPixmap::fromImage(image));
}

} // namespace

// ---- Add-to-do widget ----

AddToDoWidget::AddToDoWidget(ManagedObjectContext* context, const QList<ManagedObject*>& objectsForToDo, QObject* parent)
    : BaseFloatingWidget(parent), m_context(context), m_objectsForToDo(objectsForToDo),
      m_toDosArrayController(new PreferenceSavingArrayController(this))
{
    using Column = PreferenceSavingArrayController::Column;
    auto toDoOf = [](const QVariant& object) { return dynamic_cast<ToDo*>(ManagedObject::fromVariant(object)); };
    // The order matters: the header icons below and the widths in nibDidLoad address the two icon
    // columns as 0 and 1. Those columns answer only the decoration role and the title column only
    // the display role, so other roles get an empty variant.
    m_toDosArrayController->setColumns(
        {Column{QStringLiteral("statusIcon"), QString(),
                [toDoOf](const QVariant& object, int role) -> QVariant {
                    ToDo* t = toDoOf(object);
                    return t && role == Qt::DecorationRole ? iconValue(t->statusIcon()) : QVariant();
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("priorityIcon"), QString(),
                [toDoOf](const QVariant& object, int role) -> QVariant {
                    ToDo* t = toDoOf(object);
                    return t && role == Qt::DecorationRole ? iconValue(t->priorityIcon()) : QVariant();
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("title"), EditingSupport::appString(QStringLiteral("_AddToDoWidget_TitleColumn")),
                [toDoOf](const QVariant& object, int role) -> QVariant {
                    ToDo* t = toDoOf(object);
                    return t && role == Qt::DisplayRole ? QVariant(t->titleOrUnnamedString()) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true}});
    m_toDosArrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("ToDoStatusTableHeader.png")));
    m_toDosArrayController->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("ToDoPriorityTableHeader.png")));

    auto* content = new QWidget;
    content->resize(560, 360);
    auto* row = new QHBoxLayout(content);
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    m_titleTextField = new QLineEdit;
    m_titleTextField->setObjectName(QStringLiteral("titleTextField"));
    m_dateTextField = new QLineEdit;
    m_dateTextField->setObjectName(QStringLiteral("dateTextField"));
    m_typePopUpButton = new QComboBox;
    m_priorityPopUpButton = new QComboBox;
    m_noteTextView = new QPlainTextEdit;
    // Without this, Tab would insert a tab character into the note instead of moving on to the
    // next control.
    m_noteTextView->setTabChangesFocus(true);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_TitleLabel")), m_titleTextField);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_DueDateLabel")), m_dateTextField);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_TypeLabel")), m_typePopUpButton);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_PriorityLabel")), m_priorityPopUpButton);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_NoteLabel")), m_noteTextView);
    auto* create = new QPushButton(EditingSupport::appString(QStringLiteral("_AddToDoWidget_AddNewToDoButton")));
    create->setObjectName(QStringLiteral("addNewToDoButton"));
    left->addLayout(form);
    left->addWidget(create);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(EditingSupport::appString(QStringLiteral("_AddToDoWidget_ExistingToDosLabel"))));
    auto* table = new AquaSelectionInfoTableView;
    table->setObjectName(QStringLiteral("toDosTableView"));
    table->setModel(m_toDosArrayController);
    // The table shares the controller's selection model, which is how selectedObjects knows the
    // rows picked here. It must follow setModel, because setModel installs a selection model of
    // its own.
    table->setSelectionModel(m_toDosArrayController->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // A double click on a row does the same as the button below the table.
    table->setDoubleAction([this] { addExistingToDo(); });
    m_toDosTableView = table;
    auto* attach = new QPushButton(EditingSupport::appString(QStringLiteral("_AddToDoWidget_AddExistingToDoButton")));
    attach->setObjectName(QStringLiteral("addExistingToDoButton"));
    right->addWidget(table, 1);
    right->addWidget(attach);
    // The controls get their parent here: row belongs to content, and adding a nested layout to it
    // hands the widgets inside over to content. The equal stretch factors share the width evenly
    // between the two halves.
    row->addLayout(left, 1);
    row->addLayout(right, 1);
    connect(create, &QPushButton::clicked, this, &AddToDoWidget::addNewToDo);
    connect(attach, &QPushButton::clicked, this, &AddToDoWidget::addExistingToDo);
    setContentView(content);
}

AddToDoWidget::~AddToDoWidget() = default;

QString AddToDoWidget::title() const
{
    return EditingSupport::appString(QStringLiteral("_AddToDoWidget_Title"));
}

void AddToDoWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    // The controller needs its context and entity name before it can fetch. Without a context the
    // table stays unfilled and addNewToDo returns at once, but the form is still set up.
    if (m_context) {
        m_toDosArrayController->setManagedObjectContext(m_context);
        m_toDosArrayController->setEntityName(QStringLiteral("ToDo"));
        m_toDosArrayController->fetch();
    }
    m_toDosTableView->setEmptyListInformativeString(EditingSupport::appString(QStringLiteral("_AddToDoWidget_NoExistingToDosFound")));
    m_toDosTableView->horizontalHeader()->resizeSection(0, 24);
    m_toDosTableView->horizontalHeader()->resizeSection(1, 24);
    RecordMenus::fillComboBox(m_priorityPopUpButton, priorityMenu());
    RecordMenus::fillComboBox(m_typePopUpButton, typeMenu());
    // Suggests a title from the last record only. For the records A and B the field starts with
    // B's description; if B is not a live BaseObject, A is not tried instead and the field is left
    // as it was.
    if (!m_objectsForToDo.isEmpty())
        if (auto* last = dynamic_cast<BaseObject*>(m_objectsForToDo.last()); last && EditingSupport::isLiveRecord(last))
            m_titleTextField->setText(last->objectDescription());
    m_titleTextField->setFocus(Qt::OtherFocusReason);
}

void AddToDoWidget::addNewToDo()
{
    if (!m_context)
        return;
    auto* toDo = dynamic_cast<ToDo*>(ToDos::createNewToDo(m_context));
    if (!toDo)
        return;
    // The records were handed over when the widget was made, so they are checked again now. Those
    // that are not BaseObjects or no longer live are left out; the to-do is created even if none
    // remain.
    QList<BaseObject*> records;
    for (ManagedObject* object : std::as_const(m_objectsForToDo))
        if (auto* record = dynamic_cast<BaseObject*>(object); record && EditingSupport::isLiveRecord(record))
            records.append(record);
    toDo->addObjectsToToDo(records);
    toDo->setValue(m_titleTextField->text(), QStringLiteral("title"));
    toDo->setValue(m_dateTextField->text(), QStringLiteral("dueDate"));
    toDo->setValue(m_noteTextView->toPlainText(), QStringLiteral("note"));
    // Priority and type are stored as the menu tags, so reordering the menu items does not change
    // the meaning of stored values.
    toDo->setValue(selectedTag(m_priorityPopUpButton), QStringLiteral("priority"));
    toDo->setValue(selectedTag(m_typePopUpButton), QStringLiteral("type"));
    // Comes after the links and values are set, so that whatever reacts to the commit finds the
    // to-do filled in.
    commit();
}

// Links the records to one existing to-do, even if several rows are selected. Without a usable
// selection it returns before the commit.
void AddToDoWidget::addExistingToDo()
{
    const QVariantList selected = m_toDosArrayController->selectedObjects();
    if (selected.isEmpty())
        return;
    // The last of the selected rows, in the order the table shows them.
    ToDo* toDo = nullptr;
    // Starting at -1 lets row 0 qualify and keeps out an object whose row is reported as -1. If
    // the selection lists rows 4, 1 and 6, lastRow becomes 4, stays 4 and ends as 6, so the to-do
    // in row 6 is taken whatever the order of selection.
    int lastRow = -1;
    for (const QVariant& v : selected) {
        const int row = m_toDosArrayController->rowOfObject(v);
        if (row > lastRow) {
            lastRow = row;
            toDo = dynamic_cast<ToDo*>(ManagedObject::fromVariant(v));
        }
    }
    // The to-do may have been deleted since the table was fetched.
    if (!toDo || !EditingSupport::isLiveRecord(toDo))
        return;
    QList<BaseObject*> records;
    for (ManagedObject* object : std::as_const(m_objectsForToDo))
        if (auto* record = dynamic_cast<BaseObject*>(object); record && EditingSupport::isLiveRecord(record))
            records.append(record);
    toDo->addObjectsToToDo(records);
    commit();
}

namespace {
// Weak, so that remembering the widget does not prolong its life. A newly opened widget replaces
// the one remembered before.
std::weak_ptr<AddToDoWidget> g_lastOpenedWidget;
}

// Empty if no widget has been opened or the last one is gone. Otherwise the result shares
// ownership, so the widget lives at least as long as the caller holds it.
std::shared_ptr<AddToDoWidget> AddToDoWidget::lastOpenedWidget()
{
    return g_lastOpenedWidget.lock();
}

// Registers the handler with the base pane class, so panes can offer the widget without depending
// on it. The handler captures nothing and therefore relies on no object staying alive.
void AddToDoWidget::install()
{
    BaseFunctionPaneController::setAddToDoHandler([](BaseFunctionPaneController* pane, ButtonBarButton* sender) {
        // Without a context there would be nowhere to fetch to-dos from or create one in.
        if (!pane || !pane->managedObjectContext())
            return;
        auto widget = std::make_shared<AddToDoWidget>(pane->managedObjectContext(), pane->objectsToAddToToDo());
        // The widget keeps itself alive while it is open.
        widget->showAttachedToView(sender, QSizeF(-1, -1), 1);
        g_lastOpenedWidget = widget;
    });
}

// ---- Pane ----

EditToDoPane::EditToDoPane(const FunctionPaneDescriptionPtr& description) : EditRecordPane(description, kToDoObject) {}

// Works from the description alone, so it needs no pane. If the localized name were "To-do", the
// title "Call archive" would give "To-do Call archive"; a missing record or a null title gives
// just the name.
QString EditToDoPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    const QString name = EditingSupport::appString(QStringLiteral("_EditToDoPaneName"));
    auto* toDo = EditingSupport::recordOfDescription<ToDo>(description, kToDoObject);
    const QVariant title = toDo ? toDo->value(QStringLiteral("title")) : QVariant();
    return title.isNull() ? name : name + QLatin1Char(' ') + title.toString();
}

// The size is in logical units: 32 by 32 at a ratio of 2.0 allows an image of up to 64 by 64
// pixels, which stays sharp on high-density screens.
QImage EditToDoPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("ToDosListIcon.png")).pixmap(QSize(32, 32), 2.0).toImage();
}

bool EditToDoPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kToDoObject);
}

QVariantMap EditToDoPane::paneDefaults() const
{
    // These strings repeat the names of the two sub-view classes below. The compiler does not
    // check the match, so a renamed class needs the same change here, in the list as well as in
    // the layout map.
    return defaultsWithSubViews({QStringLiteral("EditToDoPane_Details"), QStringLiteral("EditToDoPane_ObjectsForToDo")},
                                {{QStringLiteral("EditToDoPane_Details"), QStringLiteral("L;0.5;V")},
                                 {QStringLiteral("EditToDoPane_ObjectsForToDo"), QStringLiteral("R")}});
}

ToDo* EditToDoPane::toDoObject() const
{
    return dynamic_cast<ToDo*>(record());
}

// ---- Details ----

EditToDoPane_Details::EditToDoPane_Details(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditToDoPane_Details::~EditToDoPane_Details() = default;

QString EditToDoPane_Details::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditToDoPane_DetailsSubViewName"));
}

// Sizes are returned as text. The smallest frame is 300 by 400, and FLT_MAX in both directions
// leaves growth practically unlimited. Other keys are answered by the base class.
QVariant EditToDoPane_Details::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, 400));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Looked up on each call instead of being stored, so the sub-view holds no pointer that could
// outlast the record.
ToDo* EditToDoPane_Details::toDo() const
{
    return toDoOfPane(functionPane());
}

QWidget* EditToDoPane_Details::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setContentsMargins(8, 8, 8, 8);
    m_titleField = new QLineEdit;
    m_titleField->setObjectName(QStringLiteral("title"));
    m_dueDateField = new QLineEdit;
    m_dueDateField->setObjectName(QStringLiteral("dueDate"));
    m_typePopUpButton = new QComboBox;
    m_priorityPopUpButton = new QComboBox;
    m_statusPopUpButton = new QComboBox;
    auto* note = new NoteTextEdit;
    note->setTabChangesFocus(true);
    m_noteView = note;
    // The boxes must have their items before showValues runs at the end, since it selects items by
    // tag.
    RecordMenus::fillComboBox(m_typePopUpButton, typeMenu());
    RecordMenus::fillComboBox(m_priorityPopUpButton, priorityMenu());
    RecordMenus::fillComboBox(m_statusPopUpButton, statusMenu());
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_TitleLabel")), m_titleField);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_DueDateLabel")), m_dueDateField);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_TypeLabel")), m_typePopUpButton);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_PriorityLabel")), m_priorityPopUpButton);
    form->addRow(EditingSupport::appString(QStringLiteral("_EditToDoPane_StatusLabel")), m_statusPopUpButton);
    form->addRow(EditingSupport::appString(QStringLiteral("_AddToDoWidget_NoteLabel")), m_noteView);
    // PendingEdits gets two callbacks for each text field: one writes just that field to the
    // record, the other shows the record's values again. The combo boxes are not tracked, because
    // a choice in them is complete at once.
    for (QWidget* field : {static_cast<QWidget*>(m_titleField.data()), static_cast<QWidget*>(m_dueDateField.data()),
                           static_cast<QWidget*>(note)})
        PendingEdits::shared().track(field, managedObjectContext(), [this, field] { writeField(field); }, [this] { showValues(); });
    // The activated signal comes from a choice by the user, not from a change made in code. So
    // when showValues selects an item, nothing is written back to the record.
    for (QComboBox* box : {m_typePopUpButton.data(), m_priorityPopUpButton.data(), m_statusPopUpButton.data()})
        connect(box, qOverload<int>(&QComboBox::activated), this, [this, box] { writeField(box); });
    // A change to one of these keys made elsewhere, such as by an undo, refreshes the whole form.
    // If there is no to-do at this moment, nothing is observed.
    if (ToDo* t = toDo())
        for (const char* key : {"title", "dueDate", "note", "type", "priority", "status"})
            m_tokens.push_back(t->observeValueForKey(QString::fromLatin1(key), [this](ManagedObject*, const QString&) { showValues(); }));
    setFirstKeyView(m_titleField);
    setLastKeyView(m_noteView);
    showValues();
    return content;
}

// Copies the record into the form, and runs both when the form is built and when an observed value
// changes. Without a to-do the texts are empty and the boxes are set to tag 0.
void EditToDoPane_Details::showValues()
{
    ToDo* t = toDo();
    auto text = [t](const char* key) { return t ? t->value(QString::fromLatin1(key)).toString() : QString(); };
    // Text is shown through PendingEdits, not set on the widgets directly, so that the object
    // tracking the fields also handles what is put into them.
    PendingEdits& pending = PendingEdits::shared();
    pending.show(m_titleField, text("title"));
    pending.show(m_dueDateField, text("dueDate"));
    pending.show(m_noteView, text("note"));
    // An unset value converts to 0, the same tag that selectedTag returns for a box without a
    // choice.
    RecordMenus::selectTag(m_typePopUpButton, t ? t->value(QStringLiteral("type")).toInt() : 0);
    RecordMenus::selectTag(m_priorityPopUpButton, t ? t->value(QStringLiteral("priority")).toInt() : 0);
    RecordMenus::selectTag(m_statusPopUpButton, t ? t->value(QStringLiteral("status")).toInt() : 0);
}

// Covers the three text fields only, since the combo boxes write each choice when it is made. The
// pointers are null if the form was never built or its widgets are gone.
void EditToDoPane_Details::commitFields()
{
    for (QWidget* field : {static_cast<QWidget*>(m_titleField.data()), static_cast<QWidget*>(m_dueDateField.data()),
                           static_cast<QWidget*>(m_noteView.data())})
        if (field)
            PendingEdits::shared().commit(field);
}

// Finds the key by comparing the widget with the known fields; a widget that matches none of them
// writes nothing.
void EditToDoPane_Details::writeField(QWidget* field)
{
    ToDo* t = toDo();
    if (!t || !field)
        return;
    // Skips a value that is already stored, so committing an unchanged field or choosing the
    // current item again leaves the record alone.
    auto write = [t](const QString& key, const QVariant& value) {
        if (t->value(key) != value)
            t->setValue(value, key);
    };
    // A cleared field is written as an empty variant instead of an empty string.
    // displayNameWithDescription tests the title for null, so a cleared title is meant to leave
    // only the pane's name.
    auto textValue = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    // Each field writes its own key only: the others may show what an undo just brought back.
    if (field == m_titleField.data())
        write(QStringLiteral("title"), textValue(m_titleField->text()));
    else if (field == m_dueDateField.data())
        write(QStringLiteral("dueDate"), textValue(m_dueDateField->text()));
    else if (field == m_noteView.data())
        write(QStringLiteral("note"), textValue(m_noteView->toPlainText()));
    else if (field == m_typePopUpButton.data())
        write(QStringLiteral("type"), selectedTag(m_typePopUpButton));
    else if (field == m_priorityPopUpButton.data())
        write(QStringLiteral("priority"), selectedTag(m_priorityPopUpButton));
    else if (field == m_statusPopUpButton.data())
        write(QStringLiteral("status"), selectedTag(m_statusPopUpButton));
}

// The order matters: pending text is committed while the fields and the to-do can still be
// reached, then the observations are dropped so that later changes don't call into this sub-view,
// and the base class comes last.
void EditToDoPane_Details::subViewWillBeRemoved()
{
    commitFields();
    m_tokens.clear();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}

// ---- Records of the to-do ----

EditToDoPane_ObjectsForToDo::EditToDoPane_ObjectsForToDo(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

// An open picker can outlive this sub-view's reference to it, and its commit action captures this
// sub-view, so it is closed here even if subViewWillBeRemoved did not run.
EditToDoPane_ObjectsForToDo::~EditToDoPane_ObjectsForToDo()
{
    if (m_objectSelectionWidget)
        m_objectSelectionWidget->close();
}

QString EditToDoPane_ObjectsForToDo::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditToDoPane_ObjectsForToDoSubViewName"));
}

// Only the minimum size is particular to this list; other keys go to the base class.
QVariant EditToDoPane_ObjectsForToDo::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 250));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

ToDo* EditToDoPane_ObjectsForToDo::toDo() const
{
    return toDoOfPane(functionPane());
}

QWidget* EditToDoPane_ObjectsForToDo::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    auto recordOf = [](const QVariant& object) { return dynamic_cast<BaseObject*>(ManagedObject::fromVariant(object)); };
    m_arrayController = new PreferenceSavingArrayController(this);
    // As in the add widget, the position of a column counts: header icons and fixed widths are
    // assigned by the indexes 0 and 1. Each cell tests the record for null before reading it.
    m_arrayController->setColumns(
        {Column{QStringLiteral("objectIcon"), QString(),
                [recordOf](const QVariant& object, int role) -> QVariant {
                    BaseObject* r = recordOf(object);
                    return r && role == Qt::DecorationRole ? iconValue(r->objectIcon()) : QVariant();
                },
                SortDescriptor::Selector::Compare, false},
         Column{QString(), QString(),
                [recordOf](const QVariant& object, int role) -> QVariant {
                    BaseObject* r = recordOf(object);
                    return r && role == Qt::DecorationRole ? iconValue(r->labelImage()) : QVariant();
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("objectDescription"), EditingSupport::appString(QStringLiteral("_EditSourcePane_ObjectsWithSource_ObjectColumn")),
                [recordOf](const QVariant& object, int role) -> QVariant {
                    BaseObject* r = recordOf(object);
                    return r && role == Qt::DisplayRole ? QVariant(r->objectDescription()) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true}});
    m_arrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    m_arrayController->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    m_arrayController->setKeyForSavingUserDefaults(QStringLiteral("EditToDoPane_ObjectsForToDoArrayController"));
    // The table is given the same methods as the button bar, so removeObject and editObject take
    // no argument and read the selection from the controller.
    m_tableView = makeTable(m_arrayController, [this] { removeObject(); }, [this] { editObject(); });
    m_tableView->setObjectName(QStringLiteral("objectsForToDoTableView"));
    m_tableView->horizontalHeader()->resizeSection(0, 24);
    m_tableView->horizontalHeader()->resizeSection(1, 22);
    // Keeps the list in step with the relation, whether it was changed by this sub-view or
    // elsewhere. The token is kept in a member so that subViewWillBeRemoved can release it.
    if (ToDo* t = toDo())
        m_objectsToken = t->observeValueForKey(QStringLiteral("objects"), [this](ManagedObject*, const QString&) { refresh(); });
    connect(m_arrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &EditToDoPane_ObjectsForToDo::updateButtons);
    // Runs once by hand, because the observer reports later changes only and the table would
    // otherwise start empty.
    refresh();
    autosaveTableColumns(m_tableView, m_arrayController, QStringLiteral("EditToDoPane_ObjectsForToDoTableView"));
    countRowsForTitle(m_arrayController);
    setFirstKeyView(m_tableView);
    setLastKeyView(m_tableView);
    return m_tableView;
}

// Rebuilds the rows from the relation and keeps as much of the selection as still exists. Without
// a to-do the list becomes empty.
void EditToDoPane_ObjectsForToDo::refresh()
{
    ToDo* t = toDo();
    QVariantList objects;
    if (t)
        for (ManagedObject* object : t->toMany(QStringLiteral("objects")))
            if (EditingSupport::isLiveRecord(object))
                objects.append(object->variant());
    // Must be read before setContent, since replacing the content can lose the selection.
    const QVariantList selected = m_arrayController->selectedObjects();
    m_arrayController->setContent(objects);
    QVariantList keep;
    // Drops selected records that are no longer listed. With A and C selected and C unlinked, the
    // new content holds no C, so only A is selected again.
    for (const QVariant& v : selected)
        if (objects.contains(v))
            keep.append(v);
    m_arrayController->setSelectedObjects(keep);
    setNumberOfItemsForDisplayName(m_arrayController->rowCount());
    // Called directly so that the buttons are right even if the new content caused no selection
    // signal.
    updateButtons();
}

void EditToDoPane_ObjectsForToDo::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    m_addButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("SearchButton.png"),
                                               QStringLiteral("_EditToDoPane_ObjectsForToDo_AddButtonToolTip"),
                                               [this] { addObject(); }, false);
    m_removeButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_EditToDoPane_ObjectsForToDo_RemoveButtonToolTip"),
                                                  [this] { removeObject(); }, false);
    m_editButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("EditButton.png"),
                                                QStringLiteral("_EditToDoPane_ObjectsForToDo_EditButtonToolTip"),
                                                [this] { editObject(); }, true);
    // Sets the initial state of the new buttons, since a selection signal may have come before
    // they existed.
    updateButtons();
}

// The table and the button bar are built by separate methods, so the controller or the buttons may
// not exist yet. Removing and editing need a selection; the add button is not touched.
void EditToDoPane_ObjectsForToDo::updateButtons()
{
    const bool selection = m_arrayController && !m_arrayController->selectedObjects().isEmpty();
    if (m_removeButton)
        m_removeButton->setEnabled(selection);
    if (m_editButton)
        m_editButton->setEnabled(selection);
}

// The caller owns the menu. The argument only decides whether the remove item appears;
// removeObject itself acts on the controller's selection at the time it runs.
std::unique_ptr<QMenu> EditToDoPane_ObjectsForToDo::menuForSelectedObjects(const QVariantList& selected)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(QStringLiteral("_EditToDoPane_ObjectsForToDo_AddObjectContextualMenuItem")), this,
                    [this] { addObject(); });
    if (!selected.isEmpty()) {
        menu->addSeparator();
        menu->addAction(EditingSupport::appString(QStringLiteral("_EditToDoPane_ObjectsForToDo_RemoveObjectContextualMenuItem")),
                        this, [this] { removeObject(); });
    }
    return menu;
}

void EditToDoPane_ObjectsForToDo::addObject()
{
    if (!toDo() || !managedObjectContext())
        return;
    // The picker is created on first use and kept, so later openings show the same one. Its commit
    // action leads to addDidCommit, which does the linking.
    if (!m_objectSelectionWidget) {
        m_objectSelectionWidget = std::make_shared<ObjectSelectionWidget>(managedObjectContext());
        m_objectSelectionWidget->setEntityNameToFetch(QStringLiteral("NoteContainer"));
        m_objectSelectionWidget->setCommitTarget(this);
        m_objectSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { addDidCommit(); });
    }
    // Attached to the add button if there is one, otherwise to the content view, because the
    // context menu can call this too.
    QWidget* anchor = m_addButton ? static_cast<QWidget*>(m_addButton) : contentView();
    m_objectSelectionWidget->showAttachedToView(anchor, QSizeF(-1, -1), 0);
}

// Runs when the picker commits. The to-do and the choice are both checked again, since either may
// have gone while the picker was open; in that case nothing is linked.
void EditToDoPane_ObjectsForToDo::addDidCommit()
{
    ToDo* t = toDo();
    auto* record = m_objectSelectionWidget ? dynamic_cast<BaseObject*>(m_objectSelectionWidget->selectedObject()) : nullptr;
    if (!t || !record || !EditingSupport::isLiveRecord(record))
        return;
    t->addObjectToToDo(record);
    // Has the context process the new link before the list is read again.
    if (ManagedObjectContext* context = t->managedObjectContext())
        context->processPendingChanges();
    // The new record must be in the content before it can be selected on the next line, so this
    // does not wait for the observer. That selection replaces the one refresh restored.
    refresh();
    m_arrayController->setSelectedObjects({record->variant()});
}

// Takes the selected records off the to-do through the to-do's own method. The list is not
// refreshed here, because the observer on "objects" does that.
void EditToDoPane_ObjectsForToDo::removeObject()
{
    ToDo* t = toDo();
    if (!t || !m_arrayController)
        return;
    for (const QVariant& v : m_arrayController->selectedObjects())
        if (auto* record = dynamic_cast<BaseObject*>(ManagedObject::fromVariant(v)))
            t->removeObjectFromToDo(record);
}

// Opens an edit pane for one record only: the first in the selection as the controller returns it,
// even if several are selected.
void EditToDoPane_ObjectsForToDo::editObject()
{
    if (!m_arrayController)
        return;
    const QVariantList selected = m_arrayController->selectedObjects();
    if (selected.isEmpty())
        return;
    // Safe to call first() only because an empty selection has already returned. The record is
    // then tested again, as it may no longer be live.
    ManagedObject* record = ManagedObject::fromVariant(selected.first());
    if (record && EditingSupport::isLiveRecord(record))
        EditingSupport::appendEditPaneForObject(pathPaneContainerController(), record);
}

// The picker is closed first so that it can't commit into a sub-view on its way out. Then the
// observation is released, and the base class finishes the removal.
void EditToDoPane_ObjectsForToDo::subViewWillBeRemoved()
{
    if (m_objectSelectionWidget)
        m_objectSelectionWidget->close();
    m_objectsToken = {};
    SharedRecordSubView::subViewWillBeRemoved();
}
