/*
 * Numbers ancestors by mutual recursion: one method numbers a family's parents, the other leads
 * from a numbered person to the families where that person is a child. The stored number doubles
 * as the visited mark, so both public starts clear old numbers before walking.
 */
#include "KekuleNumberGenerator.h"

#include "model/Family.h"
#include "model/Person.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

void KekuleNumberGenerator::resetKekuleNumbers()
{
    if (!m_context)
        return;
    // Only the persons that carry a number, never the whole table.
    FetchRequest request(QStringLiteral("Person"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("kekule != NULL")));
    Error error;
    const QList<ManagedObject*> numbered = m_context->executeFetchRequest(request, &error);
    if (!error.isNull())
        return;
    for (ManagedObject* object : numbered)
        if (auto* person = dynamic_cast<Person*>(object))
            person->setKekule(QVariant());
}

void KekuleNumberGenerator::generateKekuleNumberForPerson(Person* person)
{
    // Runs before the null check, so a null person just clears the numbering.
    resetKekuleNumbers();
    if (!person)
        return;
    person->setKekule(QVariant(qint64(1)));
    traverseFamiliesForPerson(person, 1);
}

void KekuleNumberGenerator::generateKekuleNumberForFamily(Family* family)
{
    resetKekuleNumbers();
    if (!family)
        return;
    generateKekuleNumberForFamily(family, 1);
    // Set after the walk, so a child who also turned up as an ancestor ends with 1.
    for (Person* child : family->allChildsInFamily())
        child->setKekule(QVariant(qint64(1)));
}

// The largest n let through is 2^62 - 1, whose mother gets 2^63 - 1.
void KekuleNumberGenerator::generateKekuleNumberForFamily(Family* family, qint64 n)
{
    // 2n + 1 must stay a 64-bit number: the line ends here.
    if (!family || n < 1 || n > (MaximumKekuleNumber - 1) / 2)
        return;
    // An ancestor reached by two lines keeps the first number.
    if (Person* man = family->man(); man && !man->kekule().isValid()) {
        man->setKekule(QVariant(2 * n));
        traverseFamiliesForPerson(man, 2 * n);
    }
    if (Person* woman = family->woman(); woman && !woman->kekule().isValid()) {
        woman->setKekule(QVariant(2 * n + 1));
        traverseFamiliesForPerson(woman, 2 * n + 1);
    }
}

void KekuleNumberGenerator::traverseFamiliesForPerson(Person* person, qint64 n)
{
    if (!person)
        return;
    // Several parent families share n, so two fathers can both carry 2n.
    for (Family* family : person->familiesWithPersonAsChild())
        generateKekuleNumberForFamily(family, n);
}
