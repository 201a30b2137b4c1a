#pragma once

#include <QList>

class ChildRelation;
class Family;
class Person;

// One stable order for the record sets the database hands out unordered, so that builds and their
// pictures repeat: persons by birth date, name and identity; families by marriage date and identity;
// a person's child relations natural first, then by family.
namespace ChartRecordOrder {

[[nodiscard]] QList<ChildRelation*> childRelationsOfPerson(const Person* person);
// The families as man, then as woman, each group ordered.
[[nodiscard]] QList<Family*> familiesWithPersonAsParent(const Person* person);
// All families as a parent, by marriage date.
[[nodiscard]] QList<Family*> familiesByMarriageDate(const Person* person);
// A family's child relations by the child's birth date, then name.
[[nodiscard]] QList<ChildRelation*> childRelationsOfFamily(const Family* family);
[[nodiscard]] QList<Person*> sortedPersons(QList<Person*> persons);
[[nodiscard]] bool personLessThan(const Person* a, const Person* b);
[[nodiscard]] bool familyLessThan(const Family* a, const Family* b);

} // namespace ChartRecordOrder
