/*
 * Shows a bubble with the history events of a span of years and opens the article of the chosen
 * one. The controller holds the events as variants and serves as the table's model; the column
 * functions turn each variant back into an event to get its text or picture. showForYears makes a
 * widget, shows it at the point and then fills it. The rows are emptied before the store is
 * replaced, since they refer to its events.
 */
#include "editing/HistoryEventsWidget.h"

#include "editing/EditingSupport.h"
#include "editing/SharedSubView_History.h"
#include "editing/WikiAPIInterface.h"
#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/FloatingWidgetWindowContentView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "model/HistoryEvent.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Gives null for an object of another class, so the callers test the result before using it.
HistoryEvent* eventOf(const QVariant& object)
{
    return dynamic_cast<HistoryEvent*>(ManagedObject::fromVariant(object));
}

} // namespace

HistoryEventsWidget::HistoryEventsWidget(QObject* parent) : BaseFloatingWidget(parent)
{
    using Column = PreferenceSavingArrayController::Column;
    m_controller = new PreferenceSavingArrayController(this);
    m_controller->setColumns(
        {Column{QStringLiteral("icon"), QString(),
                [](const QVariant& object, int role) -> QVariant {
                    // A picture only: an empty text, or the table would ask the event for an "icon" key.
                    if (role == Qt::DisplayRole || role == Qt::EditRole)
                        return QString();
                    HistoryEvent* event = eventOf(object);
                    // Only the decoration role gets a picture, and an event without a category has
                    // none.
                    if (!event || role != Qt::DecorationRole || !event->historyCategory())
                        return {};
                    const QImage icon = event->historyCategory()->icon();
                    // A null image becomes an empty variant, so the cell is left without a
                    // decoration.
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("title"), EditingSupport::appString(QStringLiteral("_SharedSubView_History_TitleColumn")),
                [](const QVariant& object, int role) -> QVariant {
                    HistoryEvent* event = eventOf(object);
                    return event && role == Qt::DisplayRole ? QVariant(event->localizedTitle()) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         Column{QStringLiteral("dateForSorting"), EditingSupport::appString(QStringLiteral("_SharedSubView_History_DateColumn")),
                [](const QVariant& object, int role) -> QVariant {
                    // The cell shows the formatted date, while the column's key is dateForSorting.
                    // Ordering by the shown text could put dates in the wrong sequence.
                    HistoryEvent* event = eventOf(object);
                    return event && role == Qt::DisplayRole ? QVariant(event->dateString()) : QVariant();
                },
                SortDescriptor::Selector::Compare, true},
         Column{QStringLiteral("link"), QString(),
                [](const QVariant& object, int role) -> QVariant {
                    HistoryEvent* event = eventOf(object);
                    if (event && role == Qt::DecorationRole && event->hasLink())
                        return AppImages::iconNamed(QStringLiteral("SmallForwardButton.png"));
                    // As in the icon column, an empty text for the display role keeps the table
                    // from asking the event for the column's key.
                    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
                },
                SortDescriptor::Selector::Compare, false}});
    m_controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    m_controller->setHeaderIcon(3, AppImages::iconNamed(QStringLiteral("SmallForwardButton.png")));

    auto* content = new QWidget;
    content->resize(420, 300);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 6, 6, 6);
    m_topLabel = new QLabel(content);
    m_topLabel->setObjectName(QStringLiteral("topLabel"));
    m_topLabel->setAlignment(Qt::AlignCenter);
    QFont bold = m_topLabel->font();
    bold.setBold(true);
    m_topLabel->setFont(bold);
    layout->addWidget(m_topLabel);
    m_table = new AquaSelectionInfoTableView(content);
    m_table->setObjectName(QStringLiteral("eventsTableView"));
    m_table->setModel(m_controller);
    // Must follow setModel, which gives the view a new selection model of its own. Sharing the
    // controller's one is what lets openInBrowser read the table's selection from the controller.
    m_table->setSelectionModel(m_controller->selectionModel());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table, 1);
    setContentView(content);
    // The rows' events go with the old store.
    m_willChange = NotificationCenter::defaultCenter().addObserver(
        HistoryDatabase::WillChangeNotification, nullptr, [this](const Notification&) { m_controller->setContent({}); });
}

HistoryEventsWidget::~HistoryEventsWidget() = default;

FloatingWidgetWindowContentView* HistoryEventsWidget::createWindowContentView()
{
    return new BubbleFloatingWidgetWindowContentView(this);
}

void HistoryEventsWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    // A default order by date, set only when the controller has none, so that an order already in
    // place is kept.
    if (m_controller->sortDescriptors().isEmpty())
        m_controller->setSortDescriptors({SortDescriptor(QStringLiteral("dateForSorting"), true)});
    if (m_table) {
        m_table->setDoubleAction([this] { openInBrowser(); });
        QHeaderView* header = m_table->horizontalHeader();
        // The title column takes up the spare width, so the last column must not stretch and keeps
        // its 24 pixels. At the initial width of 420, the margins leave 408; the fixed columns use
        // 24 + 130 + 24 = 178, which leaves about 230 for the title, less frame and scroll bar.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(1, QHeaderView::Stretch);
        header->resizeSection(0, 24);
        header->resizeSection(2, 130);
        header->resizeSection(3, 24);
    }
}

void HistoryEventsWidget::showAtPoint(const QPointF& point)
{
    createNibAndWindow();
    const QSizeF size = currentSize();
    setOriginalOrigin(point);
    // With y pointing up, the rectangle's origin is its lower left corner. For the point (500,
    // 600) and a size of 420 x 300 it becomes (290, 300), so the top edge lies at 600 and the
    // middle at 500.
    showWithRect(QRectF(point.x() - size.width() / 2, point.y() - size.height(), size.width(), size.height()));
    // Set once more after showing, so that the given point, not the corner of the rectangle, is
    // what remains as the original origin.
    setOriginalOrigin(point);
}

void HistoryEventsWidget::showEventsFromYear(int from, int to)
{
    QVariantList rows;
    if (HistoryDatabase* db = HistoryDatabase::sharedHistoryDatabase()) {
        const QDateTime start(QDate(from, 1, 1), QTime(0, 0));
        const QDateTime end(QDate(to, 12, 31), QTime(0, 0));
        // A query without a result counts as an empty list. The rows are then replaced by nothing,
        // just as when there is no database, so events of an earlier range don't stay visible.
        for (HistoryEvent* event : db->eventsBetweenDate(start, end).value_or(QList<HistoryEvent*>()))
            rows << event->variant();
    }
    m_controller->setContent(rows);
    // The label names the middle year, by integer division: 1900 to 1909 gives 3809 / 2 = 1904.
    if (m_topLabel)
        m_topLabel->setText(EditingSupport::appString(QStringLiteral("_HistoryEventsWidget_TopLabel")).arg((from + to) / 2));
}

void HistoryEventsWidget::openInBrowser()
{
    // The table allows a single selection, so the first index is the only one. It is a row of the
    // controller, which objectAtRow turns into the event.
    const QList<int> selected = m_controller->selectionIndexes();
    if (selected.isEmpty())
        return;
    HistoryEvent* event = eventOf(m_controller->objectAtRow(selected.first()));
    // An event without a wiki link has no article to open, so the double click does nothing.
    if (!event || event->wikiLink().isEmpty())
        return;
    HistoryArticles::open(event->wikiLink(), contentView(), 2);
}

void HistoryEventsWidget::showForYears(int from, int to, const QPoint& globalPoint)
{
    auto widget = std::make_shared<HistoryEventsWidget>();
    // Qt's global points count y downwards, while showAtPoint expects y upwards, hence the
    // conversion.
    widget->showAtPoint(BaseFloatingWidget::fromGlobal(QPointF(globalPoint)));
    widget->showEventsFromYear(from, to);
}
