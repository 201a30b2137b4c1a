#include "model/MediaContainer.h"

bool MediaContainer::isEmpty() const
{
    if (hasMedia())
        return false;
    return NoteContainer::isEmpty();
}

bool MediaContainer::hasMedia() const
{
    return toManyCount(QStringLiteral("mediaRelations")) > 0;
}
