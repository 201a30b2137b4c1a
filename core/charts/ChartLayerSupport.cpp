#include "charts/ChartLayerSupport.h"

#include "layers/LayerAction.h"

ChartSublayerDelegate* ChartSublayerDelegate::shared()
{
    static ChartSublayerDelegate delegate;
    return &delegate;
}

std::shared_ptr<LayerAction> ChartSublayerDelegate::actionForLayer(Layer*, const QString&)
{
    return LayerAction::null();
}
