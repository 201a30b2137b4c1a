/*
 * Splits the records of one entity into a bookmarked and a not bookmarked list and lets the user
 * move them across. A form built in code is registered by name; the sheet loads it, finds its
 * widgets by object name and puts one array controller behind each table, both on the same context
 * but with opposite predicates on isBookmarked. Moving a record only writes that attribute and
 * fetches again; the lists themselves are not edited. The registration at the end has to run
 * before the bookmarks menu can open the sheet, since it supplies both the form and the hook.
 */
#include "shell/QuickAccessControllerEditBookmarksDialog.h"

#include "shell/MyDocument.h"
#include "shell/QuickAccessController.h"

#include "panes/AppImages.h"
#include "panes/AppRegistration.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/NibCache.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/StringTables.h"
#include "model/BaseObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "objectstore/UndoManager.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Builds one of the two lists. The name is the one nibDidLoad looks up later. Whole rows are
// selected and the selection can be extended, so one press of an arrow button can move several
// records.
AquaSelectionTableView* table(const char* name)
{
    auto* view = new AquaSelectionTableView;
    view->setObjectName(QString::fromLatin1(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// Both tables get this same set, and its order matters: nibDidLoad puts header icons on columns 0
// and 1 and fits those two to their contents, while the description at index 2 takes the remaining
// width.
QList<PreferenceSavingArrayController::Column> columns()
{
    PreferenceSavingArrayController::Column label;
    label.keyPath = QStringLiteral("label");
    label.sortable = false;
    label.data = [](const QVariant& object, int role) -> QVariant {
        // The cast yields null for a record that is not a BaseObject, and the cell then stays
        // empty instead of failing.
        const auto* record = dynamic_cast<const BaseObject*>(ManagedObject::fromVariant(object));
        if (role == Qt::DecorationRole && record) {
            // A null image becomes an invalid QVariant, which a Qt view takes as no decoration at
            // all.
            const QImage image = record->labelImage();
            return image.isNull() ? QVariant() : QVariant(image);
        }
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    };
    PreferenceSavingArrayController::Column icon;
    icon.keyPath = QStringLiteral("icon");
    icon.sortable = false;
    icon.data = [](const QVariant& object, int role) -> QVariant {
        const ManagedObject* record = ManagedObject::fromVariant(object);
        if (role == Qt::DecorationRole && record)
            return record->value(QStringLiteral("objectIcon"));
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    };
    PreferenceSavingArrayController::Column description;
    description.keyPath = QStringLiteral("objectDescription");
    description.title = localized("_QuickAccessControllerEditBookmarksDialog_RecordColumn");
    description.data = [](const QVariant& object, int role) -> QVariant {
        const auto* record = dynamic_cast<const BaseObject*>(ManagedObject::fromVariant(object));
        return role == Qt::DisplayRole && record ? QVariant(record->objectDescription()) : QVariant();
    };
    return {label, icon, description};
}

} // namespace

// The factory makes new widgets on each call and returns the content and the bottom bar as two
// separate objects without a parent. The object names set here must match those asked for in
// nibDidLoad: for a name that is not found, the wiring of that widget is skipped.
void QuickAccessControllerEditBookmarksDialog::registerNib()
{
    // Sheets look their forms up without the ".nib".
    NibCache::registerNib(QStringLiteral("QuickAccessControllerEditBookmarks"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(640, 420);
        auto* grid = new QGridLayout(content);
        auto* search = new QLineEdit;
        search->setObjectName(QStringLiteral("availablePersonsSearchField"));
        search->setClearButtonEnabled(true);
        search->setPlaceholderText(localized("_SelectionWidget_SearchPlaceholder"));
        grid->addWidget(new QLabel(localized("_QuickAccessControllerEditBookmarksDialog_Available")), 0, 0);
        grid->addWidget(new QLabel(localized("_QuickAccessControllerEditBookmarksDialog_Bookmarked")), 0, 2);
        grid->addWidget(search, 1, 0);
        grid->addWidget(table("availableTableView"), 2, 0);
        auto* arrows = new QVBoxLayout;
        arrows->addStretch(1);
        auto* addButton = new QToolButton;
        addButton->setObjectName(QStringLiteral("addButton"));
        addButton->setArrowType(Qt::RightArrow);
        addButton->setToolTip(localized("_QuickAccessControllerEditBookmarksDialog_Add"));
        auto* removeButton = new QToolButton;
        removeButton->setObjectName(QStringLiteral("removeButton"));
        removeButton->setArrowType(Qt::LeftArrow);
        removeButton->setToolTip(localized("_QuickAccessControllerEditBookmarksDialog_Remove"));
        arrows->addWidget(addButton);
        arrows->addWidget(removeButton);
        arrows->addStretch(1);
        grid->addLayout(arrows, 2, 1);
        // Starts beside the search field and spans rows 1 and 2, so the right list is taller than
        // the left one by the height of that field. Columns 0 and 2 share the spare width equally
        // and the arrows between them keep their own.
        grid->addWidget(table("bookmarkedTableView"), 1, 2, 2, 1);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(2, 1);

        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        bar->resize(640, 40);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 4, 8, 4);
        row->addStretch(1);
        auto* close = new QPushButton(localized("_QuickAccessControllerEditBookmarksDialog_Close"));
        close->setObjectName(QStringLiteral("closeButton"));
        close->setDefault(true);
        row->addWidget(close);
        return QList<QObject*>{content, bar};
    });
}

// The sheet is set up from this constructor, not from a base one, because virtual calls reach the
// overrides of this class only once its own construction has begun.
QuickAccessControllerEditBookmarksDialog::QuickAccessControllerEditBookmarksDialog(ManagedObjectContext* context,
                                                                                   const QString& entityName)
    : m_context(context), m_entityName(entityName)
{
    // The form's set-up needs the context and the kind, so both are kept before it loads.
    initSheet();
}

// Nothing is deleted by hand: both controllers are QObject children of the sheet, and the widgets
// and the context are only watched through QPointer.
QuickAccessControllerEditBookmarksDialog::~QuickAccessControllerEditBookmarksDialog() = default;

QString QuickAccessControllerEditBookmarksDialog::titleForHeader() const
{
    return localized("_QuickAccessControllerEditBookmarksDialog_HeaderTitle");
}

// Order matters here. The controllers must exist before searchStringChanged sets a filter on one
// of them, and predicates and filter are in place before the first fetch, so that fetch already
// gives the right rows.
void QuickAccessControllerEditBookmarksDialog::nibDidLoad()
{
    m_availableTableView = outlet<AquaSelectionTableView>(QStringLiteral("availableTableView"));
    m_bookmarkedTableView = outlet<AquaSelectionTableView>(QStringLiteral("bookmarkedTableView"));
    m_availablePersonsSearchField = outlet<QLineEdit>(QStringLiteral("availablePersonsSearchField"));
    m_availableController = new PreferenceSavingArrayController(this);
    m_bookmarkedController = new PreferenceSavingArrayController(this);
    for (PreferenceSavingArrayController* controller : {m_availableController, m_bookmarkedController}) {
        controller->setColumns(columns());
        controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
        controller->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
        controller->setManagedObjectContext(m_context);
        controller->setEntityName(m_entityName);
        controller->setSortDescriptors({SortDescriptor(QStringLiteral("objectDescription"))});
        // The lists follow changes of the bookmark made here and elsewhere.
        controller->setAutomaticallyRefetches(true);
    }
    // The two predicates complement each other, so changing the attribute takes a record out of
    // one list and brings it into the other.
    m_availableController->setFetchPredicate(Predicate::predicateWithFormat(QStringLiteral("isBookmarked != 1")));
    m_bookmarkedController->setFetchPredicate(Predicate::predicateWithFormat(QStringLiteral("isBookmarked == 1")));
    searchStringChanged();
    m_availableController->fetch();
    m_bookmarkedController->fetch();
    for (auto [view, controller] : {std::pair{m_availableTableView.data(), m_availableController},
                                    std::pair{m_bookmarkedTableView.data(), m_bookmarkedController}}) {
        if (!view)
            continue;
        // The model has to be set first: QAbstractItemView::setModel installs a selection model of
        // its own, and setSelectionModel accepts only one that works on the view's current model.
        // Sharing the controller's selection model is what lets setBookmarked ask the controller,
        // not the view, for the selected records.
        view->setModel(controller);
        view->setSelectionModel(controller->selectionModel());
        view->resizeColumnToContents(0);
        view->resizeColumnToContents(1);
    }
    if (m_availableTableView)
        m_availableTableView->setDoubleAction([this] { add(); });
    if (m_bookmarkedTableView)
        m_bookmarkedTableView->setDoubleAction([this] { remove(); });
    if (m_availablePersonsSearchField)
        connect(m_availablePersonsSearchField, &QLineEdit::textChanged, this, [this] { searchStringChanged(); });
    if (auto* button = outlet<QToolButton>(QStringLiteral("addButton")))
        connect(button, &QToolButton::clicked, this, [this] { add(); });
    if (auto* button = outlet<QToolButton>(QStringLiteral("removeButton")))
        connect(button, &QToolButton::clicked, this, [this] { remove(); });
    if (auto* button = outlet<QPushButton>(QStringLiteral("closeButton")))
        connect(button, &QPushButton::clicked, this, [this] { close(); });
}

// Common path of add and remove: the controller tells from which list the selection is taken, the
// flag is the value to write. With nothing selected, or with the context already gone, no undo
// group is opened.
void QuickAccessControllerEditBookmarksDialog::setBookmarked(PreferenceSavingArrayController* controller, bool bookmarked)
{
    // Taken as a list of its own before the loop, because the writes below can change which rows
    // the controller holds and thus its selection.
    const QVariantList selected = controller->selectedObjects();
    if (selected.isEmpty() || !m_context)
        return;
    // One undoable step in the document for the whole selection.
    UndoManager* undo = m_context->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    for (const QVariant& object : selected)
        if (ManagedObject* record = ManagedObject::fromVariant(object))
            record->setValue(bookmarked, QStringLiteral("isBookmarked"));
    // Must pair with the beginUndoGrouping above; a group left open would swallow later edits into
    // the same undo step. A context without an undo manager still gets the new values.
    if (undo)
        undo->endUndoGrouping();
    // The pending changes are processed before the fetches, and both lists are fetched because
    // each moved record leaves one and enters the other.
    m_context->processPendingChanges();
    m_availableController->fetch();
    m_bookmarkedController->fetch();
}

void QuickAccessControllerEditBookmarksDialog::add()
{
    setBookmarked(m_availableController, true);
}

void QuickAccessControllerEditBookmarksDialog::remove()
{
    setBookmarked(m_bookmarkedController, false);
}

// Runs once during set-up and again on every change of the text. Only the left list is filtered;
// an empty text, or a form without the field, removes the filter. The match ignores case and
// accents, so "jose" also finds "José".
void QuickAccessControllerEditBookmarksDialog::searchStringChanged()
{
    const QString text = m_availablePersonsSearchField ? m_availablePersonsSearchField->text() : QString();
    // The text is an argument of the predicate, never part of its format.
    m_availableController->setFilterPredicate(
        text.isEmpty() ? PredicatePtr() : Predicate::predicateWithFormat(QStringLiteral("objectDescription CONTAINS[cd] %@"), {text}));
}

namespace {

// The form is registered before the hook, so that a sheet opened through the hook can find it.
void registerBookmarksSheet()
{
    QuickAccessControllerEditBookmarksDialog::registerNib();
    QuickAccessController::setEditBookmarksSheet([](MyDocument* document, const QString& entityName) {
        if (!document || !document->managedObjectContext())
            return;
        auto* sheet = new QuickAccessControllerEditBookmarksDialog(document->managedObjectContext(), entityName);
        // A sheet that could not be opened would have no one to dispose of it, so it is deleted
        // here. After a successful opening this function keeps no pointer to it.
        if (!sheet->openAsSheetModalForWindow(document->windowForSheet()))
            delete sheet;
    });
}

} // namespace

GENORRA_APP_REGISTRATION("shell-bookmarks", registerBookmarksSheet)
