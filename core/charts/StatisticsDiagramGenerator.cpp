/*
 * Counts persons, families, events or facts into buckets and draws them as a bar or line chart
 * with grid, titles and legend. m_type picks the statistic: computeValues() calls its method,
 * which fetches records, lays out buckets with allocateValues(), sets colours and titles, fills
 * the buckets and ends with finish(). The order matters, because allocateValues() resets colours,
 * titles, labels and element width, and finish() takes the top of the y axis from the filled
 * buckets. A bucket holds one sub-value per series; with two series, index 0 is men and index 1
 * women. buildObjectsInContainer() then turns these members into chart objects.
 */
#include "charts/StatisticsDiagramGenerator.h"

#include "charts/CommonColorsHelper.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramTextObject.h"

#include "model/ChildRelation.h"
#include "model/DateParser.h"
#include "model/Date_Additions.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "objectstore/AttributeValuesFetch.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/Predicate.h"

#include "VTFontsHelper.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

// Ties a statistic's numeric code to the word used in its string table names. A code listed here
// also needs a case in computeValues(), or choosing it ends in the error for too little data.
struct TypeEntry
{
    qint32 code;
    const char* key;
};

// The order here is the order allAvailableTypes() returns. The keys become part of string table
// names, so a changed spelling loses the statistic's name and description.
constexpr TypeEntry kTypes[] = {
    {0, "PersonAge"},
    {1, "PersonAgeStillLiving"},
    {10, "ChildsPerFamily"},
    {20, "BirthYear"},
    {21, "DeathYear"},
    {25, "BirthMonth"},
    {26, "DeathMonth"},
    {27, "MarriageMonth"},
    {30, "AgeAtMarriage"},
    {31, "AgeAtDivorce"},
    {40, "AgeOfParentsAtBirth"},
    {41, "AgeOfChildAtParentsDeath"},
    {42, "AgeOfPartnerAtDeathOfPartner"},
    {50, "TimeBetweenMarriageAndBirthOfChild"},
    {60, "NamesDistribution"},
    {71, "PlaceOfBirthDistribution"},
    {72, "CountryOfBirthDistribution"},
    {100, "FactEyeColor"},
    {101, "FactNationalOrTribalOrigin"},
    {102, "FactRace"},
    {103, "FactSkinColor"},
    {104, "FactCasteName"},
};

const char* typeKey(qint32 code)
{
    for (const TypeEntry& e : kTypes) {
        if (e.code == code)
            return e.key;
    }
    return nullptr;
}

// Tells two failures apart: nullopt for an unknown code, an empty string for a known code without
// a text. The lookup hands back the name itself when it finds nothing, hence the comparison. Code
// 0 with the suffix "Name" asks for "_StatisticsDiagramGenerator_Type_PersonAge_Name".
std::optional<QString> mainTableText(qint32 code, const char* suffix)
{
    const char* key = typeKey(code);
    if (!key)
        return std::nullopt;
    const QString name = QStringLiteral("_StatisticsDiagramGenerator_Type_%1_%2").arg(QString::fromLatin1(key), QString::fromLatin1(suffix));
    const QString text = StringTables::localizedString(name, QStringLiteral("Localizable"));
    return text == name ? QString() : text;
}

// Halves away from zero.
double roundHalfAway(double value)
{
    return std::round(value);
}

// Fetches the objects of an entity, filtered when a predicate is given, as typed pointers. A null
// context gives an empty list, so a generator without a database ends in the error for too little
// data instead of a crash. Objects of another class are left out by the cast.
template <class T>
QList<T*> fetchAll(ManagedObjectContext* context, const QString& entity, PredicatePtr predicate = {})
{
    QList<T*> result;
    if (!context)
        return result;
    FetchRequest request(entity);
    // The callers read attributes of nearly each object at once, so the values are asked for with
    // the fetch and not object by object later.
    request.setReturnsObjectsAsFaults(false);
    if (predicate)
        request.setPredicate(std::move(predicate));
    const QList<ManagedObject*> objects = context->executeFetchRequest(request);
    result.reserve(objects.size());
    for (ManagedObject* object : objects) {
        if (auto* t = dynamic_cast<T*>(object))
            result.append(t);
    }
    return result;
}

// Loads the child relations of the database in one query, so that walking the families reads them
// from memory.
void prefetchChildRelations(ManagedObjectContext* context)
{
    (void)fetchAll<ChildRelation>(context, QStringLiteral("ChildRelation"));
}

// Descending counts; equal counts by the name's collation.
template <class Entry>
void sortByCount(QList<std::pair<QString, Entry>>& entries, const std::function<double(const Entry&)>& count)
{
    // The entries come out of a QHash, whose order is not fixed, so ties need the comparison by
    // name: it keeps the bars, and the choice of which 25 are shown, the same from one build to
    // the next.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        const double ca = count(a.second), cb = count(b.second);
        if (ca != cb)
            return ca > cb;
        return QString::localeAwareCompare(a.first, b.first) < 0;
    });
}

// Counts for one name or fact value. They are doubles because they are copied unchanged into
// bucket sub-values, male to index 0 and female to index 1.
struct SexCounts
{
    double male = 0;
    double female = 0;
};

} // namespace

// ---- Buckets ----

double StatisticsDiagramValue::largestSubValue() const
{
    // Starting at 0 means a bucket without sub-values reports 0.
    double largest = 0;
    for (double v : m_subValues)
        largest = std::max(largest, v);
    return largest;
}

// Sub-values are created on first write, so a bucket may hold fewer than the chart has series.
// Reading a missing one gives 0, which lets add() and the drawing code ask for any index without a
// check.
double StatisticsDiagramValue::valueAtSubValue(int index) const
{
    return index >= 0 && index < m_subValues.size() ? m_subValues[index] : 0.0;
}

void StatisticsDiagramValue::setValueAtSubValueIndex(int index, double value)
{
    if (index < 0)
        return;
    // Gaps are filled with zeros: writing index 1 into an empty bucket leaves 0 at index 0, so a
    // count of women alone does not slip into the men's place.
    while (m_subValues.size() <= index)
        m_subValues.append(0.0);
    m_subValues[index] = value;
}

QList<qint32> StatisticsDiagramGenerator::allAvailableTypes()
{
    QList<qint32> codes;
    for (const TypeEntry& e : kTypes)
        codes.append(e.code);
    return codes;
}

std::optional<QString> StatisticsDiagramGenerator::nameOfStatisticType(qint32 type)
{
    return mainTableText(type, "Name");
}

std::optional<QString> StatisticsDiagramGenerator::longDescriptionOfStatisticType(qint32 type)
{
    return mainTableText(type, "Description");
}

void StatisticsDiagramGenerator::allocateValues(qint32 count, qint32 startRange, qint32 length)
{
    allocateValues(count, float(startRange), float(length));
}

// Starts a new statistic: drops the old buckets and puts the drawing settings back to their
// defaults. Colours, titles, labels, centring and element width must therefore be set after this
// call. m_subValuesMaxCount and the axis limits are not touched, so the callers may set them
// before it.
void StatisticsDiagramGenerator::allocateValues(qint32 count, float start, float length)
{
    m_xAxisText.clear();
    m_yAxisText.clear();
    m_values.clear();
    m_customXAxisLabels.reset();
    m_colorsForSubValues.clear();
    m_centeredXText = false;
    m_elementWidth = 32;
    // Returning after the reset leaves no buckets, so largestValue() is 0 and the build reports
    // too little data.
    if (length <= 0 || count <= 0)
        return;
    // Buckets are equally wide and follow each other without gaps: 12 buckets from 1 with length
    // 12 start at 1, 2 and so on to 12. Each start is computed from the index, so rounding errors
    // of a fractional step do not add up.
    const float step = length / float(count);
    m_values.reserve(count);
    for (qint32 i = 0; i < count; ++i)
        m_values.append(StatisticsDiagramValue(start + float(i) * step, step));
}

// Returns the first bucket whose range takes the value, or nullptr when none does. The pointer
// leads into m_values and is invalid once allocateValues() has run again.
StatisticsDiagramValue* StatisticsDiagramGenerator::statisticsChartValueForRangeValue(qint32 value)
{
    for (StatisticsDiagramValue& bucket : m_values) {
        if (bucket.isNumberInsideRange(float(value)))
            return &bucket;
    }
    return nullptr;
}

// Adds to one series of the bucket at a position. The fraction is cut off before the search, so
// 24.9 is looked up as 24. A position outside the buckets is dropped without notice, which the
// callers rely on for values beyond their range.
void StatisticsDiagramGenerator::add(float amount, float position, qint32 subValue)
{
    // Converting NaN or infinity to an integer is undefined in C++, so such positions must leave
    // here.
    if (!std::isfinite(position))
        return;
    StatisticsDiagramValue* bucket = statisticsChartValueForRangeValue(qint32(std::trunc(position)));
    if (bucket)
        bucket->setValueAtSubValueIndex(subValue, bucket->valueAtSubValue(subValue) + amount);
}

// The top of the y axis: the largest single sub-value, not the sum of a bucket, rounded up to a
// multiple of 10, 25 or 250. So 37 gives 40, 130 gives 150 and 1100 gives 1250. It is 0 only when
// nothing was counted, and the build uses that as its test for data.
double StatisticsDiagramGenerator::largestValue() const
{
    double m = 0;
    for (const StatisticsDiagramValue& bucket : m_values)
        m = std::max(m, bucket.largestSubValue());
    const double step = m > 1000 ? 250 : (m > 100 ? 25 : 10);
    return std::ceil(m / step) * step;
}

// Sets the members that a statistic's method would set, without a database. It must follow
// allocateValues(), which would clear the colours and the centring again.
void StatisticsDiagramGenerator::setLayoutForTesting(qint32 subValues, const QList<QColor>& colors, QPointF minimal,
                                                     QPointF maximal, QPointF divisions, bool centered)
{
    m_subValuesMaxCount = subValues;
    m_colorsForSubValues = colors;
    m_minimalValues = minimal;
    m_maximalValues = maximal;
    m_dividerCount = divisions;
    m_centeredXText = centered;
}

// ---- Common steps ----

bool StatisticsDiagramGenerator::isInsideDateWindow(const QDateTime& date) const
{
    if (!m_fromYearDate.isValid() && !m_toYearDate.isValid())
        return true;
    // While a window is set, a record without the date it tests is not counted.
    if (!date.isValid())
        return false;
    // Both ends belong to the window, and an end that is not set leaves that side open.
    return (!m_fromYearDate.isValid() || date >= m_fromYearDate) && (!m_toYearDate.isValid() || date <= m_toYearDate);
}

// The order must match the sub-value indexes, men 0 and women 1. addTitleAndLegend() compares the
// colours with this same pair to decide whether a legend is drawn.
void StatisticsDiagramGenerator::setTwoSexes()
{
    m_colorsForSubValues = {CommonColorsHelper::manColor(), CommonColorsHelper::womanColor()};
}

void StatisticsDiagramGenerator::setGrey()
{
    m_colorsForSubValues = {QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f)};
}

// Looks up both axis titles. A null key, or a key without a text, gives an empty title, for which
// buildObjectsInContainer() adds no text object.
void StatisticsDiagramGenerator::setTitles(const char* xKey, const char* yKey)
{
    auto text = [](const char* key) {
        if (!key)
            return QString();
        const QString name = QString::fromLatin1(key);
        const QString t = StringTables::localizedString(name, QStringLiteral("StatisticsDiagram"), QStringLiteral("GenorraCore"));
        return t == name ? QString() : t;
    };
    m_xAxisText = text(xKey);
    m_yAxisText = text(yKey);
}

// Closes each statistic and must come after the last count, since the top of the y axis is read
// from the buckets. Ten divisions go with a top of 40 as steps of 4, with 150 as steps of 15.
void StatisticsDiagramGenerator::finish()
{
    m_maximalValues.setY(largestValue());
    m_dividerCount.setY(10);
    m_minimalValues.setY(0);
}

bool StatisticsDiagramGenerator::computeValues()
{
    // Codes that share a method are told apart inside it by m_type, for example 20 for births and
    // 21 for deaths.
    switch (m_type) {
    case 0:
    case 1: buildValuesForPersonDeadAge(); break;
    case 10: buildValuesForChildsPerFamily(); break;
    case 20:
    case 21: buildValuesForBirthOrDeathYear(); break;
    case 25:
    case 26: buildValuesForBirthOrDeathMonth(); break;
    case 27: buildValuesForMarriageMonth(); break;
    case 30:
    case 31: buildValuesForAgeAtMarriageOrDivorce(); break;
    case 40: buildValuesForAgeOfParentsAtBirth(); break;
    case 41: buildValuesForAgeOfChildAtParentsDeath(); break;
    case 42: buildValuesForAgeOfPartnerAtDeathOfPartner(); break;
    case 50: buildValuesForTimeBetweenMarriageAndBirthOfChild(); break;
    case 60: buildValuesForNames(); break;
    case 71:
    case 72: buildValuesForPlaces(); break;
    case 100:
    case 101:
    case 102:
    case 103:
    case 104: buildValuesForFacts(); break;
    default:
        // Nothing of an earlier statistic is drawn under an unknown code.
        allocateValues(0, 0, 0);
        m_subValuesMaxCount = 0;
        return false;
    }
    return true;
}

std::optional<Error> StatisticsDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    computeValues();
    // The return value of computeValues() is not needed, because an unknown code leaves no buckets
    // and so a largest value of 0. The test also guards the drawing: without data the number of x
    // divisions can be 0, and buildObjectsInContainer() divides by it and by the top of the y
    // axis.
    if (largestValue() > 0) {
        buildObjectsInContainer(container);
        return std::nullopt;
    }
    return genericNotEnoughDataError();
}

// ---- Statistics ----

void StatisticsDiagramGenerator::buildValuesForPersonDeadAge()
{
    m_subValuesMaxCount = 2;
    // Without a birth date a person has no age.
    const QList<Person*> persons = fetchAll<Person>(m_context, QStringLiteral("Person"),
                                                    Predicate::predicateWithFormat(QStringLiteral("cached_birthDateAsDate != NULL")));
    const double maxAge = double(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("maxPersonAge")));
    const bool living = m_type == 1;
    struct Counted
    {
        double age;
        bool female;
    };
    QList<Counted> counted;
    double oldest = 0;
    for (Person* person : persons) {
        // The window tests the birth date for both codes, also when the dead are counted.
        if (person->isLiving() != living || !isInsideDateWindow(person->birthDateAsDate()))
            continue;
        bool capped = false;
        // The flag tells that the age was capped; such an age is not a real one and is left out.
        const double age = person->getPersonsAge(&capped);
        // A child who died within its first year has the age 0 and counts: it is no missing age.
        if (age < 0 || capped || !std::isfinite(age))
            continue;
        counted.append({age, person->isFemale()});
        oldest = std::max(oldest, std::trunc(age));
    }
    // Precision sets the number of buckets per year of range: with a maximum age of 100, precision
    // 0 gives 10 buckets of ten years and precision 1 gives 20 buckets of five.
    const double f = 0.1 * m_precision + 0.1;
    qint32 count = qint32(roundHalfAway(maxAge * f));
    double range = maxAge;
    // The setting is the usual top of the range, not a cut: buckets of the same width are added until
    // the oldest person has one, so nobody is left out.
    if (count > 0 && range > 0 && oldest >= range) {
        // With 20 buckets for 100 years and an oldest age of 103, the width is 5, the count
        // becomes floor(20.6) + 1 = 21 and the range 105. An oldest age of exactly 100 also adds a
        // bucket, as the last one would start at 95 and end at 100.
        const double width = range / count;
        count = qint32(std::floor(oldest / width)) + 1;
        range = width * count;
    }
    m_minimalValues.setX(0);
    m_maximalValues.setX(range);
    allocateValues(count, 0.0f, float(range));
    m_dividerCount.setX(count);
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_PersonsDeadAgeXAxisLabel", "_StatisticsDiagramGenerator_PersonsDeadAgeYAxisLabel");
    for (const Counted& c : std::as_const(counted))
        add(1, float(c.age), c.female ? 1 : 0);
    finish();
}

// Counts families by their number of children, one bucket per number from 0, so childless families
// are seen too. It has a single grey series, because a family has no sex.
void StatisticsDiagramGenerator::buildValuesForChildsPerFamily()
{
    m_subValuesMaxCount = 1;
    prefetchChildRelations(m_context);
    const QList<Family*> families = fetchAll<Family>(m_context, QStringLiteral("Family"));
    m_minimalValues.setX(0);
    m_maximalValues.setX(16);
    allocateValues(16, 0, 16);
    m_dividerCount.setX(16);
    setGrey();
    setTitles("_StatisticsDiagramGenerator_ChildPerFamilyXAxisLabel", "_StatisticsDiagramGenerator_ChildPerFamilyYAxisLabel");
    m_centeredXText = true;
    for (Family* family : families) {
        // A family has no date of its own here, so the window tests the birth of its
        // representative person. Without that person the date is invalid, and the family counts
        // only while no window is set.
        Person* representative = family->representativePerson();
        if (!isInsideDateWindow(representative ? representative->birthDateAsDate() : QDateTime()))
            continue;
        add(1, float(family->childRelations().size()), 0);
    }
    finish();
}

// Counts births (code 20) or deaths (code 21) by year and sex. The years are collected first,
// since the axis starts at the earliest year found, not at a round decade, and the buckets cannot
// be laid out before it is known.
void StatisticsDiagramGenerator::buildValuesForBirthOrDeathYear()
{
    m_subValuesMaxCount = 2;
    const bool birth = m_type == 20;
    const QList<Person*> persons = fetchAll<Person>(
        m_context, QStringLiteral("Person"),
        Predicate::predicateWithFormat(birth ? QStringLiteral("cached_birthDateAsDate != NULL")
                                             : QStringLiteral("cached_deathDateAsDate != NULL")));
    struct Counted
    {
        int year;
        bool female;
    };
    QList<Counted> counted;
    counted.reserve(persons.size());
    int first = 0, last = 0;
    for (Person* person : persons) {
        const QDateTime date = birth ? person->birthDateAsDate() : person->deathDateAsDate();
        if (!date.isValid() || !isInsideDateWindow(date))
            continue;
        // The first entry sets both ends, whatever its year; comparing with the starting 0 would
        // stretch the axis back to year 0.
        const int year = DateAdditions::yearOfCommonEra(date);
        if (counted.isEmpty() || year < first)
            first = year;
        if (counted.isEmpty() || year > last)
            last = year;
        counted.append({year, person->isFemale()});
    }
    // The buckets take in the latest year too, and there is always one.
    const double width = 10.0 + 10.0 * (1.0 - m_precision);
    // The 1 makes room for the last year itself. From 1850 to 1949 the span is 100, which at
    // precision 1 (width 10) gives 10 buckets and at precision 0 (width 20) gives 5. The count is
    // rounded and the span kept, so the real width may differ a little: 97 years make 10 buckets
    // of 9.7.
    const int span = counted.isEmpty() ? 0 : last + 1 - first;
    const qint32 count = span > 0 ? std::max(1, int(roundHalfAway(span / width))) : 0;
    m_minimalValues.setX(first);
    m_maximalValues.setX(first + span);
    allocateValues(count, float(first), float(span));
    m_dividerCount.setX(count);
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_BirthOrDeathYearXAxisLabel", "_StatisticsDiagramGenerator_BirthOrDeathYearYAxisLabel");
    for (const Counted& c : std::as_const(counted))
        add(1, float(c.year), c.female ? 1 : 0);
    finish();
}

namespace {

// A January that only a text without a month would give ("1850", "ABT 1850") is not a month; one the
// text names ("JAN 1850") is.
bool monthCounts(const QDateTime& date, const QString& text)
{
    // Only January is in doubt, because it is the month a date gets when its text names none.
    // Other months return at once, which also spares parsing the text.
    if (date.date().month() != 1)
        return true;
    QString pattern;
    // The pattern is the date format that matched the text. M and L are the month letters of such
    // formats, so one with neither means that the text held no month. A text that cannot be parsed
    // does not count either.
    if (!DateParser::dateFromString(text, false, &pattern).isValid())
        return false;
    return pattern.contains(u'M') || pattern.contains(u'L');
}

} // namespace

// Counts births (code 25) or deaths (code 26) by calendar month and sex, whatever the year.
void StatisticsDiagramGenerator::buildValuesForBirthOrDeathMonth()
{
    m_subValuesMaxCount = 2;
    const bool birth = m_type == 25;
    const QList<Person*> persons = fetchAll<Person>(
        m_context, QStringLiteral("Person"),
        Predicate::predicateWithFormat(birth ? QStringLiteral("cached_birthDateAsDate != NULL")
                                             : QStringLiteral("cached_deathDateAsDate != NULL")));
    // The axis ends at 13 because the bucket for December runs from 12 to 13. With centred labels
    // only the 12 starting values are written, so no 13 appears.
    m_minimalValues.setX(1);
    m_maximalValues.setX(13);
    allocateValues(12, 1, 12);
    m_dividerCount.setX(12);
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_BirthOrDeathMonthXAxisLabel", "_StatisticsDiagramGenerator_BirthOrDeathMonthYAxisLabel");
    m_centeredXText = true;
    for (Person* person : persons) {
        const QDateTime date = birth ? person->birthDateAsDate() : person->deathDateAsDate();
        if (!date.isValid() || !isInsideDateWindow(date)
            || !monthCounts(date, birth ? person->birthDate() : person->deathDate()))
            continue;
        add(1, float(date.date().month()), person->isFemale() ? 1 : 0);
    }
    finish();
}

// Works like the months of birth and death and shares their axis titles, but counts each family
// once in a single grey series.
void StatisticsDiagramGenerator::buildValuesForMarriageMonth()
{
    m_subValuesMaxCount = 1;
    const QList<Family*> families = fetchAll<Family>(m_context, QStringLiteral("Family"),
                                                     Predicate::predicateWithFormat(QStringLiteral("cached_marriageDateAsDate != NULL")));
    m_minimalValues.setX(1);
    m_maximalValues.setX(13);
    allocateValues(12, 1, 12);
    m_dividerCount.setX(12);
    setGrey();
    setTitles("_StatisticsDiagramGenerator_BirthOrDeathMonthXAxisLabel", "_StatisticsDiagramGenerator_BirthOrDeathMonthYAxisLabel");
    m_centeredXText = true;
    for (Family* family : families) {
        const QDateTime date = family->marriageDateAsDate();
        if (!date.isValid() || !isInsideDateWindow(date) || !monthCounts(date, family->marriageDate()))
            continue;
        add(1, float(date.date().month()), 0);
    }
    finish();
}

namespace {

// The shared age axis from 0 to 100. Precision 0 gives 5 buckets of twenty years, precision 1
// gives 50 of two. The limits come in as references because this free function cannot reach the
// generator's members. As it calls allocateValues(), colours and titles have to be set after it.
void allocateAgeBuckets(StatisticsDiagramGenerator& g, float precision, QPointF& minimal, QPointF& maximal, QPointF& divisions)
{
    const qint32 count = qint32(std::round(45.0 * precision + 5.0));
    minimal.setX(0);
    maximal.setX(100);
    g.allocateValues(count, 0, 100);
    divisions.setX(count);
}

} // namespace

// Counts the ages of both partners on the day of the marriage (code 30) or the divorce (code 31).
// A family adds up to two entries, one per partner, and a partner without a birth date does not
// keep the other from counting.
void StatisticsDiagramGenerator::buildValuesForAgeAtMarriageOrDivorce()
{
    m_subValuesMaxCount = 2;
    (void)fetchAll<FamilyEvent>(m_context, QStringLiteral("FamilyEvent"));
    const QList<Family*> families = fetchAll<Family>(m_context, QStringLiteral("Family"));
    allocateAgeBuckets(*this, m_precision, m_minimalValues, m_maximalValues, m_dividerCount);
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_MarriageAgeXAxisLabel", "_StatisticsDiagramGenerator_MarriageAgeYAxisLabel");
    const int eventType = FamilyEvent::eventTypeForKey(m_type == 30 ? QStringLiteral("_FamilyEvent_Marriage")
                                                                    : QStringLiteral("_FamilyEvent_Divorced"));
    for (Family* family : families) {
        // One event per family is used, so a family with several events of this type still counts
        // once.
        FamilyEvent* event = family->firstEventOfType(eventType);
        const QDateTime date = event ? event->dateAsDate() : QDateTime();
        if (!date.isValid())
            continue;
        // The index beside each partner is the sub-value it counts in, and so also its colour.
        const std::pair<Person*, int> partners[] = {{family->man(), 0}, {family->woman(), 1}};
        for (const auto& [partner, index] : partners) {
            if (!partner || !partner->birthDateAsDate().isValid() || !isInsideDateWindow(partner->birthDateAsDate()))
                continue;
            // The age is rounded to whole years, so 24.6 counts as 25. Results outside 1 to 99 are
            // dropped, which keeps ages from contradictory dates, such as a wedding before the
            // birth, out of the chart.
            const double age = roundHalfAway(partner->ageAtDate(date));
            if (age >= 1 && age <= 99)
                add(1, float(age), index);
        }
    }
    finish();
}

// Counts how old father and mother were at each birth. There is one entry per parent and child, so
// a mother of five dated children counts five times.
void StatisticsDiagramGenerator::buildValuesForAgeOfParentsAtBirth()
{
    m_subValuesMaxCount = 2;
    prefetchChildRelations(m_context);
    const QList<Family*> families = fetchAll<Family>(m_context, QStringLiteral("Family"));
    allocateAgeBuckets(*this, m_precision, m_minimalValues, m_maximalValues, m_dividerCount);
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_MarriageAgeXAxisLabel", "_StatisticsDiagramGenerator_MarriageAgeYAxisLabel");
    for (Family* family : families) {
        const std::pair<Person*, int> parents[] = {{family->man(), 0}, {family->woman(), 1}};
        for (ChildRelation* relation : family->childRelations()) {
            Person* child = relation->child();
            const QDateTime birth = child ? child->birthDateAsDate() : QDateTime();
            if (!birth.isValid())
                continue;
            for (const auto& [parent, index] : parents) {
                // The window tests the parent's birth date, not the child's.
                if (!parent || !parent->birthDateAsDate().isValid() || !isInsideDateWindow(parent->birthDateAsDate()))
                    continue;
                // Completed years count here: a parent aged 24.6 goes in as 24. The limits of 1
                // and 99 drop ages that come from contradictory dates.
                const double age = std::trunc(parent->ageAtDate(birth));
                if (age >= 1 && age <= 99)
                    add(1, float(age), index);
            }
        }
    }
    finish();
}

// Counts how old the children were when a parent died. The series stands for the parent who died,
// so a child who lost both can count once in each colour.
void StatisticsDiagramGenerator::buildValuesForAgeOfChildAtParentsDeath()
{
    m_subValuesMaxCount = 2;
    prefetchChildRelations(m_context);
    const QList<Family*> families = fetchAll<Family>(m_context, QStringLiteral("Family"));
    allocateAgeBuckets(*this, m_precision, m_minimalValues, m_maximalValues, m_dividerCount);
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_AgeOfChildsAtParentsDeathXAxisLabel",
              "_StatisticsDiagramGenerator_AgeOfChildsAtParentsDeathYAxisLabel");
    for (Family* family : families) {
        const std::pair<Person*, int> parents[] = {{family->man(), 0}, {family->woman(), 1}};
        for (ChildRelation* relation : family->childRelations()) {
            Person* child = relation->child();
            if (!child || !child->birthDateAsDate().isValid())
                continue;
            for (const auto& [parent, index] : parents) {
                // The parent's birth date matters only for the window: with no window set, a
                // parent without one still counts, since the age is reckoned from the child's
                // birth.
                if (!parent || !isInsideDateWindow(parent->birthDateAsDate()))
                    continue;
                const QDateTime death = parent->deathDateAsDate();
                if (death.isValid())
                    add(1, float(std::trunc(child->ageAtDate(death))), index);
            }
        }
    }
    finish();
}

// Counts how old the surviving partner was when the other died. A couple adds at most one entry,
// in the colour of the survivor.
void StatisticsDiagramGenerator::buildValuesForAgeOfPartnerAtDeathOfPartner()
{
    m_subValuesMaxCount = 2;
    const QList<Family*> families = fetchAll<Family>(m_context, QStringLiteral("Family"));
    allocateAgeBuckets(*this, m_precision, m_minimalValues, m_maximalValues, m_dividerCount);
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_AgeOfPartnerAtPartnersDeathXAxisLabel",
              "_StatisticsDiagramGenerator_AgeOfPartnerAtPartnersDeathYAxisLabel");
    for (Family* family : families) {
        Person* man = family->man();
        Person* woman = family->woman();
        // Both partners are needed, as each call below reads the dates of both.
        if (!man || !woman)
            continue;
        const QDateTime manDeath = man->deathDateAsDate();
        const QDateTime womanDeath = woman->deathDateAsDate();
        auto count = [&](Person* survivor, const QDateTime& ownDeath, const QDateTime& otherDeath, int index) {
            const QDateTime birth = survivor->birthDateAsDate();
            if (!birth.isValid() || !isInsideDateWindow(birth) || !otherDeath.isValid())
                return;
            // Someone who died first, or on the same date, is no survivor. When both died on one
            // date neither call counts. A partner without a known death date is taken to have
            // outlived the other.
            if (ownDeath.isValid() && ownDeath <= otherDeath)
                return;
            add(1, float(survivor->ageAtDate(otherDeath)), index);
        };
        // The two calls swap the roles; if both deaths are known, the test above lets at most one
        // of them through.
        count(man, manDeath, womanDeath, 0);
        count(woman, womanDeath, manDeath, 1);
    }
    finish();
}

// Counts the years from the marriage to the birth of each child in 40 buckets of one year,
// starting at -10. Negative positions are births before the wedding.
void StatisticsDiagramGenerator::buildValuesForTimeBetweenMarriageAndBirthOfChild()
{
    m_subValuesMaxCount = 1;
    prefetchChildRelations(m_context);
    const QList<Family*> families = fetchAll<Family>(m_context, QStringLiteral("Family"));
    m_minimalValues.setX(-10);
    m_maximalValues.setX(30);
    allocateValues(40, -10, 40);
    m_dividerCount.setX(40);
    setGrey();
    setTitles("_StatisticsDiagramGenerator_TimeBetweenMarriageAndBirthOfChildXAxisLabel",
              "_StatisticsDiagramGenerator_TimeBetweenMarriageAndBirthOfChildYAxisLabel");
    for (Family* family : families) {
        const QDateTime marriage = family->marriageDateAsDate();
        if (!marriage.isValid() || !isInsideDateWindow(marriage))
            continue;
        for (ChildRelation* relation : family->childRelations()) {
            Person* child = relation->child();
            // Only relations of type 0 count here, while the statistics on parents' ages take
            // relations of each type.
            if (relation->relationType() != 0 || !child || !child->birthDateAsDate().isValid())
                continue;
            // Seconds are turned into years of 365 days without leap days: 730 days make 2, and
            // the fraction is cut off towards zero.
            const double years = double(marriage.secsTo(child->birthDateAsDate())) / 60 / 60 / 24 / 365;
            add(1, float(std::trunc(years)), 0);
        }
    }
    finish();
}

// Counts the persons of each last name and shows the 25 most frequent, split by sex. The date
// window is not applied, because the fetch reads no dates.
void StatisticsDiagramGenerator::buildValuesForNames()
{
    m_subValuesMaxCount = 2;
    // Only two values of every person: read without making the persons.
    const QVariantList values = AttributeValuesFetch::fetch(m_context, QStringLiteral("Person"),
                                                            {QStringLiteral("lastName"), QStringLiteral("isFemale")})
                                    .value_or(QVariantList());
    QHash<QString, SexCounts> counts;
    // The list is flat, with two values per person: name at i and sex at i + 1. The order must
    // stay that of the attributes asked for above, and the loop condition ignores an incomplete
    // last pair. A failed fetch gives an empty list and so no buckets.
    for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
        const QString name = values[i].toString().trimmed();
        if (name.isEmpty())
            continue;
        // Names are compared exactly once trimmed, so spellings that differ in case are separate
        // entries. A new entry starts with both counts at 0.
        SexCounts& c = counts[name];
        (values[i + 1].toBool() ? c.female : c.male) += 1;
    }
    QList<std::pair<QString, SexCounts>> entries;
    entries.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.append({it.key(), it.value()});
    sortByCount<SexCounts>(entries, [](const SexCounts& c) { return c.male + c.female; });
    const qint32 n = qint32(std::min<qsizetype>(entries.size(), 25));
    m_minimalValues.setX(0);
    m_maximalValues.setX(n);
    // Each name gets a bucket of width 1 whose index is its rank, so the counts can be written by
    // index instead of going through add().
    allocateValues(n, 0, n);
    m_dividerCount.setX(n);
    // Names need more room than numbers. This must follow allocateValues(), which sets the width
    // back to 32.
    m_elementWidth = 100;
    m_centeredXText = true;
    setTwoSexes();
    setTitles("_StatisticsDiagramGenerator_NamesXAxisLabel", "_StatisticsDiagramGenerator_NamesYAxisLabel");
    // Labels are collected in the same loop as the counts, so that label i belongs to bucket i.
    QStringList labels;
    for (qint32 i = 0; i < n; ++i) {
        m_values[i].setValueAtSubValueIndex(0, entries[i].second.male);
        m_values[i].setValueAtSubValueIndex(1, entries[i].second.female);
        labels.append(entries[i].first);
    }
    m_customXAxisLabels = labels;
    finish();
}

// Counts birth events by place (code 71) or by country (code 72) and shows the 25 most frequent.
// It starts from events and not from persons, so a person with two birth events counts twice, and
// events without a place are passed over.
void StatisticsDiagramGenerator::buildValuesForPlaces()
{
    m_subValuesMaxCount = 1;
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const QList<PersonEvent*> events = fetchAll<PersonEvent>(
        m_context, QStringLiteral("PersonEvent"), Predicate::predicateWithFormat(QStringLiteral("type == %d"), {birth}));
    (void)fetchAll<Place>(m_context, QStringLiteral("Place"));
    QHash<QString, double> counts;
    for (PersonEvent* event : events) {
        Place* place = event->assignedPlace();
        if (!place)
            continue;
        // A place is counted by its whole text: two places of one name are two places.
        const QString text = m_type == 71 ? place->locationString() : place->country();
        if (!text.isEmpty())
            counts[text] += 1;
    }
    QList<std::pair<QString, double>> entries;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.append({it.key(), it.value()});
    sortByCount<double>(entries, [](const double& c) { return c; });
    const qint32 n = qint32(std::min<qsizetype>(entries.size(), 25));
    m_minimalValues.setX(0);
    m_maximalValues.setX(n);
    allocateValues(n, 0, n);
    m_dividerCount.setX(n);
    m_elementWidth = 100;
    m_centeredXText = true;
    setGrey();
    setTitles("_StatisticsDiagramGenerator_PlacesXAxisLabel", "_StatisticsDiagramGenerator_PlacesYAxisLabel");
    QStringList labels;
    for (qint32 i = 0; i < n; ++i) {
        m_values[i].setValueAtSubValueIndex(0, entries[i].second);
        labels.append(entries[i].first);
    }
    m_customXAxisLabels = labels;
    finish();
}

// Counts the values of one kind of fact, split by sex. Unlike names and places, the values are
// shown in alphabetical order and without a limit, so the chart grows by 100 points with each
// different value.
void StatisticsDiagramGenerator::buildValuesForFacts()
{
    m_subValuesMaxCount = 2;
    // Maps the statistic's code to the key of its fact type. computeValues() calls this method for
    // exactly these five codes, so the lookup finds an entry.
    static const QHash<qint32, QString> kinds = {
        {100, QStringLiteral("_PersonFact_EyeColor")},   {101, QStringLiteral("_PersonFact_NationalOrTribalOrigin")},
        {102, QStringLiteral("_PersonFact_Race")},       {103, QStringLiteral("_PersonFact_SkinColor")},
        {104, QStringLiteral("_PersonFact_CasteName")},
    };
    const int factType = PersonFact::factTypeForKey(kinds.value(m_type));
    const QList<PersonFact*> facts = fetchAll<PersonFact>(
        m_context, QStringLiteral("PersonFact"), Predicate::predicateWithFormat(QStringLiteral("type == %d"), {factType}));
    QMap<QString, SexCounts> counts;
    for (PersonFact* fact : facts) {
        // A fact without a value says nothing to count.
        const QString value = fact->value(QStringLiteral("value")).toString().trimmed();
        if (value.isEmpty())
            continue;
        Person* person = fact->person();
        SexCounts& c = counts[value];
        (person && person->isFemale() ? c.female : c.male) += 1;
    }
    QList<std::pair<QString, SexCounts>> entries;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.append({it.key(), it.value()});
    // QMap orders its keys by character code; this puts them in the order of the user's language
    // instead.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    const qint32 n = qint32(entries.size());
    m_minimalValues.setX(0);
    m_maximalValues.setX(n);
    allocateValues(n, 0, n);
    m_dividerCount.setX(n);
    m_elementWidth = 100;
    m_centeredXText = true;
    setTwoSexes();
    // The null key leaves the x axis without a title.
    setTitles(nullptr, "_StatisticsDiagramGenerator_FactsYAxisLabel");
    QStringList labels;
    for (qint32 i = 0; i < n; ++i) {
        m_values[i].setValueAtSubValueIndex(0, entries[i].second.male);
        m_values[i].setValueAtSubValueIndex(1, entries[i].second.female);
        labels.append(entries[i].first);
    }
    m_customXAxisLabels = labels;
    finish();
}

// ---- Chart objects ----

void StatisticsDiagramGenerator::buildObjectsInContainer(DiagramObjectsContainer* container)
{
    const qint32 xDivisions = qint32(m_dividerCount.x());
    const qint32 yDivisions = qint32(m_dividerCount.y());
    const QString format = QStringLiteral("%.0f");
    QStringList leftLabels;
    {
        const double step = (m_maximalValues.y() - m_minimalValues.y()) / m_dividerCount.y();
        // Starts at 1, so the line at the bottom gets no label: a top of 40 in ten steps gives 4,
        // 8 and so on to 40.
        for (int i = 1; i <= yDivisions; ++i)
            leftLabels.append(Format::stringWithFormat(format, m_minimalValues.y() + i * step));
    }
    // The y-axis labels stand left of the grid in 24 points, or as wide as the widest needs ("100"
    // and more would be cut to "…"), measured in the larger font of the two the grid draws them in.
    // Chart units are points drawn one to a pixel.
    QFont labelFont = VTFontsHelper::defaultPlattformFontOfSize(12);
    labelFont.setPixelSize(12);
    const QFontMetricsF labelMetrics(labelFont);
    double widestLabel = 0;
    for (const QString& label : std::as_const(leftLabels))
        widestLabel = std::max(widestLabel, labelMetrics.horizontalAdvance(label));
    const qint32 labelSpace = std::max(24, qint32(std::ceil(widestLabel)) + 4);
    auto grid = std::make_shared<DiagramGridObject>();
    grid->setLeftSpaceForLabels(labelSpace);
    // The label space is added to the width so that each bucket keeps its full element width: 20
    // buckets of 32 with a label space of 24 make 664. The bars and lines below must be moved
    // right by the same space.
    grid->setFrame(QRectF(0, 0, double(m_elementWidth) * m_dividerCount.x() + labelSpace, 500));
    grid->setXLinesCount(xDivisions);
    grid->setYLinesCount(yDivisions);
    grid->setBottomSpaceForLabels(24);
    grid->setBottomLabelsCenteredBetweenGridLines(m_centeredXText);
    grid->setZPosition(0);
    container->addDiagramObject(grid);
    addToUsedObjects(grid.get());

    if (m_customXAxisLabels) {
        grid->setBottomLabelStrings(*m_customXAxisLabels);
    } else {
        QStringList labels;
        const double step = (m_maximalValues.x() - m_minimalValues.x()) / m_dividerCount.x();
        // Centred labels name the buckets, so there are as many as buckets. Labels on the lines
        // name the borders and need one more: 20 buckets from 0 to 100 get 21 labels, 0, 5 and so
        // on to 100.
        const double count = m_centeredXText ? m_dividerCount.x() : m_dividerCount.x() + 1;
        for (int i = 0; i < count; ++i)
            labels.append(Format::stringWithFormat(format, m_minimalValues.x() + i * step));
        grid->setBottomLabelStrings(labels);
    }
    grid->setLeftLabelStrings(leftLabels);
    const QRectF g = grid->frame();
    // Labels on the grid lines are centred on them: the last one reaches half a bucket beyond the grid's
    // right edge, the first one as far left of the plot. The axis title's frame, widened evenly (its
    // text stays centred), keeps both inside the chart's bounds, which are what an export draws.
    const double overhang = !m_centeredXText && grid->bottomLabelStrings() && grid->bottomLabelStrings()->size() > xDivisions
        ? m_elementWidth / 2.0
        : 0;
    if (!m_xAxisText.isEmpty()) {
        auto text = std::make_shared<DiagramTextObject>();
        text->setText(m_xAxisText);
        text->setFont(VTFontsHelper::defaultBoldPlattformFontOfSize(12));
        text->setFrame(QRectF(g.x() + labelSpace - overhang, g.y() - 20, g.width() - labelSpace + 2 * overhang, 20));
        container->addDiagramObject(text);
        addToUsedObjects(text.get());
    }
    if (!m_yAxisText.isEmpty()) {
        auto text = std::make_shared<DiagramTextObject>();
        text->setText(m_yAxisText);
        text->setFont(VTFontsHelper::defaultBoldPlattformFontOfSize(12));
        // The frame is given before the turn: as long as the grid is high and 20 high, with its
        // middle 20 points left of the grid's edge.
        text->setFrame(QRectF(g.x() - 20 - g.height() / 2, g.y() + g.height() / 2, g.height(), 20));
        text->setRotation(90);
        container->addDiagramObject(text);
        addToUsedObjects(text.get());
    }

    addTitleAndLegend(container, g, labelSpace);

    // The lowest 24 points of the grid hold the bottom labels, which leaves 476 of 500 for values.
    // Bars and lines start at y = 24 for the same reason.
    const double plot = g.height() - 24;
    const double top = m_maximalValues.y();
    for (qint32 s = 0; s < m_subValuesMaxCount; ++s) {
        const QColor color = m_colorsForSubValues.value(s);
        for (qsizetype i = 0; i < m_values.size(); ++i) {
            const double v = m_values[i].valueAtSubValue(s);
            if (m_contentMode == 0) {
                // The series stand side by side with 2 points around each bar. For two series in
                // 32 points the width is (32 - 6) / 2 = 13, and the bars cover 2 to 15 and 17 to
                // 30. A single series gets 28, from 2 to 30.
                const qint32 b = (m_elementWidth - (2 * m_subValuesMaxCount + 2)) / m_subValuesMaxCount;
                auto bar = std::make_shared<DiagramBoxObject>();
                // The height is the value's share of the plot: 30 with a top of 40 gives 0.75 ×
                // 476 = 357.
                bar->setFrame(QRectF(labelSpace + double(i) * m_elementWidth + s * b + 2 + 2 * s, 24, b, top > 0 ? v / top * plot : 0));
                bar->setBorderWidth(1);
                bar->setCornerRadius(0);
                bar->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.25f));
                bar->setBackgroundColor(color);
                bar->setBackgroundMode(1);
                bar->setZPosition(100);
                container->addDiagramObject(bar);
                addToUsedObjects(bar.get());
            } else if (m_contentMode == 1 && i > 0) {
                const double p = m_values[i - 1].valueAtSubValue(s);
                const double x = double(m_elementWidth) * double(i) + m_elementWidth / 2 + labelSpace;
                auto line = std::make_shared<DiagramLineObject>();
                line->addFromPoint(QPointF(x - m_elementWidth, 24 + p / top * plot));
                line->addToPoint(QPointF(x, 24 + v / top * plot));
                line->setLineMode(0);
                line->setLineColor(color);
                line->setZPosition(100);
                container->addDiagramObject(line);
                addToUsedObjects(line.get());
            }
        }
    }
}

// Adds the statistic's name, and the legend if the series are men and women. g is the grid's
// frame; labelSpace is its left part, which is left out when the name is centred.
void StatisticsDiagramGenerator::addTitleAndLegend(DiagramObjectsContainer* container, const QRectF& g, double labelSpace)
{
    // Above the grid (object space grows upwards): at the right which colour stands for men and which
    // for women, and over that the statistic's name.
    const double y = g.y() + g.height() + 6;
    const QString title = nameOfStatisticType(m_type).value_or(QString());
    if (!title.isEmpty()) {
        auto text = std::make_shared<DiagramTextObject>();
        text->setText(title);
        const QFont font = VTFontsHelper::defaultBoldPlattformFontOfSize(14);
        text->setFont(font);
        text->setTextAlignment(1);
        // Centred over the plot, and never narrower than the name (a narrow chart would cut it).
        const double plotWidth = g.width() - labelSpace;
        // The width is measured in the font that is drawn, with 12 points to spare. For a plot of
        // 160 and a name of 240 it is 252, and the frame starts 46 points left of the plot, so it
        // sticks out equally on both sides.
        const double width = std::max(plotWidth, std::ceil(QFontMetricsF(font).horizontalAdvance(title)) + 12);
        text->setFrame(QRectF(g.x() + labelSpace + (plotWidth - width) / 2, y + 24, width, 22));
        container->addDiagramObject(text);
        addToUsedObjects(text.get());
    }
    // The legend is drawn only for exactly the pair of colours from setTwoSexes(), as its two
    // texts would be wrong for other series. The name above is already added, so charts with one
    // series have it too.
    if (m_subValuesMaxCount != 2
        || m_colorsForSubValues != QList<QColor>{CommonColorsHelper::manColor(), CommonColorsHelper::womanColor()})
        return;
    static const char* const keys[] = {"_StatisticsDiagramGenerator_LegendMen", "_StatisticsDiagramGenerator_LegendWomen"};
    const double entryWidth = 90;
    // Two entries of 90 points end at the grid's right edge. In each, a swatch of 12 is followed
    // by a text of 70 starting at 16, which leaves 4 points before the next entry.
    double x = g.x() + g.width() - 2 * entryWidth;
    for (int s = 0; s < 2; ++s, x += entryWidth) {
        auto swatch = std::make_shared<DiagramBoxObject>();
        swatch->setFrame(QRectF(x, y + 5, 12, 12));
        swatch->setBorderWidth(1);
        swatch->setCornerRadius(0);
        swatch->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.25f));
        swatch->setBackgroundColor(m_colorsForSubValues.at(s));
        swatch->setBackgroundMode(1);
        swatch->setZPosition(100);
        container->addDiagramObject(swatch);
        addToUsedObjects(swatch.get());
        auto label = std::make_shared<DiagramTextObject>();
        label->setText(StringTables::localizedString(QString::fromLatin1(keys[s]), QStringLiteral("StatisticsDiagram"),
                                                     QStringLiteral("GenorraCore")));
        label->setFont(VTFontsHelper::defaultPlattformFontOfSize(11));
        label->setTextAlignment(0);
        label->setFrame(QRectF(x + 16, y + 2, entryWidth - 20, 18));
        container->addDiagramObject(label);
        addToUsedObjects(label.get());
    }
}
