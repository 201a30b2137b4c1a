/*
 * Backs one analysis run with hash tables that start empty and only grow. Two patterns share the
 * work: the lookups that return a pointer answer null on a miss and leave it to the caller to
 * compute and store, while the ones that return a value or reference compute and remember the
 * answer themselves. Pointers and references to stored entries lead straight into a QHash, whose
 * insertions may move entries, so they must be used or copied before the same table is written
 * again. Nothing expires, so an answer stays as it was first stored.
 */
#include "reports/KinshipAnalyserRunCache.h"

#include "reports/KinshipLocalizer.h"

#include "model/Person.h"

KinshipPersonSet KinshipRelativesList::value(const QString& key) const
{
    // A linear search is enough here, as a list holds at most one entry for each non-empty
    // first-level key of a single kind.
    for (const auto& [k, persons] : sets) {
        if (k == key)
            return KinshipPersonSet(persons.cbegin(), persons.cend());
    }
    return {};
}

KinshipRelativesList KinshipRelativesList::from(const KinshipRelations& relations)
{
    // A run keeps lists of every person: the few keys are shared rather than copied into each.
    static const QSet<QString> keys = [] {
        QSet<QString> known;
        // Collects the keys of all four kinds, so one static set serves whichever kind is being
        // converted.
        for (const auto& kindKeys : KinshipAnalyser::firstLevelKeys())
            for (const auto& entry : kindKeys)
                known.insert(entry.key);
        return known;
    }();
    KinshipRelativesList list;
    for (auto it = relations.cbegin(); it != relations.cend(); ++it) {
        // Dropping empty sets loses nothing for readers, because value() answers an absent key
        // with an empty set too.
        if (it.value().isEmpty())
            continue;
        const auto known = keys.constFind(it.key());
        // Copying the QString out of the static set shares its character data; a key missing from
        // that set is still kept, with its own string.
        list.sets.append({known != keys.cend() ? *known : it.key(), QList<Person*>(it.value().cbegin(), it.value().cend())});
    }
    return list;
}

KinshipAnalyserRunCache::KinshipAnalyserRunCache() = default;

KinshipAnalyserRunCache::~KinshipAnalyserRunCache() = default;

KinshipAnalyserRunCache::RelativesKey KinshipAnalyserRunCache::keyOf(Kind kind, const Person* person, bool blood,
                                                                     bool adopt, bool step)
{
    // Packs the arguments into one byte: the kind above three flag bits. A kind of value 2 with
    // blood and step but not adopt gives 16 + 4 + 1 = 21. Kinds index an array of four, so the
    // largest result is 31.
    return {person, quint8(quint8(kind) << 3 | quint8(blood) << 2 | quint8(adopt) << 1 | quint8(step))};
}

const KinshipRelativesList* KinshipAnalyserRunCache::relatives(Kind kind, const Person* person, bool blood, bool adopt,
                                                           bool step) const
{
    const auto& relatives = std::as_const(m_relatives);
    const auto it = relatives.constFind(keyOf(kind, person, blood, adopt, step));
    return it == relatives.constEnd() ? nullptr : &it.value();
}

void KinshipAnalyserRunCache::storeRelatives(Kind kind, const Person* person, bool blood, bool adopt, bool step,
                                             const KinshipRelativesList& relations)
{
    m_relatives.insert(keyOf(kind, person, blood, adopt, step), relations);
}

const QString& KinshipAnalyserRunCache::objectIDString(const Person* person)
{
    auto it = m_ids.find(person);
    // The person is dereferenced on a miss, so it must not be null.
    if (it == m_ids.end())
        it = m_ids.insert(person, person->objectIDString());
    return it.value();
}

QString KinshipAnalyserRunCache::groupKeyForRelationKey(const KinshipAnalyser& analyser, const QString& key)
{
    // A null QString equals an empty one as a hash key, so null is answered before the table is
    // touched and cannot share an entry with an empty key.
    if (key.isNull())
        return {};
    auto it = m_groupKeys.find(key);
    // The analyser is asked only on a miss; later calls get the first answer, whichever analyser
    // they pass.
    if (it == m_groupKeys.end())
        it = m_groupKeys.insert(key, analyser.groupKeyForRelationKey(key));
    return it.value();
}

KinshipLocalizer& KinshipAnalyserRunCache::localizer(const QString& localizationIdentifier)
{
    auto it = m_localizers.find(localizationIdentifier);
    if (it == m_localizers.end())
        it = m_localizers.insert(localizationIdentifier, std::make_shared<KinshipLocalizer>(localizationIdentifier));
    // The localizer lives on the heap behind its shared pointer, so this reference stays valid
    // when the table grows.
    return *it.value();
}

const QStringList* KinshipAnalyserRunCache::orderedGroupTerms(const QString& joinedGroupKeys) const
{
    const auto it = m_orderedGroupTerms.constFind(joinedGroupKeys);
    return it == m_orderedGroupTerms.constEnd() ? nullptr : &it.value();
}

void KinshipAnalyserRunCache::storeOrderedGroupTerms(const QString& joinedGroupKeys, const QStringList& terms)
{
    m_orderedGroupTerms.insert(joinedGroupKeys, terms);
}

const KinshipAnalyserRunCache::ReportRow* KinshipAnalyserRunCache::reportRow(const Person* person) const
{
    const auto& rows = std::as_const(m_reportRows);
    const auto it = rows.constFind(person);
    return it == rows.constEnd() ? nullptr : &it.value();
}

const KinshipAnalyserRunCache::ReportRow& KinshipAnalyserRunCache::storeReportRow(const Person* person, ReportRow row)
{
    // Returns the stored row itself, so the caller can go on using it after its own copy was moved
    // away.
    return m_reportRows.insert(person, std::move(row)).value();
}

// All texts share this one table, so callers must choose keys that differ between different sorts
// of text.
const QString* KinshipAnalyserRunCache::text(const QString& key) const
{
    const auto it = m_texts.constFind(key);
    return it == m_texts.constEnd() ? nullptr : &it.value();
}

void KinshipAnalyserRunCache::storeText(const QString& key, const QString& text)
{
    m_texts.insert(key, text);
}
