#pragma once

#include "charts/CALayerResponder.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>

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

    // Layers tell no one that they moved: elements that must follow another one (family nodes their
    // partners, lines their ends) listen here. Called after every move, in the mover's transaction.
    int addPositionListener(std::function<void()> listener);
    void removePositionListener(int identifier);
    void positionDidChange();

private:
    PersonContextView* m_personContextView;
    QList<std::pair<int, std::function<void()>>> m_positionListeners;
    int m_nextListener = 1;
};
