#include "panes/SearchableSelectionWidget.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"
#include "objectstore/ManagedObject.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

SearchableSelectionWidget::SearchableSelectionWidget(ManagedObjectContext* context, QString entityName,
                                                     QString searchKey, QString sortKey, QString defaultsKey,
                                                     QObject* parent)
    : BaseFloatingWidget(parent), m_context(context), m_entityName(std::move(entityName)),
      m_searchKey(std::move(searchKey)), m_sortKey(std::move(sortKey)), m_defaultsKey(std::move(defaultsKey)),
      m_arrayController(new PreferenceSavingArrayController(this))
{
    m_arrayController->setArrangesContentItself(true);
    connect(m_arrayController, &PreferenceSavingArrayController::rearrangeRequested, this, [this] { rearrange(); });
}

SearchableSelectionWidget::~SearchableSelectionWidget()
{
    m_arrayController->saveToUserDefaults();
}

void SearchableSelectionWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    QWidget* content = contentView();
    m_searchField = content->findChild<QLineEdit*>(QStringLiteral("searchField"));
    m_tableView = content->findChild<QTableView*>(QStringLiteral("tableView"));
    setUpColumns();
    // The saved order first; the default when there is none.
    m_arrayController->setKeyForSavingUserDefaults(m_defaultsKey);
    if (m_arrayController->sortDescriptors().isEmpty()) {
        const bool wasSelf = m_arrayController->arrangesContentItself();
        m_arrayController->setArrangesContentItself(true);
        m_arrayController->setSortDescriptors({SortDescriptor(m_sortKey, true)});
        m_arrayController->setArrangesContentItself(wasSelf);
    }
    if (m_context)
        m_index = FoldedKeyIndex::indexFor(m_context, m_entityName, m_searchKey, m_sortKey);
    if (m_searchField) {
        m_searchField->setPlaceholderText(localized("_SelectionWidget_SearchPlaceholder"));
        connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
        m_searchField->installEventFilter(this);
    }
    if (m_tableView) {
        m_tableView->setModel(m_arrayController);
        m_tableView->setSelectionModel(m_arrayController->selectionModel());
        m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_tableView->installEventFilter(this);
        connect(m_tableView, &QTableView::doubleClicked, this,
                [this](const QModelIndex& index) { tableViewDoubleClicked(index); });
        const QList<SortDescriptor>& sort = m_arrayController->sortDescriptors();
        const int column = sort.isEmpty() ? -1 : m_arrayController->columnForKeyPath(sort.first().key());
        m_tableView->horizontalHeader()->setSortIndicator(
            column, sort.isEmpty() || sort.first().ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
        m_tableView->horizontalHeader()->setSortIndicatorShown(column >= 0);
        m_tableView->verticalHeader()->setDefaultSectionSize(m_tableView->fontMetrics().height() + 4);
    }
    searchFieldChanged();
    if (m_tableView)
        m_tableView->resizeColumnsToContents();
    if (m_searchField)
        m_searchField->setFocus();
}

void SearchableSelectionWidget::setFilteredObjects(const QVariantList& objects)
{
    m_filteredObjects = objects;
    if (m_tableView)
        searchFieldChanged();
}

PredicatePtr SearchableSelectionWidget::filterPredicateForSearchText(const QString& text) const
{
    // Each word is an argument: quotes, percent signs and predicate words match literally.
    std::vector<PredicatePtr> parts;
    for (const QString& word : FoldedKeyIndex::wordsOfSearchText(text))
        parts.push_back(Predicate::predicateWithFormat(QStringLiteral("%K CONTAINS[cd] %@"), {m_searchKey, word}));
    parts.push_back(Predicate::predicateWithFormat(QStringLiteral("!(self IN %@)"), {QVariant(m_filteredObjects)}));
    return parts.size() == 1 ? parts.front() : Predicate::andPredicate(parts);
}

void SearchableSelectionWidget::searchFieldChanged()
{
    const QString text = m_searchField ? m_searchField->text() : QString();
    const bool wasSelf = m_arrayController->arrangesContentItself();
    m_arrayController->setArrangesContentItself(true);
    m_arrayController->setFilterPredicate(filterPredicateForSearchText(text));
    m_arrayController->setArrangesContentItself(wasSelf);
    rearrange();
}

void SearchableSelectionWidget::rearrange()
{
    if (!m_index) {
        m_arrayController->setArrangedObjects({});
        return;
    }
    QSet<const ManagedObject*> excluded;
    for (const QVariant& v : std::as_const(m_filteredObjects))
        if (const ManagedObject* o = ManagedObject::fromVariant(v))
            excluded.insert(o);
    QVariantList found =
        m_index->search(FoldedKeyIndex::wordsOfSearchText(m_searchField ? m_searchField->text() : QString()), excluded);
    // The index keeps the default order; another order the user chose is applied here.
    const QList<SortDescriptor>& sort = m_arrayController->sortDescriptors();
    if (!(sort.size() == 1 && sort.first().key() == m_sortKey && sort.first().ascending()) && !sort.isEmpty()) {
        PreferenceSavingArrayController sorter;
        sorter.setContent(found);
        sorter.setSortDescriptors(sort);
        found = sorter.arrangedObjects();
    }
    m_arrayController->setArrangedObjects(found);
}

ManagedObject* SearchableSelectionWidget::selectedRecord() const
{
    const QVariantList selected = m_arrayController->selectedObjects();
    return selected.isEmpty() ? nullptr : ManagedObject::fromVariant(selected.first());
}

void SearchableSelectionWidget::tableViewDoubleClicked(const QModelIndex& index)
{
    if (index.isValid() && index.row() >= 0)
        commit();
}

bool SearchableSelectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == m_searchField && key->key() == Qt::Key_Down && m_tableView) {
            // Down from the search field goes to the list.
            m_tableView->setFocus();
            if (!m_arrayController->canRemove() && m_arrayController->rowCount() > 0)
                m_arrayController->setSelectionIndexes({0});
            return true;
        }
        if (enter && (watched == m_searchField || watched == m_tableView)) {
            if (!selectedRecord() && m_arrayController->rowCount() > 0)
                m_arrayController->setSelectionIndexes({0});
            if (selectedRecord())
                commit();
            return true;
        }
    }
    return BaseFloatingWidget::eventFilter(watched, event);
}

PersonSelectionWidget::PersonSelectionWidget(ManagedObjectContext* context, QObject* parent)
    : SearchableSelectionWidget(context, QStringLiteral("Person"), QStringLiteral("fullName"),
                                QStringLiteral("cached_fullNameForSorting"),
                                QStringLiteral("PersonSelectionWidgetArrayController"), parent)
{
}

QString PersonSelectionWidget::nibName() const
{
    return QStringLiteral("PersonSelectionWidget");
}

QString PersonSelectionWidget::title() const
{
    return localized("_PersonSelectionWidget_Title");
}

void PersonSelectionWidget::setUpColumns()
{
    using Column = PreferenceSavingArrayController::Column;
    auto imageColumn = [](const QString& key, const QString& header) {
        Column c;
        c.keyPath = key;
        c.sortable = false;
        c.data = [key](const QVariant& object, int role) -> QVariant {
            if (role != Qt::DecorationRole)
                return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
            const ManagedObject* o = ManagedObject::fromVariant(object);
            return o ? o->value(key) : QVariant();
        };
        c.title = header;
        return c;
    };
    Column gender = imageColumn(QStringLiteral("genderIcon"), QString());
    Column label = imageColumn(QStringLiteral("labelImage"), QString());
    Column name;
    name.keyPath = QStringLiteral("cached_fullNameForSorting");
    name.title = localized("_PersonSelectionWidget_NameColumn");
    name.data = [](const QVariant& object, int role) -> QVariant {
        const ManagedObject* o = ManagedObject::fromVariant(object);
        if (!o || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return o->value(QStringLiteral("fullName"));
    };
    Column birth;
    birth.keyPath = QStringLiteral("birthDate");
    birth.title = localized("_PersonSelectionWidget_BirthColumn");
    birth.sortable = false;
    Column death;
    death.keyPath = QStringLiteral("deathDate");
    death.title = localized("_PersonSelectionWidget_DeathColumn");
    death.sortable = false;
    arrayController()->setColumns({gender, label, name, birth, death});
    arrayController()->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("GenderTableHeader.png")));
    arrayController()->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
}

SourceSelectionWidget::SourceSelectionWidget(ManagedObjectContext* context, QObject* parent)
    : SearchableSelectionWidget(context, QStringLiteral("Source"), QStringLiteral("title"), QStringLiteral("title"),
                                QStringLiteral("SourceSelectionWidgetArrayController"), parent)
{
}

QString SourceSelectionWidget::nibName() const
{
    return QStringLiteral("SourceSelectionWidget");
}

QString SourceSelectionWidget::title() const
{
    return localized("_SourceSelectionWidget_Title");
}

void SourceSelectionWidget::setUpColumns()
{
    PreferenceSavingArrayController::Column title;
    title.keyPath = QStringLiteral("title");
    title.title = localized("_SourceSelectionWidget_TitleColumn");
    PreferenceSavingArrayController::Column author;
    author.keyPath = QStringLiteral("author");
    author.title = localized("_SourceSelectionWidget_AuthorColumn");
    arrayController()->setColumns({title, author});
}
