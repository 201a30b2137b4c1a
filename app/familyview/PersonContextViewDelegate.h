#pragma once

#include <functional>

class FamilySearchCoordinator;
class PersonContextViewBasePerson;
class PersonContextViewConnectionNode;
class PersonContextViewGhostPerson;

// What the family view tells its host. Every entry is optional: an empty one means the host does
// not answer it, and the feature that needs it switches itself off (no edit buttons without the
// edit-button entries, no placeholders without didClickOnGhost, no online relatives without
// familySearchCoordinator).
struct PersonContextViewDelegate
{
    std::function<void(PersonContextViewBasePerson*)> didClickOnPerson;
    std::function<void(PersonContextViewBasePerson*)> didDoubleClickOnPerson;
    std::function<void(PersonContextViewBasePerson*)> didRightClickOnPerson;
    std::function<void(PersonContextViewBasePerson*)> didClickEditButtonForPerson;
    std::function<void(PersonContextViewGhostPerson*)> didClickOnGhost;
    std::function<void(PersonContextViewConnectionNode*)> didClickOnFamilyConnection;
    std::function<void(PersonContextViewConnectionNode*)> didDoubleClickOnFamilyConnection;
    std::function<void(PersonContextViewConnectionNode*)> didClickEditButtonForFamilyConnection;
    std::function<void()> didClickIntoEmptySpace;
    std::function<void()> personContextViewDidScroll;
    std::function<FamilySearchCoordinator*()> familySearchCoordinator;
    std::function<bool()> personContextViewBackgroundHasShadowOnLeftSide;
};
