#pragma once

#include <QString>

class Person;

// One relative found by the kinship analyser, with the gender path by which it was reached: one
// letter per step from the analysed person ("m" father, "f" mother, "s" son, "d" daughter,
// "b" brother, "i" sister, "h" husband or male partner, "w" wife or female partner).
// Held through std::shared_ptr; equality is identity.
class KinshipAnalyserDataObject
{
public:
    explicit KinshipAnalyserDataObject(Person* person = nullptr, const QString& genderPath = {})
        : m_person(person), m_genderPath(genderPath)
    {
    }

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person) { m_person = person; }
    // Null when the relative was reached through someone without a path of their own.
    [[nodiscard]] const QString& genderPath() const { return m_genderPath; }
    void setGenderPath(const QString& genderPath) { m_genderPath = genderPath; }

private:
    Person* m_person = nullptr; // owned by its context
    QString m_genderPath;
};
