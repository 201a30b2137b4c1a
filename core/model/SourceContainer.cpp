#include "model/SourceContainer.h"

#include "model/RecordSupport_p.h"
#include "model/Source.h"
#include "model/SourceRelation.h"

bool SourceContainer::isEmpty() const
{
    if (toManyCount(QStringLiteral("sourceRelations")) > 0)
        return false;
    return MediaContainer::isEmpty();
}

QList<SourceRelation*> SourceContainer::sourceRelations() const
{
    return RecordSupport::toManyOf<SourceRelation>(this, QStringLiteral("sourceRelations"));
}

QList<Source*> SourceContainer::allSources() const
{
    QList<Source*> result;
    for (SourceRelation* relation : sourceRelations())
        if (Source* source = relation->source())
            result.append(source);
    return result;
}

QSet<Source*> SourceContainer::allSourcesForObjectAndSubObjects() const
{
    const QList<Source*> all = allSources();
    return QSet<Source*>(all.begin(), all.end());
}
