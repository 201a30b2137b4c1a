/*
 * Combines a statistics diagram with a list for choosing which statistic it shows. The two meet in
 * the pane's "type" value: the list writes it when a row is selected, and the pane passes it to
 * the generator among its settings. The list's rows are rich text of varying height, so they are
 * measured with the same document layout that paints them and measured again when the viewport's
 * width changes. Row positions correspond to positions in m_statisticTypes, which is filled once
 * in the constructor.
 */
#include "chartpanes/StatisticsDiagramPane.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/GeometryText.h"

#include "charts/StatisticsDiagramGenerator.h"
#include "foundation/StringTables.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <limits>

namespace {

const QString kDiagram = QStringLiteral("PersonSelectDiagramFunctionPaneControllerDiagram");
const QString kTypeSelection = QStringLiteral("StatisticsDiagramPane_StatisticsTypeSelection");

QString localized(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// Painting and both height calculations build their text here, so lines wrap in the same places
// and the measured height fits what is drawn. The caller owns the returned document.
QTextDocument* rowDocument(const QString& html, qreal width, const QFont& base)
{
    auto* document = new QTextDocument;
    document->setDefaultFont(base);
    document->setDocumentMargin(2);
    document->setHtml(html);
    document->setTextWidth(width);
    return document;
}

// Room below a row's text, so that one entry's description stands clear of the next name.
constexpr int kRowPadding = 6;

// Rows of rich text, measured at the table's width.
class TypeRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString html = opt.text;
        // With its text removed, the style draws only the item's background and selection;
        // otherwise the raw HTML source would appear beneath the formatted text.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        // The 4 pixels are 2 on each side, matching the shift of 2 below: in a row 204 wide the
        // text is 200 wide and runs from 2 to 202.
        std::unique_ptr<QTextDocument> document(rowDocument(html, option.rect.width() - 4, option.font));
        painter->save();
        // A row never draws into the next one, whatever its measured height.
        painter->setClipRect(option.rect);
        painter->translate(option.rect.topLeft() + QPoint(2, 0));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = option.palette;
        // The document takes its default text colour from this palette, so a selected row needs
        // the highlighted colour put in place of the normal one.
        if (option.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        document->documentLayout()->draw(painter, context);
        painter->restore();
    }
    // Measures at the viewport's width, or at 200 when the option carries no item view. A text
    // 41.2 high is rounded up to 42 and becomes 48 with the padding; rounding down could cut off
    // the last line.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int width = view ? view->viewport()->width() : 200;
        std::unique_ptr<QTextDocument> document(rowDocument(index.data().toString(), width - 4, option.font));
        return QSize(width, int(std::ceil(document->size().height())) + kRowPadding);
    }
};

} // namespace

// ---- StatisticsDiagramPane ----

StatisticsDiagramPane::StatisticsDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString StatisticsDiagramPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_TopLevelList_StatisticsDiagramPaneName"));
}

QImage StatisticsDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("StatisticsDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}

QVariant StatisticsDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    // generatorSettings falls back to the same 1.0 when no valid precision is found, so the two
    // values should be changed together.
    if (key == QLatin1String("precision"))
        return 1.0;
    return {};
}

QVariant StatisticsDiagramPane::classDefaultValueForKey(const QString& key) const
{
    // Both sub views are available and open by default.
    if (key == QLatin1String("availableFunctionPaneNames") || key == QLatin1String("openFunctionPaneNames"))
        return QStringList{kDiagram, kTypeSelection};
    // Layout keys are a sub view's name followed by "_layoutGridPath". They must be built from the
    // same constants as the name list above, or the lookup misses and goes to the base class.
    if (key == kDiagram + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("L;0.8;V");
    if (key == kTypeSelection + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("R");
    return BasePersonSelectDiagramFunctionPaneController::classDefaultValueForKey(key);
}

DiagramGeneratorSettings StatisticsDiagramPane::generatorSettings() const
{
    // Calls BaseDiagramFunctionPaneController directly and so bypasses the person-select class in
    // between, whose own settings, if it adds any, are not included. Each entry appended here
    // pairs a setter's name with its argument.
    DiagramGeneratorSettings settings = BaseDiagramFunctionPaneController::generatorSettings();
    settings.append({QStringLiteral("setManagedObjectContext"), QVariant::fromValue<QObject*>(managedObjectContext())});
    // An unset type converts to 0, the same code the type list marks when nothing is stored.
    settings.append({QStringLiteral("setType"), valueForKey(QStringLiteral("type")).toInt()});
    settings.append({QStringLiteral("setContentMode"), valueForKey(QStringLiteral("contentMode")).toInt()});
    const QVariant precision = valueForKey(QStringLiteral("precision"));
    settings.append({QStringLiteral("setPrecision"), precision.isValid() ? precision.toDouble() : 1.0});
    // Years are passed as text; an unset one becomes an empty string.
    settings.append({QStringLiteral("setFromYearDate"), valueForKey(QStringLiteral("fromYear")).toString()});
    settings.append({QStringLiteral("setToYearDate"), valueForKey(QStringLiteral("toYear")).toString()});
    return settings;
}

// ---- StatisticsDiagramPane_StatisticsTypeSelection ----

StatisticsDiagramPane_StatisticsTypeSelection::StatisticsDiagramPane_StatisticsTypeSelection(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView), m_statisticTypes(StatisticsDiagramGenerator::allAvailableTypes())
{
}

StatisticsDiagramPane_StatisticsTypeSelection::~StatisticsDiagramPane_StatisticsTypeSelection()
{
    // The table may already have been destroyed with its widgets; the QPointer is null then and
    // there is no filter left to remove.
    if (m_tableView)
        m_tableView->viewport()->removeEventFilter(this);
}

QString StatisticsDiagramPane_StatisticsTypeSelection::subViewDisplayName()
{
    return localized(QStringLiteral("_StatisticsDiagramPane_StatisticsTypeSelectionSubViewName"));
}

QVariant StatisticsDiagramPane_StatisticsTypeSelection::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 100));
    // The width is capped at 300, while the largest float leaves the height practically unlimited.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, std::numeric_limits<float>::max()));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QString StatisticsDiagramPane_StatisticsTypeSelection::nameAndDescriptionForStatisticsType(qint32 type)
{
    // A type without a name or description gets an empty string, so the row still exists and the
    // positions still match.
    const QString name = StatisticsDiagramGenerator::nameOfStatisticType(type).value_or(QString());
    const QString description = StatisticsDiagramGenerator::longDescriptionOfStatisticType(type).value_or(QString());
    // Escaping makes characters such as < and & appear as text rather than markup. Both values go
    // into one arg call, so a "%2" inside a name is not taken for the second placeholder.
    return QStringLiteral("<div style=\"font-weight:bold; font-size:12pt\">%1</div><div style=\"font-size:9pt\">%2</div>")
        .arg(name.toHtmlEscaped(), description.toHtmlEscaped());
}

QWidget* StatisticsDiagramPane_StatisticsTypeSelection::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new AquaSelectionTableView;
    table->setObjectName(QStringLiteral("tableView"));
    m_model = new QStandardItemModel(0, 1, this);
    // Rows are appended in the order of m_statisticTypes. The selection handler turns a row back
    // into a type by position, so sorting or filtering the model would break it.
    for (qint32 type : std::as_const(m_statisticTypes)) {
        auto* item = new QStandardItem(nameAndDescriptionForStatisticsType(type));
        item->setEditable(false);
        item->setData(type, Qt::UserRole);
        m_model->appendRow(item);
    }
    table->setModel(m_model);
    table->setItemDelegate(new TypeRowDelegate(table));
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(true);
    layout->addWidget(table);
    m_tableView = table;
    // The statistic shown is selected without telling the pane (it is already its setting); a pane
    // never set shows the first, code 0, and marks it.
    if (BaseFunctionPaneController* pane = functionPane()) {
        const QVariant stored = pane->valueForKey(QStringLiteral("type"));
        // A stored code that is not in the list gives -1, and then no row is selected.
        const int row = int(m_statisticTypes.indexOf(stored.isValid() ? stored.toInt() : 0));
        if (row >= 0) {
            table->selectRow(row);
            table->setCurrentIndex(m_model->index(row, 0));
        }
    }
    // Connected only after the initial selection; made earlier, selectRow would write the type
    // back into the pane while the view is still being built.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StatisticsDiagramPane_StatisticsTypeSelection::tableViewSelectionDidChange);
    table->viewport()->installEventFilter(this);
    return content;
}

// Repeats the delegate's calculation, with the same width less 4 and the same padding, so explicit
// row heights agree with its size hints. Returns 0 without a table or for a row out of range.
int StatisticsDiagramPane_StatisticsTypeSelection::heightOfRow(int row) const
{
    if (!m_tableView || row < 0 || row >= m_statisticTypes.size())
        return 0;
    std::unique_ptr<QTextDocument> document(rowDocument(nameAndDescriptionForStatisticsType(m_statisticTypes.at(row)),
                                                        m_tableView->viewport()->width() - 4, m_tableView->font()));
    return int(std::ceil(document->size().height())) + kRowPadding;
}

void StatisticsDiagramPane_StatisticsTypeSelection::tableViewFrameDidChange()
{
    if (!m_tableView)
        return;
    // Line wrapping depends on the width, so a new width can change the height of every row.
    for (int row = 0; row < m_statisticTypes.size(); ++row)
        m_tableView->setRowHeight(row, heightOfRow(row));
}

void StatisticsDiagramPane_StatisticsTypeSelection::tableViewSelectionDidChange()
{
    if (!m_tableView)
        return;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // Clearing the selection leaves the pane's type as it was, and the chart keeps its statistic.
    if (rows.isEmpty())
        return;
    const int row = rows.first().row();
    if (row < 0 || row >= m_statisticTypes.size())
        return;
    // For example, with types {0, 3, 7} a click on the third row stores 7, the code, and not 2,
    // the row.
    if (BaseFunctionPaneController* pane = functionPane())
        pane->setValue(m_statisticTypes.at(row), QStringLiteral("type"));
}

bool StatisticsDiagramPane_StatisticsTypeSelection::eventFilter(QObject* watched, QEvent* event)
{
    // Only a change of width matters, as height does not affect wrapping. The initial -1 matches
    // no real width, so the first resize always measures.
    if (m_tableView && watched == m_tableView->viewport() && event->type() == QEvent::Resize
        && m_tableView->viewport()->width() != m_measuredWidth) {
        // Stored before the heights are set: new heights can show or hide the scroll bar and
        // resize the viewport again, and a repeat at the same width must not start another round.
        m_measuredWidth = m_tableView->viewport()->width();
        tableViewFrameDidChange();
    }
    // The event is passed on to the base class, so the table still handles its own resize.
    return BaseFunctionPaneContainerSubViewController::eventFilter(watched, event);
}
