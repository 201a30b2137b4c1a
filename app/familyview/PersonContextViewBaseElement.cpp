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
    return view->mapToGlobal(QPointF(inView.x(), view->height() - inView.y()));
}
