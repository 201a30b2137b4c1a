#pragma once

#include "charts/BaseDiagramGenerator.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QStringList>

#include <optional>

#include "objectstore/ManagedObjectContext.h"

// One bucket of a statistic: the counts per sub-value (men, women, ...) of the values v with
// rangeStart <= v < rangeStart + rangeLength.
class StatisticsDiagramValue
{
public:
    StatisticsDiagramValue(float rangeStart, float rangeLength) : m_rangeStart(rangeStart), m_rangeLength(rangeLength) {}

    [[nodiscard]] float rangeStart() const { return m_rangeStart; }
    [[nodiscard]] float rangeLength() const { return m_rangeLength; }
    [[nodiscard]] bool isNumberInsideRange(float value) const
    {
        return m_rangeStart <= value && value < m_rangeStart + m_rangeLength;
    }
    [[nodiscard]] double largestSubValue() const;
    [[nodiscard]] double valueAtSubValue(int index) const;
    void setValueAtSubValueIndex(int index, double value);
    [[nodiscard]] const QList<double>& subValues() const { return m_subValues; }

private:
    QList<double> m_subValues;
    float m_rangeStart;
    float m_rangeLength;
};

// One statistic of the whole database as bars or lines on a labelled grid. Each type code counts
// one kind of record into buckets; the chart objects are made from the buckets.
//
// Use: set the context, the type and the options, then buildDiagramInObjectsContainer().
class StatisticsDiagramGenerator : public BaseDiagramGenerator
{
public:
    StatisticsDiagramGenerator() = default;

    // The 22 type codes in list order; names and descriptions from the main string table.
    [[nodiscard]] static QList<qint32> allAvailableTypes();
    [[nodiscard]] static std::optional<QString> nameOfStatisticType(qint32 type);
    [[nodiscard]] static std::optional<QString> longDescriptionOfStatisticType(qint32 type);

    [[nodiscard]] qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }
    [[nodiscard]] qint32 contentMode() const { return m_contentMode; }
    void setContentMode(qint32 mode) { m_contentMode = mode; }
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext* context) { m_context = context; }
    [[nodiscard]] float precision() const { return m_precision; }
    void setPrecision(float precision) { m_precision = precision; }
    [[nodiscard]] QDateTime fromYearDate() const { return m_fromYearDate; }
    void setFromYearDate(const QDateTime& date) { m_fromYearDate = date; }
    [[nodiscard]] QDateTime toYearDate() const { return m_toYearDate; }
    void setToYearDate(const QDateTime& date) { m_toYearDate = date; }

    // Computed state of the last statistic.
    [[nodiscard]] qint32 elementWidth() const { return m_elementWidth; }
    [[nodiscard]] bool centeredXText() const { return m_centeredXText; }
    [[nodiscard]] qint32 subValuesMaxCount() const { return m_subValuesMaxCount; }
    [[nodiscard]] const QList<QColor>& colorsForSubValues() const { return m_colorsForSubValues; }
    [[nodiscard]] const QList<StatisticsDiagramValue>& values() const { return m_values; }
    [[nodiscard]] const std::optional<QStringList>& customXAxisLabels() const { return m_customXAxisLabels; }
    [[nodiscard]] QPointF minimalValues() const { return m_minimalValues; }
    [[nodiscard]] QPointF maximalValues() const { return m_maximalValues; }
    [[nodiscard]] QPointF dividerCount() const { return m_dividerCount; }
    [[nodiscard]] QString xAxisText() const { return m_xAxisText; }
    [[nodiscard]] QString yAxisText() const { return m_yAxisText; }

    std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container) override;
    void buildObjectsInContainer(DiagramObjectsContainer* container);

    // Buckets.
    void allocateValues(qint32 count, qint32 startRange, qint32 length);
    void allocateValues(qint32 count, float startRange, float length);
    [[nodiscard]] StatisticsDiagramValue* statisticsChartValueForRangeValue(qint32 value);
    void add(float amount, float toValueInRange, qint32 atSubValue);
    [[nodiscard]] double largestValue() const;
    // Runs the statistic of `type` (false for a code outside the table).
    bool computeValues();
    // For tests of the layout: buckets and axes set by hand.
    void setLayoutForTesting(qint32 subValues, const QList<QColor>& colors, QPointF minimal, QPointF maximal, QPointF divisions,
                             bool centered);

private:
    void buildValuesForPersonDeadAge();
    void buildValuesForChildsPerFamily();
    void buildValuesForBirthOrDeathYear();
    void buildValuesForBirthOrDeathMonth();
    void buildValuesForMarriageMonth();
    void buildValuesForAgeAtMarriageOrDivorce();
    void buildValuesForAgeOfParentsAtBirth();
    void buildValuesForAgeOfChildAtParentsDeath();
    void buildValuesForAgeOfPartnerAtDeathOfPartner();
    void buildValuesForTimeBetweenMarriageAndBirthOfChild();
    void buildValuesForNames();
    void buildValuesForPlaces();
    void buildValuesForFacts();

    [[nodiscard]] bool isInsideDateWindow(const QDateTime& date) const;
    void setTwoSexes();
    void setGrey();
    void setTitles(const char* xKey, const char* yKey);
    void finish();
    void addTitleAndLegend(DiagramObjectsContainer* container, const QRectF& gridFrame, double labelSpace);

    qint32 m_type = 0;
    qint32 m_contentMode = 0;
    QPointer<ManagedObjectContext> m_context;
    float m_precision = 1.0f;
    QDateTime m_fromYearDate;
    QDateTime m_toYearDate;
    qint32 m_elementWidth = 32;
    bool m_centeredXText = false;
    qint32 m_subValuesMaxCount = 0;
    QList<QColor> m_colorsForSubValues;
    QList<StatisticsDiagramValue> m_values;
    std::optional<QStringList> m_customXAxisLabels;
    QPointF m_minimalValues;
    QPointF m_maximalValues;
    QPointF m_dividerCount;
    QString m_xAxisText;
    QString m_yAxisText;
};
