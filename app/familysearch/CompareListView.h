#pragma once

#include "panes/BaseCALayerView.h"
#include "panes/ButtonLayer.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class CompareListViewBaseCell;
class CompareListViewGroup;

// A small image button on the left or right end of a compare cell.
class CompareListViewBaseCellButton : public ButtonLayer
{
public:
    CompareListViewBaseCell* cell() const { return m_cell; }
    void setCell(CompareListViewBaseCell* cell) { m_cell = cell; }
    const QString& identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }

    bool mouseEntered() override;
    bool mouseExited() override;

private:
    CompareListViewBaseCell* m_cell = nullptr; // not owned
    QString m_identifier;
};

// The button in the gap between a local cell (cell1) and an online cell (cell2) that belong together.
class CompareListViewBaseConnection : public ButtonLayer
{
public:
    CompareListViewBaseConnection();
    CompareListViewBaseCell* cell1() const { return m_cell1; }
    void setCell1(CompareListViewBaseCell* cell) { m_cell1 = cell; }
    CompareListViewBaseCell* cell2() const { return m_cell2; }
    void setCell2(CompareListViewBaseCell* cell) { m_cell2 = cell; }

    bool mouseEntered() override;
    bool mouseExited() override;

private:
    CompareListViewBaseCell* m_cell1 = nullptr; // not owned; the group drops the connection with its cells
    CompareListViewBaseCell* m_cell2 = nullptr;
};

// One row of a column. Geometry is top-down inside the list (the view mirrors its content); a cell
// mirrors its own sublayers back so that its texts and images stand upright.
class CompareListViewBaseCell : public CALayerResponder
{
public:
    using ButtonList = std::vector<std::shared_ptr<CompareListViewBaseCellButton>>;

    CompareListViewBaseCell();

    qint32 groupForOrdering() const { return m_groupForOrdering; }
    void setGroupForOrdering(qint32 key) { m_groupForOrdering = key; }
    qint32 indentLevel() const { return m_indentLevel; }
    void setIndentLevel(qint32 level) { m_indentLevel = level; }
    CompareListViewGroup* group() const { return m_group; }
    void setGroup(CompareListViewGroup* group) { m_group = group; }

    QColor highlightColor() const;
    void setHighlightColor(const QColor& color);
    Layer* backgroundLayerForHighlight() const { return m_backgroundLayerForHighlight.get(); }

    void addButton(const std::shared_ptr<CompareListViewBaseCellButton>& button, bool atLeftSide);
    void removeButton(CompareListViewBaseCellButton* button);
    void removeAllButtonsAtLeftSide(bool leftSide);
    CompareListViewBaseCellButton* buttonWithIdentifier(const QString& identifier) const;
    const ButtonList& leftButtons() const { return m_leftButtons; }
    const ButtonList& rightButtons() const { return m_rightButtons; }

    void alignButtons();
    QRectF contentRect() const;

    // What subclasses answer. Objects travel as variants: database objects as ManagedObject*, online
    // ids as strings, online entries as maps.
    virtual qint32 requiredHeight() const { return 24; }
    virtual bool isCellForObject(const QVariant& object) const;
    virtual bool isCellForRelativeObject(const QVariant& object) const;
    virtual bool isCellForObject(const QVariant& object, const QVariant& andReltiveObject) const;
    virtual float similarityLevelForCell(const CompareListViewBaseCell* cell) const;
    virtual void alignSublayers();

    bool mouseEntered() override;
    bool mouseExited() override;

private:
    qint32 m_groupForOrdering = 0;
    qint32 m_indentLevel = 0;
    CompareListViewGroup* m_group = nullptr; // not owned
    ButtonList m_leftButtons;
    ButtonList m_rightButtons;
    std::shared_ptr<Layer> m_backgroundLayerForHighlight;
};

class TextLayer;

// A cell that shows one line of text.
class CompareListViewSimpleValueCell : public CompareListViewBaseCell
{
public:
    CompareListViewSimpleValueCell();
    QString value() const;
    void setValue(const QString& value);
    TextLayer* textLayer() const { return m_textLayer.get(); }
    void alignSublayers() override;

private:
    std::shared_ptr<TextLayer> m_textLayer;
};

class CompareListViewGroupHeaderLayer : public CALayerResponder
{
public:
    explicit CompareListViewGroupHeaderLayer(CompareListViewGroup* group);
    CompareListViewGroup* group() const { return m_group; }
    void drawInContext(QPainter* painter) override;
    std::shared_ptr<LayerAction> actionForKey(const QString& key) override;

private:
    CompareListViewGroup* m_group; // not owned
};

class CompareListViewGroupColumnSeparator : public Layer
{
public:
    CompareListViewGroupColumnSeparator();
    void drawInContext(QPainter* painter) override;
};

// One topic of the list: a header and two columns of cells laid out in bands.
class CompareListViewGroup : public CALayerResponder
{
public:
    using CellList = std::vector<std::shared_ptr<CompareListViewBaseCell>>;
    using ConnectionList = std::vector<std::shared_ptr<CompareListViewBaseConnection>>;

    CompareListViewGroup();

    const QString& identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    const QString& displayName() const { return m_displayName; }
    void setDisplayName(const QString& name);

    qint32 columnCount() const { return m_columnCount; }
    void setColumnCount(qint32 count);
    static constexpr qint32 headerHeight() { return 20; }
    qint32 largestColumnHeight() const;
    CompareListViewGroupHeaderLayer* headerLayer() const { return m_headerLayer.get(); }
    const std::vector<std::shared_ptr<Layer>>& columnLayers() const { return m_columnLayers; }
    const std::vector<std::shared_ptr<CompareListViewGroupColumnSeparator>>& columnSeparators() const
    {
        return m_columnSeparators;
    }

    void addCell(const std::shared_ptr<CompareListViewBaseCell>& cell, int toColumnAtIndex);
    void removeCell(CompareListViewBaseCell* cell);
    // The live list: sorting it in place changes the next layout.
    CellList& cellsForColumn(int index) { return m_cellArraysForColumns[std::size_t(index)]; }
    const CellList& cellsForColumn(int index) const { return m_cellArraysForColumns[std::size_t(index)]; }
    std::vector<CompareListViewBaseCell*> cellsForObject(const QVariant& object, int atColumnIndex) const;
    CompareListViewBaseCell* cellForObject(const QVariant& object, int atColumnIndex) const;
    CompareListViewBaseCell* cellForObject(const QVariant& object, const QVariant& andRelativeObject, int atColumnIndex) const;
    CompareListViewBaseCell* mostSimilarCellForCell(const CompareListViewBaseCell* cell, int inColumn,
                                                    const QVariant& andRelativeObject) const;
    void dropAllCellsNotInArray(const std::vector<CompareListViewBaseCell*>& keep, int inColumn);
    qint32 smallestGroupOrderForCellCounts(const std::vector<std::size_t>& positions) const;

    void addConnection(const std::shared_ptr<CompareListViewBaseConnection>& connection);
    void removeConnection(CompareListViewBaseConnection* connection);
    CompareListViewBaseConnection* connectionBetweenCell1(const CompareListViewBaseCell* a, const CompareListViewBaseCell* andCell2) const;
    std::vector<CompareListViewBaseConnection*> connectionsForCell(const CompareListViewBaseCell* cell) const;
    const ConnectionList& connections() const { return m_connections; }

    void alignWithWidth(qint32 width);
    void alignCells();
    void alignColumns();
    void alignCellContent();
    void alignHeader();
    void alignConnections();

    void highlightAllSimilarCellsForCell(const CompareListViewBaseCell* cell);
    void resetHighlight();
    static void setBackgroundColorForSimilarLevel(float level, CompareListViewBaseCell* forCell);

private:
    QString m_identifier;
    QString m_displayName;
    qint32 m_columnCount = 0;
    std::shared_ptr<CompareListViewGroupHeaderLayer> m_headerLayer;
    std::vector<std::shared_ptr<Layer>> m_columnLayers;
    std::vector<std::shared_ptr<CompareListViewGroupColumnSeparator>> m_columnSeparators;
    std::vector<CellList> m_cellArraysForColumns;
    ConnectionList m_connections;
};

// The vertical scroller beside the list: a QScrollBar seen as a value from 0 to 1, a knob proportion
// and the part that was hit, as the list's arithmetic wants them.
class CompareListViewScroller : public QObject
{
    Q_OBJECT
public:
    enum class Part { NoPart, KnobSlot, Knob, DecrementPage, IncrementPage, DecrementLine, IncrementLine };
    static constexpr int Resolution = 100000;

    explicit CompareListViewScroller(QScrollBar* scrollBar, QObject* parent = nullptr);
    QScrollBar* scrollBar() const { return m_scrollBar.data(); }

    float floatValue() const { return m_value; }
    // Kept between 0 and 1, as a scroller keeps its value.
    void setFloatValue(float value);
    float knobProportion() const { return m_knobProportion; }
    void setKnobProportion(float proportion);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    Part hitPart() const { return m_hitPart; }
    void setFrame(const QRect& frame);
    void setAction(std::function<void(CompareListViewScroller*)> action) { m_action = std::move(action); }

    // What a click on a part does (the bar's own actions come here too).
    void trigger(Part part);

private:
    void actionTriggered(int action);
    void syncBar();

    QPointer<QScrollBar> m_scrollBar;
    float m_value = 0;
    float m_knobProportion = 1;
    Part m_hitPart = Part::NoPart;
    bool m_syncing = false;
    std::function<void(CompareListViewScroller*)> m_action;
};

// The layer list in which the compare pane sets a local person beside an online record.
class CompareListView : public BaseCALayerView
{
    Q_OBJECT
public:
    explicit CompareListView(QWidget* parent = nullptr);
    ~CompareListView() override;

    CompareListViewScroller* verticalScroller() const { return m_verticalScroller; }
    void setVerticalScroller(CompareListViewScroller* scroller) { m_verticalScroller = scroller; }
    Layer* containerLayer() const { return m_containerLayer.get(); }
    const std::vector<std::shared_ptr<CompareListViewGroup>>& groups() const { return m_groups; }

    void addGroup(const std::shared_ptr<CompareListViewGroup>& group);
    void removeGroup(CompareListViewGroup* group);
    CompareListViewGroup* groupForIdentifier(const QString& identifier) const;

    void alignGroups();
    qint32 requiredHeightForAllGroups() const;
    void recalculateSize();
    void setLayerTransform();
    void updateVerticalScroller();
    void verticalScrollerChanged(CompareListViewScroller* sender);
    void viewFrameDidChange();
    // Vertical delta in lines (a wheel notch is 1; positive scrolls toward the top).
    void scrollWheel(float deltaY);

    // The scroll offset the content is shown at (whole points).
    qint32 scrollOffset() const { return m_scrollOffset; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    CompareListViewScroller* m_verticalScroller = nullptr; // not owned
    std::shared_ptr<Layer> m_containerLayer;
    std::vector<std::shared_ptr<CompareListViewGroup>> m_groups;
    qint32 m_scrollOffset = 0;
};
