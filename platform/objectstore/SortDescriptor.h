#pragma once

#include "foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class PredicateObjectAccess;

// One sort key of a fetch or an array controller: a key path, a direction and how values compare.
class SortDescriptor
{
public:
    enum class Selector {
        Compare,                          // "compare:"
        CaseInsensitiveCompare,           // "caseInsensitiveCompare:"
        LocalizedCompare,                 // "localizedCompare:"
        LocalizedCaseInsensitiveCompare,  // "localizedCaseInsensitiveCompare:"
        LocalizedStandardCompare,         // "localizedStandardCompare:" (digits compare as numbers)
    };

    SortDescriptor() = default;
    explicit SortDescriptor(QString key, bool ascending = true, Selector selector = Selector::Compare);
    static SortDescriptor sortDescriptorWithKey(const QString& key, bool ascending,
                                                Selector selector = Selector::Compare);

    [[nodiscard]] const QString& key() const { return m_key; }
    [[nodiscard]] const QStringList& keyPath() const { return m_keyPath; }
    [[nodiscard]] bool ascending() const { return m_ascending; }
    [[nodiscard]] Selector selector() const { return m_selector; }
    [[nodiscard]] bool isValid() const { return !m_key.isEmpty(); }
    [[nodiscard]] SortDescriptor reversedSortDescriptor() const;

    // Negative, zero or positive, with the direction applied. nil sorts first when ascending.
    [[nodiscard]] int compareObjects(const QVariant& a, const QVariant& b, const PredicateObjectAccess& access) const;
    // Compares two values (already read from the objects) by the selector, ascending.
    [[nodiscard]] static int compareValues(const QVariant& a, const QVariant& b, Selector selector);
    // The first descriptor that tells a and b apart decides.
    [[nodiscard]] static int compareObjects(const QVariant& a, const QVariant& b, const QList<SortDescriptor>& descriptors,
                                            const PredicateObjectAccess& access);

    // Selector names as archived ("localizedCaseInsensitiveCompare:"); the colon is optional when reading.
    [[nodiscard]] static QString selectorName(Selector selector);
    [[nodiscard]] static std::optional<Selector> selectorFromName(const QString& name);

    // Text form "key [ascending|descending|YES|NO] [selector]", several joined by commas:
    // "cached_fullNameForSorting ascending, order descending localizedCaseInsensitiveCompare:".
    [[nodiscard]] static std::optional<SortDescriptor> fromString(const QString& text, Error* error = nullptr);
    [[nodiscard]] static std::optional<QList<SortDescriptor>> listFromString(const QString& text, Error* error = nullptr);
    [[nodiscard]] QString toString() const;

    friend bool operator==(const SortDescriptor& a, const SortDescriptor& b)
    {
        return a.m_key == b.m_key && a.m_ascending == b.m_ascending && a.m_selector == b.m_selector;
    }
    friend bool operator!=(const SortDescriptor& a, const SortDescriptor& b) { return !(a == b); }

private:
    QString m_key;
    QStringList m_keyPath;
    bool m_ascending = true;
    Selector m_selector = Selector::Compare;
};
