#pragma once

#include "layers/Transaction.h"

// Layer changes made while it lives run in one transaction, animated only when asked.
class LayerTransaction
{
public:
    explicit LayerTransaction(bool animated = false)
    {
        Transaction::begin();
        Transaction::setDisableActions(!animated);
    }
    ~LayerTransaction() { Transaction::commit(); }
    LayerTransaction(const LayerTransaction&) = delete;
    LayerTransaction& operator=(const LayerTransaction&) = delete;
};
