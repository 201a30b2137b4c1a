#pragma once

#include <QPointF>

class DiagramLineObject;

// An object that connection lines can dock to.
class DiagramConnectionLineObjectProtocol
{
public:
    virtual ~DiagramConnectionLineObjectProtocol() = default;
    // Where a line attached at `mode` ends, in chart coordinates.
    [[nodiscard]] virtual QPointF dockingPointForConnectionLine(const DiagramLineObject* line,
                                                                int withConnectionPointMode) const = 0;
};
