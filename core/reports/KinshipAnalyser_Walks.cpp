// Generation and in-law walks: relatives several steps away, found from the keys earlier steps wrote.
#include "reports/KinshipAnalyser_p.h"
#include "reports/KinshipAnalyserRunCache.h"

using namespace KinshipRecords;

namespace {

const QString kFather = QStringLiteral("father");
const QString kMother = QStringLiteral("mother");
const QString kSons = QStringLiteral("sons");
const QString kDaughters = QStringLiteral("daughters");

// The union of the sets under `keys`.
KinshipPersonSet unite(const KinshipDict& d, std::initializer_list<QString> keys)
{
    // Callers pass a null string for a key that is switched off. It is looked up like the others
    // and adds nothing when no set is filed under it.
    KinshipPersonSet result;
    for (const QString& key : keys) {
        const auto it = d.relations.constFind(key);
        if (it != d.relations.constEnd())
            result.unite(it.value());
    }
    return result;
}

// The detail objects of `keys` merged into one lookup; later keys win.
KinshipInfoEntries mergedDetails(const KinshipDict& d, const QList<QString>& keys)
{
    // Stays empty when the result carries no details, so callers need no check of their own before
    // using it. Since insert() overwrites, the order of `keys` decides which entry a person found
    // under several of them keeps.
    KinshipInfoEntries merged;
    const KinshipInfoDict* info = d.infoDict();
    if (!info)
        return merged;
    for (const QString& key : keys) {
        const auto it = info->constFind(key);
        if (it == info->constEnd())
            continue;
        for (auto entry = it->cbegin(); entry != it->cend(); ++entry)
            merged.insert(entry.key(), entry.value());
    }
    return merged;
}

// The path of `via` in `merged`; `found` tells whether it had a detail object at all.
QString pathOf(const KinshipAnalyser& analyser, const KinshipInfoEntries& merged, const Person* via, bool* found)
{
    // A null path can mean a missing entry or an entry whose own path is null; only `found` tells
    // the two apart.
    const auto it = merged.constFind(analyser.idOfPerson(via));
    *found = it != merged.constEnd();
    return *found ? it.value()->genderPath() : QString();
}

// Files `relatives` reached through a person whose path is `path` under `key`, each with the path plus
// `letter` (or a null path when `path` is null).
void fileDetails(const KinshipAnalyser& analyser, KinshipInfoEntries& entries, const KinshipPersonSet& relatives,
                 const QString& path, QChar letter)
{
    // Appending to a null string would give a one-letter path that looks complete, so null is
    // passed on as null. Otherwise path "m" with letter 'f' becomes "mf".
    const QString newPath = path.isNull() ? QString() : path + letter;
    // An entry already present for the same id is replaced.
    for (Person* relative : relatives)
        entries.insert(analyser.idOfPerson(relative), std::make_shared<KinshipAnalyserDataObject>(relative, newPath));
}

// As fileDetails, but a relative reached twice in one generation keeps the lesser path, whatever order
// the set hands out its persons in (a German grandparent reached from both sides counts as the mother's
// side's).
void fileLesserDetails(const KinshipAnalyser& analyser, KinshipInfoEntries& entries, QSet<const Person*>& filed,
                       const KinshipPersonSet& relatives, const QString& path, QChar letter)
{
    // With 'f' sorting before 'm', a person reached as "mm" and as "fm" ends with "fm". If "fm"
    // came first, the later "mm" is skipped; if "mm" came first, it is overwritten.
    const QString newPath = path.isNull() ? QString() : path + letter;
    for (Person* relative : relatives) {
        const QString id = analyser.idOfPerson(relative);
        // `filed` covers this generation only. An entry left from an earlier run is not in it and
        // is therefore replaced at the first encounter without comparing paths.
        if (filed.contains(relative)) {
            const auto known = entries.constFind(id);
            // The caller uses one `filed` set for the male and the female entries, so a person can
            // be known there and still be absent from this lookup. In that case the entry is
            // inserted.
            if (known != entries.constEnd() && known.value()->genderPath() <= newPath)
                continue;
        } else {
            filed.insert(relative);
        }
        entries.insert(id, std::make_shared<KinshipAnalyserDataObject>(relative, newPath));
    }
}

// Gives an empty set when the option is off, so callers can unite the result without a branch.
KinshipPersonSet setOr(const KinshipRelativesList& relations, const char* key, bool include)
{
    return include ? relations.value(QLatin1String(key)) : KinshipPersonSet();
}

// A temporary result for a walk that reuses another walk: the given sets under plain keys, with the
// matching detail entries when `d` has details.
KinshipDict temporaryDict(const KinshipDict& d, std::initializer_list<std::pair<QString, QString>> plainToReal)
{
    // Lets a walk that starts from sons or father run on other people, for example on uncles filed
    // as sons. The walk then writes its numbered keys into this temporary result, and the caller
    // copies them back under the right names.
    KinshipDict t;
    t.root = d.root;
    const KinshipInfoDict* info = d.infoDict();
    // Details are created only if `d` has them, so the reused walk skips its detail work exactly
    // when the outer one does.
    if (info)
        t.infos.emplace();
    for (const auto& [plain, real] : plainToReal) {
        // A key missing in `d` becomes an empty set, so each plain key exists afterwards.
        t.relations.insert(plain, d.relations.value(real));
        if (info)
            t.infos->insert(plain, info->value(real));
    }
    return t;
}

// The keys of one direction of the generation walk: upwards to grandparents or downwards to
// grandchildren.
struct GenerationKeys
{
    // Must return the key for a given depth without needing an object, as the walk calls it
    // through a plain function pointer.
    QString (*maleKeyOfDepth)(quint32);
    QString (*femaleKeyOfDepth)(quint32);
    // Used in two ways: as the key to read from each person's relatives, and to recognise the
    // first step of a walk.
    QString firstMaleKey;   // the parents' or children's own key
    QString firstFemaleKey;
    const char* adoptedMaleKey;
    const char* adoptedFemaleKey;
    QChar maleLetter;
    QChar femaleLetter;
};

// Depth by depth from `actualDepth` to `maxDepth`: the relatives (`relativesOf`) of everybody under the
// previous depth's keys, filed under the keys of this depth with their paths.
template <class RelativesOf>
void walkGenerations(const KinshipAnalyser& analyser, KinshipDict& d, quint32 actualDepth, quint32 maxDepth, QString maleKey, QString femaleKey,
                     bool adopt, const GenerationKeys& keys, RelativesOf relativesOf)
{
    const QString adoptedMaleKey = QLatin1String(keys.adoptedMaleKey);
    const QString adoptedFemaleKey = QLatin1String(keys.adoptedFemaleKey);
    // Both ends are included, and nothing happens when `actualDepth` is above `maxDepth`. For
    // depths 0 to 1 upwards, father and mother lead to grandfathers#0 and grandmothers#0, and
    // those lead to the keys with #1.
    for (quint32 k = actualDepth; k <= maxDepth; ++k) {
        const QString gm = keys.maleKeyOfDepth(k);
        const QString gf = keys.femaleKeyOfDepth(k);
        // Starts from what is already filed at this depth, so a further walk adds people instead
        // of dropping earlier ones.
        KinshipPersonSet males = d.relations.value(gm);
        KinshipPersonSet females = d.relations.value(gf);

        // Adoptive relatives count at the first step only.
        const QString adoptMale = adopt && maleKey == keys.firstMaleKey ? adoptedMaleKey : QString();
        // Later steps need no separate adoptive key, because the numbered sets they read already
        // contain the adoptive relatives added below. A null key stands for "not used".
        const QString adoptFemale = adopt && femaleKey == keys.firstFemaleKey ? adoptedFemaleKey : QString();
        const KinshipPersonSet persons = unite(d, {maleKey, femaleKey, adoptMale, adoptFemale});
        const KinshipInfoEntries merged = mergedDetails(d, {maleKey, femaleKey, adoptMale, adoptFemale});
        KinshipInfoDict* info = d.infoDict();
        KinshipInfoEntries maleDetails, femaleDetails;
        if (info) {
            maleDetails = info->value(gm);
            femaleDetails = info->value(gf);
        }

        // Fresh for each depth, since paths are only compared within one generation.
        QSet<const Person*> filed;
        for (Person* q : persons) {
            const KinshipRelativesList relatives = relativesOf(q);
            KinshipPersonSet maleRelatives = relatives.value(keys.firstMaleKey);
            // Unlike the adoptive starting keys above, the adoptive relatives of each person are
            // taken in at every depth when `adopt` is set.
            maleRelatives.unite(setOr(relatives, keys.adoptedMaleKey, adopt));
            KinshipPersonSet femaleRelatives = relatives.value(keys.firstFemaleKey);
            femaleRelatives.unite(setOr(relatives, keys.adoptedFemaleKey, adopt));
            males.unite(maleRelatives);
            females.unite(femaleRelatives);
            if (info) {
                bool found = false;
                // `found` is not consulted here: relatives of a person without a detail entry
                // still get a detail object, with a null path.
                const QString path = pathOf(analyser, merged, q, &found);
                fileLesserDetails(analyser, maleDetails, filed, maleRelatives, path, keys.maleLetter);
                fileLesserDetails(analyser, femaleDetails, filed, femaleRelatives, path, keys.femaleLetter);
            }
        }
        // Written even when nobody was found, so the walk fills every depth up to `maxDepth` with
        // sets that may be empty. Callers that want to stop early have to test for that.
        d.relations.insert(gm, males);
        d.relations.insert(gf, females);
        if (info) {
            info->insert(gm, maleDetails);
            info->insert(gf, femaleDetails);
        }
        // The keys just written become the source of the next depth.
        maleKey = gm;
        femaleKey = gf;
    }
}

} // namespace

// Reads the sets under `fathersKey` and `mothersKey`, so these must be filed before the call. Each
// step upwards adds 'm' for a father or 'f' for a mother to the path.
void KinshipAnalyser::addGrandparentsToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth,
                                                  const QString& fathersKey, const QString& mothersKey,
                                                  bool adopt) const
{
    const GenerationKeys keys{&KinshipAnalyser::keyForGrandfathersOfDepth,
                              &KinshipAnalyser::keyForGrandmothersOfDepth,
                              kFather,
                              kMother,
                              "adopt_father",
                              "adopt_mother",
                              u'm',
                              u'f'};
    walkGenerations(*this, d, actualDepth, maxDepth, fathersKey, mothersKey, adopt, keys,
                    [&](Person* q) { return relativesInWalk(RelativesKind::Parents, q, true, adopt, false); });
}

// The downward counterpart of the grandparents walk, adding 's' or 'd' per step. Other methods
// also run it on a temporary result to find the descendants of siblings, uncles and aunts.
void KinshipAnalyser::addGrandchildsToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth,
                                                 const QString& sonsKey, const QString& daughtersKey, bool adopt) const
{
    const GenerationKeys keys{&KinshipAnalyser::keyForSonsOfDepth,
                              &KinshipAnalyser::keyForDaughtersOfDepth,
                              kSons,
                              kDaughters,
                              "adopt_sons",
                              "adopt_daughters",
                              u's',
                              u'd'};
    walkGenerations(*this, d, actualDepth, maxDepth, sonsKey, daughtersKey, adopt, keys,
                    [&](Person* q) { return relativesInWalk(RelativesKind::Children, q, true, adopt, false); });
}

// Files the siblings as if they were the root's own children, so that the grandchildren walk finds
// their descendants. The children of a brother appear there as grandsons#0 and granddaughters#0
// and are copied back as nephews#0 and nieces#0. The sibling keys must be filled beforehand.
void KinshipAnalyser::addNephewsAndNiecesToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth,
                                                      bool adopt) const
{
    if (actualDepth > maxDepth)
        return;
    // Children of full (and adopted) siblings only; half and step siblings bring no nephews.
    KinshipDict t = adopt ? temporaryDict(d, {{kSons, QStringLiteral("brothers")},
                                              {kDaughters, QStringLiteral("sisters")},
                                              {QStringLiteral("adopt_sons"), QStringLiteral("adopt_brothers")},
                                              {QStringLiteral("adopt_daughters"), QStringLiteral("adopt_sisters")}})
                          : temporaryDict(d, {{kSons, QStringLiteral("brothers")}, {kDaughters, QStringLiteral("sisters")}});
    // Noted before the walk adds its own keys, so that exactly the starting sets can be taken out
    // again. If they stayed, the key conversion below would file the siblings themselves as
    // nieces.
    const QStringList startKeys = t.relations.keys();
    addGrandchildsToDictionary(t, 0, maxDepth, kSons, kDaughters, adopt);
    for (const QString& start : startKeys) {
        t.relations.remove(start);
        if (t.infos)
            t.infos->remove(start);
    }
    // Replaces whatever `d` held under the nephew and niece keys of these depths.
    for (auto it = t.relations.cbegin(); it != t.relations.cend(); ++it)
        d.relations.insert(createRealKeyFromAdapterKey(it.key()), it.value());
    if (KinshipInfoDict* info = d.infoDict(); info && t.infos) {
        for (auto it = t.infos->cbegin(); it != t.infos->cend(); ++it)
            info->insert(createRealKeyFromAdapterKey(it.key()), it.value());
    }
}

// Width 0 takes the siblings of the parents, and width w those of the grandparents at depth w - 1.
// The grandparents walk must therefore have run first, up to depth `maxWidth` - 1, or this one
// ends early.
void KinshipAnalyser::addUnclesAndAuntsToDictionary(KinshipDict& d, quint32 actualWidth, quint32 maxWidth,
                                                    bool adopt) const
{
    const KinshipAnalyser& analyser = *this;
    for (quint32 w = actualWidth; w <= maxWidth; ++w) {
        QList<QString> keys;
        if (w == 0) {
            keys = {kFather, kMother};
            if (adopt)
                keys << QStringLiteral("adopt_father") << QStringLiteral("adopt_mother");
        } else {
            // No adoptive keys are needed from here on, because the grandparents walk puts
            // adoptive ancestors into the numbered sets. The subtraction cannot wrap, as width 0
            // is handled above.
            keys = {keyForGrandfathersOfDepth(w - 1), keyForGrandmothersOfDepth(w - 1)};
        }
        KinshipPersonSet ancestors;
        for (const QString& key : keys)
            ancestors.unite(d.relations.value(key));
        // The walk ends at the first generation without ancestors.
        if (ancestors.isEmpty())
            return;

        const KinshipInfoEntries merged = mergedDetails(d, keys);
        const QString uncleKey = keyForUncleOfWidth(w);
        const QString auntKey = keyForAuntOfWidth(w);
        // Seeds the sets with what is already filed under these keys, so earlier entries are kept.
        KinshipPersonSet uncles = d.relations.value(uncleKey);
        KinshipPersonSet aunts = d.relations.value(auntKey);
        KinshipInfoDict* info = d.infoDict();
        KinshipInfoEntries uncleDetails, auntDetails;
        if (info) {
            uncleDetails = info->value(uncleKey);
            auntDetails = info->value(auntKey);
        }
        for (Person* ancestor : ancestors) {
            const KinshipRelativesList siblings = relativesInWalk(RelativesKind::Siblings, ancestor, true, adopt, false);
            // Half siblings of an ancestor count as uncles and aunts, although half siblings of
            // the root bring no nephews.
            KinshipPersonSet brothers = siblings.value(QStringLiteral("brothers"));
            brothers.unite(siblings.value(QStringLiteral("half_brothers")));
            brothers.unite(setOr(siblings, "adopt_brothers", adopt));
            brothers.unite(setOr(siblings, "adopt_half_brothers", adopt));
            KinshipPersonSet sisters = siblings.value(QStringLiteral("sisters"));
            sisters.unite(siblings.value(QStringLiteral("half_sisters")));
            sisters.unite(setOr(siblings, "adopt_sisters", adopt));
            sisters.unite(setOr(siblings, "adopt_half_sisters", adopt));
            // The sets are filled whether or not the ancestor has a path, so a person may be
            // listed here without a detail object.
            uncles.unite(brothers);
            aunts.unite(sisters);
            if (info) {
                bool found = false;
                const QString path = pathOf(analyser, merged, ancestor, &found);
                // Without a path of the ancestor the uncle walk files no detail object.
                if (found) {
                    fileDetails(analyser, uncleDetails, brothers, path, u'b');
                    fileDetails(analyser, auntDetails, sisters, path, u'i');
                }
            }
        }
        d.relations.insert(uncleKey, uncles);
        d.relations.insert(auntKey, aunts);
        if (info) {
            info->insert(uncleKey, uncleDetails);
            info->insert(auntKey, auntDetails);
        }
    }
}

// Finds the descendants of uncles and aunts, so addUnclesAndAuntsToDictionary() must have run
// before. For each width, uncles and aunts stand in as sons and daughters in a temporary result,
// and the grandchildren walk goes down from them.
void KinshipAnalyser::addUnclesAndAuntsSiblingsToDictionary(KinshipDict& d, quint32 maxWidth,
                                                            quint32 maxDepthOfSiblings, bool adopt) const
{
    for (quint32 w = 0; w <= maxWidth; ++w) {
        const QString uncleKey = keyForUncleOfWidth(w);
        const QString auntKey = keyForAuntOfWidth(w);
        // Goes on with the next width instead of ending: parents may have no siblings while a
        // grandparent has some, which leaves uncle#0 empty and uncle#1 filled.
        if (d.relations.value(uncleKey).isEmpty() && d.relations.value(auntKey).isEmpty())
            continue;
        KinshipDict t = temporaryDict(d, {{kSons, uncleKey}, {kDaughters, auntKey}});
        addGrandchildsToDictionary(t, 0, maxDepthOfSiblings, kSons, kDaughters, adopt);
        for (quint32 j = 0; j <= maxDepthOfSiblings; ++j) {
            const QString gs = keyForSonsOfDepth(j);
            const QString gd = keyForDaughtersOfDepth(j);
            const QString cousinSons = keyForSonsOfUncleOrAuntsWithWidth(w, j);
            const QString cousinDaughters = keyForDaughtersOfUncleOrAuntsWithWidth(w, j);
            // Depth j of the temporary walk becomes the second count. Children of the people under
            // uncle#1 are found as grandsons#0 and filed as sonsOfUncleAndAunt#1#0.
            d.relations.insert(cousinSons, t.relations.value(gs));
            d.relations.insert(cousinDaughters, t.relations.value(gd));
            if (KinshipInfoDict* info = d.infoDict(); info && t.infos) {
                if (t.infos->contains(gs))
                    info->insert(cousinSons, t.infos->value(gs));
                if (t.infos->contains(gd))
                    info->insert(cousinDaughters, t.infos->value(gd));
            }
        }
    }
}

// Collects in-laws from two sides: parents and siblings of the root's spouses, and spouses of the
// root's children and siblings. It reads the sets for spouses, children and siblings from `d`, so
// those must be filed first. The new sets are gathered locally and written back at the end.
void KinshipAnalyser::addInLawRelationshipsToDictionary(KinshipDict& d, bool adopt, bool exInLaw) const
{
    const KinshipAnalyser& analyser = *this;
    const QString husbands = QStringLiteral("husbands"), wifes = QStringLiteral("wifes");
    const QString exHusbands = exInLaw ? QStringLiteral("ex_husbands") : QString();
    const QString exWifes = exInLaw ? QStringLiteral("ex_wifes") : QString();
    // Only husbands and wives count, plus former ones if `exInLaw` is set; other partners bring no
    // in-laws.
    const KinshipPersonSet spouses = unite(d, {husbands, wifes, exHusbands, exWifes});

    KinshipPersonSet children;
    QList<QString> childKeys;
    // With the option off, the key list and the set stay empty, and the loop over children further
    // down does nothing. The sibling option works the same way.
    if (m_analyseChildren_InLaw) {
        childKeys = {kSons, kDaughters};
        if (adopt)
            childKeys << QStringLiteral("adopt_sons") << QStringLiteral("adopt_daughters");
    }
    QList<QString> siblingKeys;
    if (m_analyseBrothersAndSisters_InLaw) {
        siblingKeys = {QStringLiteral("brothers"), QStringLiteral("sisters"), QStringLiteral("half_brothers"),
                       QStringLiteral("half_sisters")};
        if (adopt)
            siblingKeys << QStringLiteral("adopt_brothers") << QStringLiteral("adopt_sisters")
                        << QStringLiteral("adopt_half_brothers") << QStringLiteral("adopt_half_sisters");
    }
    KinshipPersonSet siblings;
    for (const QString& key : childKeys)
        children.unite(d.relations.value(key));
    for (const QString& key : siblingKeys)
        siblings.unite(d.relations.value(key));

    // Former spouses first, so that a current entry of the same person wins.
    const KinshipInfoEntries merged =
        mergedDetails(d, QList<QString>{exHusbands, exWifes, husbands, wifes} + childKeys + siblingKeys);

    KinshipInfoDict* info = d.infoDict();
    // Sets and details of the in-law keys, created on first use.
    QHash<QString, KinshipPersonSet> sets;
    QHash<QString, KinshipInfoEntries> details;
    // Loads the set already in `d` once per key. Later calls keep adding to the local copy, which
    // lets several sources fill the same in-law key.
    const auto touch = [&](const QString& key) {
        if (!sets.contains(key)) {
            sets.insert(key, d.relations.value(key));
            if (info)
                details.insert(key, info->value(key));
        }
    };
    // The key is created even if `relatives` is empty, so a relation that was looked up gets an
    // entry. Without a detail entry for `via`, the people still join the set but receive no detail
    // object.
    const auto file = [&](const QString& key, const KinshipPersonSet& relatives, const Person* via, QChar letter) {
        touch(key);
        sets[key].unite(relatives);
        if (!info)
            return;
        bool found = false;
        const QString path = pathOf(analyser, merged, via, &found);
        if (found)
            fileDetails(analyser, details[key], relatives, path, letter);
    };
    const QString fatherInLaw = QStringLiteral("father_in_law"), motherInLaw = QStringLiteral("mother_in_law");
    const QString sonInLaw = QStringLiteral("son_in_law"), daughterInLaw = QStringLiteral("daughter_in_law");
    const QString brotherInLaw = QStringLiteral("brother_in_law"), sisterInLaw = QStringLiteral("sister_in_law");

    for (Person* spouse : spouses) {
        // Each option is tested before the lookup, so relatives of a kind that is switched off are
        // not fetched at all.
        if (m_analyseParents_InLaw) {
            const KinshipRelativesList parents = relativesInWalk(RelativesKind::Parents, spouse, true, adopt, false);
            KinshipPersonSet fathers = parents.value(kFather);
            fathers.unite(setOr(parents, "adopt_father", adopt));
            KinshipPersonSet mothers = parents.value(kMother);
            mothers.unite(setOr(parents, "adopt_mother", adopt));
            file(fatherInLaw, fathers, spouse, u'm');
            file(motherInLaw, mothers, spouse, u'f');
        }
        if (m_analyseBrothersAndSisters_InLaw) {
            const KinshipRelativesList sibs = relativesInWalk(RelativesKind::Siblings, spouse, true, adopt, false);
            KinshipPersonSet brothers = sibs.value(QStringLiteral("brothers"));
            brothers.unite(sibs.value(QStringLiteral("half_brothers")));
            brothers.unite(setOr(sibs, "adopt_brothers", adopt));
            brothers.unite(setOr(sibs, "adopt_half_brothers", adopt));
            KinshipPersonSet sisters = sibs.value(QStringLiteral("sisters"));
            sisters.unite(sibs.value(QStringLiteral("half_sisters")));
            sisters.unite(setOr(sibs, "adopt_sisters", adopt));
            sisters.unite(setOr(sibs, "adopt_half_sisters", adopt));
            // Brothers of a spouse share this key with the husbands of the root's siblings below.
            // The last letter tells them apart: 'b' here, 'h' there.
            file(brotherInLaw, brothers, spouse, u'b');
            file(sisterInLaw, sisters, spouse, u'i');
        }
    }
    // Overwrites both output sets, and adds former spouses only when `exInLaw` is set.
    const auto spousesOf = [&](Person* person, KinshipPersonSet* men, KinshipPersonSet* women) {
        const KinshipRelativesList partners = relativesInWalk(RelativesKind::Partners, person, false, false, false);
        *men = partners.value(husbands);
        *women = partners.value(wifes);
        if (exInLaw) {
            men->unite(partners.value(exHusbands));
            women->unite(partners.value(exWifes));
        }
    };
    for (Person* child : children) {
        KinshipPersonSet men, women;
        spousesOf(child, &men, &women);
        file(sonInLaw, men, child, u'h');
        file(daughterInLaw, women, child, u'w');
    }
    // If a sister's path is "i", her husband is filed as brother-in-law with the path "ih".
    for (Person* sibling : siblings) {
        KinshipPersonSet men, women;
        spousesOf(sibling, &men, &women);
        file(brotherInLaw, men, sibling, u'h');
        file(sisterInLaw, women, sibling, u'w');
    }

    // Only keys touched above are written, so without a spouse, child or sibling to start from the
    // in-law keys in `d` stay as they were.
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        d.relations.insert(it.key(), it.value());
        if (info)
            info->insert(it.key(), details.value(it.key()));
    }
}

// Files the spouses of the people under two numbered start keys, with the same number under two
// other keys. The start keys must be filled first. Callers supply the four key functions, so one
// loop serves grandchildren as well as uncles and aunts.
void KinshipAnalyser::addSpousesOfStartKeys(KinshipDict& d, quint32 actualIndex, quint32 maxIndex, bool exInLaw,
                                            QString (*maleStartKey)(quint32), QString (*femaleStartKey)(quint32),
                                            QString (*maleKey)(quint32), QString (*femaleKey)(quint32)) const
{
    const KinshipAnalyser& analyser = *this;
    for (quint32 k = actualIndex; k <= maxIndex; ++k) {
        const QString ms = maleStartKey(k), fs = femaleStartKey(k);
        const KinshipPersonSet persons = unite(d, {ms, fs});
        // The walk ends at the first generation without anybody to marry.
        if (persons.isEmpty())
            return;
        const KinshipInfoEntries merged = mergedDetails(d, {ms, fs});
        KinshipInfoDict* info = d.infoDict();
        // These start empty rather than from `d`, so the inserts below replace any earlier in-law
        // sets of this index.
        KinshipPersonSet men, women;
        KinshipInfoEntries menDetails, womenDetails;
        for (Person* q : persons) {
            const KinshipRelativesList partners = relativesInWalk(RelativesKind::Partners, q, false, false, false);
            KinshipPersonSet h = partners.value(QStringLiteral("husbands"));
            KinshipPersonSet w = partners.value(QStringLiteral("wifes"));
            if (exInLaw) {
                h.unite(partners.value(QStringLiteral("ex_husbands")));
                w.unite(partners.value(QStringLiteral("ex_wifes")));
            }
            men.unite(h);
            women.unite(w);
            if (info) {
                bool found = false;
                const QString path = pathOf(analyser, merged, q, &found);
                // As in the uncle walk, a spouse of somebody without a detail entry is listed in
                // the set but gets no detail object.
                if (found) {
                    fileDetails(analyser, menDetails, h, path, u'h');
                    fileDetails(analyser, womenDetails, w, path, u'w');
                }
            }
        }
        // The key follows the spouse and not the blood relative: men found here go under
        // `maleKey`, whichever start key led to them.
        d.relations.insert(maleKey(k), men);
        d.relations.insert(femaleKey(k), women);
        if (info) {
            info->insert(maleKey(k), menDetails);
            info->insert(femaleKey(k), womenDetails);
        }
    }
}

// The husband of somebody under granddaughters#0 ends up under grandsons_in_law#0. The
// grandchildren walk has to run before this.
void KinshipAnalyser::addGrandchildsInLawToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth,
                                                      bool exInLaw) const
{
    addSpousesOfStartKeys(d, actualDepth, maxDepth, exInLaw, keyForSonsOfDepth, keyForDaughtersOfDepth,
                          keyForSonsInLawOfDepth, keyForDaughtersInLawOfDepth);
}

// The husband of somebody under aunt#1 ends up under uncle_in_law#1, so the uncles and aunts must
// already be filed.
void KinshipAnalyser::addUnclesAndAuntsInLawToDictionary(KinshipDict& d, quint32 actualWidth, quint32 maxWidth,
                                                         bool exInLaw) const
{
    addSpousesOfStartKeys(d, actualWidth, maxWidth, exInLaw, keyForUncleOfWidth, keyForAuntOfWidth,
                          keyForUncleInLawOfWidth, keyForAuntInLawOfWidth);
}

// Needs the parents-in-law in `d` and does nothing without them. They stand in as father and
// mother in a temporary result, and the grandparents walk climbs from there.
void KinshipAnalyser::addGrandparentsInLawToDictionary(KinshipDict& d, quint32 maxDepth, bool adopt) const
{
    const QString fatherInLaw = QStringLiteral("father_in_law"), motherInLaw = QStringLiteral("mother_in_law");
    if (d.relations.value(fatherInLaw).isEmpty() && d.relations.value(motherInLaw).isEmpty())
        return;
    KinshipDict t = temporaryDict(d, {{kFather, fatherInLaw}, {kMother, motherInLaw}});
    // Adoptive parents-in-law take part without a key of their own, since the in-law step merges
    // them into the two sets used here.
    addGrandparentsToDictionary(t, 0, maxDepth, kFather, kMother, adopt);
    for (quint32 k = 0; k <= maxDepth; ++k) {
        const QString gf = keyForGrandfathersOfDepth(k), gm = keyForGrandmothersOfDepth(k);
        const KinshipPersonSet fathers = t.relations.value(gf), mothers = t.relations.value(gm);
        // The walk has written a set for every depth, empty ones included. The first empty
        // generation ends the copying, as nobody above it can have been reached.
        if (fathers.isEmpty() && mothers.isEmpty())
            return;
        const QString inLawFathers = keyForGrandfathersInLawOfDepth(k), inLawMothers = keyForGrandmothersInLawOfDepth(k);
        d.relations.insert(inLawFathers, fathers);
        d.relations.insert(inLawMothers, mothers);
        if (KinshipInfoDict* info = d.infoDict(); info && t.infos) {
            // Details are copied only where the walk filed some, so no empty entry is made for a
            // missing key.
            if (t.infos->contains(gf))
                info->insert(inLawFathers, t.infos->value(gf));
            if (t.infos->contains(gm))
                info->insert(inLawMothers, t.infos->value(gm));
        }
    }
}
