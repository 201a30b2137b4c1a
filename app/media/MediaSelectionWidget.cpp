/*
 * Builds a search field above a table and fills the table with media through an array controller.
 * The constructor only lays out the widgets; the first nibDidLoad() sets up the controller,
 * fetches, and connects the table and field to it. From then on typing changes the controller's
 * filter, and an event filter turns a double click or Return in the list into commit().
 * selectedMedia() reads the choice back from the controller.
 */
#include "media/MediaSelectionWidget.h"

#include "foundation/StringTables.h"
#include "model/BaseMedia.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

MediaSelectionWidget::MediaSelectionWidget(ManagedObjectContext* context, QObject* parent)
    : BaseFloatingWidget(parent), m_mediaArrayController(new PreferenceSavingArrayController(this)), m_context(context)
{
    // Adding the field and the table to this layout makes them children of the content widget, so
    // they live and die with it, not with this object.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    content->resize(300, 460);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setClearButtonEnabled(true);
    column->addWidget(m_searchField);
    m_tableView = new QTableView;
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setTabKeyNavigation(false); // Tab leaves the list, as in every list
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->setVisible(false);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setWordWrap(false);
    column->addWidget(m_tableView, 1);
    setContentView(content);
}

MediaSelectionWidget::~MediaSelectionWidget() = default;

QString MediaSelectionWidget::title() const
{
    return StringTables::localizedString(QStringLiteral("_MediaSelectionWidget_Title"), QStringLiteral("Localizable"));
}

void MediaSelectionWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    // A second pass would connect the search field again, fetch anew and take the focus back.
    if (m_loaded)
        return;
    m_loaded = true;
    PreferenceSavingArrayController::Column icon;
    icon.keyPath = QStringLiteral("objectIcon");
    icon.sortable = false;
    // The icon column answers the display role with an empty string, so it shows the picture
    // without text.
    icon.data = [](const QVariant& object, int role) -> QVariant {
        const ManagedObject* o = ManagedObject::fromVariant(object);
        if (role == Qt::DecorationRole && o)
            return o->value(QStringLiteral("objectIcon"));
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    };
    PreferenceSavingArrayController::Column title;
    title.keyPath = QStringLiteral("title");
    title.title = StringTables::localizedString(QStringLiteral("_MediaSelectionWidget_TitleColumn"), QStringLiteral("Localizable"));
    // Columns, context, entity and sort order are all set before the fetch that relies on them.
    m_mediaArrayController->setColumns({icon, title});
    m_mediaArrayController->setManagedObjectContext(m_context);
    m_mediaArrayController->setEntityName(QStringLiteral("BaseMedia"));
    m_mediaArrayController->setSortDescriptors({SortDescriptor(QStringLiteral("title"), true)});
    m_mediaArrayController->fetch();
    m_tableView->setModel(m_mediaArrayController);
    // This must follow setModel(), which gives the view a fresh selection model; Qt also refuses a
    // selection model that belongs to another model. Sharing the controller's own makes a row
    // picked in the table its selection.
    m_tableView->setSelectionModel(m_mediaArrayController->selectionModel());
    // The width is measured on the contents, so the rows have to be there first.
    m_tableView->resizeColumnToContents(0);
    // An item view gets mouse events on its viewport but key events on itself, hence two filters.
    m_tableView->viewport()->installEventFilter(this);
    m_tableView->installEventFilter(this);
    m_searchField->setPlaceholderText(
        StringTables::localizedString(QStringLiteral("_SelectionWidget_SearchPlaceholder"), QStringLiteral("Localizable")));
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
    m_searchField->setFocus();
}

// An empty field removes the filter, so the whole list returns. Otherwise the title must contain
// the text, with [cd] asking to ignore case and accents.
void MediaSelectionWidget::searchFieldChanged()
{
    const QString text = m_searchField ? m_searchField->text() : QString();
    // The text is an argument, never part of the format: "50%" is searched as it stands.
    m_mediaArrayController->setFilterPredicate(
        text.isEmpty() ? PredicatePtr() : Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] %@"), {text}));
}

// Null when nothing is selected, and also when the selected object is not a BaseMedia.
BaseMedia* MediaSelectionWidget::selectedMedia() const
{
    const QVariantList selected = m_mediaArrayController->selectedObjects();
    return selected.isEmpty() ? nullptr : dynamic_cast<BaseMedia*>(ManagedObject::fromVariant(selected.first()));
}

bool MediaSelectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The table pointer is checked first because it becomes null once the content view is gone.
    if (m_tableView && watched == m_tableView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        commit();
        return true;
    }
    if (m_tableView && watched == m_tableView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the one on the keypad. Returning true keeps the key from the table; Return
        // in the search field does not pass through here.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit();
            return true;
        }
    }
    return BaseFloatingWidget::eventFilter(watched, event);
}
