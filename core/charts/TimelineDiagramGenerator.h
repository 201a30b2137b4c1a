#pragma once

#include "charts/BaseDiagramGenerator.h"
#include "charts/DiagramGridObject.h"
#include "charts/TimelineDiagramPersonObject.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <optional>

class Person;

// The timeline: every person of the database (or of a given list) as a life bar from birth to death
// on one year scale over a grid of decades, the latest born in the first row. Missing dates are
// estimated from the other one and the maximum age setting.
//
// Use: set the context (or a person list) and the optional birth bounds, then build. The list read
// from the context is kept for later builds; persons deleted meanwhile are left out, and a reset or
// destroyed context drops the list, so nothing is read through a stale record.
class TimelineDiagramGenerator : public BaseDiagramGenerator
{
public:
    struct PersonRecord
    {
        Person* person = nullptr;
        QDateTime birthDate;
        QDateTime deathDate;
        bool fictionalBirthDate = false;
        bool fictionalDeathDate = false;
    };

    TimelineDiagramGenerator();

    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext* context) { m_context = context; }
    [[nodiscard]] const std::optional<QList<Person*>>& personsToEvaluate() const { return m_personsToEvaluate; }
    void setPersonsToEvaluate(std::optional<QList<Person*>> persons);
    [[nodiscard]] QDateTime evaluatePersonsBornAfterDate() const { return m_bornAfter; }
    void setEvaluatePersonsBornAfterDate(const QDateTime& date) { m_bornAfter = date; }
    [[nodiscard]] QDateTime evaluatePersonsBornBeforeDate() const { return m_bornBefore; }
    void setEvaluatePersonsBornBeforeDate(const QDateTime& date) { m_bornBefore = date; }
    [[nodiscard]] float xPixelsPerYear() const { return m_xPixelsPerYear; }
    void setXPixelsPerYear(float pixels) { m_xPixelsPerYear = pixels; }
    [[nodiscard]] QDateTime startingDateOfPersons() const { return m_startingDate; }
    [[nodiscard]] QDateTime endingDateOfPersons() const { return m_endingDate; }
    [[nodiscard]] DiagramGridObject* gridObject() const { return m_gridObject; }

    QSet<QString> usedDiagramObjectClassNames() const override;
    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;

    [[nodiscard]] float positionOfDate(const QDateTime& date) const;
    void configureXLinesInGrid();
    [[nodiscard]] QList<PersonRecord> personDictionariesInDateRange();

private:
    void watchPersonList(ManagedObjectContext* context);

    DiagramGridObject* m_gridObject = nullptr; // in the container, not owned
    QPointer<ManagedObjectContext> m_context;
    std::optional<QList<Person*>> m_personsToEvaluate;
    QPointer<ManagedObjectContext> m_personsContext; // where the kept list's records live
    ObserverToken m_personsObserver;
    QDateTime m_bornAfter;
    QDateTime m_bornBefore;
    float m_xPixelsPerYear = 4.0f;
    QDateTime m_startingDate;
    QDateTime m_endingDate;
};
