#pragma once

#include "objectstore/ManagedObject.h"

#include <QImage>
#include <QString>

// A group of historical events, named by a key of the "HistoryDatabase" strings table.
class HistoryCategory : public ManagedObject
{
public:
    using ManagedObject::ManagedObject;

    [[nodiscard]] QString name() const;
    [[nodiscard]] QString localizedName() const;
    // "images/HistoryCategory_<Name>.png" for a name "_HDB_<Name>"; null when there is no such image.
    [[nodiscard]] QImage icon() const;
    [[nodiscard]] int eventsCount() const;
};
