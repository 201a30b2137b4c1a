#include "panes/AquaSelectionTableView.h"

#include "panes/Drawing_Additions.h"
#include "panes/PreferenceSavingArrayController.h"
#include "panes/String_Additions.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/UserDefaults.h"
#include "model/Event.h"
#include "objectstore/ManagedObject.h"

#include "VTColorsHelper.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QSignalBlocker>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

QList<QPointer<AquaSelectionInfoTableView>>& infoTables()
{
    static QList<QPointer<AquaSelectionInfoTableView>> tables;
    return tables;
}

QFont systemFont(double size, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

} // namespace

AquaSelectionTableView::AquaSelectionTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTabKeyNavigation(false);
    // The gradient is the selection; the cells keep their own text colour.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, Qt::transparent);
    p.setColor(QPalette::HighlightedText, p.color(QPalette::Text));
    setPalette(p);
}

AquaSelectionTableView::~AquaSelectionTableView() = default;

std::pair<QColor, QColor> AquaSelectionTableView::selectionColors() const
{
    const bool focused = hasFocus() && window() && window()->isActiveWindow();
    if (focused || !m_useAlternateColorIfNotFirstResponder)
        return {blueSelectionStartColor, blueSelectionEndColor};
    return {graySelectionStartColor, graySelectionEndColor};
}

void AquaSelectionTableView::drawSelectionBackground(QPainter* painter)
{
    if (!model() || !selectionModel())
        return;
    const auto [start, end] = selectionColors();
    const QModelIndexList rows = selectionModel()->selectedRows();
    QSet<int> seen;
    for (const QModelIndex& index : rows) {
        if (seen.contains(index.row()))
            continue;
        seen.insert(index.row());
        const int y = rowViewportPosition(index.row());
        const int h = rowHeight(index.row());
        if (y + h < 0 || y > viewport()->height() || h <= 0)
            continue;
        const QRectF r(0, y, viewport()->width(), h);
        // A one-point line of the darker colour at the top, then light to dark.
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, end);
        g.setColorAt(std::min(1.0, 1.0 / h), start);
        g.setColorAt(1, end);
        painter->fillRect(r, g);
    }
}

void AquaSelectionTableView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        drawSelectionBackground(&painter);
    }
    QTableView::paintEvent(event);
    // The keyboard's place must show: a ring inside the list while it has the focus.
    if (hasFocus()) {
        QPainter painter(viewport());
        QColor ring = blueSelectionEndColor;
        ring.setAlphaF(0.9f);
        painter.setPen(QPen(ring, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
}

void AquaSelectionTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void AquaSelectionTableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void AquaSelectionTableView::keyPressEvent(QKeyEvent* event)
{
    // Return that commits a cell editor reaches the table too; it must not open the row.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_doubleAction && state() != EditingState) {
        event->accept();
        m_doubleAction();
        return;
    }
    QTableView::keyPressEvent(event);
}

void AquaSelectionTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (m_doubleAction && indexAt(event->position().toPoint()).isValid())
        m_doubleAction();
}

AquaSelectionInfoTableView::AquaSelectionInfoTableView(QWidget* parent) : AquaSelectionTableView(parent)
{
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(500);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] {
        if (!model() || model()->rowCount() == 0)
            viewport()->update();
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [] { tableViewColumnDidResize(); });
    infoTables().append(this);
}

AquaSelectionInfoTableView::~AquaSelectionInfoTableView()
{
    infoTables().removeAll(this);
    infoTables().removeAll(nullptr);
}

void AquaSelectionInfoTableView::tableViewColumnDidResize()
{
    for (const QPointer<AquaSelectionInfoTableView>& t : std::as_const(infoTables()))
        if (t && t->shouldDrawEmptyInformationString())
            t->viewport()->update();
}

void AquaSelectionInfoTableView::setModel(QAbstractItemModel* newModel)
{
    for (const QMetaObject::Connection& c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    AquaSelectionTableView::setModel(newModel);
    if (newModel) {
        // Every reload starts the quiet period.
        m_modelConnections << connect(newModel, &QAbstractItemModel::modelReset, this, [this] { startCheckTimer(); });
        m_modelConnections << connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] { startCheckTimer(); });
        m_modelConnections << connect(newModel, &QAbstractItemModel::layoutChanged, this, [this] { startCheckTimer(); });
    }
    if (auto* array = qobject_cast<PreferenceSavingArrayController*>(newModel)) {
        // The header shows the controller's order. Left at the header's default (the first column,
        // descending), turning sorting on would sort by that column instead of the controller's order.
        auto showOrder = [this, array] {
            const QList<SortDescriptor>& order = array->sortDescriptors();
            const int column = order.isEmpty() ? -1 : array->columnForKeyPath(order.constFirst().key());
            const QSignalBlocker blocker(horizontalHeader());
            horizontalHeader()->setSortIndicator(
                column, column >= 0 && !order.constFirst().ascending() ? Qt::DescendingOrder : Qt::AscendingOrder);
        };
        showOrder();
        m_modelConnections << connect(array, &PreferenceSavingArrayController::sortDescriptorsChanged, this, showOrder);
    }
    startCheckTimer();
}

void AquaSelectionInfoTableView::setEmptyListInformativeString(const QString& text)
{
    m_emptyListInformativeString = text;
    startCheckTimer();
}

void AquaSelectionInfoTableView::reloadData()
{
    reset();
    startCheckTimer();
}

void AquaSelectionInfoTableView::startCheckTimer()
{
    if (!m_checkTimer.isActive())
        m_checkTimer.start();
}

void AquaSelectionInfoTableView::stopCheckTimer()
{
    m_checkTimer.stop();
}

bool AquaSelectionInfoTableView::shouldDrawEmptyInformationString() const
{
    return !m_checkTimer.isActive() && m_showEmptyListInformativeString && (!model() || model()->rowCount() == 0)
           && UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("showHelpTextInEmptyList"))
           && !m_emptyListInformativeString.isEmpty();
}

void AquaSelectionInfoTableView::paintEvent(QPaintEvent* event)
{
    AquaSelectionTableView::paintEvent(event);
    if (!shouldDrawEmptyInformationString())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = systemFont(m_fontSize, true);
    const double W = viewport()->width(), H = viewport()->height();
    const double tw = W - 100;
    const double th = StringAdditions::heightOfStringWhenDrawingWithWidth(m_emptyListInformativeString, float(tw), font);
    if (!(H - 30 > th) || tw <= 0)
        return;
    const QRectF text(50, H / 2 - th / 2, tw, th);
    QPainterPath box;
    box.addRoundedRect(text.adjusted(-10, -10, 10, 10), 16, 16);
    DrawingAdditions::fillPath(&painter, box, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f), QColor::fromRgbF(0, 0, 0, 0.5f));
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.5f));
    painter.drawText(text.translated(-1.5, 1.5), Qt::AlignHCenter | Qt::TextWordWrap, m_emptyListInformativeString);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignHCenter | Qt::TextWordWrap, m_emptyListInformativeString);
}

AquaSelectionContextualTableView::AquaSelectionContextualTableView(QWidget* parent) : AquaSelectionInfoTableView(parent)
{
}

AquaSelectionContextualTableView::~AquaSelectionContextualTableView() = default;

void AquaSelectionContextualTableView::setArrayControllerForContextualMenuSelection(
    PreferenceSavingArrayController* controller)
{
    m_arrayController = controller;
}

void AquaSelectionContextualTableView::performDelete()
{
    if (m_deleteHandler)
        m_deleteHandler();
}

QMenu* AquaSelectionContextualTableView::menuForPosition(const QPoint& position)
{
    if (selectionModel() && selectionModel()->selectedRows().size() <= 1) {
        const QModelIndex index = indexAt(position);
        if (index.isValid())
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!m_menuProvider)
        return nullptr;
    QVariantList selected;
    if (m_arrayController)
        selected = m_arrayController->selectedObjects();
    return m_menuProvider(selected);
}

void AquaSelectionContextualTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForPosition(event->pos());
    if (!menu) {
        event->ignore();
        return;
    }
    event->accept();
    menu->exec(event->globalPos());
}

void AquaSelectionContextualTableView::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (deleteKey && m_deleteHandler && m_deleteHandler()) {
        event->accept();
        return;
    }
    QString characters = event->text();
    if (characters.isEmpty() && deleteKey)
        characters = event->key() == Qt::Key_Delete ? QString(QChar(0x7f)) : QStringLiteral("\b");
    if (m_keyPressedHandler && !characters.isEmpty() && m_keyPressedHandler(characters)) {
        event->accept();
        return;
    }
    AquaSelectionInfoTableView::keyPressEvent(event);
}

void AquaSelectionTopicTableView_BaseRow::drawInRect(QPainter* painter, const QRectF& rect) const
{
    if (!m_drawTopOverhangShadow)
        return;
    const QRectF band(rect.x(), rect.y(), rect.width(), 4);
    QLinearGradient g(band.topLeft(), band.bottomLeft());
    g.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.2f));
    g.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter->fillRect(band, g);
}

void AquaSelectionTopicTableView_TopicRow::drawInRect(QPainter* painter, const QRectF& rect) const
{
    const QColor base = VTColorsHelper::plattformColor(DrawingAdditions::paneTabHeaderColor(), Qt::white, 0.4f);
    painter->save();
    DrawingAdditions::fillRectWithGradientBaseColor(painter, rect, base, 0.25f, false, false, false);
    painter->setFont(systemFont(10, true));
    const QRectF text = rect.adjusted(8, 2, -8, -2);
    painter->setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
    painter->drawText(text.translated(1.5, 1.5), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter->setPen(QApplication::palette().color(QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter->restore();
}

void AquaSelectionTopicTableView_PersonRow::drawInRect(QPainter* painter, const QRectF& rect) const
{
    painter->save();
    painter->setPen(QPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f), 1));
    painter->drawLine(QPointF(rect.x(), rect.bottom() - 0.5), QPointF(rect.right(), rect.bottom() - 0.5));
    AquaSelectionTopicTableView_BaseRow::drawInRect(painter, rect);
    if (!m_person) {
        painter->restore();
        return;
    }
    const QRectF area = rect.adjusted(10, 2, -10, -2);
    double x = area.x();
    const double middle = area.center().y();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage label = m_person->value(QStringLiteral("labelImage")).value<QImage>();
    const QFont nameFont = systemFont(10);
    if (!label.isNull()) {
        painter->drawImage(QRectF(x, middle - 6, 12, 12), label);
        x += 12 + QFontMetricsF(nameFont).horizontalAdvance(QLatin1Char(' '));
    }
    const QImage gender = m_person->value(QStringLiteral("genderIcon")).value<QImage>();
    if (!gender.isNull())
        painter->drawImage(QRectF(x, middle - 7, 14, 14), gender);
    x += 14;
    const QString name = QStringLiteral(" %1").arg(m_person->value(QStringLiteral("fullName")).toString());
    painter->setFont(nameFont);
    painter->setPen(QApplication::palette().color(QPalette::Text));
    painter->drawText(QRectF(x, area.y(), area.right() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += QFontMetricsF(nameFont).horizontalAdvance(name);
    const QString birth = m_person->value(QStringLiteral("birthDate")).toString();
    if (!birth.isEmpty()) {
        const QFont dateFont = systemFont(8);
        x += QFontMetricsF(dateFont).horizontalAdvance(QStringLiteral("  "));
        const QImage icon = Event::iconForEventKey(QStringLiteral("_PersonEvent_Birth"));
        if (!icon.isNull()) {
            painter->drawImage(QRectF(x, middle - 8, 16, 16), icon);
            x += 16;
        }
        painter->setFont(dateFont);
        painter->setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        painter->drawText(QRectF(x, area.y(), std::max(0.0, area.right() - x), area.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, birth);
    }
    painter->restore();
}

class AquaSelectionTopicTableView::Model : public QAbstractTableModel
{
public:
    explicit Model(AquaSelectionTopicTableView* view) : QAbstractTableModel(view), m_view(view) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_view->m_items.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::SizeHintRole && index.isValid())
            return QSize(100, int(m_view->m_items.at(index.row())->height()));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const bool selectable = m_view->m_shouldSelectRow && m_view->m_shouldSelectRow(m_view->m_items.at(index.row()));
        return Qt::ItemIsEnabled | (selectable ? Qt::ItemIsSelectable : Qt::NoItemFlags);
    }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    AquaSelectionTopicTableView* m_view;
};

class AquaSelectionTopicTableView::RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(AquaSelectionTopicTableView* view) : QStyledItemDelegate(view), m_view(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.row() < m_view->m_items.size())
            m_view->m_items.at(index.row())->drawInRect(painter, option.rect);
    }

private:
    AquaSelectionTopicTableView* m_view;
};

AquaSelectionTopicTableView::AquaSelectionTopicTableView(QWidget* parent)
    : AquaSelectionContextualTableView(parent), m_model(new Model(this))
{
    setModel(m_model);
    setItemDelegate(new RowDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_selectedRow)
            return;
        const QModelIndexList rows = selectionModel()->selectedRows();
        const int row = rows.isEmpty() ? -1 : rows.first().row();
        m_selectedRow(row >= 0 && row < m_items.size() ? m_items.at(row) : Row());
    });
}

AquaSelectionTopicTableView::~AquaSelectionTopicTableView() = default;

void AquaSelectionTopicTableView::setItems(const QList<Row>& items)
{
    m_items = items;
    m_model->reload();
    clearSelection();
}

void AquaSelectionTopicTableView::removeDelegateAndDataSource()
{
    m_shouldSelectRow = nullptr;
    m_selectedRow = nullptr;
    m_items.clear();
    m_model->reload();
}
