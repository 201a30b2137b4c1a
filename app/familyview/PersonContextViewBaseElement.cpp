/*
 * Converts a layer's bounds into superlayer or screen coordinates, and keeps a list of callbacks
 * that positionDidChange runs. Code that moves an element calls it after setting the position, so
 * that listeners read the new place.
 */
#include "familyview/PersonContextViewBaseElement.h"

#include "familyview/PersonContextView.h"

QPointF PersonContextViewBaseElement::positionInView() const
{
    return frameInView().center();
}

QRectF PersonContextViewBaseElement::frameInView() const
{
    if (!superlayer())
        return frame();
    return convertRectToLayer(bounds(), superlayer());
}

QPointF PersonContextViewBaseElement::positionOnScreen() const
{
    PersonContextView* view = personContextView();
    if (!view)
        return positionInView();
    // Into the view's own (y up) coordinates, then to the widget's y-down ones.
    const QPointF inView = convertPointToLayer(bounds().center(), view->rootLayer());
    // Flips y: in a view 600 high, a centre at y 450 lies 150 below the widget's top edge.
    return view->mapToGlobal(QPointF(inView.x(), view->height() - inView.y()));
}

int PersonContextViewBaseElement::addPositionListener(std::function<void()> listener)
{
    // Identifiers count up and are not reused, so a stale one removes nothing.
    const int identifier = m_nextListener++;
    m_positionListeners.append({identifier, std::move(listener)});
    return identifier;
}

void PersonContextViewBaseElement::removePositionListener(int identifier)
{
    for (qsizetype i = 0; i < m_positionListeners.size(); ++i) {
        if (m_positionListeners.at(i).first == identifier) {
            m_positionListeners.removeAt(i);
            return;
        }
    }
}

void PersonContextViewBaseElement::positionDidChange()
{
    // A listener may remove listeners: call a copy.
    const auto listeners = m_positionListeners;
    // A listener removed during this round may still be called once; one added waits for the next
    // move.
    for (const auto& entry : listeners)
        entry.second();
}
