#pragma once

#include "panes/AquaSelectionTableView.h"
#include <QLabel>
#include "panes/BaseFloatingWidget.h"

#include "foundation/NotificationCenter.h"

#include <QPointer>

class PreferenceSavingArrayController;

// A speech bubble listing the history events of a range of years, all categories; the timeline opens
// it below a click on its year grid. A double click opens an event's article.
class HistoryEventsWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit HistoryEventsWidget(QObject* parent = nullptr);
    ~HistoryEventsWidget() override;

    // Opens the widget hanging centred below `point` (y-up screen coordinates).
    void showAtPoint(const QPointF& point);
    void showEventsFromYear(int from, int to);
    void openInBrowser();

    [[nodiscard]] FloatingWidgetWindowContentView* createWindowContentView() override;
    void nibDidLoad() override;

    [[nodiscard]] PreferenceSavingArrayController* eventsArrayController() const { return m_controller; }
    [[nodiscard]] AquaSelectionInfoTableView* eventsTableView() const { return m_table.data(); }
    [[nodiscard]] QLabel* topLabel() const { return m_topLabel.data(); }

    // Shows the widget for the timeline's hook (a global Qt point).
    static void showForYears(int from, int to, const QPoint& globalPoint);

private:
    PreferenceSavingArrayController* m_controller = nullptr; // child
    QPointer<AquaSelectionInfoTableView> m_table;
    QPointer<QLabel> m_topLabel;
    ObserverToken m_willChange;
};
