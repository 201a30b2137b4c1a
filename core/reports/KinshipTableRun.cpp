// The kinship tables of a run over many persons: the analyser's walks and the report's table, on
// person numbers and key numbers prepared once per run.
#include "reports/KinshipTableRun_p.h"

#include "reports/KinshipAnalyserDataObject.h"
#include "reports/KinshipLocalizer.h"

#include "model/Person.h"

#include <QMutexLocker>

#include <algorithm>
#include <numeric>

using Data = KinshipAnalyzerReportGenerator::TableRun::Data;
using Scratch = KinshipAnalyzerReportGenerator::TableRun::Scratch;

namespace {

// The sides are bits, so one ancestor can carry both: reached through the father (1) and through
// the mother (2) the mark becomes 3. layOut() tests only the mother's bit, so 1 takes the father's
// term, while 2 and 3 take the mother's.
constexpr quint8 kFatherSide = 1;
constexpr quint8 kMotherSide = 2;

// Adds persons to the set under one key, each once; what the set held already stays.
class SetBuilder
{
public:
    // Membership is tested with stamps instead of a search: a person is in the set when their mark
    // equals this builder's stamp. A new builder on a slot raises the stamp and so invalidates the
    // older one's marks. Two builders in use at the same time therefore need different slots, here
    // 0 for men and 1 for women; slot 3 belongs to uniteInto() and the walk with sides.
    SetBuilder(Scratch& s, int slot, quint32 key)
        : m_set(&s.sets[key]), m_mark(s.marks[size_t(slot)].data())
    {
        // Raising the stamp empties the marks of the slot without touching the array. When the
        // counter wraps to 0, marks left from earlier rounds could equal a coming stamp, so the
        // array is zeroed and counting restarts at 1; 0 stays reserved for "not marked".
        if (++s.stamps[size_t(slot)] == 0) {
            std::fill(s.marks[size_t(slot)].begin(), s.marks[size_t(slot)].end(), 0);
            s.stamps[size_t(slot)] = 1;
        }
        m_stamp = s.stamps[size_t(slot)];
        // The key is noted even if nobody gets added afterwards. analyse() clears exactly the sets
        // listed in `written`, and layOut() reads only those, so a set filled without this note
        // would leak into the next person's table. The flag keeps a key from being listed twice.
        if (!s.isWritten[key]) {
            s.isWritten[key] = 1;
            s.written.push_back(key);
        }
        // Persons already in the set are marked again under the new stamp. This lets a second
        // builder continue a key, as happens with the brothers and sisters in law, without adding
        // anybody twice.
        for (quint32 p : *m_set)
            m_mark[p] = m_stamp;
    }
    bool add(quint32 p)
    {
        // The return value tells whether the person is new. walkAncestorsWithSides() depends on it
        // to decide between appending a side and merging one into an existing entry.
        if (m_mark[p] == m_stamp)
            return false;
        m_mark[p] = m_stamp;
        m_set->push_back(p);
        return true;
    }
    void addAll(const quint32* begin, const quint32* end)
    {
        for (; begin != end; ++begin)
            add(*begin);
    }
    [[nodiscard]] quint32 size() const { return quint32(m_set->size()); }

private:
    std::vector<quint32>* m_set;
    quint32* m_mark;
    quint32 m_stamp = 0;
};

// The union of the sets under `keys` (each person once) into `out`.
void uniteInto(Scratch& s, std::initializer_list<quint32> keys, std::vector<quint32>& out)
{
    // `out` is cleared before the sets are read, so it must not be one of the sets under `keys`.
    // The callers pass `s.frontier`, which is kept apart from the sets. The order is that of the
    // keys, then that of each set.
    out.clear();
    quint32& stamp = s.stamps[3];
    if (++stamp == 0) {
        std::fill(s.marks[3].begin(), s.marks[3].end(), 0);
        stamp = 1;
    }
    quint32* mark = s.marks[3].data();
    for (quint32 key : keys) {
        for (quint32 p : s.sets[key]) {
            if (mark[p] != stamp) {
                mark[p] = stamp;
                out.push_back(p);
            }
        }
    }
}

bool isEmpty(const Scratch& s, std::initializer_list<quint32> keys)
{
    // An empty list of keys counts as empty too, and so does the key of the switched-off lines,
    // whose set has no members.
    return std::all_of(keys.begin(), keys.end(), [&s](quint32 key) { return s.sets[key].empty(); });
}

// Generation by generation from `s.frontier` along two lists, into maleKeys[k] and femaleKeys[k].
void walkGenerations(const Data& d, Scratch& s, Data::List maleList, Data::List femaleList, const quint32* maleKeys,
                     const quint32* femaleKeys, size_t count)
{
    // With the parents as the frontier, k = 0 fills the grandparents and k = 1 their parents. The
    // loop is bounded by `count`, not by the data, so a circle in the family links cannot keep it
    // running. After the last generation with anybody in it, the remaining keys are still written,
    // with empty sets.
    for (size_t k = 0; k < count; ++k) {
        SetBuilder males(s, 0, maleKeys[k]);
        SetBuilder females(s, 1, femaleKeys[k]);
        for (quint32 q : s.frontier) {
            males.addAll(d.listBegin(maleList, q), d.listEnd(maleList, q));
            females.addAll(d.listBegin(femaleList, q), d.listEnd(femaleList, q));
        }
        // The frontier may be replaced only here, after both lists of every person in it have been
        // followed. Uniting the men and women drops a person who stands in both sets, so nobody's
        // relatives are followed twice in one generation.
        uniteInto(s, {maleKeys[k], femaleKeys[k]}, s.frontier);
    }
}

// The grandparents walk with the side (father's, mother's) each ancestor is reached from; an ancestor
// reached from both counts as the mother's side's, the lesser of the two paths.
void walkAncestorsWithSides(const Data& d, Scratch& s, bool adopt)
{
    s.frontier.clear();
    s.frontierSides.clear();
    // `at` gives a person's place in the frontier and shares its array with the places of the men
    // in their set below. That works because the two uses do not overlap: frontier places are
    // needed only while a frontier is being built, and men's places only while a generation is
    // being filed.
    std::vector<quint32>& at = s.position[0];
    quint32& stamp = s.stamps[3];
    if (++stamp == 0) {
        std::fill(s.marks[3].begin(), s.marks[3].end(), 0);
        stamp = 1;
    }
    const auto enter = [&](quint32 key, quint8 side) {
        for (quint32 p : s.sets[key]) {
            if (s.marks[3][p] != stamp) {
                s.marks[3][p] = stamp;
                at[p] = quint32(s.frontier.size());
                s.frontier.push_back(p);
                s.frontierSides.push_back(side);
            } else {
                // Somebody who is already in the frontier keeps their single entry and only gains
                // the other side's bit. A person entered as father with 1 and as mother with 2
                // would stand once, with 3.
                s.frontierSides[at[p]] |= side;
            }
        }
    };
    enter(d.father, kFatherSide);
    enter(d.mother, kMotherSide);
    if (adopt) {
        enter(d.adoptFather, kFatherSide);
        enter(d.adoptMother, kMotherSide);
    }
    for (size_t k = 0; k < d.grandfathers.size(); ++k) {
        SetBuilder males(s, 0, d.grandfathers[k]);
        SetBuilder females(s, 1, d.grandmothers[k]);
        // Slots 2k and 2k + 1 hold the sides of the men and women of generation k, the same
        // numbering finish() writes into `sideSlot`. Entry i belongs to member i of the set, so
        // the sides must grow in step with the set.
        std::vector<quint8>& maleSides = s.sides[2 * k];
        std::vector<quint8>& femaleSides = s.sides[2 * k + 1];
        maleSides.assign(males.size(), 0);
        femaleSides.assign(females.size(), 0);
        const auto file = [&](SetBuilder& set, std::vector<quint8>& sides, std::vector<quint32>& position,
                              const quint32* begin, const quint32* end, quint8 side) {
            for (; begin != end; ++begin) {
                if (set.add(*begin)) {
                    position[*begin] = quint32(sides.size());
                    sides.push_back(side);
                } else {
                    // The person was filed earlier in this generation, through another child.
                    // Merging the bit here, before the next frontier is built, lets their own
                    // ancestors inherit both sides. Example: filed with 1 at place 4, then reached
                    // with 2, entry 4 becomes 3.
                    sides[position[*begin]] |= side;
                }
            }
        };
        // The index runs over the frontier and its sides together, as both have the same length
        // and order. Neither changes during this loop; the new generation goes into the sets and
        // the side slots.
        for (size_t i = 0; i < s.frontier.size(); ++i) {
            const quint32 q = s.frontier[i];
            const quint8 side = s.frontierSides[i];
            file(males, maleSides, s.position[0], d.listBegin(Data::UpMale, q), d.listEnd(Data::UpMale, q), side);
            file(females, femaleSides, s.position[1], d.listBegin(Data::UpFemale, q), d.listEnd(Data::UpFemale, q),
                 side);
        }
        // The next generation starts from this one, with its sides.
        s.frontier.clear();
        s.frontierSides.clear();
        // A new stamp is needed for each generation because an ancestor may stand in several of
        // them, for instance when relatives have married. With the old stamp such a person would
        // count as already entered and get no place in the new frontier.
        if (++stamp == 0) {
            std::fill(s.marks[3].begin(), s.marks[3].end(), 0);
            stamp = 1;
        }
        const auto again = [&](quint32 key, const std::vector<quint8>& sides) {
            const std::vector<quint32>& set = s.sets[key];
            for (size_t i = 0; i < set.size(); ++i) {
                const quint32 p = set[i];
                if (s.marks[3][p] != stamp) {
                    s.marks[3][p] = stamp;
                    at[p] = quint32(s.frontier.size());
                    s.frontier.push_back(p);
                    s.frontierSides.push_back(sides[i]);
                } else {
                    s.frontierSides[at[p]] |= sides[i];
                }
            }
        };
        again(d.grandfathers[k], maleSides);
        again(d.grandmothers[k], femaleSides);
    }
}

// Everybody `maleList` and `femaleList` lead to from the persons under `from` (null keys are
// skipped) into `men` and `women`.
void addAlong(const Data& d, Scratch& s, std::initializer_list<quint32> from, Data::List maleList, Data::List femaleList,
              SetBuilder& men, SetBuilder& women)
{
    // The sets under `from` are read while `men` and `women` grow, so neither builder may write to
    // one of these keys: appending could move the storage under the running loop.
    for (quint32 key : from) {
        for (quint32 q : s.sets[key]) {
            men.addAll(d.listBegin(maleList, q), d.listEnd(maleList, q));
            women.addAll(d.listBegin(femaleList, q), d.listEnd(femaleList, q));
        }
    }
}

// Spouses of everybody under `from` into `men` and `women`.
void addSpouses(const Data& d, Scratch& s, std::initializer_list<quint32> from, SetBuilder& men, SetBuilder& women)
{
    addAlong(d, s, from, Data::SpouseMale, Data::SpouseFemale, men, women);
}

// The analyser's walks for one person, as KinshipAnalyser::kinshipDictOfPerson() makes them; only
// which persons stand under which key is kept.
void analyse(const Data& d, Scratch& s, quint32 root)
{
    // The scratch comes back from its last use with that person's sets still filled. Clearing only
    // the written keys keeps the cost in line with what was used, and the vectors keep their
    // memory for the next person.
    for (quint32 key : s.written) {
        s.sets[key].clear();
        s.isWritten[key] = 0;
    }
    s.written.clear();
    const KinshipAnalyser& a = d.analyser;
    // The own relations of a person are the entries from ownStart[root] up to, but not including,
    // ownStart[root + 1]. They have to be filed first, because the walks below start from these
    // sets. A kind that is switched off leaves its sets empty.
    for (quint32 i = d.ownStart[root]; i < d.ownStart[root + 1]; ++i) {
        const Data::Own& own = d.own[i];
        const bool on = own.kind == Data::Parents    ? a.analyseParents()
                        : own.kind == Data::Children ? a.analyseChildren()
                        : own.kind == Data::Siblings ? a.analyseBrothersAndSisters()
                                                     : a.analysePartners();
        if (!on)
            continue;
        SetBuilder set(s, 0, own.key);
        set.addAll(d.ownItems.data() + own.begin, d.ownItems.data() + own.end);
    }

    const bool adopt = a.trackingAdoptLine();
    // This number is one past the last key and refers to the extra set the Scratch constructor
    // adds. No builder may be given it, since all switched-off lines read from that set.
    const quint32 none = quint32(d.keys.size()); // an always empty set
    const auto adoptOr = [adopt, none](quint32 key) { return adopt ? key : none; };
    // The order of the walks matters: the uncles and aunts further down start from the
    // grandparents' sets, and the relatives in law start from partners, children, siblings,
    // grandchildren and uncles. A walk moved ahead of its source would find empty sets.
    if (a.analyseParents() && a.analyseGrandparents()) {
        if (d.details) {
            walkAncestorsWithSides(d, s, adopt);
        } else {
            uniteInto(s, {d.father, d.mother, adoptOr(d.adoptFather), adoptOr(d.adoptMother)}, s.frontier);
            walkGenerations(d, s, Data::UpMale, Data::UpFemale, d.grandfathers.data(), d.grandmothers.data(),
                            d.grandfathers.size());
        }
    }
    if (a.analyseChildren() && a.analyseGrandchildren()) {
        uniteInto(s, {d.sons, d.daughters, adoptOr(d.adoptSons), adoptOr(d.adoptDaughters)}, s.frontier);
        walkGenerations(d, s, Data::DownMale, Data::DownFemale, d.grandsons.data(), d.granddaughters.data(),
                        d.grandsons.size());
    }
    if (a.analyseBrothersAndSisters() && a.analyseNephewsAndNieces()) {
        // Children of full (and adopted) siblings only.
        uniteInto(s, {d.brothers, d.sisters, adoptOr(d.adoptBrothers), adoptOr(d.adoptSisters)}, s.frontier);
        walkGenerations(d, s, Data::DownMale, Data::DownFemale, d.nephews.data(), d.nieces.data(), d.nephews.size());
    }
    if (a.analyseParents() && a.analyseUnclesAndAunts()) {
        // Width 0 takes the siblings of the parents, width w those of grandparent generation w -
        // 1. With widths 0 to 2 but only one generation of grandparents, w = 1 reads generation 0
        // and w = 2 finds none, so the frontier is cleared and the walk stops. With grandparents
        // switched off it stops at w = 1.
        for (size_t w = 0; w < d.uncles.size(); ++w) {
            if (w == 0)
                uniteInto(s, {d.father, d.mother, adoptOr(d.adoptFather), adoptOr(d.adoptMother)}, s.frontier);
            else if (w - 1 < d.grandfathers.size())
                uniteInto(s, {d.grandfathers[w - 1], d.grandmothers[w - 1]}, s.frontier);
            else
                s.frontier.clear();
            // The walk ends at the first generation without ancestors.
            if (s.frontier.empty())
                break;
            SetBuilder uncles(s, 0, d.uncles[w]);
            SetBuilder aunts(s, 1, d.aunts[w]);
            for (quint32 q : s.frontier) {
                uncles.addAll(d.listBegin(Data::SiblingMale, q), d.listEnd(Data::SiblingMale, q));
                aunts.addAll(d.listBegin(Data::SiblingFemale, q), d.listEnd(Data::SiblingFemale, q));
            }
        }
        if (a.analyseChildrenOfUncleAndAunts()) {
            // The cousin keys lie in one flat array, all depths of width 0 first, then those of
            // width 1. With 2 widths and 3 depths there are 6 keys, so 6 / 2 = 3 gives the depths
            // back and width 1 starts at place 3. The test for no uncles avoids a division by
            // zero.
            const size_t depths = d.uncles.empty() ? 0 : d.cousinSons.size() / d.uncles.size();
            for (size_t w = 0; w < d.uncles.size(); ++w) {
                // A width without uncles and aunts is passed over and does not end the loop:
                // parents may have no siblings while the grandparents do.
                if (isEmpty(s, {d.uncles[w], d.aunts[w]}))
                    continue;
                uniteInto(s, {d.uncles[w], d.aunts[w]}, s.frontier);
                walkGenerations(d, s, Data::DownMale, Data::DownFemale, d.cousinSons.data() + w * depths,
                                d.cousinDaughters.data() + w * depths, depths);
            }
        }
    }

    if (a.trackingInLawLine()) {
        const bool exInLaw = a.trackingExInLawLine();
        const auto exOr = [exInLaw, none](quint32 key) { return exInLaw ? key : none; };
        if ((a.analysePartners() && a.analyseParents_InLaw()) || (a.analyseChildren() && a.analyseChildren_InLaw()) ||
            (a.analyseBrothersAndSisters_InLaw() && (a.analyseBrothersAndSisters() || a.analysePartners()))) {
            // The sets of the partners are filled only when partners are analysed, so with them
            // switched off the list counts as empty and both blocks below are skipped. Former
            // partners take part only when the line of former in-laws is tracked.
            const std::initializer_list<quint32> spouses = {d.husbands, d.wifes, exOr(d.exHusbands), exOr(d.exWifes)};
            if (a.analyseParents_InLaw() && !isEmpty(s, spouses)) {
                SetBuilder fathers(s, 0, d.fatherInLaw);
                SetBuilder mothers(s, 1, d.motherInLaw);
                addAlong(d, s, spouses, Data::UpMale, Data::UpFemale, fathers, mothers);
            }
            if (a.analyseBrothersAndSisters_InLaw() && !isEmpty(s, spouses)) {
                SetBuilder brothers(s, 0, d.brotherInLaw);
                SetBuilder sisters(s, 1, d.sisterInLaw);
                addAlong(d, s, spouses, Data::SiblingMale, Data::SiblingFemale, brothers, sisters);
            }
            if (a.analyseChildren_InLaw()) {
                const std::initializer_list<quint32> children = {d.sons, d.daughters, adoptOr(d.adoptSons),
                                                                 adoptOr(d.adoptDaughters)};
                if (!isEmpty(s, children)) {
                    SetBuilder men(s, 0, d.sonInLaw);
                    SetBuilder women(s, 1, d.daughterInLaw);
                    addSpouses(d, s, children, men, women);
                }
            }
            // This is the second source of the same two keys: above come the siblings of the
            // partners, here the partners of the siblings. The new builders keep what is already
            // there, so a man who is both appears once. The siblings include the half siblings,
            // unlike the walk to the nephews and nieces.
            if (a.analyseBrothersAndSisters_InLaw()) {
                const std::initializer_list<quint32> siblings = {
                    d.brothers,           d.sisters,           d.halfBrothers,
                    d.halfSisters,        adoptOr(d.adoptBrothers), adoptOr(d.adoptSisters),
                    adoptOr(d.adoptHalfBrothers), adoptOr(d.adoptHalfSisters)};
                if (!isEmpty(s, siblings)) {
                    SetBuilder men(s, 0, d.brotherInLaw);
                    SetBuilder women(s, 1, d.sisterInLaw);
                    addSpouses(d, s, siblings, men, women);
                }
            }
            if (a.analyseChildren() && a.analyseGrandchildren() && a.analyseGrandchildren_InLaw()) {
                // The depth of the grandchildren in law is a setting of its own and may exceed
                // that of the grandchildren, hence the bound check before `grandsons[k]` is read.
                // With 3 in-law generations and 2 of grandchildren, the loop ends at k = 2.
                for (size_t k = 0; k < d.grandsonsInLaw.size(); ++k) {
                    // The walk ends at the first generation without anybody to marry.
                    if (k >= d.grandsons.size() || isEmpty(s, {d.grandsons[k], d.granddaughters[k]}))
                        break;
                    SetBuilder men(s, 0, d.grandsonsInLaw[k]);
                    SetBuilder women(s, 1, d.granddaughtersInLaw[k]);
                    addSpouses(d, s, {d.grandsons[k], d.granddaughters[k]}, men, women);
                }
            }
            if (a.analyseParents_InLaw() && a.analyseGrandparents_InLaw() &&
                !isEmpty(s, {d.fatherInLaw, d.motherInLaw})) {
                // The walk goes on from the parents in law just filed, so it has to come after
                // them. It keeps no sides, as side slots exist only for the person's own
                // grandparents.
                uniteInto(s, {d.fatherInLaw, d.motherInLaw}, s.frontier);
                walkGenerations(d, s, Data::UpMale, Data::UpFemale, d.grandfathersInLaw.data(),
                                d.grandmothersInLaw.data(), d.grandfathersInLaw.size());
            }
        }
        if (a.analyseParents() && a.analyseUnclesAndAunts() && a.analyseUncleAndAunts_InLaw()) {
            for (size_t k = 0; k < d.unclesInLaw.size(); ++k) {
                // No bound check is needed here, as gather() numbers the uncles, the aunts and
                // their in-law keys with the same width.
                if (isEmpty(s, {d.uncles[k], d.aunts[k]}))
                    break;
                SetBuilder men(s, 0, d.unclesInLaw[k]);
                SetBuilder women(s, 1, d.auntsInLaw[k]);
                addSpouses(d, s, {d.uncles[k], d.aunts[k]}, men, women);
            }
        }
    }
}

// The rows of the analysed person's table in their order (s.rows) and its group terms in display
// order (s.orderedGroupTerms). The person is never a relative of their own.
void layOut(const Data& d, Scratch& s, quint32 root)
{
    s.rows.clear();
    s.groupsSeen.clear();
    for (quint32 key : s.written) {
        const Data::Key& info = d.keys[key];
        // A key without a group has no place in the table. Its set still served the walks, so it
        // is dropped only at this point.
        if (info.group < 0)
            continue;
        const qint32 groupTerm = d.groups[size_t(info.group)].term;
        const std::vector<quint32>& set = s.sets[key];
        const std::vector<quint8>* sides = info.sideSlot >= 0 ? &s.sides[size_t(info.sideSlot)] : nullptr;
        bool any = false;
        for (size_t i = 0; i < set.size(); ++i) {
            const quint32 p = set[i];
            if (p == root)
                continue;
            any = true;
            // Without a group term no row can come from this set. One person other than the root
            // is enough to know that, so the rest of the set need not be read.
            if (groupTerm < 0)
                break;
            // The side array runs parallel to the set, so the same i serves both. Term 0 is the
            // plain one, 1 the father's side and 2 the mother's.
            const qint32 term = sides ? info.term[((*sides)[i] & kMotherSide) ? 2 : 1] : info.term[0];
            if (term >= 0)
                s.rows.push_back({quint32(groupTerm), d.rank[p], quint32(term), p});
        }
        // A group counts as present as soon as anybody but the root stands in it, even if the
        // relation itself has no term. Every row's group is therefore among the groups seen, which
        // the sort of the rows relies on.
        if (any && !s.groupSeen[size_t(info.group)]) {
            s.groupSeen[size_t(info.group)] = 1;
            s.groupsSeen.push_back(quint32(info.group));
        }
    }
    std::sort(s.groupsSeen.begin(), s.groupsSeen.end(),
              [&d](quint32 a, quint32 b) { return d.groups[a].position < d.groups[b].position; });
    // A term shared by several group keys stands at the place of the last of them.
    s.orderedGroupTerms.clear();
    for (quint32 group : s.groupsSeen) {
        // The flag is taken back right here, so `groupSeen` is all zero again when the scratch is
        // used for the next person.
        s.groupSeen[group] = 0;
        const qint32 term = d.groups[group].term;
        if (term < 0)
            continue;
        // Groups with the terms 4, 7, 4 in display order end as 7, 4: the second 4 removes the
        // first and is appended at the end. Their rows carry the term and not the group key, so
        // they fall together under one header.
        const auto known = std::find(s.orderedGroupTerms.begin(), s.orderedGroupTerms.end(), term);
        if (known != s.orderedGroupTerms.end())
            s.orderedGroupTerms.erase(known);
        s.orderedGroupTerms.push_back(term);
    }
    // Only the terms of this table get a position; those of other terms may be left over from an
    // earlier person. The sort below does not read them, because each row's group term is in this
    // list.
    for (size_t i = 0; i < s.orderedGroupTerms.size(); ++i)
        s.groupPosition[size_t(s.orderedGroupTerms[i])] = qint32(i);
    // Term numbers follow the order of their texts, so comparing numbers sorts by text. The person
    // number comes last and makes the result the same on each run over the same data, also for
    // persons who share a rank.
    std::sort(s.rows.begin(), s.rows.end(), [&s](const Scratch::Row& a, const Scratch::Row& b) {
        if (a.group != b.group)
            return s.groupPosition[a.group] < s.groupPosition[b.group];
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.term != b.term)
            return a.term < b.term;
        return a.person < b.person;
    });
    // One person can reach the same term through several keys and is then listed once. Rank is
    // left out of the comparison because it depends on the person alone, so equal rows are already
    // neighbours after the sort.
    s.rows.erase(std::unique(s.rows.begin(), s.rows.end(),
                             [](const Scratch::Row& a, const Scratch::Row& b) {
                                 return a.group == b.group && a.term == b.term && a.person == b.person;
                             }),
                 s.rows.end());
}

} // namespace

// The arrays are sized from the finished data: persons and keys come from gather(), groups and
// header rows from finish(). A Scratch made before finish() would have too few places for groups.
// The sets are not resized later, as builders hold pointers into them.
Scratch::Scratch(const Data& data)
{
    // One more set than keys: the always empty one switched-off lines read.
    sets.resize(data.keys.size() + 1);
    isWritten.assign(data.keys.size() + 1, 0);
    for (auto& mark : marks)
        mark.assign(data.persons.size(), 0);
    for (auto& at : position)
        at.assign(data.persons.size(), 0);
    sides.resize(2 * data.grandfathers.size());
    groupSeen.assign(data.groups.size(), 0);
    groupPosition.assign(data.headerRows.size(), 0);
}

std::unique_ptr<Data> Data::gather(const KinshipAnalyser& analyser, const QList<Person*>& roots)
{
    auto d = std::make_unique<Data>();
    // The settings are copied, so the walks later read them from the data and do not depend on the
    // caller's analyser. The copy is detached from the run cache; the lookups in this method go
    // through the caller's object.
    d->analyser = analyser;
    d->analyser.setRunCache(nullptr);

    // Relation keys: every key the walks may write under these settings.
    const auto key = [&d](const QString& name) {
        // Key numbers are given without gaps in the order of first use, and each number is the
        // index of its entry in `keys`. Asking again for a name returns the same number, so a key
        // may be registered from several places.
        const auto it = d->keyIds.constFind(name);
        if (it != d->keyIds.constEnd())
            return it.value();
        const quint32 id = quint32(d->keys.size());
        d->keys.emplace_back();
        d->keyIds.insert(name, id);
        return id;
    };
    const auto fixed = [&key](const char* name) { return key(QLatin1String(name)); };
    for (const auto& kind : KinshipAnalyser::firstLevelKeys())
        for (const auto& entry : kind)
            key(entry.key);
    d->father = fixed("father");
    d->mother = fixed("mother");
    d->adoptFather = fixed("adopt_father");
    d->adoptMother = fixed("adopt_mother");
    d->sons = fixed("sons");
    d->daughters = fixed("daughters");
    d->adoptSons = fixed("adopt_sons");
    d->adoptDaughters = fixed("adopt_daughters");
    d->brothers = fixed("brothers");
    d->sisters = fixed("sisters");
    d->halfBrothers = fixed("half_brothers");
    d->halfSisters = fixed("half_sisters");
    d->adoptBrothers = fixed("adopt_brothers");
    d->adoptSisters = fixed("adopt_sisters");
    d->adoptHalfBrothers = fixed("adopt_half_brothers");
    d->adoptHalfSisters = fixed("adopt_half_sisters");
    d->husbands = fixed("husbands");
    d->wifes = fixed("wifes");
    d->exHusbands = fixed("ex_husbands");
    d->exWifes = fixed("ex_wifes");
    d->fatherInLaw = fixed("father_in_law");
    d->motherInLaw = fixed("mother_in_law");
    d->sonInLaw = fixed("son_in_law");
    d->daughterInLaw = fixed("daughter_in_law");
    d->brotherInLaw = fixed("brother_in_law");
    d->sisterInLaw = fixed("sister_in_law");
    const auto numbered = [&key](std::vector<quint32>& ids, quint32 bound, QString (*name)(quint32)) {
        // The bound is included: a depth of 2 gives the three keys for 0, 1 and 2.
        for (quint32 n = 0; n <= bound; ++n)
            ids.push_back(key(name(n)));
    };
    numbered(d->grandfathers, analyser.depthOfGrandparents(), &KinshipAnalyser::keyForGrandfathersOfDepth);
    numbered(d->grandmothers, analyser.depthOfGrandparents(), &KinshipAnalyser::keyForGrandmothersOfDepth);
    numbered(d->grandsons, analyser.depthOfGrandchildren(), &KinshipAnalyser::keyForSonsOfDepth);
    numbered(d->granddaughters, analyser.depthOfGrandchildren(), &KinshipAnalyser::keyForDaughtersOfDepth);
    numbered(d->nephews, analyser.depthOfNephewsAndNieces(), &KinshipAnalyser::keyForNephewsOfDepth);
    numbered(d->nieces, analyser.depthOfNephewsAndNieces(), &KinshipAnalyser::keyForNiecesOfDepth);
    const quint32 width = analyser.widthOfUnclesAndAunts();
    numbered(d->uncles, width, &KinshipAnalyser::keyForUncleOfWidth);
    numbered(d->aunts, width, &KinshipAnalyser::keyForAuntOfWidth);
    numbered(d->unclesInLaw, width, &KinshipAnalyser::keyForUncleInLawOfWidth);
    numbered(d->auntsInLaw, width, &KinshipAnalyser::keyForAuntInLawOfWidth);
    for (quint32 w = 0; w <= width; ++w) {
        // The inner loop runs over the depths, which yields the layout analyse() divides up again:
        // the key for width w and depth j stands at w * depths + j.
        for (quint32 j = 0; j <= analyser.depthOfSiblingsOfUnclesAndAunts(); ++j) {
            d->cousinSons.push_back(key(KinshipAnalyser::keyForSonsOfUncleOrAuntsWithWidth(w, j)));
            d->cousinDaughters.push_back(key(KinshipAnalyser::keyForDaughtersOfUncleOrAuntsWithWidth(w, j)));
        }
    }
    numbered(d->grandsonsInLaw, analyser.depthOfInLawGrandchildren(), &KinshipAnalyser::keyForSonsInLawOfDepth);
    numbered(d->granddaughtersInLaw, analyser.depthOfInLawGrandchildren(),
             &KinshipAnalyser::keyForDaughtersInLawOfDepth);
    numbered(d->grandfathersInLaw, analyser.depthOfInLawGrandparents(),
             &KinshipAnalyser::keyForGrandfathersInLawOfDepth);
    numbered(d->grandmothersInLaw, analyser.depthOfInLawGrandparents(),
             &KinshipAnalyser::keyForGrandmothersInLawOfDepth);
    // Everybody the walks of the roots may meet, numbered as met, with their first-level relatives.
    const auto meet = [&d](Person* person) {
        // A person gets their number once, on first sight, and it is their index in `persons`. The
        // number stays fixed from then on and serves as index into marks, ranks and row texts.
        const auto it = d->index.constFind(person);
        if (it != d->index.constEnd())
            return;
        d->index.insert(person, quint32(d->persons.size()));
        d->persons.push_back(person);
    };
    for (Person* root : roots)
        if (root)
            meet(root);
    using Kind = KinshipAnalyser::RelativesKind;
    const bool blood = analyser.trackingBloodLine(), adopt = analyser.trackingAdoptLine(),
               step = analyser.trackingStepLine(), exInLaw = analyser.trackingExInLawLine();
    KinshipAnalyser::FirstLevel ownParents, ownChildren, ownSiblings, upOwn, downOwn, sideOwn, partners;
    std::vector<quint32> members;
    // Appends one person's list. It must be called exactly once per person and list, in the order
    // of the numbers, as the start is stored by position and the next start also marks this list's
    // end. The members must have been met before: an unknown person would be looked up as 0 and
    // stand for the first root.
    const auto list = [&](List which, const KinshipAnalyser::FirstLevel& from, std::initializer_list<int> positions) {
        members.clear();
        for (int position : positions)
            if (position >= 0)
                for (Person* member : from.sets[size_t(position)])
                    members.push_back(d->index.value(member));
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        d->listStart[which].push_back(quint32(d->listItems[which].size()));
        d->listItems[which].insert(d->listItems[which].end(), members.begin(), members.end());
    };
    const auto& firstLevelKeys = KinshipAnalyser::firstLevelKeys();
    // Stores the nonempty own relations of one kind. Set i of a first level belongs to key i of
    // that kind, so the two must be read in the same order. Empty sets get no entry, and analyse()
    // then does not write their key.
    const auto keep = [&](Kind kind, const KinshipAnalyser::FirstLevel& from) {
        const auto& keys = firstLevelKeys[size_t(kind)];
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const auto& set = from.sets[size_t(i)];
            if (set.isEmpty())
                continue;
            const quint32 begin = quint32(d->ownItems.size());
            for (Person* member : set)
                d->ownItems.push_back(d->index.value(member));
            d->own.push_back({d->keyIds.value(keys.at(i).key), begin, quint32(d->ownItems.size()),
                              Data::Kind(quint8(kind))});
        }
    };
    // `persons` grows while this loop runs, because the relatives met below are appended and get
    // their own turn later. That is why it goes by index and copies the pointer: an iterator would
    // not survive the growth. It ends when nobody new is met, as each person is added once.
    for (size_t i = 0; i < d->persons.size(); ++i) {
        Person* person = d->persons[i];
        analyser.firstLevelOf(Kind::Parents, person, blood, adopt, step, ownParents);
        analyser.firstLevelOf(Kind::Children, person, blood, adopt, step, ownChildren);
        analyser.firstLevelOf(Kind::Siblings, person, blood, adopt, step, ownSiblings);
        // The walks read the natural and adoptive lines: the same parents and children as the own ones
        // with the natural line tracked (the step line takes nothing from them); siblings differ with it.
        const KinshipAnalyser::FirstLevel* up = &ownParents;
        const KinshipAnalyser::FirstLevel* down = &ownChildren;
        const KinshipAnalyser::FirstLevel* side = &ownSiblings;
        if (!blood) {
            analyser.firstLevelOf(Kind::Parents, person, true, adopt, false, upOwn);
            analyser.firstLevelOf(Kind::Children, person, true, adopt, false, downOwn);
            up = &upOwn;
            down = &downOwn;
        }
        if (!blood || step) {
            analyser.firstLevelOf(Kind::Siblings, person, true, adopt, false, sideOwn);
            side = &sideOwn;
        }
        analyser.firstLevelOf(Kind::Partners, person, false, false, false, partners);
        const KinshipAnalyser::FirstLevel* read[] = {&ownParents, &ownChildren, &ownSiblings, up,
                                                     down,        side,         &partners};
        // Everybody is met before any list is built, since list() and keep() turn persons into
        // numbers. Some pointers in `read` may name the same object; meeting its persons twice
        // changes nothing.
        for (const KinshipAnalyser::FirstLevel* from : read)
            for (const auto& set : from->sets)
                for (Person* member : set)
                    meet(member);

        // Positions as firstLevelKeys() lists the keys.
        const int a = adopt ? 0 : -100, x = exInLaw ? 0 : -100;
        list(UpMale, *up, {0, a + 2});
        list(UpFemale, *up, {1, a + 3});
        list(DownMale, *down, {0, a + 2});
        list(DownFemale, *down, {1, a + 3});
        list(SiblingMale, *side, {0, 2, a + 6, a + 4});
        list(SiblingFemale, *side, {1, 3, a + 7, a + 5});
        list(SpouseMale, partners, {0, x + 2});
        list(SpouseFemale, partners, {1, x + 3});

        // The start is noted before the entries are added, so it is the index of this person's
        // first one. For a person without any relatives it equals the next start and the range is
        // empty.
        d->ownStart.push_back(quint32(d->own.size()));
        keep(Kind::Parents, ownParents);
        keep(Kind::Children, ownChildren);
        keep(Kind::Siblings, ownSiblings);
        keep(Kind::Partners, partners);
    }
    // One closing start per list, and one for the own relations below, gives the last person an
    // end as well; without it, reading start number + 1 would run past the array.
    for (quint32 which = 0; which < ListCount; ++which)
        d->listStart[which].push_back(quint32(d->listItems[which].size()));
    d->ownStart.push_back(quint32(d->own.size()));
    return d;
}

// Completes what gather() began, and has to run before a Scratch is made. `input.rows` must hold
// one row for each entry of `persons`, in the same order, as the texts are later looked up by
// person number.
void Data::finish(Input input)
{
    Data* d = this;
    KinshipLocalizer localizer(input.identifier);
    // Only the German terms use the details (the side of grandparents).
    d->details = localizer.isGermanLocalizationIdentifier();
    if (d->details) {
        // The side slots are set only together with `details`, the same switch by which analyse()
        // picks the walk that fills them. Were the two to differ, layOut() would read sides that
        // do not belong to the sets.
        for (size_t k = 0; k < d->grandfathers.size(); ++k) {
            d->keys[d->grandfathers[k]].sideSlot = qint32(2 * k);
            d->keys[d->grandmothers[k]].sideSlot = qint32(2 * k + 1);
        }
    }

    // Terms and groups, each looked up once.
    QHash<QString, qint32> termIds, groupIds, groupTermIds;
    QStringList termTexts, groupKeys, groupTerms;
    const auto termId = [&termIds, &termTexts](const QString& term) {
        // A null string means that there is no term and gives -1, for which layOut() makes no row.
        // An empty string that is not null still gets a number.
        if (term.isNull())
            return -1;
        const auto it = termIds.constFind(term);
        if (it != termIds.constEnd())
            return it.value();
        termTexts.append(term);
        return termIds.insert(term, qint32(termTexts.size() - 1)).value();
    };
    const KinshipAnalyserDataObject fatherSide(nullptr, QStringLiteral("m"));
    const KinshipAnalyserDataObject motherSide(nullptr, QStringLiteral("f"));
    // The numbers handed out in this loop follow the iteration order of `keyIds`. The sorts below
    // give terms and groups an order that no longer depends on it.
    for (auto it = d->keyIds.cbegin(); it != d->keyIds.cend(); ++it) {
        Key& info = d->keys[it.value()];
        const QString& name = it.key();
        // All three places get the plain term first; the two for the sides are replaced only where
        // the key has a side slot.
        info.term.fill(termId(localizer.bestLocalizedStringForKinshipKey(name, nullptr, true)));
        if (info.sideSlot >= 0) {
            info.term[1] = termId(localizer.bestLocalizedStringForKinshipKey(name, &fatherSide, true));
            info.term[2] = termId(localizer.bestLocalizedStringForKinshipKey(name, &motherSide, true));
        }
        const QString groupKey = analyser.groupKeyForRelationKey(name);
        if (groupKey.isNull())
            continue;
        auto group = groupIds.constFind(groupKey);
        if (group == groupIds.constEnd()) {
            // `groupKeys` and `d->groups` grow together, so a group's number is its index in both.
            // The group terms are numbered separately, because several group keys may share one
            // term and then one header row.
            groupKeys.append(groupKey);
            group = groupIds.insert(groupKey, qint32(groupKeys.size() - 1));
            Group entry;
            const QString groupTerm = localizer.bestLocalizedStringForKinshipKey(groupKey, nullptr, false);
            if (!groupTerm.isNull()) {
                auto known = groupTermIds.constFind(groupTerm);
                if (known == groupTermIds.constEnd()) {
                    groupTerms.append(groupTerm);
                    known = groupTermIds.insert(groupTerm, qint32(groupTerms.size() - 1));
                }
                entry.term = known.value();
            }
            d->groups.push_back(entry);
        }
        info.group = group.value();
    }
    // Terms numbered in their sort order, so that rows compare terms by number.
    std::vector<qint32> byText(size_t(termTexts.size()));
    std::iota(byText.begin(), byText.end(), 0);
    std::sort(byText.begin(), byText.end(), [&termTexts](qint32 a, qint32 b) { return termTexts[a] < termTexts[b]; });
    // This is the inverse of `byText`. If "b" has number 0 and "a" number 1, `byText` is {1, 0},
    // so the old 1 becomes 0 and the old 0 becomes 1. The keys have to be rewritten below, as they
    // still hold the old numbers while `terms` is already in the new order.
    std::vector<qint32> renumber(byText.size());
    for (size_t i = 0; i < byText.size(); ++i) {
        renumber[size_t(byText[i])] = qint32(i);
        d->terms.push_back(termTexts[byText[i]]);
    }
    for (Key& info : d->keys)
        for (qint32& term : info.term)
            if (term >= 0)
                term = renumber[size_t(term)];
    // Group display positions: by key, then by the group order.
    std::vector<qint32> byGroup(size_t(groupKeys.size()));
    std::iota(byGroup.begin(), byGroup.end(), 0);
    std::sort(byGroup.begin(), byGroup.end(), [&groupKeys](qint32 a, qint32 b) { return groupKeys[a] < groupKeys[b]; });
    // The sort has to be stable, so that groups the order function treats as equal keep the order
    // by key from the sort before.
    std::stable_sort(byGroup.begin(), byGroup.end(), [&groupKeys](qint32 a, qint32 b) {
        return groupKeySortFunktion(groupKeys[a], groupKeys[b]) < 0;
    });
    for (size_t i = 0; i < byGroup.size(); ++i)
        d->groups[size_t(byGroup[i])].position = quint32(i);

    // Each piece of text is cleaned once here. The tables of all persons are later only joined
    // from these pieces.
    const auto clean = [&input](QString text) {
        return input.withoutContentEditable ? KinshipAnalyzerReportGenerator::removeContentEditableTagsFromHTML(text)
                                             : text;
    };
    // `escapedTerms` runs parallel to `terms`: htmlForPerson() uses the escaped text,
    // tableForPerson() hands out the plain one. `headerRows` is indexed by group term in the same
    // manner.
    for (const QString& term : d->terms)
        d->escapedTerms.push_back(clean(KinshipAnalyzerReportGenerator::htmlEscaped(term)));
    for (const QString& groupTerm : std::as_const(groupTerms))
        d->headerRows.push_back(clean(KinshipAnalyzerReportGenerator::groupHeaderRow(input.columns, groupTerm)));
    d->start = clean(input.start);
    d->end = clean(KinshipAnalyzerReportGenerator::endTable());

    const quint32 count = quint32(d->persons.size());
    // Rows, and where each person sorts.
    d->heads.reserve(count);
    d->tails.reserve(count);
    d->names.reserve(count);
    d->births.reserve(count);
    d->hasBirth.reserve(count);
    for (RowInput& row : input.rows) {
        d->heads.push_back(clean(std::move(row.head)));
        d->tails.push_back(clean(std::move(row.tail)));
        d->names.push_back(std::move(row.name));
        // A separate flag is needed because 0 milliseconds is a real moment, the start of 1970,
        // and earlier births are negative. A missing birth is also stored as 0 and could not be
        // told apart otherwise.
        d->hasBirth.push_back(row.birth.isValid() ? 1 : 0);
        d->births.push_back(row.birth.isValid() ? row.birth.toMSecsSinceEpoch() : 0);
    }
    std::vector<quint32> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Persons with a birth date come first, the earliest leading; equal dates, and persons without
    // one, are ordered by name.
    const auto before = [&d](quint32 a, quint32 b) {
        if (d->hasBirth[a] != d->hasBirth[b])
            return d->hasBirth[a] > d->hasBirth[b];
        if (d->births[a] != d->births[b])
            return d->births[a] < d->births[b];
        return d->names[a] < d->names[b];
    };
    std::sort(order.begin(), order.end(), before);
    d->rank.assign(count, 0);
    // Persons who compare equal share a rank: if the second and third in order are equal, the
    // ranks are 0, 1, 1. layOut() then orders them by term before person number. With no persons
    // or just one the loop does not run.
    for (quint32 i = 1; i < count; ++i)
        d->rank[order[i]] = d->rank[order[i - 1]] + (before(order[i - 1], order[i]) ? 1 : 0);
}

KinshipAnalyzerReportGenerator::TableRun::TableRun() = default;
KinshipAnalyzerReportGenerator::TableRun::~TableRun() = default;

// Each call works on a scratch of its own, so several threads can build tables at once while the
// shared data is only read. The lock covers just the look into the idle list; a new scratch, with
// its arrays over all persons, is built outside it so that others need not wait.
std::unique_ptr<Scratch> KinshipAnalyzerReportGenerator::TableRun::takeScratch() const
{
    {
        QMutexLocker lock(&m_idleMutex);
        if (!m_idle.empty()) {
            std::unique_ptr<Scratch> scratch = std::move(m_idle.back());
            m_idle.pop_back();
            return scratch;
        }
    }
    return std::make_unique<Scratch>(*m_data);
}

// The scratch goes back as it was left. analyse() and layOut() clear what they use at their start,
// so its large arrays can be reused without being filled anew.
void KinshipAnalyzerReportGenerator::TableRun::giveBackScratch(std::unique_ptr<Scratch> scratch) const
{
    QMutexLocker lock(&m_idleMutex);
    m_idle.push_back(std::move(scratch));
}

// Gives nothing for a null person, for one not met in gather(), and for one without any row.
// Besides the roots, everybody met on the way is accepted too, as their lists were gathered in
// full.
std::optional<KinshipAnalyzerReportGenerator::KinshipTable>
KinshipAnalyzerReportGenerator::TableRun::tableForPerson(Person* person) const
{
    const auto root = person ? m_data->index.constFind(person) : m_data->index.constEnd();
    if (root == m_data->index.constEnd())
        return std::nullopt;
    const Data& d = *m_data;
    std::unique_ptr<Scratch> s = takeScratch();
    analyse(d, *s, root.value());
    layOut(d, *s, root.value());
    std::optional<KinshipTable> table;
    if (!s->rows.empty()) {
        table.emplace();
        table->start = d.start;
        table->end = d.end;
        // One cursor passes through all rows. That works because layOut() sorted them by the
        // position of their group in `orderedGroupTerms`, the order of the loop below. A group
        // without rows leaves the cursor where it is and keeps just its header.
        auto row = s->rows.cbegin();
        for (qint32 groupTerm : s->orderedGroupTerms) {
            KinshipTable::Group& group = table->groups.emplace_back();
            group.headerRow = d.headerRows[size_t(groupTerm)];
            for (; row != s->rows.cend() && row->group == quint32(groupTerm); ++row)
                group.rows.append({d.heads[row->person], d.terms[row->term], d.tails[row->person],
                                   d.names[row->person], d.births[row->person], d.hasBirth[row->person] != 0});
        }
    }
    giveBackScratch(std::move(s));
    return table;
}

// The same steps as tableForPerson(), but joined straight into one string. The result is empty in
// the cases where the table would be missing.
QString KinshipAnalyzerReportGenerator::TableRun::htmlForPerson(Person* person) const
{
    const auto root = person ? m_data->index.constFind(person) : m_data->index.constEnd();
    if (root == m_data->index.constEnd())
        return {};
    const Data& d = *m_data;
    std::unique_ptr<Scratch> s = takeScratch();
    analyse(d, *s, root.value());
    layOut(d, *s, root.value());
    QString html;
    if (!s->rows.empty()) {
        // The sum counts exactly the pieces appended below, so the string is allocated once. A
        // piece added to the output should be counted here as well.
        qsizetype size = d.start.size() + d.end.size();
        for (qint32 groupTerm : s->orderedGroupTerms)
            size += d.headerRows[size_t(groupTerm)].size();
        for (const Scratch::Row& row : s->rows)
            size += d.heads[row.person].size() + d.escapedTerms[row.term].size() + d.tails[row.person].size();
        html.reserve(size);
        html += d.start;
        auto row = s->rows.cbegin();
        for (qint32 groupTerm : s->orderedGroupTerms) {
            html += d.headerRows[size_t(groupTerm)];
            for (; row != s->rows.cend() && row->group == quint32(groupTerm); ++row) {
                html += d.heads[row->person];
                html += d.escapedTerms[row->term];
                html += d.tails[row->person];
            }
        }
        html += d.end;
    }
    giveBackScratch(std::move(s));
    return html;
}
