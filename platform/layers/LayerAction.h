#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class Layer;

// What a layer does when one of its properties changes or when it enters or leaves a tree (the
// events "onOrderIn" and "onOrderOut"). Animations are actions: running one adds a copy to the layer.
class LayerAction
{
public:
    virtual ~LayerAction() = default;

    // `previousValue` is the presentation value of the key before the change (invalid for events).
    virtual void runActionForKey(const QString& key, Layer* layer, const QVariant& previousValue) = 0;

    // The null action: answered by a delegate or stored in a layer's actions, it ends the search with
    // "no action", so the change takes effect without animation.
    static std::shared_ptr<LayerAction> null();
    bool isNull() const { return m_isNull; }

protected:
    bool m_isNull = false;
};
