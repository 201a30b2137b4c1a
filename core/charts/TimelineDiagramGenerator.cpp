/*
 * Builds the timeline chart: a grid of decades with one bar per person, placed by positionOfDate.
 * A build first collects the persons, which also sets m_startingDate and m_endingDate, then widens
 * these two to whole decades, and only then turns dates into positions, because the starting date
 * is the zero point of the scale. The person list is given by the caller or fetched once and kept
 * between builds, while an observer takes deleted records out of it.
 */
#include "charts/TimelineDiagramGenerator.h"
#include "foundation/DisplayText.h"

#include "model/Date_Additions.h"
#include "model/Person.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QSet>

#include <algorithm>
#include <cmath>

TimelineDiagramGenerator::TimelineDiagramGenerator() = default;

QSet<QString> TimelineDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse() + QSet<QString>{QStringLiteral("DiagramGridObject"),
                                                    QStringLiteral("TimelineDiagramPersonObject")};
}

void TimelineDiagramGenerator::setPersonsToEvaluate(std::optional<QList<Person*>> persons)
{
    // The context to watch is taken from the first person, so the persons of one list must share a
    // context. An empty or absent list ends the watching; absent also makes the next build fetch,
    // while empty stays empty.
    m_personsToEvaluate = std::move(persons);
    ManagedObjectContext* context = nullptr;
    if (m_personsToEvaluate && !m_personsToEvaluate->isEmpty())
        context = m_personsToEvaluate->first()->managedObjectContext();
    watchPersonList(context);
}

void TimelineDiagramGenerator::watchPersonList(ManagedObjectContext* context)
{
    m_personsObserver.reset();
    m_personsContext = context;
    if (!context)
        return;
    m_personsObserver = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context, [this](const Notification& n) {
            if (!m_personsToEvaluate)
                return;
            // The list is dropped, not emptied: without a list the next build fetches again,
            // whereas an empty one would count as the answer.
            if (n.userInfo.value(ManagedObjectContext::InvalidatedAllObjectsKey).toBool()) {
                m_personsToEvaluate.reset();
                return;
            }
            QSet<const ManagedObject*> deleted;
            for (const QVariant& v : n.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList())
                deleted.insert(v.value<ManagedObject*>());
            if (!deleted.isEmpty()) {
                // Deleted persons are matched by address alone, with the pointer cast to the base
                // class that the set holds; the records themselves are not read.
                m_personsToEvaluate->removeIf(
                    [&](const Person* p) { return deleted.contains(static_cast<const ManagedObject*>(p)); });
            }
        });
}

float TimelineDiagramGenerator::positionOfDate(const QDateTime& date) const
{
    // Dates before the starting date give negative positions. The divisor is a year of 365 days in
    // seconds: at 4 pixels a year, 3650 days after the start is 315360000 seconds, ten such years,
    // and so 40 pixels.
    const double seconds = double(m_startingDate.secsTo(date));
    return float(double(m_xPixelsPerYear) * (seconds / 31536000.0));
}

QList<TimelineDiagramGenerator::PersonRecord> TimelineDiagramGenerator::personDictionariesInDateRange()
{
    // A list made from records of a context that is gone cannot be read any more.
    if (m_personsToEvaluate && !m_personsToEvaluate->isEmpty() && !m_personsContext)
        m_personsToEvaluate.reset();
    if (!m_personsToEvaluate) {
        if (m_context) {
            FetchRequest request(QStringLiteral("Person"));
            request.setReturnsObjectsAsFaults(false);
            QList<Person*> persons;
            const QList<ManagedObject*> fetched = m_context->executeFetchRequest(request);
            persons.reserve(fetched.size());
            for (ManagedObject* object : fetched) {
                if (auto* p = dynamic_cast<Person*>(object))
                    persons.append(p);
            }
            m_personsToEvaluate = std::move(persons);
            watchPersonList(m_context);
        } else {
            qWarning().noquote() << QStringLiteral(
                "Either Object Context or PersonsToEvaluate have to be specified for the Timeline Generator");
        }
    }
    m_startingDate = QDateTime();
    m_endingDate = QDateTime();
    QList<PersonRecord> records;
    if (!m_personsToEvaluate)
        return records;
    records.reserve(m_personsToEvaluate->size());
    auto widen = [this](const QDateTime& date) {
        if (!date.isValid())
            return;
        if (!m_startingDate.isValid() || date < m_startingDate)
            m_startingDate = date;
        if (!m_endingDate.isValid() || date > m_endingDate)
            m_endingDate = date;
    };
    for (Person* person : std::as_const(*m_personsToEvaluate)) {
        drainAutoreleasePoolIfNecessary();
        if (!person || person->isDeleted())
            continue;
        PersonRecord record;
        record.person = person;
        record.birthDate = person->projectedBirthDateAsDate(&record.fictionalBirthDate);
        record.deathDate = person->projectedDeathDateAsDate(&record.fictionalDeathDate);
        if (!record.birthDate.isValid() && !record.deathDate.isValid())
            continue;
        // An invalid bound sets no limit, and a birth exactly on a bound is kept.
        if (m_bornBefore.isValid() && record.birthDate > m_bornBefore)
            continue;
        if (m_bornAfter.isValid() && record.birthDate < m_bornAfter)
            continue;
        // The range grows before the length test below, so a person whose death is not later than
        // the birth gets no bar but still counts for the grid.
        widen(record.birthDate);
        widen(record.deathDate);
        if (record.deathDate > record.birthDate)
            records.append(record);
    }
    // Latest birth first; equal births keep the order of the list.
    std::stable_sort(records.begin(), records.end(),
                     [](const PersonRecord& a, const PersonRecord& b) { return a.birthDate > b.birthDate; });
    return records;
}

void TimelineDiagramGenerator::configureXLinesInGrid()
{
    if (!m_gridObject)
        return;
    // Expects both dates on decade starts. From 1850 to 2020 this gives 17 for the line count and
    // 18 labels, since both ends are labelled.
    const int s = DateAdditions::yearOfCommonEra(m_startingDate);
    const int e = DateAdditions::yearOfCommonEra(m_endingDate);
    m_gridObject->setXLinesCount((e - s) / 10);
    QStringList labels;
    for (int year = s; year <= e; year += 10)
        labels.append(QString::number(year));
    m_gridObject->setBottomLabelStrings(labels);
}

std::optional<Error> TimelineDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    auto grid = std::make_shared<DiagramGridObject>();
    m_gridObject = grid.get();
    m_gridObject->setBottomSpaceForLabels(40);
    m_gridObject->setYLinesCount(1);
    container->addDiagramObject(grid);
    addToUsedObjects(m_gridObject);

    const QList<PersonRecord> records = personDictionariesInDateRange();
    if (records.isEmpty())
        return genericNotEnoughDataError();

    // The range is rounded outwards, 1853 down to 1850 and 2011 up to 2020. This has to come
    // before the grid labels and before the first positionOfDate, or the bars would not match the
    // decades.
    m_startingDate = DateAdditions::dateWithYear(int(std::floor(float(DateAdditions::yearOfCommonEra(m_startingDate)) / 10.0f)) * 10);
    m_endingDate = DateAdditions::dateWithYear(int(std::ceil(float(DateAdditions::yearOfCommonEra(m_endingDate)) / 10.0f)) * 10);
    configureXLinesInGrid();

    // A person's married name comes from its additional names, which it reads with a query of its
    // own: only persons that have additional names at all are asked for one.
    QSet<const ManagedObject*> withAdditionalNames;
    bool additionalNamesKnown = false;
    if (ManagedObjectContext* context = records.first().person->managedObjectContext()) {
        FetchRequest request(QStringLiteral("AdditionalName"));
        request.setReturnsObjectsAsFaults(false);
        Error error;
        const QList<ManagedObject*> names = context->executeFetchRequest(request, &error);
        // If the query fails, nobody can be ruled out, and each person is asked for the married
        // name as if additional names existed.
        additionalNamesKnown = error.isNull();
        for (ManagedObject* name : names)
            if (ManagedObject* owner = name->toOne(QStringLiteral("person")))
                withAdditionalNames.insert(owner);
    }

    double y = 0;
    for (const PersonRecord& record : records) {
        drainAutoreleasePoolIfNecessary();
        Person* person = record.person;
        auto* object = container->findDiagramObjectOfClass<TimelineDiagramPersonObject>(DiagramComparisonInfo(person));
        if (!object) {
            // The person first, so the container indexes the new object once.
            auto created = std::make_shared<TimelineDiagramPersonObject>();
            created->setPerson(person);
            container->addDiagramObject(created);
            object = created.get();
        }
        const bool mayHaveMarriedName = !additionalNamesKnown || withAdditionalNames.contains(person);
        object->setFullName(DisplayText::withoutHiddenCharacters(
            mayHaveMarriedName ? person->fullNameWithMarriedNameAndKekule() : person->fullNameWithKekule()));
        object->setBirthDateString(person->birthDate());
        object->setDeathDateString(person->deathDate());
        object->setFictionalBirthDate(record.fictionalBirthDate);
        object->setFictionalDeathDate(record.fictionalDeathDate);
        object->setZPosition(10.0f);
        const float x1 = positionOfDate(record.birthDate);
        const float x2 = positionOfDate(record.deathDate);
        // The frame is the bare bar here, also for a reused object whose old frame still includes
        // margins: scaleFitContent below adds them to whatever it finds. A life of one year at 4
        // pixels a year would be 4 wide and is made 10 wide.
        object->setFrame(QRectF(x1, y, std::max(10.0f, x2 - x1), 24));
        object->configureObjectWithDiagramObjectConfigurationFromGenerator(this);
        addToUsedObjects(object);
        object->scaleFitContent();
        y = std::trunc(y + 10 + object->frame().height());
    }
    // The grid reaches from y -100 to the y after the last row: three rows of 30 with 10 between
    // them bring y to 120, so the height is 220.
    const float start = positionOfDate(m_startingDate);
    m_gridObject->setFrame(QRectF(start, -100, positionOfDate(m_endingDate) - start, y + 100));
    return std::nullopt;
}
