#pragma once

#include <optional>

class BaseDiagramObject;

// What a chart view tells its owner. Every operation is optional: the defaults answer nothing and do
// nothing. The zoom bounds apply only when the delegate answers both.
class DiagramViewDelegateProtocol
{
public:
    virtual ~DiagramViewDelegateProtocol() = default;

    [[nodiscard]] virtual std::optional<float> minimumZoomFactor() { return std::nullopt; }
    [[nodiscard]] virtual std::optional<float> maximumZoomFactor() { return std::nullopt; }
    virtual void zoomFactorChanged() {}
    virtual void mouseHasExitedDiagramObject(BaseDiagramObject*) {}
    virtual void mouseHasEnteredDiagramObject(BaseDiagramObject*) {}
    virtual void diagramObjectHasBeenClicked(BaseDiagramObject*) {}
};
