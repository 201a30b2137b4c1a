/*
 * Draws a timeline of persons with a year scale that stays at the top of the view, and opens it
 * where many lives overlap. The pane creates the view and gives it a pointer back to itself,
 * through which the view reaches the generator for dates and positions. Object positions are
 * unscaled and grow upwards; multiplying by the zoom factor gives view pixels, and most of the
 * arithmetic moves between these two spaces. A click on the grid is turned into a year and passed
 * to a hook shared by all the views.
 */
#include "chartpanes/TimelineDiagramPane.h"

#include "panes/AppImages.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/TimelineDiagramGenerator.h"
#include "charts/TimelineDiagramPersonObject.h"
#include "foundation/StringTables.h"
#include "model/Date_Additions.h"
#include "objectstore/ManagedObjectContext.h"

#include <QInputEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A function-local static is created on first use, so the hook can be set at any time, even during
// start-up. It stays empty, and grid clicks report nothing, until one is installed.
TimelineDiagramView::HistoryEventsHook& historyHook()
{
    static TimelineDiagramView::HistoryEventsHook hook;
    return hook;
}

} // namespace

TimelineDiagramView::TimelineDiagramView(const QRectF& frame, QWidget* parent) : DiagramView(frame, parent) {}

void TimelineDiagramView::setHistoryEventsHook(HistoryEventsHook hook)
{
    historyHook() = std::move(hook);
}

int TimelineDiagramView::yearForGridClick(double leftSpaceForLabels, double x, const QRectF& gridFrame, int first, int last)
{
    // The grid runs from the first year at its left edge (after the labels) to the last at its right.
    const double span = gridFrame.width() - leftSpaceForLabels;
    // Written as a negation so that a NaN width is caught as well as a zero or negative one,
    // before the division.
    if (!(span > 0))
        return first;
    // With the frame at 100, 1050 wide, and 50 for labels, the span is 1000. A click at 400 gives
    // 0.25, which is 1850 between 1800 and 2000. Clicks on the labels clamp to the first year.
    const double t = std::clamp((x - gridFrame.x() - leftSpaceForLabels) / span, 0.0, 1.0);
    return int(std::lround(double(first) + double(last - first) * t));
}

bool TimelineDiagramView::mouseDownInDiagramObject(const QPointF& point, BaseDiagramObject* object)
{
    auto* grid = dynamic_cast<DiagramGridObject*>(object);
    auto* generator = m_timelineDiagramPane ? dynamic_cast<TimelineDiagramGenerator*>(m_timelineDiagramPane->usedGenerator()) : nullptr;
    if (grid && generator && historyHook()) {
        Layer* layer = object->layerForZoomFactor(0.0f);
        // The frame is brought into root layer coordinates, where the zoom is already applied;
        // that is why the label space is multiplied by the zoom factor below.
        const QRectF frame = layer->convertRectToLayer(layer->bounds(), rootLayer());
        const int first = DateAdditions::yearOfCommonEra(generator->startingDateOfPersons());
        const int last = DateAdditions::yearOfCommonEra(generator->endingDateOfPersons());
        const int year = yearForGridClick(grid->leftSpaceForLabels() * zoomFactor(), point.x(), frame, first, last);
        // The point's y grows upwards and the widget's downwards: in a view 600 high, y 450
        // becomes 150.
        const QPoint screen = mapToGlobal(QPoint(int(point.x()), int(height() - point.y())));
        // Asks for five years either side of the click, so 1850 gives 1845 to 1855.
        historyHook()(year - 5, year + 5, screen);
    }
    // The base class handles the click in every case, whether or not the hook ran.
    return DiagramView::mouseDownInDiagramObject(point, object);
}

float TimelineDiagramView::leastReadableZoomFactor() const
{
    // The zoom at which one row pitch shrinks to the least row height.
    return float(kLeastRowHeight / kRowPitch);
}

QRectF TimelineDiagramView::smallestScrollAreaRect() const
{
    QRectF area = DiagramView::smallestScrollAreaRect();
    // The scale has a fixed height in pixels, so in object units it takes more room the smaller
    // the zoom, twice its height at 0.5. Without the extra area the topmost row could not be
    // scrolled clear of it.
    if (!area.isEmpty() && zoomFactor() > 0)
        area.setHeight(area.height() + kYearScaleHeight / double(zoomFactor()));
    return area;
}

void TimelineDiagramView::setZoomFactorToFitWithMaxZoomFactor(float maximum, float andMinZoomFactor, int andMode)
{
    DiagramView::setZoomFactorToFitWithMaxZoomFactor(maximum, andMinZoomFactor, andMode);
    // Runs after the fit because the window to show depends on the new zoom factor.
    showPersons();
}

void TimelineDiagramView::showPersons()
{
    if (!objectsContainer() || !(zoomFactor() > 0))
        return;
    // A timeline wider than the view would otherwise open at its left end, where a single early person
    // (or a wrong year) leaves a stretch of centuries with nobody in it. It opens where the view's width
    // of years meets the most lives, on the first of those rows.
    QList<QRectF> rows;
    for (const auto& object : objectsContainer()->objects())
        if (auto* row = dynamic_cast<const TimelineDiagramPersonObject*>(object.get()))
            rows.append(row->frame());
    if (rows.isEmpty())
        return;
    const double z = zoomFactor();
    // The view's width in object units: 800 pixels at zoom 0.5 cover 1600.
    const double span = currentViewRect().width() / z;
    QList<double> starts;
    starts.reserve(rows.size());
    for (const QRectF& row : std::as_const(rows))
        starts.append(row.x());
    std::sort(starts.begin(), starts.end());
    // Every birth could start the window; a sample of them is enough to find the crowd.
    const qsizetype step = std::max<qsizetype>(1, starts.size() / 400);
    double bestLeft = starts.constFirst();
    int bestCount = -1;
    for (qsizetype i = 0; i < starts.size(); i += step) {
        const double left = starts.at(i);
        int count = 0;
        // Counts the rows that overlap the window; one that merely touches an edge does not count.
        for (const QRectF& row : std::as_const(rows))
            count += row.x() < left + span && row.right() > left;
        // The strict comparison keeps the earliest window on a tie, and the initial -1 makes sure
        // the first one is accepted.
        if (count > bestCount) {
            bestCount = count;
            bestLeft = left;
        }
    }
    double top = -std::numeric_limits<double>::infinity();
    for (const QRectF& row : std::as_const(rows))
        if (row.x() < bestLeft + span && row.right() > bestLeft)
            top = std::max(top, row.bottom()); // object space grows upwards: bottom() is the row's top edge
    // The rows shown start within the view where they can: the window moves left to the earliest
    // birth among them, by a third of its width at most.
    const double height = currentViewRect().height() / z;
    double left = bestLeft;
    for (const QRectF& row : std::as_const(rows))
        if (row.bottom() <= top && row.bottom() >= top - height && row.x() < bestLeft + span && row.right() > bestLeft)
            left = std::min(left, row.x());
    // With a span of 900 and a best left of 5000, the window moves no further left than 4700, so
    // most of the crowd found stays in view.
    left = std::max(left, bestLeft - span / 3);
    QRectF view = currentViewRect();
    // Leaves 20 units free to the left of the window and 10 above the highest row.
    view.moveLeft((left - 20) * z);
    // As y grows upwards, the view's upper edge is its top() plus its height, hence the
    // subtraction. That edge ends up a scale's height above the row's margin, so the band covers
    // empty space and not the first row.
    view.moveTop((top + 10) * z + kYearScaleHeight - view.height());
    setCurrentViewRect(view);
    // The new rectangle takes effect on the chart only once the container's transform follows it.
    updateContainerTransformAnimated(false);
    update();
}

QList<TimelineDiagramView::YearMark> TimelineDiagramView::yearScaleMarks() const
{
    auto* generator = m_timelineDiagramPane ? dynamic_cast<TimelineDiagramGenerator*>(m_timelineDiagramPane->usedGenerator()) : nullptr;
    // An empty result means no scale at all: paintEvent then leaves out the band too.
    if (!generator || !objectsContainer() || objectsContainer()->objects().empty())
        return {};
    const QDateTime start = generator->startingDateOfPersons();
    const QDateTime end = generator->endingDateOfPersons();
    if (!start.isValid() || !end.isValid() || !(generator->xPixelsPerYear() > 0))
        return {};
    const int first = DateAdditions::yearOfCommonEra(start);
    const int last = DateAdditions::yearOfCommonEra(end);
    const double z = zoomFactor();
    // Labels need about 48 pixels each: at small zooms the scale marks every 20, 50, 100… years.
    int step = 10;
    // At 4 pixels a year and zoom 0.5, steps of 10 and 20 give 20 and 40 pixels, too narrow, and
    // 50 gives 100. If no candidate reaches 48, the step stays at 1000.
    for (int candidate : {10, 20, 50, 100, 200, 500, 1000}) {
        step = candidate;
        if (double(generator->xPixelsPerYear()) * candidate * z >= 48)
            break;
    }
    // The chart is moved as a whole after it is built: its grid, which starts at the first year, is the reference.
    const DiagramGridObject* grid = nullptr;
    // The assignment inside the condition leaves grid null when no object matches, which the check
    // after the loop relies on.
    for (const auto& object : objectsContainer()->objects())
        if ((grid = dynamic_cast<const DiagramGridObject*>(object.get())))
            break;
    if (!grid)
        return {};
    QList<YearMark> marks;
    // The distance the chart has been moved since the generator placed it. With the grid at 130
    // and the start date at 30, the origin is 100, and a date at 230 now lies at 330.
    const double origin = grid->frame().x() - double(generator->positionOfDate(start));
    const double left = std::round(currentViewRect().x());
    // Marks count from the first year, not from a round one: starting at 1803 with a step of 50
    // they read 1803, 1853 and so on.
    for (int year = first; year <= last; year += step) {
        const double x = (origin + double(generator->positionOfDate(DateAdditions::dateWithYear(year)))) * z - left;
        // Marks slightly outside the view are kept, because a label is 60 pixels wide and can
        // still reach in from a tick beyond the edge.
        if (x >= -48 && x <= width() + 48)
            marks.append({year, x});
    }
    return marks;
}

void TimelineDiagramView::paintEvent(QPaintEvent* event)
{
    // The chart is painted first so that the scale lies over it.
    DiagramView::paintEvent(event);
    const QList<YearMark> marks = yearScaleMarks();
    if (marks.isEmpty())
        return;
    // The scale stays at the top wherever the chart is scrolled, so every row can be read by it.
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QRectF band(0, 0, width(), kYearScaleHeight);
    QColor background = palette().color(QPalette::Base);
    // Slightly transparent, so the chart shows faintly through the band.
    background.setAlpha(235);
    painter.fillRect(band, background);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(0, band.bottom() - 0.5), QPointF(width(), band.bottom() - 0.5));
    QFont font = this->font();
    font.setPointSizeF(9);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    for (const YearMark& mark : marks) {
        painter.drawLine(QPointF(mark.x, band.bottom() - 5), QPointF(mark.x, band.bottom()));
        painter.drawText(QRectF(mark.x - 30, 0, 60, band.height() - 4), Qt::AlignCenter, QString::number(mark.year));
    }
}

TimelineDiagramPane::TimelineDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BaseFullsizeDiagramFunctionPaneController(description)
{
}

DiagramView* TimelineDiagramPane::makeDiagramView(const QRectF& frame, QWidget* parent) const
{
    auto* view = new TimelineDiagramView(frame, parent);
    // The view needs a non-const pane to reach its generator, while this factory method is const;
    // hence the cast.
    view->setTimelineDiagramPane(const_cast<TimelineDiagramPane*>(this));
    return view;
}

void TimelineDiagramPane::rebuild()
{
    const int before = rebuildCount();
    BaseFullsizeDiagramFunctionPaneController::rebuild();
    // Only the first completed build positions the view; later rebuilds leave the user's scroll
    // position alone. If the base class did not count a build, the next call tries again.
    if (before == 0 && rebuildCount() > 0)
        if (auto* view = dynamic_cast<TimelineDiagramView*>(diagramView()))
            view->showPersons();
}

DiagramGeneratorSettings TimelineDiagramPane::generatorSettings() const
{
    DiagramGeneratorSettings settings = BaseFullsizeDiagramFunctionPaneController::generatorSettings();
    settings.append({QStringLiteral("setManagedObjectContext"), QVariant::fromValue<QObject*>(managedObjectContext())});
    // Both birth limits are passed as text, and an unset one as an empty string.
    settings.append({QStringLiteral("setEvaluatePersonsBornAfterDate"), valueForKey(QStringLiteral("evaluatePersonsBornAfterDate")).toString()});
    settings.append({QStringLiteral("setEvaluatePersonsBornBeforeDate"), valueForKey(QStringLiteral("evaluatePersonsBornBeforeDate")).toString()});
    return settings;
}

QString TimelineDiagramPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_TimelineDiagramPaneName"), QStringLiteral("Localizable"));
}

QImage TimelineDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("TimelineDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
