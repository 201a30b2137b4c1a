#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class ManagedObject;

// One contradiction found by the check: its text, its icon, and the records it concerns (the person
// examined first, then the event or the parent).
class PlausibilityCheckWarning
{
public:
    PlausibilityCheckWarning();
    [[nodiscard]] static std::shared_ptr<PlausibilityCheckWarning> newWarning();

    void addAffectedObject(ManagedObject* object) { m_affectedObjects.append(object); }
    [[nodiscard]] const QList<ManagedObject*>& affectedObject() const { return m_affectedObjects; }
    [[nodiscard]] const QString& string() const { return m_string; }
    void setString(const QString& string) { m_string = string; }
    [[nodiscard]] const QImage& icon() const { return m_icon; }
    void setIcon(const QImage& icon) { m_icon = icon; }

private:
    QString m_string;
    QImage m_icon;
    QList<ManagedObject*> m_affectedObjects; // the context owns them
};

// Checks the recorded dates of persons: events before birth or after death, and a birth before a
// parent's birth or after a parent's death. Every rule allows one hour.
class PlausibilityCheck
{
public:
    PlausibilityCheck() = default;

    // A set: a record added twice is checked once.
    void addObjectToCheck(ManagedObject* object);
    void run();
    [[nodiscard]] const QList<std::shared_ptr<PlausibilityCheckWarning>>& allWarnings() const { return m_warnings; }

    // The rules' comparisons: `date` more than an hour before (after) `reference`.
    [[nodiscard]] static bool liesBefore(const QDateTime& date, const QDateTime& reference);
    [[nodiscard]] static bool liesAfter(const QDateTime& date, const QDateTime& reference);

private:
    QList<ManagedObject*> m_objectsToCheck;
    QList<std::shared_ptr<PlausibilityCheckWarning>> m_warnings;
};
