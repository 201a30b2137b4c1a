/*
 * Builds the lookup from relation and group keys to string keys, once per process, and hands out
 * copies of it. String keys are put together from fixed pieces: a group name, an underscore, and a
 * person name, with "Great" repeated per generation and number words for cousins. The loops cover
 * a limited span of generations and degrees; what lies beyond is left to the catch-alls and rule
 * roads of the localizer. Since the composed text is itself a lookup key, each piece has to keep
 * its exact spelling, odd ones included.
 */
#include "reports/KinshipLocalizer.h"

#include "reports/KinshipAnalyser.h"

namespace {

// Put before each string key by the add helper, so the entries below name only the rest:
// "Parents_Father" is stored as "_KinshipReport_Parents_Father".
const QString kPrefix = QStringLiteral("_KinshipReport_");

QString great(quint32 n)
{
    // No hyphens, because this goes into a string key and not into a visible term: 0 gives an
    // empty string, 2 gives "GreatGreat".
    return QStringLiteral("Great").repeated(int(n));
}

// Word lists of the string keys, numbered from 1.
QString wordE(quint32 n)
{
    // n must be 1 to 7. The loops below pass at most 6 + 1, so raising their limits needs more
    // words here first.
    static const char* const words[] = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh"};
    return QLatin1String(words[n - 1]);
}

QString wordF(quint32 n)
{
    // Used for the degree when w is greater than d. It spells the fourth word differently from
    // wordE, so the two lists can't be swapped without changing string keys. n must be 1 to 6.
    static const char* const words[] = {"First", "Second", "Third", "Forth", "Fifth", "Sixth"};
    return QLatin1String(words[n - 1]);
}

QString wordR(quint32 n)
{
    // Four words only, which is what limits the loops over d to four steps of removal.
    static const char* const words[] = {"Once", "Twice", "ThreeTimes", "FourTimes"};
    return QLatin1String(words[n - 1]);
}

QString wordU(quint32 n)
{
    // Counts removals when w is greater than d, up to 6 (w = 6, d = 0). From the fourth word on it
    // differs from wordR.
    static const char* const words[] = {"Once", "Twice", "ThreeTimes", "ForthTimes", "FifthTimes", "SixthTimes"};
    return QLatin1String(words[n - 1]);
}

QHash<QString, QString> buildConverter()
{
    QHash<QString, QString> t;
    t.reserve(300);
    // QHash::insert overwrites, so of two entries with the same key the later one wins.
    const auto add = [&t](const QString& key, const QString& stringKey) { t.insert(key, kPrefix + stringKey); };
    const auto addL = [&add](const char* key, const char* stringKey) {
        add(QLatin1String(key), QLatin1String(stringKey));
    };

    addL("father", "Parents_Father");
    addL("mother", "Parents_Mother");
    addL("adopt_father", "Parents_AdoptFather");
    addL("adopt_mother", "Parents_AdoptMother");
    addL("step_father", "Parents_StepFather");
    addL("step_mother", "Parents_StepMother");
    // In these string keys "Siblings" stands for children, while brothers and sisters are found
    // under "BrothersSisters".
    addL("sons", "Siblings_Son");
    addL("daughters", "Siblings_Daughter");
    addL("adopt_sons", "Siblings_AdoptedSon");
    addL("adopt_daughters", "Siblings_AdoptedDaughter");
    addL("step_sons", "Siblings_StepSon");
    addL("step_daughters", "Siblings_StepDaughter");
    addL("male_partners", "Partners_Male");
    addL("female_partners", "Partners_Female");
    addL("ex_male_partners", "Partners_ExMale");
    addL("ex_female_partners", "Partners_ExFemale");
    addL("husbands", "Partners_Husband");
    addL("wifes", "Partners_Wife");
    addL("ex_husbands", "Partners_ExHusband");
    addL("ex_wifes", "Partners_ExWife");
    addL("male_partners_or_husbands", "Partners_MaleOrHusband");
    addL("female_partners_or_wifes", "Partners_FemaleOrWife");
    addL("brothers", "BrothersSisters_Brother");
    addL("sisters", "BrothersSisters_Sister");
    addL("half_brothers", "BrothersSisters_HalfBrother");
    addL("half_sisters", "BrothersSisters_HalfSister");
    addL("adopt_brothers", "BrothersSisters_AdoptedBrother");
    addL("adopt_sisters", "BrothersSisters_AdoptedSister");
    addL("adopt_half_brothers", "BrothersSisters_AdoptedHalfBrother");
    addL("adopt_half_sisters", "BrothersSisters_AdoptedHalfSister");
    addL("step_brothers", "BrothersSisters_StepBrother");
    addL("step_sisters", "BrothersSisters_StepSister");
    addL("father_in_law", "Parents_FatherInLaw");
    addL("mother_in_law", "Parents_MotherInLaw");
    addL("brother_in_law", "InLaws_BrothersSisters_BrotherInLaw");
    addL("sister_in_law", "InLaws_BrothersSisters_SisterInLaw");
    addL("son_in_law", "Siblings_SonInLaw");
    addL("daughter_in_law", "Siblings_DaughterInLaw");

    addL("parents", "Parents");
    addL("parents_in_law", "InLaws_Parents");
    addL("children", "Siblings");
    addL("children_in_law", "InLaws_SonsDaughthers");
    addL("brothers_and_sisters", "BrothersSisters");
    addL("brothers_and_sisters_in_law", "InLaws_BrothersSisters");
    addL("partners", "Partners");
    addL("ex_partners", "ExPartners");

    const auto numbered = [](const char* stem, quint32 n) { return QLatin1String(stem) + u'#' + QString::number(n); };
    // For n = 1 the grandfather entry is "GreatGrandparents_GreatGrandfather" and its group
    // "GreatGrandparents".
    for (quint32 n = 0; n <= 6; ++n) {
        const QString g = great(n);
        add(KinshipAnalyser::keyForGrandfathersOfDepth(n), g + QLatin1String("Grandparents_") + g + QLatin1String("Grandfather"));
        add(KinshipAnalyser::keyForGrandmothersOfDepth(n), g + QLatin1String("Grandparents_") + g + QLatin1String("Grandmother"));
        add(numbered("grandparents", n), g + QLatin1String("Grandparents"));
        add(KinshipAnalyser::keyForUncleOfWidth(n), g + QLatin1String("UncleAunts_") + g + QLatin1String("Uncle"));
        add(KinshipAnalyser::keyForAuntOfWidth(n), g + QLatin1String("UncleAunts_") + g + QLatin1String("Aunt"));
        add(numbered("uncles_and_aunts", n), g + QLatin1String("UncleAunts"));
        // Uncles and aunts in law share the group name of the blood relatives, unlike the
        // grandparents in law below, which have an "InLaw_" group of their own.
        add(KinshipAnalyser::keyForUncleInLawOfWidth(n), g + QLatin1String("UncleAunts_") + g + QLatin1String("UncleInLaw"));
        add(KinshipAnalyser::keyForAuntInLawOfWidth(n), g + QLatin1String("UncleAunts_") + g + QLatin1String("AuntInLaw"));
        // Only the single persons get entries. The group keys "grandparents_in_law#n" are absent
        // from the table and so take the localizer's catch-all.
        add(KinshipAnalyser::keyForGrandfathersInLawOfDepth(n),
            QLatin1String("InLaw_") + g + QLatin1String("Grandparents_") + g + QLatin1String("Grandfather"));
        add(KinshipAnalyser::keyForGrandmothersInLawOfDepth(n),
            QLatin1String("InLaw_") + g + QLatin1String("Grandparents_") + g + QLatin1String("Grandmother"));
    }
    // Just generation 0 has a group term of its own; "uncles_and_aunts_in_law#1" and beyond end in
    // the catch-all for distant ones.
    addL("uncles_and_aunts_in_law#0", "InLaw_UncleAunts");
    // Reaches one generation further than the ancestors, up to seven times "Great". Here too the
    // groups of the in-law descendants are left to a catch-all.
    for (quint32 n = 0; n <= 7; ++n) {
        const QString g = great(n);
        add(KinshipAnalyser::keyForSonsOfDepth(n), g + QLatin1String("Grandsiblings_") + g + QLatin1String("GrandSon"));
        add(KinshipAnalyser::keyForDaughtersOfDepth(n), g + QLatin1String("Grandsiblings_") + g + QLatin1String("GrandDaughter"));
        add(numbered("grandchildren", n), g + QLatin1String("Grandsiblings"));
        add(KinshipAnalyser::keyForSonsInLawOfDepth(n), g + QLatin1String("Grandsiblings_") + g + QLatin1String("GrandSonInLaw"));
        add(KinshipAnalyser::keyForDaughtersInLawOfDepth(n),
            g + QLatin1String("Grandsiblings_") + g + QLatin1String("GrandDaughterInLaw"));
    }
    // Group keys beyond 5 have no catch-all either, so the table road answers null for
    // "nephews_and_nieces#6".
    for (quint32 n = 0; n <= 5; ++n) {
        const QString g = great(n);
        add(KinshipAnalyser::keyForNephewsOfDepth(n), g + QLatin1String("NephewsNieces_") + g + QLatin1String("Nephew"));
        add(KinshipAnalyser::keyForNiecesOfDepth(n), g + QLatin1String("NephewsNieces_") + g + QLatin1String("Niece"));
        add(numbered("nephews_and_nieces", n), g + QLatin1String("NephewsNieces"));
    }

    // Cousins: M for sons, F for daughters.
    const auto addCousins = [&add](quint32 w, quint32 d, const QString& stringKeyWithoutSex) {
        add(KinshipAnalyser::keyForSonsOfUncleOrAuntsWithWidth(w, d), stringKeyWithoutSex + u'M');
        add(KinshipAnalyser::keyForDaughtersOfUncleOrAuntsWithWidth(w, d), stringKeyWithoutSex + u'F');
    };
    addL("sonsOfUncleAndAunt#0#0", "CousinMF_Cousin_M");
    addL("daughtersOfUncleAndAunt#0#0", "CousinMF_Cousin_F");
    addL("childrenOfUncleAndAunt#0#0", "CousinMF");
    // Equal numbers mean the same generation, with the degree one higher than k: k = 1 gives
    // "DistantCousins_SecondCousinM". The matching group keys are not added, as the catch-all for
    // equal numbers serves them.
    for (quint32 k = 1; k <= 6; ++k)
        addCousins(k, k, QLatin1String("DistantCousins_") + wordE(k + 1) + QLatin1String("Cousin"));
    for (quint32 d = 1; d <= 4; ++d) {
        const QString group = QLatin1String("FirstCousins") + wordR(d) + QLatin1String("Removed");
        // The person part is singular only for one removal: d = 1 gives
        // "FirstCousinsOnceRemoved_FirstCousinOnceRemovedM", d = 2
        // "FirstCousinsTwiceRemoved_FirstCousinsTwiceRemovedM".
        const QString person = d == 1 ? QLatin1String("FirstCousin") : QLatin1String("FirstCousins");
        addCousins(0, d, group + u'_' + person + wordR(d) + QLatin1String("Removed"));
        add(QLatin1String("childrenOfUncleAndAunt#0#") + QString::number(d), group);
    }
    for (quint32 w = 1; w <= 6; ++w) {
        // The degree comes from the smaller number and the removal from the difference: w = 2, d =
        // 3 gives "DistantDescendants_ThirdCousinOnceRemovedM".
        for (quint32 d = w + 1; d <= w + 4; ++d)
            addCousins(w, d, QLatin1String("DistantDescendants_") + wordE(w + 1) + QLatin1String("Cousin") +
                                 wordR(d - w) + QLatin1String("Removed"));
        // The mirrored case with the other two word lists: w = 3, d = 1 gives
        // "DistantAncestors_SecondCousinTwiceRemovedM".
        for (quint32 d = 0; d < w; ++d)
            addCousins(w, d, QLatin1String("DistantAncestors_") + wordF(d + 1) + QLatin1String("Cousin") +
                                 wordU(w - d) + QLatin1String("Removed"));
    }
    return t;
}

} // namespace

// The function-local static is built on the first call, and the language guarantees a single
// construction even if threads race for it. The localizer only reads its copy through const
// lookups, so the shared data is not detached.
QHash<QString, QString> KinshipLocalizer::createConverterDict()
{
    // The table never changes; each localizer takes a shallow copy.
    static const QHash<QString, QString> table = buildConverter();
    return table;
}
