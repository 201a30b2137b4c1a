#pragma once

#include "familyview/PersonContextViewBaseElement.h"

#include <memory>

class AdvancedTextLayer;
class ImageLayer;

// The placeholder offered around the root card for adding a relative; a click tells the view's
// delegate, which creates the relative its role names.
class PersonContextViewGhostPerson : public PersonContextViewBaseElement
{
public:
    enum Role { AddSon = 0, AddDaughter = 1, AddFather = 2, AddMother = 3, AddPartner = 4 };

    explicit PersonContextViewGhostPerson(PersonContextView* view);

    [[nodiscard]] int role() const { return m_role; }
    // Captions for roles 0 to 4; another role keeps the caption shown.
    void setRole(int role);
    [[nodiscard]] AdvancedTextLayer* titleLayer() const { return m_titleLayer.get(); }
    [[nodiscard]] ImageLayer* ghostImageLayer() const { return m_ghostImageLayer.get(); }

    bool mouseDown(const QPointF& point) override;
    bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseEntered() override;
    bool mouseExited() override;

private:
    std::shared_ptr<AdvancedTextLayer> m_titleLayer;
    std::shared_ptr<ImageLayer> m_ghostImageLayer;
    int m_role = 0;
};
