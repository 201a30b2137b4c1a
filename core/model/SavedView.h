#pragma once

#include "model/SyncedObject.h"

// A chart or report the user kept in the database under a name.
class SavedView : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedAttributeNames() const override;
    void awakeFromInsert() override;
};
