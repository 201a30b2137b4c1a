// Parents, children, brothers and sisters, partners: the relatives one step away.
#include "reports/KinshipAnalyser_p.h"
#include "reports/KinshipAnalyserRunCache.h"

#include "model/FamilyEvent.h"

#include <QDateTime>

#include <algorithm>

using namespace KinshipRecords;

namespace {

void fileByGender(Person* person, KinshipPersonSet& males, KinshipPersonSet& females)
{
    if (person)
        (person->isFemale() ? females : males).insert(person);
}

void storeSets(KinshipRelations& result, KinshipInfoDict* infoDict,
               std::initializer_list<std::tuple<const char*, KinshipPersonSet*, const char*>> sets)
{
    for (const auto& [key, set, letter] : sets) {
        const QString k = QLatin1String(key);
        if (infoDict)
            infoDict->insert(k, KinshipAnalyser::infoDataObjectDictFromPersonSet(*set, QLatin1String(letter)));
        result.insert(k, std::move(*set));
    }
}

} // namespace

QString KinshipAnalyser::idOfPerson(const Person* person) const
{
    return m_runCache ? m_runCache->objectIDString(person) : idOf(person);
}

// The walks ask for the relatives of the same persons again and again; with a run cache each is
// computed once.
KinshipRelativesList KinshipAnalyser::relativesInWalk(RelativesKind kind, Person* person, bool blood, bool adopt,
                                                      bool step) const
{
    const auto compute = [&] {
        switch (kind) {
        case RelativesKind::Parents:
            return parentsForPerson(person, blood, adopt, step, nullptr);
        case RelativesKind::Children:
            return childsForPerson(person, blood, adopt, step, nullptr);
        case RelativesKind::Siblings:
            return brothersAndSistersForPerson(person, blood, adopt, step, nullptr);
        case RelativesKind::Partners:
            break;
        }
        return partnersForPerson(person, nullptr);
    };
    if (!m_runCache || !person)
        return KinshipRelativesList::from(compute());
    if (const KinshipRelativesList* known = m_runCache->relatives(kind, person, blood, adopt, step))
        return *known;
    // A frozen cache may serve another thread: it never reads the database.
    if (m_runCache->isFrozen())
        return {};
    KinshipRelativesList result = KinshipRelativesList::from(compute());
    m_runCache->storeRelatives(kind, person, blood, adopt, step, result);
    return result;
}

const std::array<QList<KinshipAnalyser::FirstLevelKey>, 4>& KinshipAnalyser::firstLevelKeys()
{
    // As the functions below write them.
    static const std::array<QList<FirstLevelKey>, 4> keys = [] {
        const auto list = [](std::initializer_list<std::tuple<const char*, char, bool>> entries) {
            QList<FirstLevelKey> result;
            for (const auto& [key, letter, stepOnly] : entries)
                result.append({QLatin1String(key), QLatin1Char(letter), stepOnly});
            return result;
        };
        std::array<QList<FirstLevelKey>, 4> k;
        k[size_t(RelativesKind::Parents)] = list({{"father", 'm', false},
                                                  {"mother", 'f', false},
                                                  {"adopt_father", 'm', false},
                                                  {"adopt_mother", 'f', false},
                                                  {"step_father", 'm', true},
                                                  {"step_mother", 'f', true}});
        k[size_t(RelativesKind::Children)] = list({{"sons", 's', false},
                                                   {"daughters", 'd', false},
                                                   {"adopt_sons", 's', false},
                                                   {"adopt_daughters", 'd', false},
                                                   {"step_sons", 's', true},
                                                   {"step_daughters", 'd', true}});
        k[size_t(RelativesKind::Siblings)] = list({{"brothers", 'b', false},
                                                   {"sisters", 'i', false},
                                                   {"half_brothers", 'b', false},
                                                   {"half_sisters", 'i', false},
                                                   {"adopt_half_brothers", 'b', false},
                                                   {"adopt_half_sisters", 'i', false},
                                                   {"adopt_brothers", 'b', false},
                                                   {"adopt_sisters", 'i', false},
                                                   {"step_brothers", 'b', true},
                                                   {"step_sisters", 'i', true}});
        k[size_t(RelativesKind::Partners)] = list({{"husbands", 'h', false},
                                                   {"wifes", 'w', false},
                                                   {"ex_husbands", 'h', false},
                                                   {"ex_wifes", 'w', false},
                                                   {"male_partners", 'h', false},
                                                   {"female_partners", 'w', false},
                                                   {"ex_male_partners", 'h', false},
                                                   {"ex_female_partners", 'w', false},
                                                   {"male_partners_or_husbands", 'h', false},
                                                   {"female_partners_or_wifes", 'w', false}});
        return k;
    }();
    return keys;
}

KinshipRelations KinshipAnalyser::firstLevelRelatives(RelativesKind kind, Person* person, bool blood, bool adopt,
                                                      bool step, KinshipInfoDict* infoDict) const
{
    if (!m_runCache) {
        switch (kind) {
        case RelativesKind::Parents:
            return parentsForPerson(person, blood, adopt, step, infoDict);
        case RelativesKind::Children:
            return childsForPerson(person, blood, adopt, step, infoDict);
        case RelativesKind::Siblings:
            return brothersAndSistersForPerson(person, blood, adopt, step, infoDict);
        case RelativesKind::Partners:
            break;
        }
        return partnersForPerson(person, infoDict);
    }
    // The same keys (empty ones too) and details as the functions below write, from the cache: a
    // frozen cache answers on any thread.
    const KinshipRelativesList list = relativesInWalk(kind, person, blood, adopt, step);
    KinshipRelations result;
    for (const FirstLevelKey& entry : firstLevelKeys()[size_t(kind)]) {
        if (entry.stepOnly && !step)
            continue;
        KinshipPersonSet set = list.value(entry.key);
        if (infoDict) {
            KinshipInfoEntries details;
            details.reserve(set.size());
            const QString path(entry.letter);
            for (Person* relative : std::as_const(set))
                details.insert(idOfPerson(relative), std::make_shared<KinshipAnalyserDataObject>(relative, path));
            infoDict->insert(entry.key, std::move(details));
        }
        result.insert(entry.key, std::move(set));
    }
    return result;
}

KinshipRelativesList KinshipAnalyser::relativesInWalkFrom(RelativesKind kind, Person* person, bool adopt,
                                                          bool ownBlood, bool ownStep) const
{
    // Parents and children of the natural and adoptive lines do not depend on the step line: the
    // walks' lists are the analysed person's without the step keys, rather than read again.
    const KinshipRelativesList* own = m_runCache->relatives(kind, person, ownBlood, adopt, ownStep);
    if (!own || !ownBlood || !ownStep || m_runCache->relatives(kind, person, true, adopt, false))
        return relativesInWalk(kind, person, true, adopt, false);
    KinshipRelativesList walk;
    for (const auto& entry : own->sets)
        if (!entry.first.startsWith(QLatin1String("step_")))
            walk.sets.append(entry);
    m_runCache->storeRelatives(kind, person, true, adopt, false, walk);
    return walk;
}

QList<Person*> KinshipAnalyser::gatherRelativesIntoRunCache(const QList<Person*>& persons, bool withIdentifiers) const
{
    QList<Person*> met;
    if (!m_runCache || m_runCache->isFrozen())
        return met;
    QSet<const Person*> seen;
    const auto meet = [&](Person* person) {
        if (person && !seen.contains(person)) {
            seen.insert(person);
            met.append(person);
        }
    };
    for (Person* person : persons)
        meet(person);
    const bool blood = m_trackingBloodLine, adopt = m_trackingAdoptLine, step = m_trackingStepLine;
    for (qsizetype i = 0; i < met.size(); ++i) {
        Person* person = met.at(i);
        if (withIdentifiers)
            (void)idOfPerson(person);
        // The analysed person's own flags, then those of the walks.
        const KinshipRelativesList lists[] = {
            relativesInWalk(RelativesKind::Parents, person, blood, adopt, step),
            relativesInWalk(RelativesKind::Children, person, blood, adopt, step),
            relativesInWalk(RelativesKind::Siblings, person, blood, adopt, step),
            relativesInWalkFrom(RelativesKind::Parents, person, adopt, blood, step),
            relativesInWalkFrom(RelativesKind::Children, person, adopt, blood, step),
            relativesInWalk(RelativesKind::Siblings, person, true, adopt, false),
            relativesInWalk(RelativesKind::Partners, person, false, false, false),
        };
        for (const KinshipRelativesList& list : lists)
            for (const auto& entry : list.sets)
                for (Person* relative : entry.second)
                    meet(relative);
    }
    return met;
}

KinshipInfoEntries KinshipAnalyser::infoDataObjectDictFromPersonSet(const KinshipPersonSet& persons,
                                                                    const QString& genderPath)
{
    KinshipInfoEntries entries;
    entries.reserve(persons.size());
    for (Person* person : persons)
        entries.insert(idOf(person), std::make_shared<KinshipAnalyserDataObject>(person, genderPath));
    return entries;
}

KinshipRelations KinshipAnalyser::parentsForPerson(Person* person, bool blood, bool adopt, bool step,
                                                   KinshipInfoDict* infoDict) const
{
    KinshipRelations result;
    if (!person)
        return result;
    KinshipPersonSet father, mother, adoptFather, adoptMother, stepFather, stepMother;
    for (const ChildRelation* relation : childRelationsOf(person)) {
        const Family* family = relation->family();
        if (!family)
            continue;
        const int type = relation->relationType();
        KinshipPersonSet* males = nullptr;
        KinshipPersonSet* females = nullptr;
        if (blood && type == kNatural) {
            males = &father;
            females = &mother;
        } else if (adopt && type == kAdopted) {
            males = &adoptFather;
            females = &adoptMother;
        } else if (step && type == kStep) {
            males = &stepFather;
            females = &stepMother;
        } else {
            continue;
        }
        fileByGender(family->man(), *males, *females);
        fileByGender(family->woman(), *males, *females);
    }
    // A parent is filed once, under the strongest line: natural, adoptive, step.
    if (blood) {
        stepFather.subtract(father);
        adoptFather.subtract(father);
        stepMother.subtract(mother);
        adoptMother.subtract(mother);
    }
    if (adopt && step) {
        stepFather.subtract(adoptFather);
        stepMother.subtract(adoptMother);
    }
    storeSets(result, infoDict,
              {{"father", &father, "m"},
               {"mother", &mother, "f"},
               {"adopt_father", &adoptFather, "m"},
               {"adopt_mother", &adoptMother, "f"}});
    if (step)
        storeSets(result, infoDict, {{"step_father", &stepFather, "m"}, {"step_mother", &stepMother, "f"}});
    return result;
}

KinshipRelations KinshipAnalyser::childsForPerson(Person* person, bool blood, bool adopt, bool step,
                                                  KinshipInfoDict* infoDict) const
{
    KinshipRelations result;
    if (!person)
        return result;
    KinshipPersonSet sons, daughters, adoptSons, adoptDaughters, stepSons, stepDaughters;
    for (const Family* family : familiesOf(person)) {
        for (const ChildRelation* relation : family->childRelations()) {
            Person* child = relation->child();
            if (!child)
                continue;
            const int type = relation->relationType();
            if (blood && type == kNatural)
                fileByGender(child, sons, daughters);
            else if (adopt && type == kAdopted)
                fileByGender(child, adoptSons, adoptDaughters);
            else if (step && type == kStep)
                fileByGender(child, stepSons, stepDaughters);
        }
    }
    if (blood) {
        stepSons.subtract(sons);
        adoptSons.subtract(sons);
        stepDaughters.subtract(daughters);
        adoptDaughters.subtract(daughters);
    }
    if (adopt && step) {
        stepSons.subtract(adoptSons);
        stepDaughters.subtract(adoptDaughters);
    }
    storeSets(result, infoDict,
              {{"sons", &sons, "s"},
               {"daughters", &daughters, "d"},
               {"adopt_sons", &adoptSons, "s"},
               {"adopt_daughters", &adoptDaughters, "d"}});
    if (step)
        storeSets(result, infoDict, {{"step_sons", &stepSons, "s"}, {"step_daughters", &stepDaughters, "d"}});
    return result;
}

KinshipRelations KinshipAnalyser::brothersAndSistersForPerson(Person* person, bool blood, bool adopt, bool step,
                                                              KinshipInfoDict* infoDict) const
{
    KinshipRelations result;
    if (!person)
        return result;
    KinshipPersonSet brothers, sisters, halfBrothers, halfSisters, adoptHalfBrothers, adoptHalfSisters, adoptBrothers,
        adoptSisters, stepBrothers, stepSisters;

    for (const ChildRelation* relation : childRelationsOf(person)) {
        const Family* family = relation->family();
        if (!family)
            continue;
        const int type = relation->relationType();
        const QList<ChildRelation*> others = family->childRelations();

        if (blood && type == kNatural) {
            for (const ChildRelation* other : others) {
                Person* child = other->child();
                if (other == relation || !child || child == person)
                    continue;
                const int otherType = other->relationType();
                if (otherType == kNatural)
                    fileByGender(child, brothers, sisters);
                else if (otherType == kAdopted && adopt)
                    fileByGender(child, adoptBrothers, adoptSisters);
                else if (otherType == kStep && step)
                    fileByGender(child, stepBrothers, stepSisters);
            }
            // The parents' other families: full siblings when it is the same couple, else half siblings.
            Person* man = family->man();
            Person* woman = family->woman();
            QList<Family*> parentsFamilies;
            for (const Person* parent : {man, woman})
                if (parent)
                    parentsFamilies += familiesOf(parent);
            QSet<const Family*> seen;
            for (const Family* other : parentsFamilies) {
                if (other == family || seen.contains(other))
                    continue;
                seen.insert(other);
                const bool sameCouple = (other->man() == man && other->woman() == woman) ||
                                        (other->man() == woman && other->woman() == man);
                for (const ChildRelation* otherRelation : other->childRelations()) {
                    Person* child = otherRelation->child();
                    if (!child || child == person)
                        continue;
                    const int otherType = otherRelation->relationType();
                    if (otherType == kNatural) {
                        if (sameCouple)
                            fileByGender(child, brothers, sisters);
                        else
                            fileByGender(child, halfBrothers, halfSisters);
                    } else if (otherType == kAdopted && adopt) {
                        fileByGender(child, adoptHalfBrothers, adoptHalfSisters);
                    }
                }
            }
        } else if (adopt && type == kAdopted) {
            for (const ChildRelation* other : others) {
                Person* child = other->child();
                if (other == relation || !child || child == person)
                    continue;
                const int otherType = other->relationType();
                if ((otherType == kNatural && blood) || otherType == kAdopted || (otherType == kStep && step))
                    fileByGender(child, adoptBrothers, adoptSisters);
            }
        } else if (step && type == kStep) {
            for (const ChildRelation* other : others) {
                Person* child = other->child();
                if (other == relation || !child || child == person)
                    continue;
                const int otherType = other->relationType();
                if (otherType == kNatural && blood)
                    fileByGender(child, stepBrothers, stepSisters);
                else if (otherType == kAdopted && adopt)
                    fileByGender(child, adoptBrothers, adoptSisters);
                else if (otherType == kStep)
                    fileByGender(child, stepBrothers, stepSisters);
            }
        }
    }

    // Precedence, strongest first: full, half, adopted, adopted half, step.
    if (blood) {
        for (KinshipPersonSet* weaker : {&halfBrothers, &adoptHalfBrothers, &stepBrothers, &adoptBrothers})
            weaker->subtract(brothers);
        for (KinshipPersonSet* weaker : {&halfSisters, &adoptHalfSisters, &stepSisters, &adoptSisters})
            weaker->subtract(sisters);
        for (KinshipPersonSet* weaker : {&stepBrothers, &adoptBrothers, &adoptHalfBrothers})
            weaker->subtract(halfBrothers);
        for (KinshipPersonSet* weaker : {&stepSisters, &adoptSisters, &adoptHalfSisters})
            weaker->subtract(halfSisters);
    }
    if (adopt) {
        stepBrothers.subtract(adoptBrothers);
        adoptHalfBrothers.subtract(adoptBrothers);
        stepSisters.subtract(adoptSisters);
        adoptHalfSisters.subtract(adoptSisters);
        stepBrothers.subtract(adoptHalfBrothers);
        stepSisters.subtract(adoptHalfSisters);
    }
    storeSets(result, infoDict,
              {{"brothers", &brothers, "b"},
               {"sisters", &sisters, "i"},
               {"half_brothers", &halfBrothers, "b"},
               {"half_sisters", &halfSisters, "i"},
               {"adopt_half_brothers", &adoptHalfBrothers, "b"},
               {"adopt_half_sisters", &adoptHalfSisters, "i"},
               {"adopt_brothers", &adoptBrothers, "b"},
               {"adopt_sisters", &adoptSisters, "i"}});
    if (step)
        storeSets(result, infoDict, {{"step_brothers", &stepBrothers, "b"}, {"step_sisters", &stepSisters, "i"}});
    return result;
}

KinshipRelations KinshipAnalyser::partnersForPerson(Person* person, KinshipInfoDict* infoDict) const
{
    KinshipRelations result;
    if (!person)
        return result;
    KinshipPersonSet husbands, wifes, exHusbands, exWifes, malePartners, femalePartners, exMalePartners,
        exFemalePartners, malePartnersOrHusbands, femalePartnersOrWifes;

    static const QString kMarriage = QStringLiteral("_FamilyEvent_Marriage");
    static const QString kDivorced = QStringLiteral("_FamilyEvent_Divorced");
    static const QString kPartnership = QStringLiteral("_FamilyEvent_Partnership");
    static const QString kSeparation = QStringLiteral("_FamilyEvent_Separation");

    for (const Family* family : familiesOf(person)) {
        Person* partner = family->woman();
        if (partner == person)
            partner = family->man();
        if (!partner || partner == person)
            continue;
        const bool female = partner->isFemale();

        int marriages = 0, divorces = 0, partnerships = 0, separations = 0;
        bool fullyDated = true;
        struct Dated
        {
            QDateTime date;
            const QString* kind;
        };
        QList<Dated> dated;
        const QList<FamilyEvent*> events = family->events();
        for (const FamilyEvent* event : events) {
            const QString key = event->eventKey();
            const QString* kind = nullptr;
            if (key == kMarriage) {
                ++marriages;
                kind = &kMarriage;
            } else if (key == kDivorced) {
                ++divorces;
                kind = &kDivorced;
            } else if (key == kPartnership) {
                ++partnerships;
                kind = &kPartnership;
            } else if (key == kSeparation) {
                ++separations;
                kind = &kSeparation;
            } else {
                continue;
            }
            if (!fullyDated)
                continue;
            const QDateTime date = event->dateAsDate();
            if (!date.isValid())
                fullyDated = false;
            else
                dated.append({date, kind});
        }

        if (marriages + divorces + partnerships + separations == 0) {
            (female ? femalePartnersOrWifes : malePartnersOrHusbands).insert(partner);
            continue;
        }
        const bool married = marriages + divorces > 0;
        bool current = false;
        if (!fullyDated) {
            current = married ? marriages > divorces : partnerships > separations;
        } else {
            std::stable_sort(dated.begin(), dated.end(),
                             [](const Dated& a, const Dated& b) { return a.date < b.date; });
            const QString& start = married ? kMarriage : kPartnership;
            const QString& end = married ? kDivorced : kSeparation;
            // The latest event of the couple's own pair decides.
            for (auto it = dated.crbegin(); it != dated.crend(); ++it) {
                if (*it->kind == start) {
                    current = true;
                    break;
                }
                if (*it->kind == end) {
                    current = false;
                    break;
                }
            }
        }
        if (married)
            (current ? (female ? wifes : husbands) : (female ? exWifes : exHusbands)).insert(partner);
        else
            (current ? (female ? femalePartners : malePartners) : (female ? exFemalePartners : exMalePartners))
                .insert(partner);
    }
    storeSets(result, infoDict,
              {{"husbands", &husbands, "h"},
               {"wifes", &wifes, "w"},
               {"ex_husbands", &exHusbands, "h"},
               {"ex_wifes", &exWifes, "w"},
               {"male_partners", &malePartners, "h"},
               {"female_partners", &femalePartners, "w"},
               {"ex_male_partners", &exMalePartners, "h"},
               {"ex_female_partners", &exFemalePartners, "w"},
               {"male_partners_or_husbands", &malePartnersOrHusbands, "h"},
               {"female_partners_or_wifes", &femalePartnersOrWifes, "w"}});
    return result;
}
