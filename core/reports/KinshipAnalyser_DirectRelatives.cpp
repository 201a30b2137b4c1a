// Parents, children, brothers and sisters, partners: the relatives one step away.
#include "reports/KinshipAnalyser_p.h"
#include "reports/KinshipAnalyserRunCache.h"

#include "model/FamilyEvent.h"

#include <QDateTime>

#include <algorithm>

using namespace KinshipRecords;

namespace {

using FirstLevelSet = QVarLengthArray<Person*, 4>;

// Keeps the order of first meeting and lets a person be met more than once, for example through
// two families of the same couple. The linear search suits the handful of relatives held inline.
void insertOnce(FirstLevelSet& set, Person* person)
{
    if (!set.contains(person))
        set.append(person);
}

// Ignores null, so callers can pass a family's empty place directly. Anyone for whom isFemale() is
// false goes to the male set, so there is no third group.
void fileByGender(Person* person, FirstLevelSet& males, FirstLevelSet& females)
{
    if (person)
        insertOnce(person->isFemale() ? females : males, person);
}

// Removes from `set` everybody in `stronger`.
void subtract(FirstLevelSet& set, const FirstLevelSet& stronger)
{
    if (set.isEmpty() || stronger.isEmpty())
        return;
    // Moves the remaining persons forward and then cuts off the tail, which keeps their order.
    set.erase(std::remove_if(set.begin(), set.end(), [&stronger](Person* p) { return stronger.contains(p); }),
              set.end());
}

// The keys of `kind` as the functions below have always written them (step keys only with the step
// line), with their details when asked for.
KinshipRelations storeFirstLevel(KinshipAnalyser::RelativesKind kind, bool step,
                                 const KinshipAnalyser::FirstLevel& found, KinshipInfoDict* infoDict)
{
    KinshipRelations result;
    // Position i in this key list and position i in found.sets mean the same relation. The enums
    // in the functions that fill the sets must therefore follow the order of firstLevelKeys(); a
    // swapped entry would file relatives under the wrong key.
    const auto& keys = KinshipAnalyser::firstLevelKeys()[size_t(kind)];
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const KinshipAnalyser::FirstLevelKey& entry = keys.at(i);
        // Skipping does not shift later entries, because the sets are addressed by the table
        // position and not by the number of keys written.
        if (entry.stepOnly && !step)
            continue;
        const FirstLevelSet& members = found.sets[size_t(i)];
        KinshipPersonSet set(members.cbegin(), members.cend());
        // The details must be built before the set is moved into the result below. Empty sets are
        // written as well, so a caller finds every key that applies.
        if (infoDict)
            infoDict->insert(entry.key, KinshipAnalyser::infoDataObjectDictFromPersonSet(set, QString(entry.letter)));
        result.insert(entry.key, std::move(set));
    }
    return result;
}

} // namespace

QString KinshipAnalyser::idOfPerson(const Person* person) const
{
    // Without a run cache the identifier is worked out afresh at each call.
    return m_runCache ? m_runCache->objectIDString(person) : idOf(person);
}

// The walks ask for the relatives of the same persons again and again; with a run cache each is
// computed once.
KinshipRelativesList KinshipAnalyser::relativesInWalk(RelativesKind kind, Person* person, bool blood, bool adopt,
                                                      bool step) const
{
    // No details are requested, since the list keeps only persons. Partners leave the switch and
    // reach the last return, which takes no line flags.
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
    // A null person is never stored in the cache; the functions called answer it with no relations
    // at all.
    if (!m_runCache || !person)
        return KinshipRelativesList::from(compute());
    // Returns a copy, so the caller's list does not depend on the table staying unchanged while
    // the walk stores more persons.
    if (const KinshipRelativesList* known = m_runCache->relatives(kind, person, blood, adopt, step))
        return *known;
    // The flags are part of the cache key even for partners, whose answer ignores them, so a walk
    // that varies the flags stores the same partners more than once.
    KinshipRelativesList result = KinshipRelativesList::from(compute());
    m_runCache->storeRelatives(kind, person, blood, adopt, step, result);
    return result;
}

// The single table of relation keys, path letters and step marks, indexed by kind. It drives the
// writing of fresh results, the rebuilding of results from the cache and the shared key strings of
// KinshipRelativesList, so a new relation needs an entry here and a matching enum position below.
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
        // Male and female keys alternate, and parentsOf() relies on it by taking the female set as
        // the male position plus one. The letter tells only the step and gender: a natural, an
        // adoptive and a step father all give "m".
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
        // No entry is marked as step-only, because partners are found through families and their
        // events and not through a child's line.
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

// Gives the keyed result for one person. Without a run cache the work is passed straight to the
// function for the kind; with one, the compact list is fetched or computed by relativesInWalk()
// and expanded again, as that list leaves out empty sets.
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
    // The same keys (empty ones too) and details as the functions below write, from the cache.
    const KinshipRelativesList list = relativesInWalk(kind, person, blood, adopt, step);
    KinshipRelations result;
    for (const FirstLevelKey& entry : firstLevelKeys()[size_t(kind)]) {
        if (entry.stepOnly && !step)
            continue;
        // A key the list does not hold yields an empty set here, which is how the dropped keys
        // come back.
        KinshipPersonSet set = list.value(entry.key);
        if (infoDict) {
            KinshipInfoEntries details;
            details.reserve(set.size());
            // These relatives are one step away, so the whole path is the single letter: a son
            // gets "s", a wife "w".
            const QString path(entry.letter);
            // The details read the set before it is moved into the result. Identifiers come
            // through idOfPerson(), so a relative met in many tables has its string read once.
            for (Person* relative : std::as_const(set))
                details.insert(idOfPerson(relative), std::make_shared<KinshipAnalyserDataObject>(relative, path));
            infoDict->insert(entry.key, std::move(details));
        }
        result.insert(entry.key, std::move(set));
    }
    return result;
}

// Needs a run cache, which is used without a check. It suits parents and children only: with
// siblings, the step flag also lets step children into the adopted sets of an adopted person, so
// removing the step keys would not give the list read without the step line.
KinshipRelativesList KinshipAnalyser::relativesInWalkFrom(RelativesKind kind, Person* person, bool adopt,
                                                          bool ownBlood, bool ownStep) const
{
    // Parents and children of the natural and adoptive lines do not depend on the step line: the
    // walks' lists are the analysed person's without the step keys, rather than read again.
    const KinshipRelativesList* own = m_runCache->relatives(kind, person, ownBlood, adopt, ownStep);
    // The shortcut needs a stored list read with both the natural and the step line. Otherwise, or
    // when the walk's list is already stored, relativesInWalk() gives the answer. With adopt set,
    // a list stored under blood, adopt, step = 1, 1, 1 can be turned into the one for 1, 1, 0.
    if (!own || !ownBlood || !ownStep || m_runCache->relatives(kind, person, true, adopt, false))
        return relativesInWalk(kind, person, true, adopt, false);
    KinshipRelativesList walk;
    // Filtering by prefix is enough, because step sets are only ever reduced by the stronger ones
    // and never take anyone out of them.
    for (const auto& entry : own->sets)
        if (!entry.first.startsWith(QLatin1String("step_")))
            walk.sets.append(entry);
    // Stored only after the loop, as `own` points into the same table and an insertion may move
    // its entries.
    m_runCache->storeRelatives(kind, person, true, adopt, false, walk);
    return walk;
}

// Uses idOf() rather than the run cache, since it is called without an analyser object. Each
// person gets a new detail object, all with the same path.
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
    // A null person gives a result without keys, whereas a person without known parents gets the
    // keys with empty sets.
    if (!person)
        return {};
    FirstLevel found;
    firstLevelOf(RelativesKind::Parents, person, blood, adopt, step, found);
    return storeFirstLevel(RelativesKind::Parents, step, found, infoDict);
}

KinshipRelations KinshipAnalyser::childsForPerson(Person* person, bool blood, bool adopt, bool step,
                                                  KinshipInfoDict* infoDict) const
{
    if (!person)
        return {};
    FirstLevel found;
    // The sets are filled and cleared of duplicates between lines first; only then are they given
    // their keys, so the result and the details agree.
    firstLevelOf(RelativesKind::Children, person, blood, adopt, step, found);
    return storeFirstLevel(RelativesKind::Children, step, found, infoDict);
}

KinshipRelations KinshipAnalyser::brothersAndSistersForPerson(Person* person, bool blood, bool adopt, bool step,
                                                              KinshipInfoDict* infoDict) const
{
    if (!person)
        return {};
    FirstLevel found;
    // All three flags matter even when only one line is of interest, because they decide both
    // which of the person's own relations are followed and which children of those families count.
    firstLevelOf(RelativesKind::Siblings, person, blood, adopt, step, found);
    return storeFirstLevel(RelativesKind::Siblings, step, found, infoDict);
}

KinshipRelations KinshipAnalyser::partnersForPerson(Person* person, KinshipInfoDict* infoDict) const
{
    if (!person)
        return {};
    FirstLevel found;
    // Partners do not depend on the lines, so the flags passed are mere placeholders.
    firstLevelOf(RelativesKind::Partners, person, false, false, false, found);
    return storeFirstLevel(RelativesKind::Partners, false, found, infoDict);
}

namespace {

// Follows the person's own child relations to their families. The type of each relation decides
// the line for both partners of that family, and lines that were not asked for are skipped.
void parentsOf(Person* person, bool blood, bool adopt, bool step, KinshipAnalyser::FirstLevel& out)
{
    // As firstLevelKeys() lists them.
    enum { Father, Mother, AdoptFather, AdoptMother, StepFather, StepMother };
    auto& set = out.sets;
    for (const ChildRelation* relation : childRelationsOf(person)) {
        const Family* family = relation->family();
        if (!family)
            continue;
        const int type = relation->relationType();
        // Holds the position of the male set for the line; the female set is the next one. It
        // stays -1 only on the path that continues, so it is never used as an index.
        int males = -1;
        if (blood && type == kNatural)
            males = Father;
        else if (adopt && type == kAdopted)
            males = AdoptFather;
        else if (step && type == kStep)
            males = StepFather;
        else
            continue;
        // Both partners are filed by their own gender and not by the place they hold in the
        // family. With a natural relation to a family of two women, both end up under "mother" and
        // "father" stays empty.
        fileByGender(family->man(), set[size_t(males)], set[size_t(males + 1)]);
        fileByGender(family->woman(), set[size_t(males)], set[size_t(males + 1)]);
    }
    // A parent is filed once, under the strongest line: natural, adoptive, step.
    if (blood) {
        // Comparing within one gender is enough, because isFemale() puts the same person on the
        // same side in every line.
        subtract(set[StepFather], set[Father]);
        subtract(set[AdoptFather], set[Father]);
        subtract(set[StepMother], set[Mother]);
        subtract(set[AdoptMother], set[Mother]);
    }
    // Settles adoptive against step, which the block above leaves open. A man who adopted the
    // person in one family and is a step father in another stays under "adopt_father" only.
    if (adopt && step) {
        subtract(set[StepFather], set[AdoptFather]);
        subtract(set[StepMother], set[AdoptMother]);
    }
}

// Goes through every family of the person and sorts its children by the type of their relation to
// that family. The type belongs to the family as a whole, so a natural child of the family counts
// as natural for either partner.
void childrenOf(Person* person, bool blood, bool adopt, bool step, KinshipAnalyser::FirstLevel& out)
{
    enum { Sons, Daughters, AdoptSons, AdoptDaughters, StepSons, StepDaughters };
    auto& set = out.sets;
    for (const Family* family : familiesOf(person)) {
        for (const ChildRelation* relation : family->childRelations()) {
            Person* child = relation->child();
            if (!child)
                continue;
            const int type = relation->relationType();
            if (blood && type == kNatural)
                fileByGender(child, set[Sons], set[Daughters]);
            else if (adopt && type == kAdopted)
                fileByGender(child, set[AdoptSons], set[AdoptDaughters]);
            else if (step && type == kStep)
                fileByGender(child, set[StepSons], set[StepDaughters]);
        }
    }
    // The same child can appear in several families of the person. A son who is natural in one and
    // a step child in another is first filed in both sets, and then leaves StepSons.
    if (blood) {
        subtract(set[StepSons], set[Sons]);
        subtract(set[AdoptSons], set[Sons]);
        subtract(set[StepDaughters], set[Daughters]);
        subtract(set[AdoptDaughters], set[Daughters]);
    }
    if (adopt && step) {
        subtract(set[StepSons], set[AdoptSons]);
        subtract(set[StepDaughters], set[AdoptDaughters]);
    }
}

// Takes each family in which the person is a child and branches on the person's own relation to
// it. Only the natural branch goes on to the parents' other families. One child can be filed in
// several sets on the way; the subtractions at the end choose which one stays.
void siblingsOf(Person* person, bool blood, bool adopt, bool step, KinshipAnalyser::FirstLevel& out)
{
    enum {
        Brothers,
        Sisters,
        HalfBrothers,
        HalfSisters,
        AdoptHalfBrothers,
        AdoptHalfSisters,
        AdoptBrothers,
        AdoptSisters,
        StepBrothers,
        StepSisters
    };
    auto& set = out.sets;
    for (const ChildRelation* relation : childRelationsOf(person)) {
        const Family* family = relation->family();
        if (!family)
            continue;
        const int type = relation->relationType();
        const QList<ChildRelation*> others = family->childRelations();

        if (blood && type == kNatural) {
            for (const ChildRelation* other : others) {
                Person* child = other->child();
                // Skips the person's own relation, and also the person under a second relation to
                // the same family, so nobody becomes their own sibling.
                if (other == relation || !child || child == person)
                    continue;
                const int otherType = other->relationType();
                if (otherType == kNatural)
                    fileByGender(child, set[Brothers], set[Sisters]);
                else if (otherType == kAdopted && adopt)
                    fileByGender(child, set[AdoptBrothers], set[AdoptSisters]);
                else if (otherType == kStep && step)
                    fileByGender(child, set[StepBrothers], set[StepSisters]);
            }
            // The parents' other families: full siblings when it is the same couple, else half siblings.
            Person* man = family->man();
            Person* woman = family->woman();
            // A second family of the same couple is listed under both parents. Remembering it
            // keeps its children from being walked twice.
            QVarLengthArray<const Family*, 8> seen;
            for (const Person* parent : {man, woman}) {
                if (!parent)
                    continue;
                for (const Family* other : familiesOf(parent)) {
                    // The children of the family itself were handled in the loop above.
                    if (other == family || seen.contains(other))
                        continue;
                    seen.append(other);
                    // The couple is compared both ways round, so the two partners may have swapped
                    // places in the other family. An empty place matches an empty place: two
                    // families with the same man and no woman count as one couple.
                    const bool sameCouple = (other->man() == man && other->woman() == woman) ||
                                            (other->man() == woman && other->woman() == man);
                    for (const ChildRelation* otherRelation : other->childRelations()) {
                        Person* child = otherRelation->child();
                        if (!child || child == person)
                            continue;
                        const int otherType = otherRelation->relationType();
                        // If the person is a natural child of A and B, a natural child of A and C
                        // becomes a half sibling, while one from another family of A and B is a
                        // full sibling. Step children of these other families are not filed.
                        if (otherType == kNatural) {
                            if (sameCouple)
                                fileByGender(child, set[Brothers], set[Sisters]);
                            else
                                fileByGender(child, set[HalfBrothers], set[HalfSisters]);
                        } else if (otherType == kAdopted && adopt) {
                            // Adopted children of a parent's other family go to the adopted half
                            // sets whether or not it is the same couple.
                            fileByGender(child, set[AdoptHalfBrothers], set[AdoptHalfSisters]);
                        }
                    }
                }
            }
        } else if (adopt && type == kAdopted) {
            // The person is adopted here, so everyone accepted is an adopted sibling, whatever
            // their own relation. This is where the step flag can change a set that carries no
            // step key.
            for (const ChildRelation* other : others) {
                Person* child = other->child();
                if (other == relation || !child || child == person)
                    continue;
                const int otherType = other->relationType();
                if ((otherType == kNatural && blood) || otherType == kAdopted || (otherType == kStep && step))
                    fileByGender(child, set[AdoptBrothers], set[AdoptSisters]);
            }
        } else if (step && type == kStep) {
            // The person is a step child here: natural and step children of the family become step
            // siblings, and adopted ones become adopted siblings.
            for (const ChildRelation* other : others) {
                Person* child = other->child();
                if (other == relation || !child || child == person)
                    continue;
                const int otherType = other->relationType();
                if (otherType == kNatural && blood)
                    fileByGender(child, set[StepBrothers], set[StepSisters]);
                else if (otherType == kAdopted && adopt)
                    fileByGender(child, set[AdoptBrothers], set[AdoptSisters]);
                else if (otherType == kStep)
                    fileByGender(child, set[StepBrothers], set[StepSisters]);
            }
        }
    }

    // Precedence, strongest first: full, half, adopted, adopted half, step.
    if (blood) {
        for (int weaker : {HalfBrothers, AdoptHalfBrothers, StepBrothers, AdoptBrothers})
            subtract(set[size_t(weaker)], set[Brothers]);
        for (int weaker : {HalfSisters, AdoptHalfSisters, StepSisters, AdoptSisters})
            subtract(set[size_t(weaker)], set[Sisters]);
        // A boy adopted into the person's family who is also the natural son of the father's other
        // marriage is met as an adopted and as a half brother. He stays in HalfBrothers only.
        for (int weaker : {StepBrothers, AdoptBrothers, AdoptHalfBrothers})
            subtract(set[size_t(weaker)], set[HalfBrothers]);
        for (int weaker : {StepSisters, AdoptSisters, AdoptHalfSisters})
            subtract(set[size_t(weaker)], set[HalfSisters]);
    }
    if (adopt) {
        // Needed even without the natural line, when the block above does not run but adopted and
        // step siblings can still overlap.
        subtract(set[StepBrothers], set[AdoptBrothers]);
        subtract(set[AdoptHalfBrothers], set[AdoptBrothers]);
        subtract(set[StepSisters], set[AdoptSisters]);
        subtract(set[AdoptHalfSisters], set[AdoptSisters]);
        subtract(set[StepBrothers], set[AdoptHalfBrothers]);
        subtract(set[StepSisters], set[AdoptHalfSisters]);
    }
}

// Files the other partner of each family by the events of that family: first by whether there was
// a marriage, a partnership or neither, then by whether it still holds. Unlike the other kinds, no
// subtraction follows, so a woman divorced in one family and married in another appears in both
// Wifes and ExWifes.
void partnersOf(Person* person, KinshipAnalyser::FirstLevel& out)
{
    enum {
        Husbands,
        Wifes,
        ExHusbands,
        ExWifes,
        MalePartners,
        FemalePartners,
        ExMalePartners,
        ExFemalePartners,
        MalePartnersOrHusbands,
        FemalePartnersOrWifes
    };
    auto& set = out.sets;
    // Being static, these strings are built once, and the collected events can point to them
    // instead of copying their key.
    static const QString kMarriage = QStringLiteral("_FamilyEvent_Marriage");
    static const QString kDivorced = QStringLiteral("_FamilyEvent_Divorced");
    static const QString kPartnership = QStringLiteral("_FamilyEvent_Partnership");
    static const QString kSeparation = QStringLiteral("_FamilyEvent_Separation");

    for (const Family* family : familiesOf(person)) {
        // Tries the woman's place first and takes the man's when that is the person, which also
        // works for two partners of the same gender. A family with no other partner is skipped.
        Person* partner = family->woman();
        if (partner == person)
            partner = family->man();
        if (!partner || partner == person)
            continue;
        const bool female = partner->isFemale();

        int marriages = 0, divorces = 0, partnerships = 0, separations = 0;
        // Concerns only the four kinds of event counted here; an undated event of another kind
        // does not matter.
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
            // After the first undated event the dates are of no more use, but the loop goes on
            // because the decision then needs complete counts.
            if (!fullyDated)
                continue;
            const QDateTime date = event->dateAsDate();
            if (!date.isValid())
                fullyDated = false;
            else
                dated.append({date, kind});
        }

        // Without any such event it is unknown whether the couple were married or still are, so
        // the partner goes to the combined set, which has no former counterpart.
        if (marriages + divorces + partnerships + separations == 0) {
            insertOnce(set[female ? FemalePartnersOrWifes : MalePartnersOrHusbands], partner);
            continue;
        }
        // One marriage or divorce is enough to treat the couple as married, and their partnership
        // events then no longer count. A divorce recorded alone therefore gives a former spouse.
        const bool married = marriages + divorces > 0;
        bool current = false;
        if (!fullyDated) {
            // Without a full order in time the counts decide: two marriages and one divorce mean
            // still married, one of each means divorced.
            current = married ? marriages > divorces : partnerships > separations;
        } else {
            // A stable sort keeps the family's own order for equal dates. If a marriage and a
            // divorce share a date and are listed in that order, the divorce counts as the later
            // one.
            std::stable_sort(dated.begin(), dated.end(),
                             [](const Dated& a, const Dated& b) { return a.date < b.date; });
            const QString& start = married ? kMarriage : kPartnership;
            const QString& end = married ? kDivorced : kSeparation;
            // The latest event of the couple's own pair decides.
            for (auto it = dated.crbegin(); it != dated.crend(); ++it) {
                // Events of the other pair are passed over. With a partnership in 1990, a marriage
                // in 1995 and a separation in 2000, the couple counts as married: the separation
                // is ignored and the marriage is the first match from the end.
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
            insertOnce(set[current ? (female ? Wifes : Husbands) : (female ? ExWifes : ExHusbands)], partner);
        else
            insertOnce(set[current ? (female ? FemalePartners : MalePartners)
                                   : (female ? ExFemalePartners : ExMalePartners)],
                       partner);
    }
}
} // namespace

// The common entry to the four collectors, which only add to the sets they are given.
void KinshipAnalyser::firstLevelOf(RelativesKind kind, Person* person, bool blood, bool adopt, bool step,
                                   FirstLevel& out) const
{
    // Clearing comes before the null check, so a reused `out` never shows the relatives of the
    // person before, even when this one is null.
    for (auto& set : out.sets)
        set.clear();
    if (!person)
        return;
    switch (kind) {
    case RelativesKind::Parents:
        parentsOf(person, blood, adopt, step, out);
        return;
    case RelativesKind::Children:
        childrenOf(person, blood, adopt, step, out);
        return;
    case RelativesKind::Siblings:
        siblingsOf(person, blood, adopt, step, out);
        return;
    case RelativesKind::Partners:
        partnersOf(person, out);
        return;
    }
}
