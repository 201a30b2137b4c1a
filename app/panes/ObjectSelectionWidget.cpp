#include "panes/ObjectSelectionWidget.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"
#include "objectstore/ManagedObject.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

ObjectSelectionWidget::ObjectSelectionWidget(ManagedObjectContext* context, QObject* parent)
    : BaseFloatingWidget(parent), m_context(context), m_arrayController(new PreferenceSavingArrayController(this))
{
}

ObjectSelectionWidget::~ObjectSelectionWidget() = default;

QString ObjectSelectionWidget::nibName() const
{
    return QStringLiteral("ObjectSelectionWidget");
}

QString ObjectSelectionWidget::title() const
{
    return StringTables::localizedString(QStringLiteral("_ObjectSelectionWidget_Title"), QStringLiteral("Localizable"));
}

void ObjectSelectionWidget::setEntityNameToFetch(const QString& entityName)
{
    m_entityName = entityName;
    if (m_tableView) {
        m_arrayController->setEntityName(entityName);
        m_arrayController->fetch();
    }
}

PredicatePtr ObjectSelectionWidget::exclusionPredicate() const
{
    if (m_entityNamesToExclude.isEmpty())
        return nullptr;
    QStringList conditions;
    QVariantList arguments;
    for (const QString& name : m_entityNamesToExclude) {
        conditions << QStringLiteral("className != %@");
        arguments << name;
    }
    return Predicate::predicateWithFormat(QLatin1Char('(') + conditions.join(QStringLiteral(" AND ")) + QLatin1Char(')'),
                                          arguments);
}

void ObjectSelectionWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    m_searchField = contentView()->findChild<QLineEdit*>(QStringLiteral("searchField"));
    m_tableView = contentView()->findChild<QTableView*>(QStringLiteral("tableView"));
    PreferenceSavingArrayController::Column icon;
    icon.keyPath = QStringLiteral("objectIcon");
    icon.sortable = false;
    icon.data = [](const QVariant& object, int role) -> QVariant {
        const ManagedObject* o = ManagedObject::fromVariant(object);
        if (role == Qt::DecorationRole && o)
            return o->value(QStringLiteral("objectIcon"));
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    };
    PreferenceSavingArrayController::Column description;
    description.keyPath = QStringLiteral("objectDescription");
    description.title =
        StringTables::localizedString(QStringLiteral("_ObjectSelectionWidget_ObjectColumn"), QStringLiteral("Localizable"));
    description.sortable = false;
    m_arrayController->setColumns({icon, description});
    m_arrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    m_arrayController->setManagedObjectContext(m_context);
    m_arrayController->setEntityName(m_entityName);
    m_arrayController->setFilterPredicate(exclusionPredicate());
    m_arrayController->fetch();
    if (m_tableView) {
        m_tableView->setModel(m_arrayController);
        m_tableView->setSelectionModel(m_arrayController->selectionModel());
        m_tableView->setSortingEnabled(false);
        m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_tableView->viewport()->installEventFilter(this);
        m_tableView->installEventFilter(this);
        m_tableView->resizeColumnToContents(0);
    }
    if (m_searchField) {
        m_searchField->setPlaceholderText(StringTables::localizedString(
            QStringLiteral("_SelectionWidget_SearchPlaceholder"), QStringLiteral("Localizable")));
        connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
        m_searchField->setFocus();
    }
}

void ObjectSelectionWidget::searchFieldChanged()
{
    const QString text = m_searchField ? m_searchField->text() : QString();
    std::vector<PredicatePtr> parts;
    if (!text.isEmpty())
        parts.push_back(Predicate::predicateWithFormat(QStringLiteral("stringForSearching CONTAINS[cd] %@"), {text}));
    if (PredicatePtr exclusion = exclusionPredicate())
        parts.push_back(exclusion);
    m_arrayController->setFilterPredicate(parts.empty()       ? PredicatePtr()
                                          : parts.size() == 1 ? parts.front()
                                                              : Predicate::andPredicate(parts));
}

ManagedObject* ObjectSelectionWidget::selectedObject() const
{
    const QVariantList selected = m_arrayController->selectedObjects();
    return selected.isEmpty() ? nullptr : ManagedObject::fromVariant(selected.first());
}

bool ObjectSelectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A double click anywhere in the list commits.
    if (m_tableView && watched == m_tableView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        commit();
        return true;
    }
    if (m_tableView && watched == m_tableView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit();
            return true;
        }
    }
    return BaseFloatingWidget::eventFilter(watched, event);
}
