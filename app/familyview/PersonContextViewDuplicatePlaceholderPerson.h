#pragma once

#include "familyview/PersonContextViewBasePerson.h"

// The grey, inert card that stands where a person would appear a second time in one layout (cousins
// who married, a partner who is also a sibling). It is never expanded and takes no clicks.
class PersonContextViewDuplicatePlaceholderPerson : public PersonContextViewBasePerson
{
public:
    PersonContextViewDuplicatePlaceholderPerson(PersonContextView* view, PersonContextViewBasePerson* placeholderForPerson);
    static std::shared_ptr<PersonContextViewDuplicatePlaceholderPerson> create(PersonContextView* view,
                                                                               PersonContextViewBasePerson* placeholderForPerson);

    // The card it stands for (not owned).
    [[nodiscard]] PersonContextViewBasePerson* placeholderForPerson() const { return m_placeholderForPerson; }

    void updateLayerContents() override;
    [[nodiscard]] QPointF connectionPointFromPoint(const QPointF& point) const override;
    bool mouseDown(const QPointF& point) override;
    bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseDoubleClick(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseEntered() override;
    bool mouseExited() override;

private:
    PersonContextViewBasePerson* m_placeholderForPerson;
};
