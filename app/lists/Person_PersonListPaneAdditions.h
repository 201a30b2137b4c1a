#pragma once

#include <QImage>
#include <QString>

#include <optional>

class Person;

// What the person list shows of a person beyond its stored values.
namespace PersonListPaneAdditions {

// The age cell: the age with one decimal, after a small death icon when the person is not living.
struct AgeString
{
    QImage icon; // 16 × 16 points, null for the living
    QString text;
    double baselineOffset = 3.0;
};

// None when the person has no age (no birth date, or older than "maxPersonAge" without a death date).
[[nodiscard]] std::optional<AgeString> personListPaneAgeString(const Person* person);

} // namespace PersonListPaneAdditions
