#pragma once

#include "layers/Layer.h"

// The short fading stub above (type 0) or below (type 1) a card: relatives exist beyond the ones
// shown. Any other type draws nothing.
class PersonContextViewPersonFurtherPersonsPresentLine : public Layer
{
public:
    explicit PersonContextViewPersonFurtherPersonsPresentLine(int type);

    [[nodiscard]] int type() const { return m_type; }
    void drawInContext(QPainter* painter) override;

private:
    int m_type;
};
