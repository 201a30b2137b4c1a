#include "ToDosListPane.h"

#include "editing/RecordPaneMap.h"
#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/NibCache.h"
#include "shell/ProgressWindow.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/ManagedObjectContext_ToDos.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/ToDo.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "objectstore/UndoManager.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::function<void(ToDosWizardDialog*)>& wizardObserver()
{
    static std::function<void(ToDosWizardDialog*)> observer;
    return observer;
}

ToDo* toDoOf(ManagedObject* object)
{
    return dynamic_cast<ToDo*>(object);
}

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

ToDosListPane::ToDosListPane(const FunctionPaneDescriptionPtr& description) : BaseListPane(description)
{
    // The help text of this list is always its own.
    description->localFunctionPaneAttributes().insert(QStringLiteral("emptyListInformativeString"),
                                                      text("_ToDosListPane_NoToDosEmptyListInformativeString"));
}

ToDosListPane::~ToDosListPane() = default;

QString ToDosListPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_ToDosListPaneName"));
}

void ToDosListPane::setWizardObserver(std::function<void(ToDosWizardDialog*)> observer)
{
    wizardObserver() = std::move(observer);
}

QList<ListPaneArrayController::Column> ToDosListPane::makeColumns()
{
    using Column = ListPaneArrayController::Column;
    QList<Column> columns;
    columns.append(Column{QStringLiteral("status"), QString(), QStringLiteral("status"), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              ToDo* t = toDoOf(o);
                              if (!t)
                                  return {};
                              if (role == Qt::DecorationRole && !t->statusIcon().isNull())
                                  return QIcon(QPixmap::fromImage(t->statusIcon()));
                              if (role == Qt::ToolTipRole)
                                  return t->localizedToDoStatus();
                              return {};
                          }, {}});
    columns.append(Column{QStringLiteral("priority"), QString(), QStringLiteral("priority"), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              ToDo* t = toDoOf(o);
                              if (!t)
                                  return {};
                              if (role == Qt::DecorationRole && !t->priorityIcon().isNull())
                                  return QIcon(QPixmap::fromImage(t->priorityIcon()));
                              if (role == Qt::ToolTipRole)
                                  return t->localizedToDoPriority();
                              return {};
                          }, {}});
    columns.append(Column{QStringLiteral("title"), localized(QStringLiteral("_ToDosListPane_Column_title")), QStringLiteral("title"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                          [](ManagedObject* o, int role) -> QVariant {
                              ToDo* t = toDoOf(o);
                              if (t && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
                                  return t->titleOrUnnamedString();
                              return {};
                          }, {}});
    columns.append(Column{QStringLiteral("type"), localized(QStringLiteral("_ToDosListPane_Column_type")), QStringLiteral("type"),
                          SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              ToDo* t = toDoOf(o);
                              return t && role == Qt::DisplayRole ? QVariant(t->localizedToDoType()) : QVariant();
                          }, {}});
    columns.append(Column{QStringLiteral("dueDate"), localized(QStringLiteral("_ToDosListPane_Column_dueDate")),
                          QStringLiteral("dueDate"), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              return role == Qt::DisplayRole ? o->value(QStringLiteral("dueDate")) : QVariant();
                          },
                          [](ManagedObject* o) -> QVariant {
                              ToDo* t = toDoOf(o);
                              return t && t->dueDateAsDate().isValid() ? QVariant(t->dueDateAsDate()) : QVariant();
                          }});
    columns.append(Column{QStringLiteral("objects"), localized(QStringLiteral("_ToDosListPane_Column_objects")), QString(),
                          SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              ToDo* t = toDoOf(o);
                              return t && role == Qt::DisplayRole ? QVariant(t->objectsInToDoString()) : QVariant();
                          }, {}});
    return columns;
}

ListPaneArrayController::SearchProvider ToDosListPane::searchProvider() const
{
    ListPaneArrayController::SearchProvider provider;
    provider.keys = {QStringLiteral("title")};
    provider.texts = [](ManagedObject* object, QList<ManagedObject*>*) {
        return QStringList{object->value(QStringLiteral("title")).toString()};
    };
    return provider;
}

// Kinds and due dates fit whole before a row shows them ("Further research", "31 JAN 1900").
int ToDosListPane::minimumFittedColumnWidth(const QString& identifier) const
{
    if (identifier == QLatin1String("dueDate"))
        return fullDateWidth();
    if (identifier != QLatin1String("type") || !tableView())
        return 0;
    const QFontMetrics metrics = tableView()->fontMetrics();
    int widest = 0;
    for (int type = 0; !ToDo::localizedToDoTypeForType(type).isEmpty(); ++type)
        widest = std::max(widest, metrics.horizontalAdvance(ToDo::localizedToDoTypeForType(type)));
    return widest + 3 * metrics.averageCharWidth();
}

void ToDosListPane::applyColumnSettings()
{
    ListPaneArrayController* controller = arrayController();
    controller->setHeaderData(controller->columnForIdentifier(QStringLiteral("status")), Qt::Horizontal,
                              AppImages::iconNamed(QStringLiteral("ToDoStatusTableHeader.png")), Qt::DecorationRole);
    controller->setHeaderData(controller->columnForIdentifier(QStringLiteral("priority")), Qt::Horizontal,
                              AppImages::iconNamed(QStringLiteral("ToDoPriorityTableHeader.png")), Qt::DecorationRole);
    tableView()->setDragEnabled(false);
    tableView()->setDragDropMode(QAbstractItemView::NoDragDrop);
}

FunctionPaneDescriptionPtr ToDosListPane::editDescriptionForObject(ManagedObject* object) const
{
    return FunctionPaneDescription::fromVariant(RecordPaneMap::descriptionForObject(object));
}

void ToDosListPane::populateBottomButtonBar(ButtonBar* bar)
{
    if (!bar)
        return;
    const auto button = [bar](const char* picture, const QString& toolTip, int width, std::function<void()> action,
                              bool right, const char* name) {
        auto* b = new ButtonBarButton(QString::fromLatin1(picture), toolTip,
                                      [action = std::move(action)](ButtonBarButton*) { action(); }, width);
        b->setObjectName(QString::fromLatin1(name));
        bar->addView(b, true, right);
        return b;
    };
    m_addButton = button("AddButton.png", localized(QStringLiteral("_ToDosListPane_AddButtonToolTip")), 20,
                         [this] { addObject(); }, false, "addButton");
    m_removeButton = button("RemoveButton.png", localized(QStringLiteral("_ToDosListPane_RemoveButtonToolTip")), 20,
                            [this] { removeObjects(); }, false, "removeButton");
    m_wizardButton = button("WizardButton.png", localized(QStringLiteral("_ToDosListPane_WizardButtonToolTip")), 20,
                            [this] { automaticToDos(); }, false, "wizardButton");
    m_editButton = button("EditButton.png",
                          functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("editButtonToolTip")).toString(),
                          40, [this] { editObject(); }, true, "editButton");
    bar->addEmtpySpace(24, true);
    addSearchField(bar);
    updateButtonStates();
}

void ToDosListPane::updateButtonStates()
{
    if (!arrayController()->hasFetched())
        return;
    if (m_editButton)
        m_editButton->setEnabled(canEditObject());
    if (m_removeButton)
        m_removeButton->setEnabled(!arrayController()->selectionIndexes().isEmpty());
}

ManagedObject* ToDosListPane::createNewObject()
{
    return ToDos::createNewToDo(managedObjectContext());
}

QString ToDosListPane::displayNameForRemoveAlert(ManagedObject* object) const
{
    ToDo* t = toDoOf(object);
    return t ? t->titleOrUnnamedString() : QString();
}

bool ToDosListPane::isObjectEmpty(ManagedObject* object) const
{
    ToDo* t = toDoOf(object);
    return t && t->isEmpty();
}

void ToDosListPane::buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects)
{
    menu->addAction(localized(QStringLiteral("_ToDosListPane_AddToDoContextualMenuItem")), this, [this] { addObject(); });
    if (objects.isEmpty())
        return;
    menu->addSeparator();
    menu->addAction(localized(QStringLiteral("_ToDosListPane_RemoveToDoContextualMenuItem")), this, [this] { removeObjects(); });
    QAction* edit = menu->addAction(localized(QStringLiteral("_ToDosListPane_EditToDoContextualMenuItem")), this,
                                    [this] { editObject(); });
    edit->setEnabled(canEditObject());
}

void ToDosListPane::automaticToDos()
{
    auto* wizard = new ToDosWizardDialog(managedObjectContext());
    if (!wizard->openAsSheetModalForWindow(windowForSheet())) {
        delete wizard;
        return;
    }
    if (wizardObserver())
        wizardObserver()(wizard);
}

PredicatePtr ToDosListPane::searchClauseForWord(const QString& word)
{
    return Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] %@"), QVariantList{word});
}

// Wizard -----------------------------------------------------------------------------------------

ToDosWizardDialog::ToDosWizardDialog(ManagedObjectContext* context) : m_managedObjectContext(context)
{
    initSheet();
}

ToDosWizardDialog::~ToDosWizardDialog() = default;

QString ToDosWizardDialog::titleForHeader() const
{
    return text("_ToDosWizardDialog_Title");
}

void ToDosWizardDialog::registerNib()
{
    NibCache::registerNib(QStringLiteral("ToDosWizardDialog"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        auto* layout = new QVBoxLayout(content);
        auto* info = new QLabel(text("_ToDosWizardDialog_Informative"), content);
        info->setWordWrap(true);
        layout->addWidget(info);
        for (const auto& [name, key] : {std::pair{"checkBoxForMissingNames", "_ToDosWizardDialog_MissingNamesBox"},
                                        std::pair{"checkBoxForMissingBirthDates", "_ToDosWizardDialog_MissingBirthDatesBox"},
                                        std::pair{"checkBoxForMissingChristeningDates", "_ToDosWizardDialog_MissingChristeningDatesBox"},
                                        std::pair{"checkBoxForMissingDeathDates", "_ToDosWizardDialog_MissingDeathDatesBox"},
                                        std::pair{"checkBoxForMissingMarriageDates", "_ToDosWizardDialog_MissingMarriageDatesBox"}}) {
            auto* box = new QCheckBox(text(key), content);
            box->setObjectName(QString::fromLatin1(name));
            layout->addWidget(box);
        }
        layout->addStretch();
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        auto* buttons = new QHBoxLayout(bar);
        buttons->addStretch();
        auto* cancel = new QPushButton(StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")), bar);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* create = new QPushButton(text("_ToDosWizardDialog_CreateButton"), bar);
        create->setObjectName(QStringLiteral("createButton"));
        create->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(create);
        // The sheet takes the sizes of its parts: as wide as the texts need, as high as they then are.
        constexpr int width = 440;
        const int contentHeight = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
        content->resize(width, std::max(contentHeight, layout->minimumSize().height()));
        bar->resize(width, bar->sizeHint().height());
        return QList<QObject*>{content, bar};
    });
}

QCheckBox* ToDosWizardDialog::checkBoxForMissingNames() const { return outlet<QCheckBox>(QStringLiteral("checkBoxForMissingNames")); }
QCheckBox* ToDosWizardDialog::checkBoxForMissingBirthDates() const { return outlet<QCheckBox>(QStringLiteral("checkBoxForMissingBirthDates")); }
QCheckBox* ToDosWizardDialog::checkBoxForMissingChristeningDates() const
{
    return outlet<QCheckBox>(QStringLiteral("checkBoxForMissingChristeningDates"));
}
QCheckBox* ToDosWizardDialog::checkBoxForMissingDeathDates() const { return outlet<QCheckBox>(QStringLiteral("checkBoxForMissingDeathDates")); }
QCheckBox* ToDosWizardDialog::checkBoxForMissingMarriageDates() const
{
    return outlet<QCheckBox>(QStringLiteral("checkBoxForMissingMarriageDates"));
}

void ToDosWizardDialog::nibDidLoad()
{
    if (auto* create = outlet<QPushButton>(QStringLiteral("createButton")))
        connect(create, &QPushButton::clicked, this, [this] { this->create(); });
    if (auto* cancel = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
}

int ToDosWizardDialog::create()
{
    Rules rules;
    const auto ticked = [](QCheckBox* box) { return box && box->isChecked(); };
    rules.names = ticked(checkBoxForMissingNames());
    rules.birthDates = ticked(checkBoxForMissingBirthDates());
    rules.christeningDates = ticked(checkBoxForMissingChristeningDates());
    rules.deathDates = ticked(checkBoxForMissingDeathDates());
    rules.marriageDates = ticked(checkBoxForMissingMarriageDates());
    int made = 0;
    if (m_managedObjectContext) {
        ProgressWindow progress(sheet());
        progress.setHeadlineTextString(titleForHeader());
        made = createToDos(m_managedObjectContext, rules, &progress);
        progress.close();
    }
    close();
    return made;
}

int ToDosWizardDialog::createToDos(ManagedObjectContext* context, const Rules& rules, ProgressWindowProtocol* progress)
{
    if (!context)
        return 0;
    const bool persons = rules.names || rules.birthDates || rules.christeningDates || rules.deathDates;
    if (!persons && !rules.marriageDates)
        return 0;
    UndoManager* undo = context->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    if (progress) {
        progress->setProgress(0);
        progress->open();
    }
    int made = 0;
    const auto makeToDo = [&](BaseObject* record, const char* key, const QVariantList& arguments) {
        auto* toDo = dynamic_cast<ToDo*>(ToDos::createNewToDo(context));
        if (!toDo)
            return;
        toDo->addObjectToToDo(record);
        toDo->setValue(Format::stringWithFormat(text(key), arguments), QStringLiteral("title"));
        toDo->setValue(2, QStringLiteral("type"));
        toDo->setValue(1, QStringLiteral("priority"));
        ++made;
    };
    const QList<ManagedObject*> allPersons = persons ? ContextPersons::allPersonsInContext(context) : QList<ManagedObject*>();
    const QList<ManagedObject*> allFamilies = rules.marriageDates ? ContextFamily::allFamiliesInContext(context)
                                                                  : QList<ManagedObject*>();
    const double total = double(allPersons.size() + allFamilies.size());
    qsizetype done = 0;
    const int christening = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Christening"));
    // Every christening from one fetch instead of each person's events from a query of their own;
    // a person with several asks for the first in the order of its events.
    QHash<ManagedObject*, PersonEvent*> christeningOf;
    QSet<ManagedObject*> severalChristenings;
    bool christeningsFetched = false;
    if (rules.christeningDates) {
        FetchRequest request(QStringLiteral("PersonEvent"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("type == %@"), {christening}));
        request.setReturnsObjectsAsFaults(false);
        Error error;
        const QList<ManagedObject*> events = context->executeFetchRequest(request, &error);
        christeningsFetched = error.isNull();
        for (ManagedObject* o : events) {
            auto* event = dynamic_cast<PersonEvent*>(o);
            ManagedObject* owner = event ? event->toOne(QStringLiteral("person")) : nullptr;
            if (!owner || event->isDeleted())
                continue;
            if (christeningOf.contains(owner))
                severalChristenings.insert(owner);
            christeningOf.insert(owner, event);
        }
    }
    for (ManagedObject* o : allPersons) {
        auto* p = dynamic_cast<Person*>(o);
        if (progress && ++done % 500 == 0)
            progress->setProgress(float(100.0 * double(done) / total));
        if (!p)
            continue;
        if (rules.birthDates && p->birthDate().isEmpty())
            makeToDo(p, "_ToDosWizardDialog_MissingBirthDate", {p->fullName()});
        if (rules.deathDates && p->deathDate().isEmpty())
            makeToDo(p, "_ToDosWizardDialog_MissingDeathDate", {p->fullName()});
        if (rules.names && p->lastName().isEmpty() && p->firstName().isEmpty())
            makeToDo(p, "_ToDosWizardDialog_MissingName", {});
        if (rules.christeningDates) {
            const PersonEvent* event = !christeningsFetched || severalChristenings.contains(p) ? p->firstEventOfType(christening)
                                                                                              : christeningOf.value(p);
            if (!event || event->value(QStringLiteral("date")).toString().isEmpty())
                makeToDo(p, "_ToDosWizardDialog_MissingChristeningDate", {p->fullName()});
        }
    }
    for (ManagedObject* o : allFamilies) {
        auto* f = dynamic_cast<Family*>(o);
        if (progress && ++done % 500 == 0)
            progress->setProgress(float(100.0 * double(done) / total));
        if (f && f->marriageDate().isEmpty())
            makeToDo(f, "_ToDosWizardDialog_MissingMarriageDate", {f->familyName()});
    }
    context->processPendingChanges();
    if (progress)
        progress->setProgress(100);
    if (undo)
        undo->endUndoGrouping();
    return made;
}
