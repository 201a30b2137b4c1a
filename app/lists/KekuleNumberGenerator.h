#pragma once

#include <QtGlobal>

#include <limits>

class Family;
class ManagedObjectContext;
class Person;

// Ancestor (Kekule) numbers: the start person 1, the father of n 2n, the mother 2n + 1, stored in each
// person's "kekule". There is one numbering at a time: every numbering clears the previous one.
//
// The walk is depth first, the father's whole line before the mother's; a person who already has a
// number is not walked again, so looping data ends. A line stops where 2n + 1 would pass the largest
// 64-bit number (62 generations above the start).
class KekuleNumberGenerator
{
public:
    static constexpr qint64 MaximumKekuleNumber = std::numeric_limits<qint64>::max();

    // The context is not owned: the caller keeps it alive while it uses the generator.
    explicit KekuleNumberGenerator(ManagedObjectContext* context) : m_context(context) {}

    [[nodiscard]] ManagedObjectContext* context() const { return m_context; }

    void resetKekuleNumbers();
    void generateKekuleNumberForPerson(Person* person);
    // Father 2, mother 3, every child 1.
    void generateKekuleNumberForFamily(Family* family);
    // The family's parents as the parents of the person numbered n; no clearing.
    void generateKekuleNumberForFamily(Family* family, qint64 withStartKekuleNumber);
    void traverseFamiliesForPerson(Person* person, qint64 withStartNumber);

private:
    ManagedObjectContext* m_context; // not owned
};
