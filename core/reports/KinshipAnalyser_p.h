#pragma once

#include "reports/KinshipAnalyser.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"

#include <QLatin1String>

namespace KinshipRecords {

// Relation types of a child in its family.
constexpr int kNatural = 0;
constexpr int kAdopted = 1;
constexpr int kStep = 2;

inline QList<ChildRelation*> childRelationsOf(const Person* person)
{
    QList<ChildRelation*> result;
    for (ManagedObject* o : person->toMany(QStringLiteral("childRelations")))
        if (auto* relation = dynamic_cast<ChildRelation*>(o))
            result.append(relation);
    return result;
}

// The families in which the person is man or woman, each once.
inline QList<Family*> familiesOf(const Person* person)
{
    return person->familiesWithPersonAsParent();
}

inline QString idOf(const Person* person)
{
    return person->objectIDString();
}

// The set stored under `key`, or an empty one.
inline KinshipPersonSet setFor(const KinshipRelations& relations, const QString& key)
{
    return relations.value(key);
}

inline KinshipPersonSet setFor(const KinshipRelations& relations, const char* key)
{
    return relations.value(QLatin1String(key));
}

} // namespace KinshipRecords
