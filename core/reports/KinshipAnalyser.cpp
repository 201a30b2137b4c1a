#include "reports/KinshipAnalyser.h"

#include "reports/KinshipAnalyser_p.h"
#include "reports/KinshipAnalyserRunCache.h"
#include "reports/KinshipLocalizer.h"

#include <algorithm>

using namespace KinshipRecords;

namespace {

QStringList sortedKeys(const KinshipRelations& relations)
{
    QStringList keys = relations.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString fullNameOf(const Person* person)
{
    return person ? person->fullName() : QStringLiteral("(null)");
}

// The German road has a text for unknown keys; for the dump that counts as missing.
bool hasGermanTerm(const QString& term)
{
    return !term.isNull() && term != QLatin1String("Unbekannte Verwandschaftsbeziehung");
}

} // namespace

KinshipAnalyser::KinshipAnalyser()
    : m_relationKeysToGroupKeys(createRelationKeysToGroupKeysDict())
{
}

std::optional<KinshipDict> KinshipAnalyser::kinshipDictOfPerson(Person* person, bool createDetailInfoDict) const
{
    if (!person)
        return std::nullopt;
    KinshipDict r;
    r.root = person;
    if (createDetailInfoDict)
        r.infos.emplace();
    KinshipInfoDict* info = r.infoDict();

    const auto merge = [&r](KinshipRelations&& found) {
        for (auto it = found.begin(); it != found.end(); ++it)
            r.relations.insert(it.key(), std::move(it.value()));
    };
    const bool blood = m_trackingBloodLine, step = m_trackingStepLine;
    if (m_analyseParents)
        merge(firstLevelRelatives(RelativesKind::Parents, person, blood, m_trackingAdoptLine, step, info));
    if (m_analyseChildren)
        merge(firstLevelRelatives(RelativesKind::Children, person, blood, m_trackingAdoptLine, step, info));
    if (m_analyseBrothersAndSisters)
        merge(firstLevelRelatives(RelativesKind::Siblings, person, blood, m_trackingAdoptLine, step, info));
    if (m_analysePartners)
        merge(firstLevelRelatives(RelativesKind::Partners, person, false, false, false, info));

    // Each walk starts from keys the earlier ones wrote: grandparents before uncles, uncles before
    // cousins and uncles in law, partners, children and siblings before in-laws.
    const bool adopt = m_trackingAdoptLine;
    if (m_analyseParents && m_analyseGrandparents)
        addGrandparentsToDictionary(r, 0, m_depthOfGrandparents, QStringLiteral("father"), QStringLiteral("mother"),
                                    adopt);
    if (m_analyseChildren && m_analyseGrandchildren)
        addGrandchildsToDictionary(r, 0, m_depthOfGrandchildren, QStringLiteral("sons"), QStringLiteral("daughters"),
                                   adopt);
    if (m_analyseBrothersAndSisters && m_analyseNephewsAndNieces)
        addNephewsAndNiecesToDictionary(r, 0, m_depthOfNephewsAndNieces, adopt);
    if (m_analyseParents && m_analyseUnclesAndAunts) {
        addUnclesAndAuntsToDictionary(r, 0, m_widthOfUnclesAndAunts, adopt);
        if (m_analyseChildrenOfUncleAndAunts)
            addUnclesAndAuntsSiblingsToDictionary(r, m_widthOfUnclesAndAunts, m_depthOfSiblingsOfUnclesAndAunts, adopt);
    }

    if (m_trackingInLawLine) {
        if ((m_analysePartners && m_analyseParents_InLaw) || (m_analyseChildren && m_analyseChildren_InLaw) ||
            (m_analyseBrothersAndSisters_InLaw && (m_analyseBrothersAndSisters || m_analysePartners))) {
            addInLawRelationshipsToDictionary(r, adopt, m_trackingExInLawLine);
            if (m_analyseChildren && m_analyseGrandchildren && m_analyseGrandchildren_InLaw)
                addGrandchildsInLawToDictionary(r, 0, m_depthOfInLawGrandchildren, m_trackingExInLawLine);
            if (m_analyseParents_InLaw && m_analyseGrandparents_InLaw)
                addGrandparentsInLawToDictionary(r, m_depthOfInLawGrandparents, adopt);
        }
        if (m_analyseParents && m_analyseUnclesAndAunts && m_analyseUncleAndAunts_InLaw)
            addUnclesAndAuntsInLawToDictionary(r, 0, m_widthOfUnclesAndAunts, m_trackingExInLawLine);
    }

    // Where lines of ancestry meet (cousins who married), the walks may come back to the person: a
    // person is never a relative of their own. Removed only now, as the walks go on through them.
    const QString ownID = KinshipRecords::idOf(person);
    for (auto it = r.relations.begin(); it != r.relations.end(); ++it) {
        if (it.value().remove(person) && info) {
            const auto entries = info->find(it.key());
            if (entries != info->end())
                entries->remove(ownID);
        }
    }

    if (m_clearUnusedKeys) {
        for (auto it = r.relations.begin(); it != r.relations.end();) {
            if (it.value().isEmpty()) {
                if (info)
                    info->remove(it.key());
                it = r.relations.erase(it);
            } else {
                ++it;
            }
        }
    }
    return r;
}

KinshipPersonKeyDict KinshipAnalyser::convertToPersonKeyKinshipDict(const KinshipDict& kinshipDict) const
{
    KinshipPersonKeyDict p;
    const KinshipInfoDict* info = kinshipDict.infoDict();
    // Keys in a fixed order, so a relative's several relations read the same in every run (the
    // relations table iterates in the process's hash order).
    QStringList keys = kinshipDict.relations.keys();
    keys.sort();
    for (const QString& key : std::as_const(keys)) {
        const KinshipInfoEntries entries = info ? info->value(key) : KinshipInfoEntries();
        for (Person* relative : kinshipDict.relations.value(key)) {
            const QString id = idOf(relative);
            auto object = std::make_shared<KinshipAnalyserPersonDictObject>();
            object->setKinshipKey(key);
            const std::shared_ptr<KinshipAnalyserDataObject> data = entries.value(id);
            if (data && data->person() == relative)
                object->setPersonDataObject(data);
            p.persons[id].append(std::move(object));
        }
    }
    p.root = kinshipDict.root;
    return p;
}

KinshipLocalizedDict KinshipAnalyser::simpleLocalizedDataStructure(const KinshipDict& kinshipDict,
                                                                   const QString& localizationIdentifier) const
{
    KinshipLocalizedDict s;
    std::optional<KinshipLocalizer> ownLocalizer;
    KinshipLocalizer& localizer = m_runCache ? m_runCache->localizer(localizationIdentifier)
                                             : ownLocalizer.emplace(localizationIdentifier);
    const KinshipInfoDict* info = kinshipDict.infoDict();
    for (auto it = kinshipDict.relations.cbegin(); it != kinshipDict.relations.cend(); ++it) {
        const QString groupKey =
            m_runCache ? m_runCache->groupKeyForRelationKey(*this, it.key()) : groupKeyForRelationKey(it.key());
        if (groupKey.isNull())
            continue;
        const QString groupTerm = localizer.bestLocalizedStringForKinshipKey(groupKey, nullptr, false);
        if (groupTerm.isNull())
            continue;
        QMap<QString, KinshipPersonSet>& group = s[groupTerm];
        const KinshipInfoEntries entries = info ? info->value(it.key()) : KinshipInfoEntries();
        if (entries.isEmpty()) {
            // Without details every relative under the key gets the same term.
            if (it.value().isEmpty())
                continue;
            const QString term = localizer.bestLocalizedStringForKinshipKey(it.key(), nullptr, true);
            if (!term.isNull())
                group[term].unite(it.value());
            continue;
        }
        for (Person* relative : it.value()) {
            const std::shared_ptr<KinshipAnalyserDataObject> data = entries.value(idOfPerson(relative));
            const QString term = localizer.bestLocalizedStringForKinshipKey(it.key(), data.get(), true);
            if (!term.isNull())
                group[term].insert(relative);
        }
    }
    return s;
}

QStringList KinshipAnalyser::localizedOrderdGroupKeysFor(const KinshipDict& kinshipDict,
                                                         const QString& localizationIdentifier) const
{
    QSet<QString> groups;
    for (auto it = kinshipDict.relations.cbegin(); it != kinshipDict.relations.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QString groupKey =
            m_runCache ? m_runCache->groupKeyForRelationKey(*this, it.key()) : groupKeyForRelationKey(it.key());
        if (!groupKey.isNull())
            groups.insert(groupKey);
    }
    QStringList ordered(groups.cbegin(), groups.cend());
    std::sort(ordered.begin(), ordered.end());
    // Many analyses of a run end in the same groups.
    QString runKey;
    if (m_runCache) {
        runKey = localizationIdentifier + u'\n' + ordered.join(u'\n');
        if (const QStringList* known = m_runCache->orderedGroupTerms(runKey))
            return *known;
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QString& a, const QString& b) { return groupKeySortFunktion(a, b) < 0; });

    std::optional<KinshipLocalizer> ownLocalizer;
    KinshipLocalizer& localizer = m_runCache ? m_runCache->localizer(localizationIdentifier)
                                             : ownLocalizer.emplace(localizationIdentifier);
    // A term shared by several group keys stands at the place of the last of them.
    QStringList terms;
    for (const QString& groupKey : std::as_const(ordered)) {
        const QString term = localizer.bestLocalizedStringForKinshipKey(groupKey, nullptr, false);
        terms.removeAll(term);
        if (!term.isNull())
            terms.append(term);
    }
    if (m_runCache)
        m_runCache->storeOrderedGroupTerms(runKey, terms);
    return terms;
}

QString KinshipAnalyser::descriptionOfKinshipDict(const KinshipDict& kinshipDict) const
{
    KinshipLocalizer german(QStringLiteral("german"));
    KinshipLocalizer english(QStringLiteral("english"));
    QString text = QStringLiteral("\n\nKinship Dict for Person:   ") + fullNameOf(kinshipDict.root);
    const KinshipInfoDict* info = kinshipDict.infoDict();
    QStringList missingGroupKeys;
    QSet<QString> missingLocalizations;
    for (const QString& key : sortedKeys(kinshipDict.relations)) {
        const KinshipPersonSet& persons = kinshipDict.relations[key];
        const QString groupKey = groupKeyForRelationKey(key);
        if (groupKey.isNull())
            missingGroupKeys.append(key);
        const QString germanKey = german.germanLocalizedStringForKinshipKey(key, nullptr);
        const QString englishKey = english.englishLocalizedStringForKinshipKey(key);
        const QString germanGroup = german.germanLocalizedStringForKinshipKey(groupKey, nullptr);
        const QString englishGroup = english.englishLocalizedStringForKinshipKey(groupKey);
        if (!hasGermanTerm(germanKey) || englishKey.isNull())
            missingLocalizations.insert(key);
        if (!groupKey.isNull() && (!hasGermanTerm(germanGroup) || englishGroup.isNull()))
            missingLocalizations.insert(groupKey);
        if (persons.isEmpty())
            continue;
        text += QStringLiteral("\n\n%1 (groupKey: %2 Deutsch: %3, %4 Englisch: %5, %6)")
                    .arg(key, groupKey, germanGroup, germanKey, englishGroup, englishKey);
        const KinshipInfoEntries entries = info ? info->value(key) : KinshipInfoEntries();
        QStringList lines;
        for (Person* person : persons) {
            QString line = QStringLiteral("\n   ") + fullNameOf(person);
            if (const auto data = entries.value(idOf(person))) {
                if (!data->genderPath().isEmpty())
                    line += QStringLiteral(" (genderPath: ") + data->genderPath() + u')';
                line += QStringLiteral(" [Beschreibung: ") + german.germanLocalizedStringForKinshipKey(key, data.get()) +
                        u']';
            }
            lines.append(line);
        }
        lines.sort();
        text += lines.join(QString());
    }
    const auto appendList = [&text](const QString& heading, QStringList items) {
        if (items.isEmpty())
            return;
        items.sort(Qt::CaseInsensitive);
        text += heading;
        for (const QString& item : std::as_const(items))
            text += QStringLiteral("\n   ") + item;
    };
    appendList(QStringLiteral("\n\n\nMissing groupKeys for:"), missingGroupKeys);
    appendList(QStringLiteral("\n\n\nMissing Localizations for:"),
               QStringList(missingLocalizations.cbegin(), missingLocalizations.cend()));
    return text;
}

QString KinshipAnalyser::descriptionOfPersonDict(const KinshipPersonKeyDict& personDict) const
{
    KinshipLocalizer german(QStringLiteral("german"));
    QString text = QStringLiteral("\n\nKinship Dict (Order By Person) for Person:   ") + fullNameOf(personDict.root);
    QStringList ids = personDict.persons.keys();
    ids.sort();
    for (const QString& id : std::as_const(ids)) {
        const auto& entries = personDict.persons[id];
        const Person* named = nullptr;
        for (const auto& entry : entries) {
            if (entry->personDataObject() && entry->personDataObject()->person()) {
                named = entry->personDataObject()->person();
                break;
            }
        }
        text += QStringLiteral("PersonObjectCode: ") + id + QStringLiteral("; Name = ") + fullNameOf(named);
        for (const auto& entry : entries)
            text += QStringLiteral(" [") +
                    german.germanLocalizedStringForKinshipKey(entry->kinshipKey(), entry->personDataObject().get()) +
                    u']';
        text += u'\n';
    }
    return text;
}

QString KinshipAnalyser::descriptionOfSimpleDict(const KinshipLocalizedDict& simpleDict) const
{
    QString text = QStringLiteral("SimpleDict:\n\n");
    for (auto group = simpleDict.cbegin(); group != simpleDict.cend(); ++group) {
        text += group.key() + QStringLiteral(":\n");
        for (auto relation = group->cbegin(); relation != group->cend(); ++relation) {
            QStringList names;
            for (const Person* person : relation.value())
                names.append(fullNameOf(person));
            names.sort();
            for (const QString& name : std::as_const(names))
                text += QStringLiteral("   - ") + name + QStringLiteral(" (") + relation.key() + QStringLiteral(")\n");
        }
    }
    return text;
}
