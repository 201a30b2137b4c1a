// The German and English rule roads: terms for any generation, cousin degree and removal.
#include "reports/KinshipLocalizer.h"

#include "reports/KinshipAnalyserDataObject.h"
#include "reports/KinshipKeyParts_p.h"

#include <QStringList>

namespace {

// A numbered key "stem#n": the index of its stem in `stems` and n; index -1 when the key is not of
// that family.
struct NumberedKey
{
    // Stays -1 when nothing matched; callers test for a negative stem before they use the number.
    int stem = -1;
    quint32 n = 0;
};

// The position in `stems` is the result, and callers compute with it, so the order of their lists
// matters: "grandmothers#3" against {"grandfathers", "grandmothers"} gives index 1 and n = 3.
NumberedKey parseNumbered(const QString& key, std::initializer_list<const char*> stems)
{
    const int hash = key.indexOf(u'#');
    // Exactly one '#' is required. This turns away plain keys such as "father" as well as cousin
    // keys, which have two.
    if (hash < 0 || key.indexOf(u'#', hash + 1) >= 0)
        return {};
    // The whole stem is compared, not a prefix, so "grandfathers_in_law" is not mistaken for
    // "grandfathers".
    const QStringView stem = QStringView(key).left(hash);
    int index = 0;
    for (const char* candidate : stems) {
        // A number part that can't be read counts as 0, so such a key is treated as the nearest
        // generation and not rejected.
        if (stem == QLatin1String(candidate))
            return {index, KinshipKeyParts::number(QStringView(key).mid(hash + 1))};
        ++index;
    }
    return {};
}

// A cousin key "stem#w#d" with stem sons (0), daughters (1) or children (2) of uncle and aunt.
struct CousinKey
{
    int stem = -1;
    quint32 w = 0;
    quint32 d = 0;
};

// Needs exactly three parts and a known stem, otherwise the stem stays -1.
// "daughtersOfUncleAndAunt#1#2" gives stem 1, w = 1 and d = 2.
CousinKey parseCousin(const QString& key)
{
    const QStringList parts = key.split(u'#');
    if (parts.size() != 3)
        return {};
    static const char* const stems[] = {"sonsOfUncleAndAunt", "daughtersOfUncleAndAunt", "childrenOfUncleAndAunt"};
    for (int i = 0; i < 3; ++i) {
        if (parts[0] == QLatin1String(stems[i]))
            return {i, KinshipKeyParts::number(parts[1]), KinshipKeyParts::number(parts[2])};
    }
    return {};
}

// 0 gives an empty string. The count is unsigned, so callers must rule out small n before they
// subtract from it.
QString ur(quint32 count)
{
    return QStringLiteral("Ur-").repeated(int(count));
}

QString times(quint32 n)
{
    return QString::number(n) + QLatin1String("x(Ur)");
}

// --- German -----------------------------------------------------------------------------------

// Older names of the generations from the great-great-grandparents (n = 2) to n = 22.
const char* const kGermanAncestorNames[] = {
    "Alt",      "Altgroß",       "Alturgroß",      "Ober",     "Obergroß",     "Oberurgroß",
    "Stamm",    "Stammgroß",     "Stammurgroß",    "Ahnen",    "Ahnengroß",    "Ahnenurgroß",
    "Urahnen",  "Urahnengroß",   "Urahnenurgroß",  "Erz",      "Erzgroß",      "Erzurgroß",
    "Erzahnen", "Erzahnengroß",  "Erzahnenurgroß",
};

// n = 0 Großvater, 1 Urgroßvater, 2 Ur-Urgroßvater ... 10; beyond, "11x(Ur)großvater".
QString germanAncestor(quint32 n, const QString& suffix)
{
    // Has to come first, since n - 1 would wrap around for 0. At n = 10 the term carries nine
    // "Ur-" before "Urgroß"; from 11 on the count is written in figures.
    if (n == 0)
        return QStringLiteral("Groß") + suffix;
    if (n <= 10)
        return ur(n - 1) + QStringLiteral("Urgroß") + suffix;
    return times(n) + QStringLiteral("groß") + suffix;
}

// kind is 0 for the grandfather, 1 for the grandmother, 2 for both. The regular term is followed
// by a nickname or older name in brackets, and for the couple from n = 1 on by the number of
// generations, n + 2.
QString germanGrandparent(quint32 n, int kind)
{
    static const QString suffixes[] = {QStringLiteral("vater"), QStringLiteral("mutter"), QStringLiteral("eltern")};
    const QString& suffix = suffixes[kind];
    const QString base = germanAncestor(n, suffix);
    // The list of older names ends at n = 22, so this check also guards the index below. For n =
    // 23 the couple reads "23x(Ur)großeltern (25 Generationen)".
    if (n > 22) {
        if (kind == 2)
            return base + QLatin1String(" (") + QString::number(n + 2) + QLatin1String(" Generationen)");
        return base;
    }
    // Generations 0 and 1 have nicknames in place of older names, and must be dealt with before n
    // - 2 is used as an index.
    if (n == 0) {
        static const char* const nick[] = {" (Opa)", " (Oma)", ""};
        return base + QLatin1String(nick[kind]);
    }
    if (n == 1) {
        static const char* const nick[] = {" (Uropa)", " (Uroma)", " (3 Generationen)"};
        return base + QLatin1String(nick[kind]);
    }
    // Decoded as UTF-8 because the names contain "ß". For n = 2 the couple becomes
    // "Ur-Urgroßeltern (Alteltern, 4 Generationen)", the grandfather "Ur-Urgroßvater (Altvater)".
    const QString name = QString::fromUtf8(kGermanAncestorNames[n - 2]) + suffix;
    if (kind == 2)
        return base + QLatin1String(" (") + name + QLatin1String(", ") + QString::number(n + 2) +
               QLatin1String(" Generationen)");
    return base + QLatin1String(" (") + name + u')';
}

// Takes the same kinds, but adds no nicknames, older names or generation counts.
QString germanGrandparentInLaw(quint32 n, int kind)
{
    static const QString suffixes[] = {QStringLiteral("vater"), QStringLiteral("mutter"), QStringLiteral("eltern")};
    const QString& suffix = suffixes[kind];
    if (n == 0)
        return QStringLiteral("Schwiegergroß") + suffix;
    // Changes to figures sooner than the blood line does: n = 5 still spells out each "Ur-", n = 6
    // gives "Schwieger-6x(Ur)großvater".
    if (n <= 5)
        return QLatin1String("Schwieger-") + ur(n - 1) + QStringLiteral("Urgroß") + suffix;
    return QLatin1String("Schwieger-") + times(n) + QStringLiteral("groß") + suffix;
}

// The prefix of great-uncles and grand-nephews: 1 "Groß", 2 "Urgroß", 3 "Ur-Urgroß" ... 5;
// beyond, "(n-1)x(Ur)groß".
QString germanGreatPrefix(quint32 n)
{
    // n must be at least 1; for 0 the subtraction below would wrap around. Callers handle 0
    // themselves, as it takes no prefix.
    if (n == 1)
        return QStringLiteral("Groß");
    if (n <= 5)
        return ur(n - 2) + QStringLiteral("Urgroß");
    // One less than n, because the first step is "Groß" without any "Ur": n = 6 gives
    // "5x(Ur)groß".
    return times(n - 1) + QStringLiteral("groß");
}

// Onkel, Großonkel ... for uncles and aunts (male and female words) and nephews and nieces alike.
struct GermanWords
{
    const char* male;        // "Onkel"
    const char* female;      // "Tante"
    const char* malePlural;  // "Onkel"
    const char* femalePlural; // "Tanten"
};

constexpr GermanWords kUncleWords = {"Onkel", "Tante", "Onkel", "Tanten"};
constexpr GermanWords kNephewWords = {"Neffe", "Nichte", "Neffen", "Nichten"};

// kind 0 male, 1 female, 2 the group.
QString germanCollateral(quint32 n, int kind, const GermanWords& words)
{
    // Behind a prefix the noun becomes the tail of a compound and loses its capital: "Groß" and
    // "Tante" make "Großtante".
    const auto lower = [](const char* word) { return QString::fromLatin1(word).toLower(); };
    if (kind < 2) {
        const char* word = kind == 0 ? words.male : words.female;
        return n == 0 ? QString::fromLatin1(word) : germanGreatPrefix(n) + lower(word);
    }
    if (n == 0)
        return QLatin1String(words.malePlural) + QLatin1String(" & ") + QLatin1String(words.femalePlural);
    const QString prefix = germanGreatPrefix(n);
    // Short prefixes are repeated for both words, as in "Urgroßonkel & Urgroßtanten"; from n = 3
    // on the prefix is written once, as in "Ur-Urgroßonkel/-tanten".
    if (n <= 2)
        return prefix + lower(words.malePlural) + QLatin1String(" & ") + prefix + lower(words.femalePlural);
    return prefix + lower(words.malePlural) + QLatin1String("/-") + lower(words.femalePlural);
}

// --- English ----------------------------------------------------------------------------------

// Ordinals in words for any generation or degree a chart reaches ("Sixth", "Twenty-First"), so that
// one chart never mixes "Third Cousin" with "3rd Cousin"; from 100 on in figures.
QString englishWord(quint32 n)
{
    // The empty entries only fill places so that a number can serve directly as index; the checks
    // below keep them from being used.
    static const char* const ordinals[] = {"",           "First",      "Second",      "Third",      "Fourth",
                                           "Fifth",      "Sixth",      "Seventh",     "Eighth",     "Ninth",
                                           "Tenth",      "Eleventh",   "Twelfth",     "Thirteenth", "Fourteenth",
                                           "Fifteenth",  "Sixteenth",  "Seventeenth", "Eighteenth", "Nineteenth"};
    static const char* const tens[] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
    static const char* const tenths[] = {"",          "",          "Twentieth", "Thirtieth", "Fortieth",
                                         "Fiftieth",  "Sixtieth",  "Seventieth", "Eightieth", "Ninetieth"};
    // Keeps n within the word tables: 0 becomes "0th" and 100 becomes "100th".
    if (n == 0 || n >= 100)
        return KinshipLocalizer::englishOrdinalNumberString(n);
    if (n < 20)
        return QLatin1String(ordinals[n]);
    // Round tens need their own ordinal, 40 being "Fortieth"; other numbers join a ten and a unit,
    // so 42 is "Forty-Second".
    if (n % 10 == 0)
        return QLatin1String(tenths[n / 10]);
    return QLatin1String(tens[n / 10]) + u'-' + QLatin1String(ordinals[n % 10]);
}

} // namespace

QString KinshipLocalizer::addFromMotherOrFatherSideTo(const QString& term, const KinshipAnalyserDataObject* personData)
{
    // Without a person or a path the side is unknown, and the term comes back unchanged.
    if (!personData || personData->genderPath().isEmpty())
        return term;
    // Only the first step of the path counts: 'm' leads through the father, 'f' through the
    // mother. Any other character adds nothing.
    const QChar side = personData->genderPath().at(0);
    if (side == u'm')
        return term + QStringLiteral(" (väterlicherseits)");
    if (side == u'f')
        return term + QStringLiteral(" (mütterlicherseits)");
    return term;
}

QString KinshipLocalizer::germanGrandparentsKey(const QString& key, const KinshipAnalyserDataObject* personData)
{
    // The in-law stems follow in the same order as the first three, so subtracting 3 turns their
    // index into the kind.
    const NumberedKey k = parseNumbered(key, {"grandfathers", "grandmothers", "grandparents", "grandfathers_in_law",
                                              "grandmothers_in_law", "grandparents_in_law"});
    if (k.stem < 0)
        return {};
    if (k.stem >= 3)
        return germanGrandparentInLaw(k.n, k.stem - 3);
    const QString term = germanGrandparent(k.n, k.stem);
    // Only a single grandfather or grandmother is given a side; the couple and the in-laws are
    // not. The cache key in germanLocalizedStringForKinshipKey relies on the same split, so both
    // must change together.
    return k.stem < 2 && personData ? addFromMotherOrFatherSideTo(term, personData) : term;
}

QString KinshipLocalizer::germanGrandchildrenKey(const QString& key)
{
    const NumberedKey k = parseNumbered(key, {"grandsons", "granddaughters", "grandchildren", "grandsons_in_law",
                                              "granddaughters_in_law", "grandchildren_in_law"});
    if (k.stem < 0)
        return {};
    static const char* const suffixes[] = {"sohn", "tochter", ""};
    // The remainder by 3 folds the in-law stems onto son, daughter and group. The group has an
    // empty suffix, as "Enkel" is already the plural.
    const QString suffix = QLatin1String(suffixes[k.stem % 3]);
    const bool inLaw = k.stem >= 3;
    if (k.n == 0)
        return (inLaw ? QLatin1String("Schwiegerenkel") : QLatin1String("Enkel")) + suffix;
    // "grandsons#1" gives "Urenkelsohn", "grandsons#6" gives "6x(Ur)enkelsohn". In-laws put
    // "Schwieger-" in front, with the hyphen only from n = 1 on.
    const QString term = k.n <= 5 ? ur(k.n - 1) + QLatin1String("Urenkel") + suffix
                                  : times(k.n) + QLatin1String("enkel") + suffix;
    return inLaw ? QLatin1String("Schwieger-") + term : term;
}

QString KinshipLocalizer::germanUncleOrAuntKey(const QString& key)
{
    const NumberedKey k =
        parseNumbered(key, {"uncle", "aunt", "uncles_and_aunts", "uncle_in_law", "aunt_in_law", "uncles_and_aunts_in_law"});
    if (k.stem < 0)
        return {};
    // The stem's remainder is the kind. The in-law note is added once behind the whole term, also
    // for a group: "Onkel & Tanten (angeheiratet)".
    const QString term = germanCollateral(k.n, k.stem % 3, kUncleWords);
    return k.stem >= 3 ? term + QStringLiteral(" (angeheiratet)") : term;
}

QString KinshipLocalizer::germanNephewsAndNiecesKey(const QString& key)
{
    const NumberedKey k = parseNumbered(key, {"nephews", "nieces", "nephews_and_nieces"});
    if (k.stem < 0)
        return {};
    // This family has no in-law stems, so the stem index is the kind as it stands.
    return germanCollateral(k.n, k.stem, kNephewWords);
}

QString KinshipLocalizer::germanChildrenOfUncleAndAuntKey(const QString& key)
{
    const CousinKey k = parseCousin(key);
    if (k.stem < 0)
        return {};
    // Equal numbers mean the same generation: 0 and 0 is a plain "Cousin", 1 and 1 a "Cousin 2.
    // Grades".
    if (k.w == k.d) {
        static const char* const own[] = {"Cousin", "Cousine", "Cousins & Cousinen"};
        const QString term = QLatin1String(own[k.stem]);
        return k.w == 0 ? term : term + u' ' + QString::number(k.w + 1) + QLatin1String(". Grades");
    }
    // Younger generations are named like nephews, older ones like uncles, one step further out per
    // generation of distance; the degree counts from the nearer side.
    const bool younger = k.w < k.d;
    // The larger number comes first to keep the unsigned difference from wrapping, and it is at
    // least 1 here, so distance - 1 below is valid. w = 3, d = 1 gives distance 2 and degree 3,
    // thus "Großonkel 3. Grades"; w = 0, d = 1 gives "Neffe 2. Grades".
    const quint32 distance = younger ? k.d - k.w : k.w - k.d;
    const quint32 degree = (younger ? k.w : k.d) + 2;
    return germanCollateral(distance - 1, k.stem, younger ? kNephewWords : kUncleWords) + u' ' +
           QString::number(degree) + QLatin1String(". Grades");
}

QString KinshipLocalizer::englishOrdinalNumberString(quint32 n)
{
    static const char* const small[] = {"0th", "1st", "2nd", "3rd"};
    if (n <= 3)
        return QLatin1String(small[n]);
    const QString number = QString::number(n);
    if (n < 20)
        return number + QLatin1String("th");
    // 11 to 13 take "th" in every hundred, so 111 is "111th" while 121 goes by its last digit and
    // is "121st".
    const quint32 lastTwo = n % 100;
    if (lastTwo >= 11 && lastTwo <= 13)
        return number + QLatin1String("th");
    switch (n % 10) {
    case 1:
        return number + QLatin1String("st");
    case 2:
        return number + QLatin1String("nd");
    case 3:
        return number + QLatin1String("rd");
    default:
        return number + QLatin1String("th");
    }
}

// Completes "... Removed" in cousin terms. The caller passes at least 1, since equal generations
// are answered before.
QString KinshipLocalizer::englishTimesNumberString(quint32 n)
{
    if (n == 1)
        return QStringLiteral("Once");
    if (n == 2)
        return QStringLiteral("Twice");
    return QString::number(n) + QLatin1String(" Times");
}

// 0 gives an empty string, so the nearest generation needs no special case at the caller.
QString KinshipLocalizer::greatMultiplier(quint32 n)
{
    return QStringLiteral("Great-").repeated(int(n));
}

QString KinshipLocalizer::englishGrandparentsKey(const QString& key)
{
    const NumberedKey k = parseNumbered(key, {"grandfathers", "grandmothers", "grandparents", "grandfathers_in_law",
                                              "grandmothers_in_law", "grandparents_in_law"});
    if (k.stem < 0)
        return {};
    static const char* const words[] = {"Grandfather", "Grandmother", "Grandparents"};
    QString term = QLatin1String(words[k.stem % 3]);
    // The first "Great-" stands alone and later ones are counted: n = 2 is "Second
    // Great-Grandfather", not a chain of "Great-".
    if (k.n == 1)
        term = QLatin1String("Great-") + term;
    else if (k.n >= 2)
        term = englishWord(k.n) + QLatin1String(" Great-") + term;
    return k.stem >= 3 ? term + QLatin1String(" In-Law") : term;
}

QString KinshipLocalizer::englishGrandchildrenKey(const QString& key)
{
    const NumberedKey k = parseNumbered(key, {"grandsons", "granddaughters", "grandchildren", "grandsons_in_law",
                                              "granddaughters_in_law", "grandchildren_in_law"});
    if (k.stem < 0)
        return {};
    static const char* const words[] = {"Grandson", "Granddaughter", "Grandchildren"};
    QString term = QLatin1String(words[k.stem % 3]);
    // The in-law ending comes last, so "grandsons_in_law#1" is "Great-Grandson In-Law".
    if (k.n == 1)
        term = QLatin1String("Great-") + term;
    else if (k.n >= 2)
        // Mirrors the ancestor terms: a great-great-grandson is a Second Great-Grandson.
        term = englishWord(k.n) + QLatin1String(" Great-") + term;
    return k.stem >= 3 ? term + QLatin1String(" In-Law") : term;
}

QString KinshipLocalizer::englishUncleOrAuntKey(const QString& key)
{
    const NumberedKey k =
        parseNumbered(key, {"uncle", "aunt", "uncles_and_aunts", "uncle_in_law", "aunt_in_law", "uncles_and_aunts_in_law"});
    if (k.stem < 0)
        return {};
    // Here each generation repeats the word, so "uncle#2" is "Great-Great-Uncle", unlike the
    // counted form for grandparents.
    const QString great = greatMultiplier(k.n);
    const QString inLaw = k.stem >= 3 ? QStringLiteral("-in-law") : QString();
    switch (k.stem % 3) {
    case 0:
        return great + QLatin1String("Uncle") + inLaw;
    case 1:
        return great + QLatin1String("Aunt") + inLaw;
    default:
        // Both nouns carry prefix and ending: "uncles_and_aunts_in_law#1" gives
        // "Great-Uncles-in-law & Great-Aunts-in-law".
        return great + QLatin1String("Uncles") + inLaw + QLatin1String(" & ") + great + QLatin1String("Aunts") + inLaw;
    }
}

QString KinshipLocalizer::englishNephewsAndNiecesKey(const QString& key)
{
    const NumberedKey k = parseNumbered(key, {"nephews", "nieces", "nephews_and_nieces"});
    if (k.stem < 0)
        return {};
    if (k.n == 0) {
        static const char* const words[] = {"Nephew", "Niece", "Nephews & Nieces"};
        return QLatin1String(words[k.stem]);
    }
    // Stays empty for n = 1, since "Grand" already marks that generation. The count therefore
    // trails n by one: n = 2 is "Great-Grandnephew", n = 3 "Second Great-Grandnephew".
    QString prefix;
    if (k.n == 2)
        prefix = QStringLiteral("Great-");
    else if (k.n >= 3)
        prefix = englishWord(k.n - 1) + QLatin1String(" Great-");
    switch (k.stem) {
    case 0:
        return prefix + QLatin1String("Grandnephew");
    case 1:
        return prefix + QLatin1String("Grandniece");
    default:
        return prefix + QLatin1String("Grandnephews & ") + prefix + QLatin1String("Grandnieces");
    }
}

QString KinshipLocalizer::englishChildrenOfUncleAndAuntKey(const QString& key)
{
    const CousinKey k = parseCousin(key);
    if (k.stem < 0)
        return {};
    // "Cousin" doesn't show the sex in English, so single persons get a mark behind the term;
    // groups get none.
    static const char* const sex[] = {" (m)", " (f)", ""};
    const QString noun = k.stem == 2 ? QStringLiteral("Cousins") : QStringLiteral("Cousin");
    if (k.w == k.d) {
        // Only the nearest group drops its degree; a single person with the same numbers is a
        // "First Cousin (m)" or "(f)".
        if (k.w == 0 && k.stem == 2)
            return QStringLiteral("Cousins");
        const QString degree = englishWord(k.w + 1);
        return degree + u' ' + noun + QLatin1String(sex[k.stem]);
    }
    // The degree counts from the smaller number, the removal is the difference. w = 1, d = 3 gives
    // "Second Cousin Twice Removed (m)" for a son.
    const quint32 degree = std::min(k.w, k.d) + 1;
    const quint32 removal = k.w > k.d ? k.w - k.d : k.d - k.w;
    // Swapped numbers give the same degree and removal, so " Up" marks the case where w is
    // greater: w = 3, d = 1 is "Second Cousin Twice Removed Up (m)".
    return englishWord(degree) + u' ' + noun + u' ' + englishTimesNumberString(removal) +
           QLatin1String(" Removed") + (k.w > k.d ? QLatin1String(" Up") : QLatin1String("")) +
           QLatin1String(sex[k.stem]);
}
