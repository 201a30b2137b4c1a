#pragma once

#include "layers/LayerDelegate.h"

// The delegate of chart sublayers (grid lines, labels): they follow their objects at once, without
// implicit animations. Lives for the whole process, so it never dangles.
class ChartSublayerDelegate : public LayerDelegate
{
public:
    static ChartSublayerDelegate* shared();
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;
};
