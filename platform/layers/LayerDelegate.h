#pragma once

#include <QString>

#include <memory>

class Layer;
class LayerAction;
class QPainter;

// Hooks a layer asks its delegate. Every default declines, so a delegate implements only what it needs.
// A layer does not own its delegate; a delegate clears itself (`setDelegate(nullptr)`) before it goes.
class LayerDelegate
{
public:
    virtual ~LayerDelegate() = default;

    // Fills the layer's contents itself (for example by setting an image); true when it did.
    virtual bool displayLayer(Layer* layer);
    // Draws the layer's contents; the painter works in the layer's bounds coordinates, y growing upward.
    virtual void drawLayer(Layer* layer, QPainter* painter);
    // The action for `key`: nullptr leaves the choice to the layer, LayerAction::null() means none.
    virtual std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key);
    // Places the layer's sublayers after its bounds changed or it was asked to lay out.
    virtual void layoutSublayersOfLayer(Layer* layer);
};
