#pragma once

#include "chartpanes/BaseFullsizeDiagramFunctionPaneController.h"
#include "chartpanes/DiagramView.h"

#include <QImage>

#include <functional>

class TimelineDiagramPane;

// The timeline's chart view: a click on the year grid shows the history events of the years around it.
class TimelineDiagramView : public DiagramView
{
    Q_OBJECT
public:
    explicit TimelineDiagramView(const QRectF& frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);

    [[nodiscard]] TimelineDiagramPane* timelineDiagramPane() const { return m_timelineDiagramPane; }
    void setTimelineDiagramPane(TimelineDiagramPane* pane) { m_timelineDiagramPane = pane; }
    bool mouseDownInDiagramObject(const QPointF& point, BaseDiagramObject* object) override;

    // Rows stay readable at "fit": the width fits unless that would shrink them below this.
    [[nodiscard]] float leastReadableZoomFactor() const override;
    // Room above the chart for the year scale, so the first row is not hidden under it.
    [[nodiscard]] QRectF smallestScrollAreaRect() const override;
    // After fitting, the view moves to the persons (see showPersons).
    void setZoomFactorToFitWithMaxZoomFactor(float maximum, float andMinZoomFactor, int andMode) override;
    // Scrolls to the years the most lives cross, on the first of their rows.
    void showPersons();

    // The years marked on the scale pinned to the view's top edge, x in the view (left to right).
    struct YearMark
    {
        int year = 0;
        double x = 0;
    };
    [[nodiscard]] QList<YearMark> yearScaleMarks() const;
    static constexpr int kYearScaleHeight = 20;
    // Rows of the chart are this far apart; at fit they are shown at least kLeastRowHeight high.
    static constexpr double kRowPitch = 40.0;
    static constexpr double kLeastRowHeight = 32.0;

    // The year under a click: L the grid's label space, x the click and R the grid's frame in the
    // view, first and last the years the persons span.
    [[nodiscard]] static int yearForGridClick(double leftSpaceForLabels, double x, const QRectF& gridFrame, int first, int last);

    // Shows the history events of a range of years at a screen point; filled by the history widget.
    using HistoryEventsHook = std::function<void(int fromYear, int toYear, const QPoint& screenPoint)>;
    static void setHistoryEventsHook(HistoryEventsHook hook);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineDiagramPane* m_timelineDiagramPane = nullptr; // not owned
};

// A full-size timeline of the persons' lives.
class TimelineDiagramPane : public BaseFullsizeDiagramFunctionPaneController
{
    Q_OBJECT
public:
    explicit TimelineDiagramPane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("TimelineDiagramPane"); }
    [[nodiscard]] QString generatorClass() const override { return QStringLiteral("TimelineDiagramGenerator"); }
    [[nodiscard]] DiagramGeneratorSettings generatorSettings() const override;
    [[nodiscard]] DiagramView* makeDiagramView(const QRectF& frame, QWidget* parent) const override;
    [[nodiscard]] std::optional<float> minimumZoomFactor() override { return 0.1f; }
    [[nodiscard]] std::optional<float> maximumZoomFactor() override { return 2.0f; }
    [[nodiscard]] int zoomFittingMode() const override { return 10; }
    // The first chart opens on the persons, fitted or not.
    void rebuild() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
};
