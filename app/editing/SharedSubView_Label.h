#pragma once

#include "editing/SharedRecordSubView.h"

#include <QAbstractTableModel>
#include "panes/AquaSelectionTableView.h"

#include <QPointer>
#include <QLabel>

class BaseObject;
class Label;
class ManagedObjectContext;

// Every label of the database with a check box that says whether the record carries it.
class LabelCheckModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit LabelCheckModel(QObject* parent = nullptr);
    void setRecord(ManagedObjectContext* context, BaseObject* record);
    void reload();

    [[nodiscard]] Label* labelAtRow(int row) const;
    // A click on the check box: the record gains or loses the label (the handed value is not used).
    void toggleRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QPointer<ManagedObjectContext> m_context;
    BaseObject* m_record = nullptr;
    QList<Label*> m_labels;
};

class SharedSubView_Label : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_Label(FunctionPaneContainerView* containerView);
    ~SharedSubView_Label() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    void populateBottomButtonBar() override;
    void editLabels();

    [[nodiscard]] BaseObject* record() const;
    [[nodiscard]] LabelCheckModel* model() const { return m_model; }
    [[nodiscard]] AquaSelectionInfoTableView* tableView() const { return m_tableView.data(); }

    // What the labels buttons and menu items open: the labels sheet of the sub-view's document, unless
    // a handler stands in for it.
    using EditLabelsHandler = std::function<void(QWidget* window)>;
    static void setEditLabelsHandler(EditLabelsHandler handler);
    [[nodiscard]] static bool hasEditLabelsHandler();
    static void openEditLabels(BaseFunctionPaneContainerSubViewController* subView);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    LabelCheckModel* m_model = nullptr; // child
    QPointer<AquaSelectionInfoTableView> m_tableView;
};

// The record's creation and change dates; a fixed 90 points high.
class SharedSubView_ChangeDate : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_ChangeDate(FunctionPaneContainerView* containerView);
    ~SharedSubView_ChangeDate() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] BaseObject* record() const;
    [[nodiscard]] QLabel* creationDateField() const { return m_creation.data(); }
    [[nodiscard]] QLabel* changeDateField() const { return m_change.data(); }
    void showDates();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<QLabel> m_creation;
    QPointer<QLabel> m_change;
};
