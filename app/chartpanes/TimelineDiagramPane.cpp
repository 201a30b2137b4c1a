#include "chartpanes/TimelineDiagramPane.h"

#include "panes/AppImages.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramGridObject.h"
#include "charts/TimelineDiagramGenerator.h"
#include "foundation/StringTables.h"
#include "model/Date_Additions.h"
#include "objectstore/ManagedObjectContext.h"

#include <QInputEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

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
    if (!(span > 0))
        return first;
    const double t = std::clamp((x - gridFrame.x() - leftSpaceForLabels) / span, 0.0, 1.0);
    return int(std::lround(double(first) + double(last - first) * t));
}

bool TimelineDiagramView::mouseDownInDiagramObject(const QPointF& point, BaseDiagramObject* object)
{
    auto* grid = dynamic_cast<DiagramGridObject*>(object);
    auto* generator = m_timelineDiagramPane ? dynamic_cast<TimelineDiagramGenerator*>(m_timelineDiagramPane->usedGenerator()) : nullptr;
    if (grid && generator && historyHook()) {
        Layer* layer = object->layerForZoomFactor(0.0f);
        const QRectF frame = layer->convertRectToLayer(layer->bounds(), rootLayer());
        const int first = DateAdditions::yearOfCommonEra(generator->startingDateOfPersons());
        const int last = DateAdditions::yearOfCommonEra(generator->endingDateOfPersons());
        const int year = yearForGridClick(grid->leftSpaceForLabels() * zoomFactor(), point.x(), frame, first, last);
        const QPoint screen = mapToGlobal(QPoint(int(point.x()), int(height() - point.y())));
        historyHook()(year - 5, year + 5, screen);
    }
    return DiagramView::mouseDownInDiagramObject(point, object);
}

TimelineDiagramPane::TimelineDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BaseFullsizeDiagramFunctionPaneController(description)
{
}

DiagramView* TimelineDiagramPane::makeDiagramView(const QRectF& frame, QWidget* parent) const
{
    auto* view = new TimelineDiagramView(frame, parent);
    view->setTimelineDiagramPane(const_cast<TimelineDiagramPane*>(this));
    return view;
}

DiagramGeneratorSettings TimelineDiagramPane::generatorSettings() const
{
    DiagramGeneratorSettings settings = BaseFullsizeDiagramFunctionPaneController::generatorSettings();
    settings.append({QStringLiteral("setManagedObjectContext"), QVariant::fromValue<QObject*>(managedObjectContext())});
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
