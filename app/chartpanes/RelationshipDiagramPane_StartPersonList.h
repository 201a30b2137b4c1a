#pragma once

#include "editing/SharedSubView_PersonList.h"

// The relationship chart's start person list: the shared person list under a name of its own.
class RelationshipDiagramPane_StartPersonList : public SharedSubView_PersonList
{
    Q_OBJECT
public:
    using SharedSubView_PersonList::SharedSubView_PersonList;

    [[nodiscard]] static QString subViewDisplayName();
};
