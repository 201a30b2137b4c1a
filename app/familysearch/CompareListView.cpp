/*
 * Lays out and scrolls a list of groups whose columns hold cells to be compared side by side, with
 * connections drawn between matching cells. The view sizes its groups from the top down, each
 * group places its cells in bands shared by all columns, and each cell then arranges its own
 * buttons and content. After cells or groups change, recalculateSize has to run, as adding them
 * positions nothing. Scrolling moves no layer frames: the scroller holds a value from 0 to 1, and
 * the view turns it into a transform on the root layer.
 */
#include "familysearch/CompareListView.h"

#include "panes/AppImages.h"
#include "panes/Drawing_Additions.h"

#include "layers/TextLayer.h"
#include "layers/Transaction.h"

#include "objectstore/ManagedObject.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Disables implicit animations for the lifetime of the scope.
class InstantTransaction
{
public:
    InstantTransaction()
    {
        Transaction::begin();
        // Set after begin so that it applies to the transaction just opened, not to one around it.
        Transaction::setDisableActions(true);
    }
    ~InstantTransaction() { Transaction::commit(); }
    // A copy would commit a second time for a single begin.
    InstantTransaction(const InstantTransaction&) = delete;
    InstantTransaction& operator=(const InstantTransaction&) = delete;
};

QImage buttonImage(const QString& name)
{
    return AppImages::iconNamed(name).pixmap(QSize(16, 16), 2.0).toImage();
}

void setHoverShadow(Layer* layer, bool on)
{
    layer->setShadowColor(on ? QColor(Qt::black) : QColor());
    layer->setShadowOpacity(on ? 1.0 : 0.0);
    layer->setShadowOffset(QSizeF(0, 0));
    layer->setShadowRadius(on ? 3.0 : 0.0);
}

// Rounds halves away from zero, as the scroll offset wants it.
qint32 roundedAway(float value)
{
    return qint32(std::round(value));
}

// Moves each colour channel the given fraction of the way to the other colour and keeps the first
// colour's alpha. For example, 0.9 blended half way to white gives 0.95, and one tenth of the way
// to black gives 0.81.
QColor blended(const QColor& color, float fraction, const QColor& with)
{
    return QColor::fromRgbF(color.redF() + (with.redF() - color.redF()) * fraction,
                            color.greenF() + (with.greenF() - color.greenF()) * fraction,
                            color.blueF() + (with.blueF() - color.blueF()) * fraction, color.alphaF());
}

} // namespace

// Buttons and connections

bool CompareListViewBaseCellButton::mouseEntered()
{
    setHoverShadow(this, true);
    return true;
}

bool CompareListViewBaseCellButton::mouseExited()
{
    setHoverShadow(this, false);
    return true;
}

CompareListViewBaseConnection::CompareListViewBaseConnection()
{
    setImage(buttonImage(QStringLiteral("CompareListViewConnection.png")));
}

bool CompareListViewBaseConnection::mouseEntered()
{
    setHoverShadow(this, true);
    return true;
}

bool CompareListViewBaseConnection::mouseExited()
{
    setHoverShadow(this, false);
    return true;
}

// Cells

CompareListViewBaseCell::CompareListViewBaseCell() : m_backgroundLayerForHighlight(Layer::layer())
{
    setAutoresizingMask(WidthSizable | MaxYMargin);
    // Flips y for the cell's sublayers. This cancels the flip that
    // CompareListView::setLayerTransform puts on the whole list, so that text and icons inside a
    // cell stand upright.
    setSublayerTransform(QTransform(1, 0, 0, -1, 0, 0));
    m_backgroundLayerForHighlight->setCornerRadius(6);
    m_backgroundLayerForHighlight->setZPosition(0);
    m_backgroundLayerForHighlight->setBackgroundColor(Qt::white);
    addSublayer(m_backgroundLayerForHighlight);
}

QColor CompareListViewBaseCell::highlightColor() const
{
    return m_backgroundLayerForHighlight->backgroundColor();
}

void CompareListViewBaseCell::setHighlightColor(const QColor& color)
{
    m_backgroundLayerForHighlight->setBackgroundColor(color);
}

// The order of adding fixes the place: left buttons run inward from the left edge, right buttons
// inward from the right edge. The button gets its frame only at the next alignButtons.
void CompareListViewBaseCell::addButton(const std::shared_ptr<CompareListViewBaseCellButton>& button, bool atLeftSide)
{
    button->setCell(this);
    addSublayer(button);
    (atLeftSide ? m_leftButtons : m_rightButtons).push_back(button);
}

void CompareListViewBaseCell::removeButton(CompareListViewBaseCellButton* button)
{
    if (!button)
        return;
    // The list may hold the last reference.
    std::shared_ptr<Layer> keep = button->shared_from_this();
    button->removeFromSuperlayer();
    // A button sits in one of the two lists, so the search stops at the first match.
    for (ButtonList* list : {&m_leftButtons, &m_rightButtons}) {
        auto it = std::find_if(list->begin(), list->end(), [button](const auto& b) { return b.get() == button; });
        if (it != list->end()) {
            list->erase(it);
            return;
        }
    }
}

void CompareListViewBaseCell::removeAllButtonsAtLeftSide(bool leftSide)
{
    ButtonList& list = leftSide ? m_leftButtons : m_rightButtons;
    // removeButton erases from this same list, which is why the loop asks for the last element
    // afresh instead of iterating.
    while (!list.empty())
        removeButton(list.back().get());
}

CompareListViewBaseCellButton* CompareListViewBaseCell::buttonWithIdentifier(const QString& identifier) const
{
    for (const ButtonList* list : {&m_leftButtons, &m_rightButtons})
        for (const auto& b : *list)
            if (b->identifier() == identifier)
                return b.get();
    return nullptr;
}

// Gives each button a 16 wide slot over the full cell height. With indent level 1 and a cell 200
// wide starting at 0, left buttons land at 28 and 44, and right buttons at 184 and 168.
void CompareListViewBaseCell::alignButtons()
{
    const QRectF b = bounds();
    qint32 x = qint32(float(m_indentLevel) * 28.0f + float(b.x()));
    for (const auto& button : m_leftButtons) {
        button->setFrame(QRectF(x, b.y(), 16, b.height()));
        x += 16;
    }
    x = qint32(b.width() - 16);
    for (const auto& button : m_rightButtons) {
        button->setFrame(QRectF(x, b.y(), 16, b.height()));
        x -= 16;
    }
}

// Reads the buttons' frames, so alignButtons must have run for the current bounds. With left
// buttons at 28 and 44 and one right button at 184, the content reaches from 60 to 184. Without
// buttons it runs from the indent to the right edge.
QRectF CompareListViewBaseCell::contentRect() const
{
    const QRectF b = bounds();
    qreal left = b.x() + m_indentLevel * 28;
    if (!m_leftButtons.empty()) {
        const QRectF last = m_leftButtons.back()->frame();
        left = last.x() + last.width() + b.x();
    }
    qreal right = b.x() + b.width();
    if (!m_rightButtons.empty())
        right = m_rightButtons.front()->frame().x();
    return QRectF(left, b.y(), right - left, b.height());
}

// The base cell matches nothing, so a subclass that should be found by the group's lookups has to
// override this.
bool CompareListViewBaseCell::isCellForObject(const QVariant&) const
{
    return false;
}

bool CompareListViewBaseCell::isCellForRelativeObject(const QVariant&) const
{
    return false;
}

bool CompareListViewBaseCell::isCellForObject(const QVariant& object, const QVariant& andReltiveObject) const
{
    return isCellForObject(object) && isCellForRelativeObject(andReltiveObject);
}

float CompareListViewBaseCell::similarityLevelForCell(const CompareListViewBaseCell*) const
{
    // Zero means no likeness: such a cell is never picked by mostSimilarCellForCell and stays
    // white during highlighting.
    return 0.0f;
}

void CompareListViewBaseCell::alignSublayers()
{
    // Has to come first, because contentRect on the next line depends on the button frames set
    // here.
    alignButtons();
    m_backgroundLayerForHighlight->setFrame(contentRect().adjusted(1, 1, -1, -1));
}

bool CompareListViewBaseCell::mouseEntered()
{
    // The group pointer is set by addCell; a cell outside a group ignores the mouse.
    if (m_group)
        m_group->highlightAllSimilarCellsForCell(this);
    return true;
}

bool CompareListViewBaseCell::mouseExited()
{
    if (m_group)
        m_group->resetHighlight();
    return true;
}

CompareListViewSimpleValueCell::CompareListViewSimpleValueCell() : m_textLayer(TextLayer::layer())
{
    m_textLayer->setForegroundColor(Qt::black);
    m_textLayer->setFontSize(13);
    m_textLayer->setTruncationMode(TextLayer::TruncationMode::End);
    m_textLayer->setBounds(QRectF(0, 0, 100, 24));
    addSublayer(m_textLayer);
}

QString CompareListViewSimpleValueCell::value() const
{
    return m_textLayer->string();
}

void CompareListViewSimpleValueCell::setValue(const QString& value)
{
    m_textLayer->setString(value);
}

void CompareListViewSimpleValueCell::alignSublayers()
{
    // The base call places the buttons before contentRect is read again for the text, which is
    // inset by 4 on every side.
    CompareListViewBaseCell::alignSublayers();
    m_textLayer->setFrame(contentRect().adjusted(4, 4, -4, -4));
}

// Header and separator

CompareListViewGroupHeaderLayer::CompareListViewGroupHeaderLayer(CompareListViewGroup* group) : m_group(group)
{
    // The gradient and the centred name both depend on the size, so a resize has to redraw instead
    // of stretching the old picture.
    setNeedsDisplayOnBoundsChange(true);
    setShadowColor(Qt::black);
    setShadowOpacity(0.25);
    setShadowRadius(2);
    setShadowOffset(QSizeF(0, 2));
}

void CompareListViewGroupHeaderLayer::drawInContext(QPainter* painter)
{
    // The list is mirrored: this painter's y grows downward on screen, so text is drawn as it is.
    const QRectF b = bounds();
    const QColor white = QColor::fromRgbF(0.9, 0.9, 0.9);
    QPainterPath path;
    path.addRect(b);
    DrawingAdditions::fillPath(painter, path, blended(white, 0.5f, Qt::white), blended(white, 0.1f, Qt::black));
    painter->setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.25), 1));
    // The half-point offset centres a line of width 1 on its row, which keeps it sharp instead of
    // spreading it over two rows.
    painter->drawLine(QPointF(b.x(), 0.5), QPointF(b.x() + b.width(), 0.5));
    painter->drawLine(QPointF(b.x(), b.height() - 0.5), QPointF(b.x() + b.width(), b.height() - 0.5));
    if (!m_group || m_group->displayName().isEmpty())
        return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(m_group->displayName());
    // drawText takes the baseline, hence the ascent. A name 100 wide in a header 300 wide starts
    // at 100.
    painter->drawText(QPointF((b.width() - width) / 2, 1 + metrics.ascent()), m_group->displayName());
}

// Answers null for every key, so the header supplies no animation when one of its properties
// changes.
std::shared_ptr<LayerAction> CompareListViewGroupHeaderLayer::actionForKey(const QString&)
{
    return nullptr;
}

CompareListViewGroupColumnSeparator::CompareListViewGroupColumnSeparator()
{
    setAutoresizingMask(HeightSizable);
    setNeedsDisplayOnBoundsChange(true);
    setShadowColor(Qt::black);
    setShadowOpacity(0.1);
    setShadowRadius(2);
    setShadowOffset(QSizeF(1, 0));
}

void CompareListViewGroupColumnSeparator::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    const QColor grey = QColor::fromRgbF(0.95, 0.95, 0.95);
    QPainterPath path;
    path.addRect(b);
    DrawingAdditions::fillPath(painter, path, blended(grey, 0.5f, Qt::white), blended(grey, 0.1f, Qt::black), true);
    painter->setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.1), 1));
    painter->drawLine(QPointF(0.5, 0), QPointF(0.5, b.height()));
    painter->drawLine(QPointF(b.width() - 0.5, 0), QPointF(b.width() - 0.5, b.height()));
}

// Group

CompareListViewGroup::CompareListViewGroup()
    : m_headerLayer(std::make_shared<CompareListViewGroupHeaderLayer>(this))
{
    setAnchorPoint(QPointF(0, 0));
    // Lifts the header above the columns, so that its shadow falls onto the cells beneath it.
    m_headerLayer->setZPosition(100);
    addSublayer(m_headerLayer);
    m_headerLayer->setNeedsDisplay();
    setColumnCount(2);
}

void CompareListViewGroup::setDisplayName(const QString& name)
{
    m_displayName = name;
    m_headerLayer->setNeedsDisplay();
}

void CompareListViewGroup::setColumnCount(qint32 count)
{
    m_columnCount = count;
    for (qint32 i = 0; i < count; ++i) {
        auto column = Layer::layer();
        // Only a starting size; alignCells and alignColumns replace it at the first layout.
        column->setBounds(QRectF(0, 0, 300, 10));
        addSublayer(column);
        m_columnLayers.push_back(column);
        m_cellArraysForColumns.emplace_back();
    }
    // Separators stand between columns, so there is one fewer than there are columns: two columns
    // get one.
    for (qint32 i = 0; i + 1 < count; ++i) {
        auto separator = std::make_shared<CompareListViewGroupColumnSeparator>();
        separator->setNeedsDisplay();
        addSublayer(separator);
        m_columnSeparators.push_back(separator);
    }
}

// Never returns 0: a group whose columns have no height still counts as 10 high.
qint32 CompareListViewGroup::largestColumnHeight() const
{
    qreal largest = 0;
    for (const auto& column : m_columnLayers)
        largest = std::max(largest, column->bounds().height());
    const qint32 height = qint32(largest);
    return height == 0 ? 10 : height;
}

// The column index is used unchecked and must name an existing column. Cells stay in the order
// they are added, and alignCells reads them in that order, so cells of the same groupForOrdering
// should be added next to each other.
void CompareListViewGroup::addCell(const std::shared_ptr<CompareListViewBaseCell>& cell, int toColumnAtIndex)
{
    cell->setGroup(this);
    m_cellArraysForColumns[std::size_t(toColumnAtIndex)].push_back(cell);
    m_columnLayers[std::size_t(toColumnAtIndex)]->addSublayer(cell);
}

void CompareListViewGroup::removeCell(CompareListViewBaseCell* cell)
{
    for (CellList& list : m_cellArraysForColumns) {
        auto it = std::find_if(list.begin(), list.end(), [cell](const auto& c) { return c.get() == cell; });
        if (it == list.end())
            continue;
        // removeConnection changes m_connections, so the loop runs over a copy. Connections go
        // before the cell does, since they point at it.
        const ConnectionList copy = m_connections;
        for (const auto& connection : copy)
            if (connection->cell1() == cell || connection->cell2() == cell)
                removeConnection(connection.get());
        // Holds the cell until it is out of both the layer tree and the list, either of which may
        // have the last reference.
        std::shared_ptr<CompareListViewBaseCell> keep = *it;
        keep->removeFromSuperlayer();
        list.erase(it);
    }
}

std::vector<CompareListViewBaseCell*> CompareListViewGroup::cellsForObject(const QVariant& object, int atColumnIndex) const
{
    std::vector<CompareListViewBaseCell*> found;
    for (const auto& cell : cellsForColumn(atColumnIndex))
        if (cell->isCellForObject(object))
            found.push_back(cell.get());
    return found;
}

CompareListViewBaseCell* CompareListViewGroup::cellForObject(const QVariant& object, int atColumnIndex) const
{
    for (const auto& cell : cellsForColumn(atColumnIndex))
        if (cell->isCellForObject(object))
            return cell.get();
    return nullptr;
}

CompareListViewBaseCell* CompareListViewGroup::cellForObject(const QVariant& object, const QVariant& andRelativeObject,
                                                             int atColumnIndex) const
{
    for (const auto& cell : cellsForColumn(atColumnIndex))
        if (cell->isCellForObject(object, andRelativeObject))
            return cell.get();
    return nullptr;
}

// Considers only cells for the given relative object and returns the one with the highest level,
// provided that it is above 0.6. With levels 0.7 and 0.7 the earlier cell wins, as a tie does not
// replace it; a best level of 0.5 gives null.
CompareListViewBaseCell* CompareListViewGroup::mostSimilarCellForCell(const CompareListViewBaseCell* cell, int inColumn,
                                                                      const QVariant& andRelativeObject) const
{
    float best = 0.0f;
    CompareListViewBaseCell* found = nullptr;
    for (const auto& candidate : cellsForColumn(inColumn)) {
        if (!candidate->isCellForRelativeObject(andRelativeObject))
            continue;
        const float level = candidate->similarityLevelForCell(cell);
        if (level > best) {
            best = level;
            found = candidate.get();
        }
    }
    return best > 0.6f ? found : nullptr;
}

void CompareListViewGroup::dropAllCellsNotInArray(const std::vector<CompareListViewBaseCell*>& keep, int inColumn)
{
    // removeCell erases from the column's list, so the loop needs its own copy.
    const CellList copy = cellsForColumn(inColumn);
    for (const auto& cell : copy)
        if (std::find(keep.begin(), keep.end(), cell.get()) == keep.end())
            removeCell(cell.get());
}

// Looks at the next unplaced cell of each column and skips columns that are used up. INT_MAX comes
// back when none has a cell left.
qint32 CompareListViewGroup::smallestGroupOrderForCellCounts(const std::vector<std::size_t>& positions) const
{
    qint32 smallest = INT_MAX;
    for (std::size_t c = 0; c < positions.size() && c < m_cellArraysForColumns.size(); ++c) {
        const CellList& list = m_cellArraysForColumns[c];
        if (positions[c] < list.size())
            smallest = std::min(smallest, list[positions[c]]->groupForOrdering());
    }
    return smallest;
}

void CompareListViewGroup::addConnection(const std::shared_ptr<CompareListViewBaseConnection>& connection)
{
    m_connections.push_back(connection);
    addSublayer(connection);
}

void CompareListViewGroup::removeConnection(CompareListViewBaseConnection* connection)
{
    std::shared_ptr<Layer> keep = connection->shared_from_this();
    connection->removeFromSuperlayer();
    auto it = std::find_if(m_connections.begin(), m_connections.end(), [connection](const auto& c) { return c.get() == connection; });
    if (it != m_connections.end())
        m_connections.erase(it);
}

CompareListViewBaseConnection* CompareListViewGroup::connectionBetweenCell1(const CompareListViewBaseCell* a,
                                                                            const CompareListViewBaseCell* andCell2) const
{
    // The order of the two cells matters here: a connection from a to b is not found when asked
    // for b to a. connectionsForCell accepts either end.
    for (const auto& connection : m_connections)
        if (connection->cell1() == a && connection->cell2() == andCell2)
            return connection.get();
    return nullptr;
}

std::vector<CompareListViewBaseConnection*> CompareListViewGroup::connectionsForCell(const CompareListViewBaseCell* cell) const
{
    std::vector<CompareListViewBaseConnection*> found;
    for (const auto& connection : m_connections)
        if (connection->cell1() == cell || connection->cell2() == cell)
            found.push_back(connection.get());
    return found;
}

// The steps build on each other. Cells come first because their stacked heights give the column
// height, which gives the group height; the columns then take their final width, and the cells
// follow through their width-sizable mask. Content and connections come last, since both read the
// finished cell frames.
void CompareListViewGroup::alignWithWidth(qint32 width)
{
    setBounds(QRectF(0, 0, width, bounds().height()));
    alignCells();
    setBounds(QRectF(0, 0, width, largestColumnHeight() + headerHeight()));
    alignColumns();
    alignCellContent();
    alignHeader();
    alignConnections();
}

// Stacks the cells in bands, one for each groupForOrdering value, so that related cells start at
// the same height in every column. With cells 24 high and orders 1, 1, 2 on the left and 1, 2 on
// the right, band 1 starts at 4 and ends at 52 on the left; both cells of order 2 then start at
// 52, leaving a gap on the right.
void CompareListViewGroup::alignCells()
{
    const std::size_t n = m_cellArraysForColumns.size();
    std::vector<std::size_t> positions(n, 0);
    qreal rowTop = 4;
    qreal bandBottom = rowTop;
    for (;;) {
        const qint32 key = smallestGroupOrderForCellCounts(positions);
        bandBottom = rowTop;
        for (std::size_t c = 0; c < n; ++c) {
            const QRectF b = m_columnLayers[c]->bounds();
            const CellList& list = m_cellArraysForColumns[c];
            qreal y = rowTop;
            // Takes the whole run of cells with the current order, so a column may put several
            // cells into a band, or none.
            while (positions[c] < list.size() && list[positions[c]]->groupForOrdering() == key) {
                CompareListViewBaseCell* cell = list[positions[c]].get();
                const qint32 height = cell->requiredHeight();
                cell->setFrame(QRectF(b.x() + 4, b.y() + y, b.width() - 8, height));
                y += height;
                ++positions[c];
            }
            bandBottom = std::max(bandBottom, y);
        }
        // The loop ends once every column is used up. The count is compared with m_columnCount, so
        // that number must equal the number of cell lists. With no cells at all the loop stops
        // after one pass.
        std::size_t exhausted = 0;
        for (std::size_t c = 0; c < n; ++c)
            if (positions[c] >= m_cellArraysForColumns[c].size())
                ++exhausted;
        if (qint32(exhausted) == m_columnCount)
            break;
        rowTop = bandBottom;
    }
    for (const auto& column : m_columnLayers) {
        const QRectF f = column->frame();
        // All columns get the same height, the end of the last band plus a margin of 4, however
        // few cells they hold.
        column->setFrame(QRectF(f.x(), f.y(), f.width(), bandBottom + 4));
    }
}

void CompareListViewGroup::alignColumns()
{
    const qint32 n = m_columnCount;
    // Shares out what the 10 wide separators leave over. A group 410 wide with two columns gives
    // 200 each, at 0 and 210, with the separator at 200. The result is cut to a whole number, so a
    // small rest may stay free at the right. There must be at least one column.
    const qint32 columnWidth = qint32((bounds().width() - 10.0 * (n - 1)) / n);
    const qint32 height = largestColumnHeight();
    qreal x = 0;
    for (qint32 i = 0; i < n; ++i) {
        // The columns start at 20, directly below the header, which alignHeader makes 20 high.
        m_columnLayers[std::size_t(i)]->setFrame(QRectF(x, 20, columnWidth, height));
        // The last column has no separator after it.
        if (std::size_t(i) < m_columnSeparators.size())
            m_columnSeparators[std::size_t(i)]->setFrame(QRectF(x + columnWidth, 20, 10, height));
        x += columnWidth + 10;
    }
}

void CompareListViewGroup::alignCellContent()
{
    for (const CellList& list : m_cellArraysForColumns)
        for (const auto& cell : list)
            cell->alignSublayers();
}

void CompareListViewGroup::alignHeader()
{
    const QRectF b = bounds();
    m_headerLayer->setFrame(QRectF(b.x(), b.y(), b.width(), 20));
}

void CompareListViewGroup::alignConnections()
{
    for (const auto& connection : m_connections) {
        CompareListViewBaseCell* a = connection->cell1();
        CompareListViewBaseCell* b = connection->cell2();
        // A connection with a missing or detached cell keeps its old frame, as there is no common
        // coordinate space to measure in.
        if (!a || !b || !a->superlayer() || !b->superlayer())
            continue;
        // Cell frames are relative to their own columns; only after conversion to the group can
        // the two be compared.
        const QRectF r1 = a->superlayer()->convertRectToLayer(a->frame(), this);
        const QRectF r2 = b->superlayer()->convertRectToLayer(b->frame(), this);
        // Fills the gap from the right edge of cell 1 to the left edge of cell 2, at the height of
        // cell 1, so cell 1 has to be the one further left. With cell 1 ending at 196 and cell 2
        // starting at 214 the connection is 18 wide.
        connection->setFrame(QRectF(r1.x() + r1.width(), r1.y(), r2.x() - (r1.x() + r1.width()), r1.height()));
    }
}

void CompareListViewGroup::highlightAllSimilarCellsForCell(const CompareListViewBaseCell* cell)
{
    // Clears the colours of the previous cell first; the hovered cell itself is skipped below and
    // so stays white.
    resetHighlight();
    for (const CellList& list : m_cellArraysForColumns)
        for (const auto& other : list)
            if (other.get() != cell)
                setBackgroundColorForSimilarLevel(cell->similarityLevelForCell(other.get()), other.get());
}

void CompareListViewGroup::resetHighlight()
{
    for (const CellList& list : m_cellArraysForColumns)
        for (const auto& cell : list)
            cell->setHighlightColor(QColor::fromRgbF(1, 1, 1, 1));
}

// Expects a level from 0 to 1. Up to 0.5 the colour is yellow that grows more opaque; above that
// the opacity stays at 0.5 and red fades out. So 0.25 gives faint yellow, 0.75 gives red 0.5 with
// full green, and 1 gives pure green.
void CompareListViewGroup::setBackgroundColorForSimilarLevel(float level, CompareListViewBaseCell* forCell)
{
    if (level == 0.0f)
        forCell->setHighlightColor(QColor::fromRgbF(1, 1, 1, 1));
    else if (level <= 0.5f)
        forCell->setHighlightColor(QColor::fromRgbF(1, 1, 0, level));
    else
        forCell->setHighlightColor(QColor::fromRgbF(2.0f - 2.0f * level, 1, 0, 0.5f));
}

// Scroller

CompareListViewScroller::CompareListViewScroller(QScrollBar* scrollBar, QObject* parent)
    : QObject(parent), m_scrollBar(scrollBar)
{
    scrollBar->setOrientation(Qt::Vertical);
    scrollBar->setRange(0, Resolution);
    connect(scrollBar, &QScrollBar::actionTriggered, this, &CompareListViewScroller::actionTriggered);
    // Dragging comes through this signal with the new position, while steps and pages arrive
    // through actionTriggered. The value is stored before the action runs, so the handler finds it
    // already up to date.
    connect(scrollBar, &QScrollBar::sliderMoved, this, [this](int position) {
        if (m_syncing)
            return;
        m_value = float(position) / float(Resolution);
        m_hitPart = Part::Knob;
        if (m_action)
            m_action(this);
    });
    syncBar();
}

void CompareListViewScroller::setFloatValue(float value)
{
    // Callers may step past either end; the clamp here is what stops them at 0 and 1.
    m_value = std::clamp(value, 0.0f, 1.0f);
    syncBar();
}

void CompareListViewScroller::setKnobProportion(float proportion)
{
    m_knobProportion = proportion;
    syncBar();
}

bool CompareListViewScroller::isEnabled() const
{
    return m_scrollBar && m_scrollBar->isEnabled();
}

void CompareListViewScroller::setEnabled(bool enabled)
{
    if (m_scrollBar)
        m_scrollBar->setEnabled(enabled);
}

void CompareListViewScroller::setFrame(const QRect& frame)
{
    if (m_scrollBar)
        m_scrollBar->setGeometry(frame);
}

void CompareListViewScroller::trigger(Part part)
{
    // Set before the action, because the handler reads hitPart to decide how far to move. The sync
    // afterwards shows the value that the handler chose.
    m_hitPart = part;
    if (m_action)
        m_action(this);
    syncBar();
}

void CompareListViewScroller::actionTriggered(int action)
{
    if (m_syncing)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        trigger(Part::DecrementLine);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        trigger(Part::IncrementLine);
        break;
    case QAbstractSlider::SliderPageStepSub:
        trigger(Part::DecrementPage);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        trigger(Part::IncrementPage);
        break;
    default:
        // Drags land here too and are left to the sliderMoved handler.
        return;
    }
    // The bar moved its own slider already; put it where the list's value says.
    if (m_scrollBar) {
        // Qt reports the action after moving the slider position but before adopting it as the
        // value, so the position set here is the one that the bar keeps. The flag stops the change
        // from being taken for user input.
        m_syncing = true;
        m_scrollBar->setSliderPosition(int(std::lround(double(m_value) * Resolution)));
        m_syncing = false;
    }
}

void CompareListViewScroller::syncBar()
{
    if (!m_scrollBar)
        return;
    m_syncing = true;
    // A knob of proportion p over a range of R takes a page of p R / (1 - p).
    const float p = std::clamp(m_knobProportion, 0.0f, 1.0f);
    // For a proportion of 0.25 the page is a third of the range, and a third out of four thirds is
    // a quarter again. A proportion of 1 would divide by zero and is handled apart; values just
    // below it are capped to fit an int.
    const int page = p >= 1.0f ? Resolution : int(std::min(double(INT_MAX / 2), double(p) * Resolution / (1.0 - double(p))));
    m_scrollBar->setPageStep(std::max(1, page));
    // Matches the 0.05 that verticalScrollerChanged uses for a line step.
    m_scrollBar->setSingleStep(std::max(1, int(0.05 * Resolution)));
    m_scrollBar->setValue(int(std::lround(double(m_value) * Resolution)));
    m_syncing = false;
}

// View

CompareListView::CompareListView(QWidget* parent) : BaseCALayerView(parent), m_containerLayer(Layer::layer())
{
    InstantTransaction transaction;
    m_containerLayer->setAnchorPoint(QPointF(0, 0));
    rootLayer()->addSublayer(m_containerLayer);
}

CompareListView::~CompareListView() = default;

// Groups appear from top to bottom in the order in which they are added.
void CompareListView::addGroup(const std::shared_ptr<CompareListViewGroup>& group)
{
    m_groups.push_back(group);
    m_containerLayer->addSublayer(group);
}

void CompareListView::removeGroup(CompareListViewGroup* group)
{
    // Keeps the group alive until the search below is over, since the layer tree and the list may
    // hold its only references.
    std::shared_ptr<Layer> keep = group->shared_from_this();
    group->removeFromSuperlayer();
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [group](const auto& g) { return g.get() == group; });
    if (it != m_groups.end())
        m_groups.erase(it);
}

CompareListViewGroup* CompareListView::groupForIdentifier(const QString& identifier) const
{
    for (const auto& group : m_groups)
        if (group->identifier() == identifier)
            return group.get();
    return nullptr;
}

// Sizes every group first and then stacks them without gaps: heights of 80 and 60 put the second
// group at 80 and would put a third at 140. Sizing also takes back any extra height that
// recalculateSize gave the last group.
void CompareListView::alignGroups()
{
    const qint32 width = qint32(m_containerLayer->bounds().width());
    for (const auto& group : m_groups)
        group->alignWithWidth(width);
    qint32 y = 0;
    for (const auto& group : m_groups) {
        const qint32 height = qint32(group->bounds().height());
        group->setFrame(QRectF(0, y, width, height));
        y += height;
    }
}

// Sums the frames as they stand, so it is right only after alignGroups. Once recalculateSize has
// stretched the last group, that extra height is included.
qint32 CompareListView::requiredHeightForAllGroups() const
{
    qint32 total = 0;
    for (const auto& group : m_groups)
        total = qint32(float(total) + float(group->frame().height()));
    return total;
}

void CompareListView::recalculateSize()
{
    const qreal rootWidth = rootLayer()->bounds().width();
    // The width has to be set before alignGroups, which reads it from the container.
    m_containerLayer->setFrame(QRectF(0, 0, rootWidth, m_containerLayer->bounds().height()));
    alignGroups();
    const qint32 required = requiredHeightForAllGroups();
    setLayerTransform();
    qint32 height = required;
    qint32 extra = 0;
    const qreal rootHeight = rootLayer()->bounds().height();
    // When the groups do not fill the view, the last one takes up the rest. With 200 needed and a
    // root height of 500, it grows by 300. The needed height was taken before this, so the stretch
    // does not feed into itself.
    if (rootHeight > required) {
        extra = qint32(rootHeight - required);
        height = qint32(rootHeight);
    }
    m_containerLayer->setFrame(QRectF(0, 0, rootWidth, height));
    m_containerLayer->setNeedsLayout();
    if (extra > 0 && !m_groups.empty()) {
        CompareListViewGroup* last = m_groups.back().get();
        const QRectF f = last->frame();
        last->setFrame(QRectF(f.x(), f.y(), f.width(), f.height() + extra));
    }
    updateVerticalScroller();
}

// Turns the scroller value into an offset over the hidden part of the content: with 1000 needed, a
// view 400 high and a value of 0.5, the offset is 300. Without a scroller the value counts as 0.
void CompareListView::setLayerTransform()
{
    const float required = float(requiredHeightForAllGroups());
    const float viewHeight = float(qint32(height()));
    const float value = m_verticalScroller ? m_verticalScroller->floatValue() : 0.0f;
    m_scrollOffset = roundedAway(value * (required - viewHeight));
    const qint32 rootHeight = roundedAway(float(rootLayer()->bounds().height()));
    // Content point (x, y) shows at (x, rootHeight + offset - y) of the upward-growing root.
    const qreal shift = qreal(rootHeight) + m_scrollOffset - rootLayer()->bounds().height();
    rootLayer()->setSublayerTransform(QTransform(1, 0, 0, -1, 0, shift));
}

void CompareListView::updateVerticalScroller()
{
    if (!m_verticalScroller)
        return;
    const qint32 viewHeight = qint32(height());
    const qint32 required = requiredHeightForAllGroups();
    // An empty list counts as fully visible, which also avoids a division by zero.
    const float proportion = required == 0 ? 1.0f : float(viewHeight) / float(required);
    // Places the bar just outside the view's right edge in the parent's coordinates, so the bar
    // has to share the view's parent.
    m_verticalScroller->setFrame(QRect(x() + width(), y(), 16, viewHeight));
    m_verticalScroller->setAction([this](CompareListViewScroller* sender) { verticalScrollerChanged(sender); });
    m_verticalScroller->setKnobProportion(proportion < 1.0f ? proportion : 1.0f);
    // When everything fits there is nothing to scroll, so the value goes back to the top and the
    // bar is disabled.
    if (proportion >= 1.0f) {
        m_verticalScroller->setFloatValue(0);
        m_verticalScroller->setEnabled(false);
    } else {
        m_verticalScroller->setEnabled(true);
    }
}

void CompareListView::verticalScrollerChanged(CompareListViewScroller* sender)
{
    InstantTransaction transaction;
    switch (sender->hitPart()) {
    case CompareListViewScroller::Part::DecrementPage:
        // A page moves the value by the visible share of the content: at a proportion of 0.25, a
        // value of 0.5 goes to 0.25. setFloatValue stops it at the ends.
        sender->setFloatValue(sender->floatValue() - sender->knobProportion());
        break;
    case CompareListViewScroller::Part::IncrementPage:
        sender->setFloatValue(sender->floatValue() + sender->knobProportion());
        break;
    case CompareListViewScroller::Part::DecrementLine:
        sender->setFloatValue(sender->floatValue() - 0.05f);
        break;
    case CompareListViewScroller::Part::IncrementLine:
        sender->setFloatValue(sender->floatValue() + 0.05f);
        break;
    // A dragged knob has already stored its value, so only the transform below is left to do.
    default:
        break;
    }
    setLayerTransform();
}

void CompareListView::viewFrameDidChange()
{
    // Opened before the layout so that layers jump to their new places on a resize instead of
    // gliding there.
    InstantTransaction transaction;
    recalculateSize();
    updateVerticalScroller();
}

void CompareListView::scrollWheel(float deltaY)
{
    // A delta of 1 moves the value by 0.01, so 0.5 becomes 0.49, and a positive delta goes towards
    // the top. Content that fits ignores the wheel.
    if (m_verticalScroller && m_verticalScroller->knobProportion() < 1.0f)
        m_verticalScroller->setFloatValue(m_verticalScroller->floatValue() - deltaY / 100.0f);
    InstantTransaction transaction;
    setLayerTransform();
}

void CompareListView::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    viewFrameDidChange();
}

void CompareListView::moveEvent(QMoveEvent* event)
{
    BaseCALayerView::moveEvent(event);
    // The bar is positioned from this view's x and y, so it has to follow when the view moves
    // without being resized.
    updateVerticalScroller();
}

void CompareListView::wheelEvent(QWheelEvent* event)
{
    // One notch is 120 eighths of a degree; a touchpad gives pixels.
    float delta = float(event->angleDelta().y()) / 120.0f;
    // Pixels count only when no angle is given: 20 pixels make a delta of 2, as much as two
    // notches.
    if (event->angleDelta().isNull() && !event->pixelDelta().isNull())
        delta = float(event->pixelDelta().y()) / 10.0f;
    scrollWheel(delta);
    // Accepted even if nothing moved, so the wheel does not go on to scroll a parent widget.
    event->accept();
}
