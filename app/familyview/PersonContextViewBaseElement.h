#pragma once

#include "charts/CALayerResponder.h"

#include <QPointF>
#include <QRectF>

class PersonContextView;

// The common base of everything the family view shows: cards, family nodes, lines and placeholders.
// It knows the view it belongs to (not owned; the view clears it when the element leaves).
class PersonContextViewBaseElement : public CALayerResponder
{
public:
    explicit PersonContextViewBaseElement(PersonContextView* view) : m_personContextView(view) {}

    [[nodiscard]] PersonContextView* personContextView() const { return m_personContextView; }
    void setPersonContextView(PersonContextView* view) { m_personContextView = view; }

    // The centre and the frame of the bounds in the layer that holds all elements.
    [[nodiscard]] QPointF positionInView() const;
    [[nodiscard]] QRectF frameInView() const;
    // The centre on the screen (global coordinates, y down), where floating panels open.
    [[nodiscard]] QPointF positionOnScreen() const;

private:
    PersonContextView* m_personContextView;
};
