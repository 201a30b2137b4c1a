#pragma once

#include "editing/HistoryDatabaseCategorySelectorView.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBarButton.h"
#include <QLabel>
#include <QLineEdit>
#include "editing/SharedRecordSubView.h"

#include <QDateTime>
#include <QPointer>

#include <memory>

class BaseObject;
class ChartOptionWidget;
class HistoryEvent;
class PreferenceSavingArrayController;

// One row of the history list: the event with the start and end of the record's span. The rows are
// maps, so that the list's filter and sort read them like records.
namespace SharedSubView_HistoryEventWrapper {
// Keys: "historyEvent", "localizedTitle", "dateString", "dateForSorting", "referenceStartDateForAge",
// "referenceEndDateForAge", "ageSinceReferenceDate", "ageSinceReferenceDateAsString", "hasLink".
[[nodiscard]] QVariantMap wrap(HistoryEvent* event, const QDateTime& start, const QDateTime& end);
[[nodiscard]] HistoryEvent* eventOf(const QVariant& row);
} // namespace SharedSubView_HistoryEventWrapper

// The world-history events during the span of the pane's record (a person's life, a couple's years,
// ten years around an event), of the categories the user switched on. Follows the record's dates,
// the category choice and rebuilds of the historical-events store. Made only while the store exists.
class SharedSubView_History : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_History(FunctionPaneContainerView* containerView);
    ~SharedSubView_History() override;

    // Registers the class; its factory gives no sub-view while there is no historical-events store.
    static void registerSubViewClass();

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    void refreshWithObject(BaseObject* object);
    void categoriesChanged();
    void openInBrowser();
    void openOptionsWidget();
    void searchTextChanged(const QString& text);

    [[nodiscard]] PreferenceSavingArrayController* historyEventsController() const { return m_controller; }
    [[nodiscard]] AquaSelectionContextualTableView* historyEventsTableView() const { return m_tableView.data(); }
    [[nodiscard]] HistoryDatabaseCategorySelectorView* categorySelectorView() const { return m_selector.data(); }
    [[nodiscard]] QLabel* rangeTextField() const { return m_rangeText.data(); }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] ButtonBarButton* optionsButton() const { return m_optionsButton.data(); }
    [[nodiscard]] bool showsAgeColumn() const;
    // The span of the last refresh (the query end, today at the latest).
    [[nodiscard]] QDateTime queryStart() const { return m_queryStart; }
    [[nodiscard]] QDateTime queryEnd() const { return m_queryEnd; }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void addObservers();
    void removeObservers();
    void scheduleRefresh();
    void historyDatabaseWillChange();

    PreferenceSavingArrayController* m_controller = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_tableView;
    QPointer<HistoryDatabaseCategorySelectorView> m_selector; // owned (no parent until shown)
    std::shared_ptr<ChartOptionWidget> m_optionWidget;
    QPointer<ButtonBarButton> m_optionsButton;
    QPointer<QLabel> m_rangeText;
    QPointer<QLineEdit> m_searchField;
    BaseObject* m_currentObject = nullptr; // a record of the pane's document
    QDateTime m_queryStart;
    QDateTime m_queryEnd;
    std::vector<ObserverToken> m_objectTokens;
    bool m_refreshPending = false;
};
