/*
 * Scrolls the family tree in answer to dragging, the wheel and resizing, and looks after the
 * layers around the cards: connection lines, generation bands and an overlay. Drag, wheel and
 * resize all end in scrollViewByDelta, which shifts the sublayer transforms of two container
 * layers, so the cards keep their own positions while the view scrolls. A mouse release or wheel
 * turn then brings the tree back if it has left the view. Lines and bands are held in the view's
 * collections and also attached to a container layer, so both places must change together.
 */
#include "familyview/PersonContextView.h"

#include "familyview/PersonContextViewBaseElement.h"
#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewGenerationBand.h"
#include "familyview/PersonContextViewLine.h"

#include "layers/Transaction.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>

// ---- Scrolling ----

void PersonContextView::scrollViewByDelta(const QPointF& delta, bool withNotifiyingDelegate)
{
    Transaction::begin();
    Transaction::setAnimationDuration(0.1);
    // Pointer deltas count downward, layers upward: the tree follows the pointer.
    const qreal tx = std::round(float(delta.x()));
    const qreal ty = std::round(float(-delta.y()));
    // Qt applies the right-hand factor last, so the shift is in view points whatever the transform
    // already holds.
    m_personContainerLayer->setSublayerTransform(m_personContainerLayer->sublayerTransform() * QTransform::fromTranslate(tx, ty));
    // Bands take the vertical part only: they stay level with their rows of cards but do not slide
    // sideways.
    m_generationBandsContainerLayer->setSublayerTransform(m_generationBandsContainerLayer->sublayerTransform()
                                                          * QTransform::fromTranslate(0, ty));
    Transaction::commit();
    if (withNotifiyingDelegate)
        callDidScrollDelegate();
}

void PersonContextView::callDidScrollDelegate()
{
    if (m_delegate.personContextViewDidScroll)
        m_delegate.personContextViewDidScroll();
}

void PersonContextView::centerViewIfNoPersonIsVisible()
{
    if (m_persons.isEmpty())
        return;
    // The test uses one rectangle around all cards, moved into view coordinates, so a gap between
    // cards still counts as visible.
    const QRectF shown = requiredFrameForAllPersons().translated(scrollOffset());
    if (!shown.intersects(m_personContainerLayer->bounds()))
        centerView();
}

PersonContextViewBaseElement* PersonContextView::elementAtPoint(const QPointF& point) const
{
    // The hit may be a text or picture layer inside a card, so the search climbs to the first
    // enclosing element and gives up at the container.
    for (Layer* layer = m_personContainerLayer->hitTest(point); layer; layer = layer->superlayer()) {
        if (auto* element = dynamic_cast<PersonContextViewBaseElement*>(layer))
            return element;
        if (layer == m_personContainerLayer.get())
            break;
    }
    return nullptr;
}

// ---- Input ----

void PersonContextView::mouseDownWithoutResponderHit(const QPointF&)
{
    if (m_delegate.didClickIntoEmptySpace)
        m_delegate.didClickIntoEmptySpace();
}

void PersonContextView::mouseDraggedWithoutResponderHit(const QPointF&, const QPointF& delta)
{
    scrollViewByDelta(delta, true);
    removeGhostPersonsIfNecessary();
}

void PersonContextView::mouseReleaseEvent(QMouseEvent* event)
{
    BaseCALayerView::mouseReleaseEvent(event);
    // Checked on release, not during the drag, so the tree can be pulled out of sight and back
    // without jumping.
    centerViewIfNoPersonIsVisible();
}

void PersonContextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton))) {
        // Qt counts y from the top, layers from the bottom: in a view 600 high, y = 100 becomes
        // 500.
        const QPointF at(event->position().x(), height() - event->position().y());
        m_lastMousePoint = at;
        checkAddOrRemoveGhostPersonsWithMouseAtPoint(at);
    }
    BaseCALayerView::mouseMoveEvent(event);
}

void PersonContextView::leaveEvent(QEvent* event)
{
    m_lastMousePoint.reset();
    removeGhostPersonsIfNecessary();
    BaseCALayerView::leaveEvent(event);
}

void PersonContextView::wheelEvent(QWheelEvent* event)
{
    QPointF delta;
    if (!event->pixelDelta().isNull()) {
        delta = QPointF(event->pixelDelta());
    } else {
        // 20 points per notch of 120.
        delta = QPointF(event->angleDelta()) / 120.0 * 20.0;
    }
    // Shift turns a vertical turn sideways, (0, 20) into (20, 0), unless the device already sends
    // a horizontal part.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    // Turning the wheel away from the user shows what is above: the tree moves down.
    scrollViewByDelta(QPointF(delta.x(), delta.y()), true);
    centerViewIfNoPersonIsVisible();
    BaseCALayerView::wheelEvent(event);
}

void PersonContextView::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    const QRectF frame(0, 0, width(), height());
    Transaction::begin();
    Transaction::setDisableActions(true);
    if (!m_lastKnownFrameRect.isNull()) {
        // The tree keeps its place relative to the view's centre.
        const QSizeF change = frame.size() - m_lastKnownFrameRect.size();
        // Growing from 400 x 300 to 500 x 360 passes (50, -30), which moves the tree 50 right and
        // 30 up, just as the centre moves.
        scrollViewByDelta(QPointF(change.width() / 2, -change.height() / 2), true);
    }
    m_lastKnownFrameRect = frame;
    for (Layer* layer : {static_cast<Layer*>(m_backgroundLayer.get()), m_generationBandsContainerLayer.get(), m_personContainerLayer.get()})
        layer->setFrame(frame);
    if (m_overlayLayer)
        m_overlayLayer->setFrame(frame);
    Transaction::commit();
    // The notice sent while scrolling came before the layers got their new frames, and the first
    // resize does not scroll at all, so the host is told again here.
    callDidScrollDelegate();
}

// ---- Lines, bands, overlay ----

void PersonContextView::addConnectionLine(const std::shared_ptr<PersonContextViewConnectionLine>& line)
{
    if (!line)
        return;
    m_connectionLines.append(line);
    m_personContainerLayer->addSublayer(line);
}

void PersonContextView::removeConnectionLine(PersonContextViewConnectionLine* line)
{
    for (qsizetype i = 0; i < m_connectionLines.size(); ++i) {
        if (m_connectionLines.at(i).get() == line) {
            // The local pointer keeps the line alive after it leaves the list, so it can still be
            // detached and cleared.
            const auto kept = m_connectionLines.takeAt(i);
            kept->removeFromSuperlayer();
            kept->setLayer1(nullptr);
            kept->setLayer2(nullptr);
            return;
        }
    }
}

void PersonContextView::removeAllConnectionLines()
{
    while (!m_connectionLines.isEmpty())
        removeConnectionLine(m_connectionLines.last().get());
}

// Creates the band on first request. The map owns it, so the returned pointer holds only until
// updateGenerationBands drops a band without cards.
PersonContextViewGenerationBand* PersonContextView::generationBandForGeneration(qint32 generation)
{
    auto it = m_generationBands.find(generation);
    if (it == m_generationBands.end()) {
        auto band = std::make_shared<PersonContextViewGenerationBand>(generation, this);
        m_generationBandsContainerLayer->addSublayer(band);
        it = m_generationBands.insert(generation, band);
    }
    return it->get();
}

void PersonContextView::updateGenerationBands()
{
    Transaction::begin();
    Transaction::setDisableActions(true);
    QSet<PersonContextViewGenerationBand*> used;
    if (m_generationBandMode != 0) {
        for (const CardPtr& card : std::as_const(m_persons)) {
            PersonContextViewGenerationBand* band = generationBandForGeneration(card->generation());
            // A band is reset at its first card in this pass and then grown by each card; without
            // the reset it would keep the extent of an earlier layout.
            if (!used.contains(band)) {
                band->resetFrameToDefaultForRootLayer(m_generationBandsContainerLayer.get());
                used.insert(band);
            }
            band->adjustFrameToFitForPerson(card.get());
        }
    }
    // With mode 0 nothing was marked as used, so this loop removes every band.
    for (auto it = m_generationBands.begin(); it != m_generationBands.end();) {
        if (!used.contains(it->get())) {
            (*it)->removeFromSuperlayer();
            it = m_generationBands.erase(it);
        } else {
            (*it)->setNeedsDisplay();
            ++it;
        }
    }
    Transaction::commit();
}

void PersonContextView::setOverlayLayer(const std::shared_ptr<Layer>& layer)
{
    if (layer == m_overlayLayer)
        return;
    Transaction::begin();
    if (m_overlayLayer)
        m_overlayLayer->removeFromSuperlayer();
    m_overlayLayer = layer;
    if (m_overlayLayer) {
        m_overlayLayer->setFrame(m_backgroundLayer->bounds());
        m_overlayLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
        rootLayer()->addSublayer(m_overlayLayer);
    }
    Transaction::commit();
}
