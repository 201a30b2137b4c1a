/*
 * Lets the user pick a place from a searchable table in a floating widget. The places are fetched
 * once, when the widget loads or when a selection is first set on an empty list. Typing changes
 * the controller's filter predicate, and the table shows the rows that remain. Return, Enter or a
 * double click commits, and selectedPlace reads the choice from the selection that table and
 * controller share.
 */
#include "editing/PlaceSelectionWidget.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

PlaceSelectionWidget::PlaceSelectionWidget(ManagedObjectContext* context, QObject* parent)
    : BaseFloatingWidget(parent), m_context(context), m_arrayController(new PreferenceSavingArrayController(this))
{
    using Column = PreferenceSavingArrayController::Column;
    m_arrayController->setColumns(
        {Column{QStringLiteral("hasCoordinate"), QString(),
                [](const QVariant& object, int role) -> QVariant {
                    // An object that is no place, or a role other than the picture, gets an empty
                    // variant.
                    auto* place = dynamic_cast<Place*>(ManagedObject::fromVariant(object));
                    if (!place || role != Qt::DecorationRole)
                        return {};
                    const QImage icon = place->hasCoordinateIcon();
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("locationString"), EditingSupport::appString(QStringLiteral("_PlaceSelectionWidget_PlaceColumn")),
                {}, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true}});
    m_arrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("HasCoordinateTableHeader.png")));

    m_content = new QWidget;
    m_content->resize(250, 350);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(4, 4, 4, 4);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setPlaceholderText(EditingSupport::appString(QStringLiteral("_SelectionWidget_SearchPlaceholder")));
    auto* table = new AquaSelectionTableView;
    table->setObjectName(QStringLiteral("tableView"));
    table->setModel(m_arrayController);
    // Comes after setModel, which would otherwise put a selection model of its own in place of the
    // controller's. selectedPlace relies on the shared one.
    table->setSelectionModel(m_arrayController->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->resizeSection(0, 24);
    m_tableView = table;
    column->addWidget(m_searchField);
    column->addWidget(table);
    connect(m_searchField, &QLineEdit::textChanged, this, &PlaceSelectionWidget::searchFieldChanged);
    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            commit();
    });
    // Watching both widgets lets Return commit from the field as well as from the table, and lets
    // the Down key lead from one to the other.
    m_searchField->installEventFilter(this);
    table->installEventFilter(this);
    setContentView(m_content);
}

PlaceSelectionWidget::~PlaceSelectionWidget() = default;

QString PlaceSelectionWidget::title() const
{
    return EditingSupport::appString(QStringLiteral("_PlaceSelectionWidget_Title"));
}

void PlaceSelectionWidget::fetchIfNeeded()
{
    // Without a context the flag stays unset, so a later call may still fetch. Once set, further
    // calls return here and leave the list as it is.
    if (m_fetched || !m_context)
        return;
    m_fetched = true;
    m_arrayController->setManagedObjectContext(m_context);
    m_arrayController->setEntityName(QStringLiteral("Place"));
    // Context, entity, order and the table to scroll are all set before the fetch, so that its
    // result arrives sorted and the first selection can be brought into view.
    m_arrayController->setSortDescriptors({SortDescriptor(QStringLiteral("locationString"), true,
                                                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)});
    m_arrayController->scrollRowToVisibleInTableViewWhenSettingFirstSelection(m_tableView);
    m_arrayController->fetch();
}

void PlaceSelectionWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    fetchIfNeeded();
    // The focus goes to the search field, so the user can type at once.
    if (m_searchField)
        m_searchField->setFocus(Qt::OtherFocusReason);
}

void PlaceSelectionWidget::searchFieldChanged()
{
    // An empty text removes the predicate and shows all places again. The [cd] option ignores case
    // and accents, so "zur" also finds "Zürich".
    const QString text = m_searchField ? m_searchField->text() : QString();
    // The text is an argument of the predicate, so quotes, "%" and predicate words match literally.
    m_arrayController->setFilterPredicate(
        text.isEmpty() ? PredicatePtr()
                       : Predicate::predicateWithFormat(QStringLiteral("locationString CONTAINS[cd] %@"), {text}));
}

Place* PlaceSelectionWidget::selectedPlace() const
{
    // Null when nothing is selected or the selected object is not a place.
    const QVariantList selected = m_arrayController->selectedObjects();
    return selected.isEmpty() ? nullptr : dynamic_cast<Place*>(ManagedObject::fromVariant(selected.first()));
}

void PlaceSelectionWidget::setSelectedPlace(Place* place)
{
    // With no rows there is nothing to select yet. The place is handed to the controller first, so
    // that the fetch that follows can select it; a null place hands over an empty variant.
    if (m_arrayController->rowCount() == 0) {
        m_arrayController->setObjectToSelectFirst(place ? place->variant() : QVariant());
        fetchIfNeeded();
        return;
    }
    m_arrayController->setSelectedObjects(place ? QVariantList{place->variant()} : QVariantList{});
    // A place that the search hides has no row, so nothing scrolls. A null place has cleared the
    // selection above.
    const int row = place ? m_arrayController->rowOfObject(place->variant()) : -1;
    if (row >= 0 && m_tableView)
        m_tableView->scrollTo(m_arrayController->index(row, 1));
}

bool PlaceSelectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Without a selected place the key goes on to its normal handling. Returning true keeps
        // the field or table from handling the key as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && selectedPlace()) {
            commit();
            return true;
        }
        if (watched == m_searchField && key->key() == Qt::Key_Down && m_tableView) {
            m_tableView->setFocus(Qt::TabFocusReason);
            // Moving down into the table selects the first row if no place is selected, so Return
            // can commit right away. An existing selection is kept, and an empty table is left
            // alone.
            if (!selectedPlace() && m_arrayController->rowCount() > 0)
                m_arrayController->setSelectionIndexes({0});
            return true;
        }
    }
    return BaseFloatingWidget::eventFilter(watched, event);
}
