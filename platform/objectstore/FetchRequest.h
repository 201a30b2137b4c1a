/*
 * Describes one fetch as plain values: setters fill it in, getters hand it to whatever runs it,
 * and nothing here touches a store or checks the entity name. No setter reads another field, so
 * they can be called in any order. Only the limit and the offset are adjusted on the way in. A
 * default-built request has an empty entity name, no window, and asks for managed objects as
 * faults, sub-entities included.
 */
#pragma once

#include "objectstore/Predicate.h"
#include "objectstore/SortDescriptor.h"

#include <QList>
#include <QString>

// What to fetch: an entity (with or without its sub-entities), a predicate, an order and a window.
class FetchRequest
{
public:
    enum class ResultType { ManagedObjects, ManagedObjectIDs, Count };

    FetchRequest() = default;
    explicit FetchRequest(QString entityName) : m_entityName(std::move(entityName)) {}
    static FetchRequest fetchRequestWithEntityName(const QString& entityName) { return FetchRequest(entityName); }

    [[nodiscard]] const QString& entityName() const { return m_entityName; }
    void setEntityName(const QString& name) { m_entityName = name; }
    [[nodiscard]] const PredicatePtr& predicate() const { return m_predicate; }
    void setPredicate(PredicatePtr predicate) { m_predicate = std::move(predicate); }
    [[nodiscard]] const QList<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor>& descriptors) { m_sortDescriptors = descriptors; }
    // 0 = no limit.
    [[nodiscard]] int fetchLimit() const { return m_fetchLimit; }
    // Clamped so that the stored value is never negative: -5 becomes 0, which means no limit
    // rather than an empty result.
    void setFetchLimit(int limit) { m_fetchLimit = std::max(0, limit); }
    [[nodiscard]] int fetchOffset() const { return m_fetchOffset; }
    // Clamped like the limit, so -3 becomes 0 and the window starts at the first match.
    void setFetchOffset(int offset) { m_fetchOffset = std::max(0, offset); }
    [[nodiscard]] bool includesSubentities() const { return m_includesSubentities; }
    void setIncludesSubentities(bool include) { m_includesSubentities = include; }
    // Faults load their values on first use; without faults values come with the fetch.
    [[nodiscard]] bool returnsObjectsAsFaults() const { return m_returnsObjectsAsFaults; }
    void setReturnsObjectsAsFaults(bool faults) { m_returnsObjectsAsFaults = faults; }
    [[nodiscard]] bool includesPropertyValues() const { return m_includesPropertyValues; }
    void setIncludesPropertyValues(bool include) { m_includesPropertyValues = include; }
    [[nodiscard]] ResultType resultType() const { return m_resultType; }
    void setResultType(ResultType type) { m_resultType = type; }

private:
    QString m_entityName;
    PredicatePtr m_predicate;
    QList<SortDescriptor> m_sortDescriptors;
    int m_fetchLimit = 0;
    int m_fetchOffset = 0;
    bool m_includesSubentities = true;
    bool m_returnsObjectsAsFaults = true;
    bool m_includesPropertyValues = true;
    ResultType m_resultType = ResultType::ManagedObjects;
};
