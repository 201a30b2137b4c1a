#pragma once

#include <QColor>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

class ManagedObject;
class PreferenceSavingArrayController;
class QMenu;

// A table whose selected rows carry a blue gradient (grey while another window or widget has the
// focus), and whose Return and Enter keys run the double action. Tab leaves the table.
class AquaSelectionTableView : public QTableView
{
    Q_OBJECT
public:
    explicit AquaSelectionTableView(QWidget* parent = nullptr);
    ~AquaSelectionTableView() override;

    void setUseAlternateColorIfNotFirstResponder(bool use) { m_useAlternateColorIfNotFirstResponder = use; }
    [[nodiscard]] bool useAlternateColorIfNotFirstResponder() const { return m_useAlternateColorIfNotFirstResponder; }
    // The action of a double click on a row, and of Return.
    void setDoubleAction(std::function<void()> action) { m_doubleAction = std::move(action); }
    // A cell editor is open.
    [[nodiscard]] bool isEditingCell() const { return state() == QAbstractItemView::EditingState; }
    [[nodiscard]] bool hasDoubleAction() const { return bool(m_doubleAction); }
    // The gradient pair a selected row gets now: (start, end).
    [[nodiscard]] std::pair<QColor, QColor> selectionColors() const;

    QColor blueSelectionStartColor = QColor::fromRgbF(0.361f, 0.576f, 0.835f);
    QColor blueSelectionEndColor = QColor::fromRgbF(0.102f, 0.345f, 0.678f);
    QColor graySelectionStartColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    QColor graySelectionEndColor = QColor::fromRgbF(0.6f, 0.6f, 0.6f);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Before the cells: the selection gradient of every selected row in view.
    virtual void drawSelectionBackground(QPainter* painter);

private:
    bool m_useAlternateColorIfNotFirstResponder = true;
    std::function<void()> m_doubleAction;
};

// Shows a help text in the middle of an empty list, after a quiet period of half a second following
// every reload (so a list that fills at once never flashes it), when the setting
// "showHelpTextInEmptyList" is on.
class AquaSelectionInfoTableView : public AquaSelectionTableView
{
    Q_OBJECT
public:
    explicit AquaSelectionInfoTableView(QWidget* parent = nullptr);
    ~AquaSelectionInfoTableView() override;

    void setEmptyListInformativeString(const QString& text);
    [[nodiscard]] const QString& emptyListInformativeString() const { return m_emptyListInformativeString; }
    void setEmptyListInformativeStringFontSize(int size) { m_fontSize = size; }
    void setShowEmptyListInformativeString(bool show) { m_showEmptyListInformativeString = show; }
    void reloadData();
    void startCheckTimer();
    void stopCheckTimer();
    [[nodiscard]] bool shouldDrawEmptyInformationString() const;
    [[nodiscard]] bool checkTimerRunning() const { return m_checkTimer.isActive(); }
    void setModel(QAbstractItemModel* model) override;
    // Redraws every empty info table that shows its help text (a column of any table was resized).
    static void tableViewColumnDidResize();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_emptyListInformativeString;
    int m_fontSize = 12;
    bool m_showEmptyListInformativeString = true;
    QTimer m_checkTimer;
    QList<QMetaObject::Connection> m_modelConnections;
};

// Asks a provider for its contextual menu (for the selected objects), and offers the Delete key and
// typed characters to keyboard handlers before the table's own handling.
class AquaSelectionContextualTableView : public AquaSelectionInfoTableView
{
    Q_OBJECT
public:
    explicit AquaSelectionContextualTableView(QWidget* parent = nullptr);
    ~AquaSelectionContextualTableView() override;

    using MenuProvider = std::function<QMenu*(const QVariantList& selectedObjects)>;
    void setContextualMenuProvider(MenuProvider provider) { m_menuProvider = std::move(provider); }
    void setArrayControllerForContextualMenuSelection(PreferenceSavingArrayController* controller);
    // True when the handler dealt with the key.
    void setDeleteHandler(std::function<bool()> handler) { m_deleteHandler = std::move(handler); }
    void setKeyPressedHandler(std::function<bool(const QString& characters)> handler)
    {
        m_keyPressedHandler = std::move(handler);
    }
    // The Delete menu command is enabled only with a delete handler.
    [[nodiscard]] bool validatesDelete() const { return bool(m_deleteHandler); }
    void performDelete();
    // The menu for a secondary click at `position` (viewport coordinates); none without a provider.
    [[nodiscard]] QMenu* menuForPosition(const QPoint& position);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MenuProvider m_menuProvider;
    QPointer<PreferenceSavingArrayController> m_arrayController;
    std::function<bool()> m_deleteHandler;
    std::function<bool(const QString&)> m_keyPressedHandler;
};

class AquaSelectionTopicTableView;

// A row of a topic table that draws itself.
class AquaSelectionTopicTableView_BaseRow
{
public:
    explicit AquaSelectionTopicTableView_BaseRow(AquaSelectionTopicTableView* tableView) : m_tableView(tableView) {}
    virtual ~AquaSelectionTopicTableView_BaseRow() = default;
    [[nodiscard]] virtual float height() const { return 16; }
    virtual void drawInRect(QPainter* painter, const QRectF& rect) const;
    void setDrawTopOverhangShadow(bool draw) { m_drawTopOverhangShadow = draw; }
    [[nodiscard]] AquaSelectionTopicTableView* tableView() const { return m_tableView; }

protected:
    AquaSelectionTopicTableView* m_tableView; // not owned
    bool m_drawTopOverhangShadow = false;
};

class AquaSelectionTopicTableView_TopicRow : public AquaSelectionTopicTableView_BaseRow
{
public:
    AquaSelectionTopicTableView_TopicRow(AquaSelectionTopicTableView* tableView, QString title)
        : AquaSelectionTopicTableView_BaseRow(tableView), m_title(std::move(title))
    {
    }
    [[nodiscard]] float height() const override { return 14; }
    void drawInRect(QPainter* painter, const QRectF& rect) const override;
    [[nodiscard]] const QString& title() const { return m_title; }

private:
    QString m_title;
};

class AquaSelectionTopicTableView_PersonRow : public AquaSelectionTopicTableView_BaseRow
{
public:
    AquaSelectionTopicTableView_PersonRow(AquaSelectionTopicTableView* tableView, ManagedObject* person)
        : AquaSelectionTopicTableView_BaseRow(tableView), m_person(person)
    {
    }
    [[nodiscard]] float height() const override { return 19; }
    void drawInRect(QPainter* painter, const QRectF& rect) const override;
    [[nodiscard]] ManagedObject* person() const { return m_person; }

private:
    ManagedObject* m_person; // the context owns it
};

// A table of self-drawing rows (topic headers and persons) with a delegate told of selections.
class AquaSelectionTopicTableView : public AquaSelectionContextualTableView
{
    Q_OBJECT
public:
    using Row = std::shared_ptr<AquaSelectionTopicTableView_BaseRow>;

    explicit AquaSelectionTopicTableView(QWidget* parent = nullptr);
    ~AquaSelectionTopicTableView() override;

    void setItems(const QList<Row>& items);
    [[nodiscard]] const QList<Row>& items() const { return m_items; }
    // Whether a row may be selected (none: no row may), and the row selected (or none).
    void setShouldSelectRow(std::function<bool(const Row&)> handler) { m_shouldSelectRow = std::move(handler); }
    void setSelectedRowHandler(std::function<void(const Row&)> handler) { m_selectedRow = std::move(handler); }
    void removeDelegateAndDataSource();

private:
    class Model;
    class RowDelegate;
    QList<Row> m_items;
    Model* m_model;
    std::function<bool(const Row&)> m_shouldSelectRow;
    std::function<void(const Row&)> m_selectedRow;
};
