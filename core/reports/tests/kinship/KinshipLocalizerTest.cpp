/*
 * Pins the words that KinshipLocalizer gives for relation and group keys. English and German terms
 * are composed by rules, while other languages look the key up in string tables.
 * bestLocalizedStringForKinshipKey chooses between these roads by the localizer's identifier, and
 * its last argument allows a fallback to the English rules. Each test creates its own localizers,
 * so cached terms do not pass from one test to the next. The tests compare complete terms, so a
 * change of wording in a rule or a table has to be repeated here.
 */
#include "reports/KinshipAnalyserDataObject.h"
#include "reports/KinshipLocalizer.h"

#include "foundation/StringTables.h"

#include "TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// One expected translation. The terms are read as UTF-8 because the German ones contain umlauts
// and ß.
struct TermCase
{
    const char* key;
    const char* term;
};

} // namespace

TEST(KinshipLocalizer, ConverterTableHasEveryStringKeyInBothLanguages)
{
    // The table leads from a kinship key to the key of a string table entry, not to the finished
    // term.
    const auto table = KinshipLocalizer::createConverterDict();
    EXPECT_EQ(table.size(), 292);
    EXPECT_EQ(table.value(QStringLiteral("grandmothers#2")),
              QStringLiteral("_KinshipReport_GreatGreatGrandparents_GreatGreatGrandmother"));
    EXPECT_EQ(table.value(QStringLiteral("grandsons_in_law#0")), QStringLiteral("_KinshipReport_Grandsiblings_GrandSonInLaw"));
    // The smaller number plus one gives the degree of the cousin, and the difference gives the
    // removal: 1#3 is a second cousin twice removed.
    EXPECT_EQ(table.value(QStringLiteral("sonsOfUncleAndAunt#1#3")),
              QStringLiteral("_KinshipReport_DistantDescendants_SecondCousinTwiceRemovedM"));
    // The string keys are matched letter by letter, so their spelling has to agree with the string
    // tables, including "Forth" here.
    EXPECT_EQ(table.value(QStringLiteral("daughtersOfUncleAndAunt#4#0")),
              QStringLiteral("_KinshipReport_DistantAncestors_FirstCousinForthTimesRemovedF"));
    EXPECT_EQ(table.value(QStringLiteral("daughtersOfUncleAndAunt#0#2")),
              QStringLiteral("_KinshipReport_FirstCousinsTwiceRemoved_FirstCousinsTwiceRemovedF"));
    EXPECT_EQ(table.value(QStringLiteral("sonsOfUncleAndAunt#0#1")),
              QStringLiteral("_KinshipReport_FirstCousinsOnceRemoved_FirstCousinOnceRemovedM"));
    EXPECT_EQ(table.value(QStringLiteral("uncles_and_aunts_in_law#0")), QStringLiteral("_KinshipReport_InLaw_UncleAunts"));
    // The table covers in-law uncles and aunts only at 0 and grandparents-in-law not at all. Such
    // groups can still get a collective term, as the test for other languages shows.
    EXPECT_FALSE(table.contains(QStringLiteral("uncles_and_aunts_in_law#1")));
    EXPECT_FALSE(table.contains(QStringLiteral("grandparents_in_law#0")));

    QStringList stringKeys = table.values();
    // These collective entries are not among the values checked above by key, so they are added by
    // hand to have their translations checked too.
    stringKeys << QStringLiteral("_KinshipReport_DistantAncestors") << QStringLiteral("_KinshipReport_DistantDescendants")
               << QStringLiteral("_KinshipReport_InLaw_Grandparents") << QStringLiteral("_KinshipReport_InLaw_Grandchilds")
               << QStringLiteral("_KinshipReport_InLaw_DistantUncleAunts")
               << QStringLiteral("_KinshipReport_DistantCousins") << QStringLiteral("_KinshipReport_Other");
    // Each string key has to exist in both languages, and the message names the language and the
    // key that failed.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")}) {
        for (const QString& stringKey : stringKeys)
            EXPECT_TRUE(StringTables::hasKey(stringKey, QStringLiteral("KinshipReport"), QStringLiteral("GenorraCore"),
                                             language))
                << language.toStdString() << ' ' << stringKey.toStdString();
    }
}

TEST(KinshipLocalizer, EnglishRules)
{
    KinshipLocalizer localizer(QStringLiteral("en"));
    // For grandparents and grandchildren the number counts the "Great-": none at 0, one at 1, and
    // an ordinal from 2 on. Nephews lag by one, so nephews#6 is the "Fifth Great-Grandnephew".
    // Uncles repeat the word, so uncle#3 has three. For cousins, 3#1 gives min(3, 1) + 1 = second
    // and 3 - 1 = twice removed, with "Up" because the width is greater. An unreadable number, as
    // in "grandfathers#x", counts as 0.
    const TermCase cases[] = {
        {"grandfathers#0", "Grandfather"},
        {"grandmothers#1", "Great-Grandmother"},
        {"grandfathers#5", "Fifth Great-Grandfather"},
        {"grandfathers#6", "Sixth Great-Grandfather"},
        {"grandparents#22", "Twenty-Second Great-Grandparents"},
        {"grandfathers#40", "Fortieth Great-Grandfather"},
        {"grandfathers#101", "101st Great-Grandfather"},
        {"grandmothers_in_law#2", "Second Great-Grandmother In-Law"},
        {"grandsons#2", "Second Great-Grandson"},
        {"granddaughters#1", "Great-Granddaughter"},
        {"grandchildren#6", "Sixth Great-Grandchildren"},
        {"granddaughters_in_law#0", "Granddaughter In-Law"},
        {"uncle#1", "Great-Uncle"},
        {"uncle#3", "Great-Great-Great-Uncle"},
        {"uncles_and_aunts#3", "Great-Great-Great-Uncles & Great-Great-Great-Aunts"},
        {"aunt_in_law#0", "Aunt-in-law"},
        {"uncles_and_aunts_in_law#2", "Great-Great-Uncles-in-law & Great-Great-Aunts-in-law"},
        {"nephews#0", "Nephew"},
        {"nieces#2", "Great-Grandniece"},
        {"nephews#6", "Fifth Great-Grandnephew"},
        {"nephews#7", "Sixth Great-Grandnephew"},
        {"nephews_and_nieces#3", "Second Great-Grandnephews & Second Great-Grandnieces"},
        {"childrenOfUncleAndAunt#0#0", "Cousins"},
        {"sonsOfUncleAndAunt#0#0", "First Cousin (m)"},
        {"daughtersOfUncleAndAunt#4#4", "Fifth Cousin (f)"},
        {"childrenOfUncleAndAunt#5#5", "Sixth Cousins"},
        {"sonsOfUncleAndAunt#0#1", "First Cousin Once Removed (m)"},
        {"daughtersOfUncleAndAunt#3#1", "Second Cousin Twice Removed Up (f)"},
        {"childrenOfUncleAndAunt#2#6", "Third Cousins 4 Times Removed"},
        {"grandfathers#x", "Grandfather"},
        {"father", "Father"},
        {"ex_partners", "Former Partners"},
        // A couple recorded without any marriage or partnership event (as most GEDCOM files bring them).
        {"female_partners_or_wifes", "Wife"},
        {"male_partners_or_husbands", "Husband"},
    };
    for (const TermCase& c : cases) {
        // The English road and the general one have to agree. The fallback is switched off, so the
        // second check shows that the localizer answers by its own language.
        EXPECT_EQ(localizer.englishLocalizedStringForKinshipKey(QLatin1String(c.key)), QString::fromUtf8(c.term)) << c.key;
        EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QLatin1String(c.key), nullptr, false),
                  QString::fromUtf8(c.term))
            << c.key;
    }
    // An unknown key gives a null string here, whereas the German rules answer the same key with a
    // term for an unknown relation.
    EXPECT_TRUE(localizer.englishLocalizedStringForKinshipKey(QStringLiteral("cousin")).isNull());
    EXPECT_TRUE(localizer.englishLocalizedStringForKinshipKey(QString()).isNull());
}

// A descendant n generations down carries the same count of "Great-" as the ancestor n generations up,
// in the rules and in the string tables that other languages fall back on.
TEST(KinshipLocalizer, EnglishDescendantTermsMirrorTheAncestorTerms)
{
    KinshipLocalizer rules(QStringLiteral("en"));
    // "fr" has no rules of its own, so this localizer reads the string tables, which answer in
    // English during tests.
    KinshipLocalizer tables(QStringLiteral("fr"));
    // Putting this word in place of the descendant's noun makes the terms comparable: "Second
    // Great-Grandson" becomes "Second Great-Grandfather".
    const QString n1 = QStringLiteral("Grandfather");
    for (int n = 0; n <= 25; ++n) {
        const QString number = QString::number(n);
        const QString ancestor = rules.englishLocalizedStringForKinshipKey(QStringLiteral("grandfathers#") + number);
        // Stops the test at an empty term, because two empty strings would otherwise compare as
        // equal.
        ASSERT_FALSE(ancestor.isEmpty()) << n;
        const QString son = rules.englishLocalizedStringForKinshipKey(QStringLiteral("grandsons#") + number);
        EXPECT_EQ(QString(son).replace(QStringLiteral("Grandson"), n1), ancestor) << n;
        // Nephews start one step earlier, with the plain "Nephew" at 0, so the number is shifted
        // by one. For n = 2, nephews#3 is the "Second Great-Grandnephew" and matches
        // grandfathers#2.
        const QString nephew = rules.englishLocalizedStringForKinshipKey(QStringLiteral("nephews#") + QString::number(n + 1));
        EXPECT_EQ(QString(nephew).replace(QStringLiteral("Grandnephew"), n1), ancestor) << n;

        const QString tableAncestor = tables.localizedStringForKinshipKey(QStringLiteral("grandfathers#") + number);
        const QString tableDaughter = tables.localizedStringForKinshipKey(QStringLiteral("granddaughters#") + number);
        // The tables reach only a limited depth, so a pair is compared only where both terms
        // exist.
        if (!tableAncestor.isNull() && !tableDaughter.isNull()) {
            EXPECT_EQ(QString(tableDaughter).replace(QStringLiteral("Granddaughter"), n1), tableAncestor) << n;
        }
        const QString tableNiece = tables.localizedStringForKinshipKey(QStringLiteral("nieces#") + QString::number(n + 1));
        if (!tableAncestor.isNull() && !tableNiece.isNull()) {
            EXPECT_EQ(QString(tableNiece).replace(QStringLiteral("Grandniece"), n1), tableAncestor) << n;
        }
    }
    // The loop skips missing entries and could pass without comparing anything. These two fixed
    // terms make sure that the tables do answer at this depth.
    EXPECT_EQ(tables.localizedStringForKinshipKey(QStringLiteral("granddaughters#2")),
              QStringLiteral("Second Great-Granddaughter"));
    EXPECT_EQ(tables.localizedStringForKinshipKey(QStringLiteral("nieces#3")), QStringLiteral("Second Great-Grandniece"));
}

TEST(KinshipLocalizer, EnglishNumberWords)
{
    // 11, 12 and 13 take "th" in spite of their last digit, and so do 111 and 112. 21, 101 and 122
    // go by the last digit again.
    const std::pair<quint32, const char*> ordinals[] = {{0, "0th"},   {1, "1st"},   {2, "2nd"},   {3, "3rd"},
                                                        {4, "4th"},   {11, "11th"}, {12, "12th"}, {13, "13th"},
                                                        {19, "19th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"},
                                                        {101, "101st"}, {111, "111th"}, {112, "112th"}, {122, "122nd"}};
    for (const auto& [n, text] : ordinals)
        EXPECT_EQ(KinshipLocalizer::englishOrdinalNumberString(n), QLatin1String(text)) << n;
    EXPECT_EQ(KinshipLocalizer::englishTimesNumberString(0), QStringLiteral("0 Times"));
    // Only 1 and 2 have words of their own. The other counts, 0 included, are a figure followed by
    // "Times".
    EXPECT_EQ(KinshipLocalizer::englishTimesNumberString(1), QStringLiteral("Once"));
    EXPECT_EQ(KinshipLocalizer::englishTimesNumberString(2), QStringLiteral("Twice"));
    EXPECT_EQ(KinshipLocalizer::englishTimesNumberString(3), QStringLiteral("3 Times"));
    // In Qt a null string equals an empty one, so this accepts either.
    EXPECT_EQ(KinshipLocalizer::greatMultiplier(0), QString());
    EXPECT_EQ(KinshipLocalizer::greatMultiplier(2), QStringLiteral("Great-Great-"));
}

TEST(KinshipLocalizer, GermanRules)
{
    KinshipLocalizer localizer(QStringLiteral("de"));
    // Grandparents spell out each "Ur" up to 10 and count from 11 on, as in "11x(Ur)", while
    // grandchildren and grandparents-in-law already count at 6. The generations shown for a
    // grandparents group are the number plus 2, so #22 gives 24. Uncles and nephews have one "Ur"
    // fewer than their number, because 1 is used up by "Groß": uncle#6 gives "5x(Ur)großonkel".
    // The additional names in brackets end at 22, so grandmothers#23 has none.
    const TermCase cases[] = {
        {"grandfathers#0", "Großvater (Opa)"},
        {"grandmothers#1", "Urgroßmutter (Uroma)"},
        {"grandparents#1", "Urgroßeltern (3 Generationen)"},
        {"grandmothers#2", "Ur-Urgroßmutter (Altmutter)"},
        {"grandparents#3", "Ur-Ur-Urgroßeltern (Altgroßeltern, 5 Generationen)"},
        {"grandmothers#8", "Ur-Ur-Ur-Ur-Ur-Ur-Ur-Urgroßmutter (Stammmutter)"},
        {"grandfathers#10", "Ur-Ur-Ur-Ur-Ur-Ur-Ur-Ur-Ur-Urgroßvater (Stammurgroßvater)"},
        {"grandfathers#11", "11x(Ur)großvater (Ahnenvater)"},
        {"grandparents#22", "22x(Ur)großeltern (Erzahnenurgroßeltern, 24 Generationen)"},
        {"grandmothers#23", "23x(Ur)großmutter"},
        {"grandparents#30", "30x(Ur)großeltern (32 Generationen)"},
        {"grandfathers_in_law#0", "Schwiegergroßvater"},
        {"grandmothers_in_law#2", "Schwieger-Ur-Urgroßmutter"},
        {"grandfathers_in_law#6", "Schwieger-6x(Ur)großvater"},
        {"grandsons#0", "Enkelsohn"},
        {"granddaughters#2", "Ur-Urenkeltochter"},
        {"grandchildren#5", "Ur-Ur-Ur-Ur-Urenkel"},
        {"grandsons#6", "6x(Ur)enkelsohn"},
        {"grandsons_in_law#1", "Schwieger-Urenkelsohn"},
        {"grandchildren_in_law#0", "Schwiegerenkel"},
        {"uncle#0", "Onkel"},
        {"aunt#2", "Urgroßtante"},
        {"uncle#5", "Ur-Ur-Ur-Urgroßonkel"},
        {"uncle#6", "5x(Ur)großonkel"},
        {"uncles_and_aunts#1", "Großonkel & Großtanten"},
        {"uncles_and_aunts#3", "Ur-Urgroßonkel/-tanten"},
        {"aunt_in_law#1", "Großtante (angeheiratet)"},
        {"uncles_and_aunts_in_law#0", "Onkel & Tanten (angeheiratet)"},
        {"nephews#0", "Neffe"},
        {"nieces#3", "Ur-Urgroßnichte"},
        {"nephews#6", "5x(Ur)großneffe"},
        {"nephews_and_nieces#2", "Urgroßneffen & Urgroßnichten"},
        {"childrenOfUncleAndAunt#0#0", "Cousins & Cousinen"},
        {"daughtersOfUncleAndAunt#0#0", "Cousine"},
        {"sonsOfUncleAndAunt#1#1", "Cousin 2. Grades"},
        {"sonsOfUncleAndAunt#1#0", "Onkel 2. Grades"},
        {"daughtersOfUncleAndAunt#2#0", "Großtante 2. Grades"},
        {"daughtersOfUncleAndAunt#1#3", "Großnichte 3. Grades"},
        {"sonsOfUncleAndAunt#0#1", "Neffe 2. Grades"},
        {"childrenOfUncleAndAunt#0#4", "Ur-Urgroßneffen/-nichten 2. Grades"},
        {"sonsOfUncleAndAunt#0#7", "5x(Ur)großneffe 2. Grades"},
        {"childrenOfUncleAndAunt#9#1", "6x(Ur)großonkel/-tanten 3. Grades"},
        {"father", "Vater"},
        {"children", "Kinder"},
        {"cousin", "Unbekannte Verwandschaftsbeziehung"},
    };
    // For cousins, equal numbers give the degree min + 1, so 1#1 is "Cousin 2. Grades". Unequal
    // ones give min + 2 and become uncles or aunts when the width is greater, nephews or nieces
    // when the depth is. 9#1 shows both parts: 1 + 2 = 3rd degree, and a difference of 8 less 2
    // gives "6x(Ur)großonkel/-tanten".
    for (const TermCase& c : cases)
        EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QLatin1String(c.key), nullptr, true),
                  QString::fromUtf8(c.term))
            << c.key;
    // An empty key gives null, unlike an unknown key such as "cousin", which gets a German text.
    EXPECT_TRUE(localizer.germanLocalizedStringForKinshipKey(QString(), nullptr).isNull());
}

TEST(KinshipLocalizer, GermanGrandparentsTellTheSide)
{
    KinshipLocalizer localizer(QStringLiteral("de"));
    // The first letter of the path decides the side: "f" starts at the mother and "m" at the
    // father. The objects have no person, since the path alone is needed here.
    const KinshipAnalyserDataObject mothersSide(nullptr, QStringLiteral("fm"));
    const KinshipAnalyserDataObject fathersSide(nullptr, QStringLiteral("mmm"));
    // A path that starts with a son does not go up through a parent, so no side can be named. The
    // null path below leaves the side out as well.
    const KinshipAnalyserDataObject throughSon(nullptr, QStringLiteral("s"));
    const KinshipAnalyserDataObject noPath(nullptr, QString());
    const QString key = QStringLiteral("grandmothers#1");

    // Asked in turns, so a cache that ignored the side would answer wrongly.
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(key, &mothersSide, false),
              QStringLiteral("Urgroßmutter (Uroma) (mütterlicherseits)"));
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(key, nullptr, false), QStringLiteral("Urgroßmutter (Uroma)"));
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(key, &fathersSide, false),
              QStringLiteral("Urgroßmutter (Uroma) (väterlicherseits)"));
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(key, &mothersSide, false),
              QStringLiteral("Urgroßmutter (Uroma) (mütterlicherseits)"));
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(key, &throughSon, false), QStringLiteral("Urgroßmutter (Uroma)"));
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(key, &noPath, false), QStringLiteral("Urgroßmutter (Uroma)"));
    // The path has three letters although the key is far deeper, so its length is not matched
    // against the number.
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QStringLiteral("grandfathers#23"), &fathersSide, false),
              QStringLiteral("23x(Ur)großvater (väterlicherseits)"));
    // Only grandfathers and grandmothers carry a side.
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QStringLiteral("grandparents#0"), &fathersSide, false),
              QStringLiteral("Großeltern"));
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QStringLiteral("grandfathers_in_law#0"), &fathersSide, false),
              QStringLiteral("Schwiegergroßvater"));
    // After clearing, the term has to be built anew and must come out the same, side included.
    localizer.clearCaches();
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(key, &fathersSide, false),
              QStringLiteral("Urgroßmutter (Uroma) (väterlicherseits)"));
}

TEST(KinshipLocalizer, OtherLanguagesUseTheTablesAndFallBackToEnglish)
{
    KinshipLocalizer localizer(QStringLiteral("fr"));
    EXPECT_FALSE(localizer.isEnglishLocalizationIdentifier());
    EXPECT_FALSE(localizer.isGermanLocalizationIdentifier());
    // No French tables exist, so the string tables answer in the user's language (English in tests).
    EXPECT_EQ(localizer.localizedStringForKinshipKey(QStringLiteral("father")), QStringLiteral("Father"));
    // No single entry covers a group this far away, so a collective term takes its place.
    EXPECT_EQ(localizer.localizedStringForKinshipKey(QStringLiteral("grandparents#9")), QStringLiteral("Distant Ancestors"));
    EXPECT_EQ(localizer.localizedStringForKinshipKey(QStringLiteral("grandchildren#8")),
              QStringLiteral("Distant Descendants"));
    EXPECT_EQ(localizer.localizedStringForKinshipKey(QStringLiteral("childrenOfUncleAndAunt#4#4")),
              QStringLiteral("Distant Cousins"));
    // Equal numbers that lie too far out are "Distant Cousins", as above, while unequal ones fall
    // to "Other Relatives".
    EXPECT_EQ(localizer.localizedStringForKinshipKey(QStringLiteral("childrenOfUncleAndAunt#4#2")),
              QStringLiteral("Other Relatives"));
    EXPECT_EQ(localizer.localizedStringForKinshipKey(QStringLiteral("grandparents_in_law#0")),
              QStringLiteral("Grandparents In-Law"));
    // The collective terms stand for whole groups only. A key for one sex beyond the tables gives
    // null, which lets the caller choose a fallback.
    EXPECT_TRUE(localizer.localizedStringForKinshipKey(QStringLiteral("grandmothers#9")).isNull());
    EXPECT_TRUE(localizer.localizedStringForKinshipKey(QStringLiteral("sonsOfUncleAndAunt#7#7")).isNull());
    // Repeats the question, so a miss remembered from the first call must also read as null.
    EXPECT_TRUE(localizer.localizedStringForKinshipKey(QStringLiteral("sonsOfUncleAndAunt#7#7")).isNull());
    EXPECT_TRUE(localizer.localizedStringForKinshipKey(QStringLiteral("cousin#1#2")).isNull());
    EXPECT_TRUE(localizer.localizedStringForKinshipKey(QString()).isNull());

    // The same key with and without the fallback: false passes on the missing table entry as null,
    // and true takes the term from the English rules.
    EXPECT_TRUE(localizer.bestLocalizedStringForKinshipKey(QStringLiteral("grandmothers#9"), nullptr, false).isNull());
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QStringLiteral("grandmothers#9"), nullptr, true),
              QStringLiteral("Ninth Great-Grandmother"));
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QStringLiteral("nephews#6"), nullptr, true),
              QStringLiteral("Fifth Great-Grandnephew"));
}

TEST(KinshipLocalizer, IdentifiersChooseTheRules)
{
    // Names and short codes are both accepted, and "ENGLISH" shows that case does not matter. A
    // region suffix is not stripped, so "de_DE" does not count as German.
    KinshipLocalizer english(QStringLiteral("English"));
    KinshipLocalizer en(QStringLiteral("en"));
    KinshipLocalizer shouted(QStringLiteral("ENGLISH"));
    KinshipLocalizer german(QStringLiteral("german"));
    KinshipLocalizer germanCode(QStringLiteral("de"));
    KinshipLocalizer germanRegion(QStringLiteral("de_DE"));
    for (KinshipLocalizer* l : {&english, &en, &shouted})
        EXPECT_TRUE(l->isEnglishLocalizationIdentifier());
    EXPECT_TRUE(german.isGermanLocalizationIdentifier());
    EXPECT_TRUE(germanCode.isGermanLocalizationIdentifier());
    EXPECT_FALSE(germanRegion.isGermanLocalizationIdentifier());

    // This term is "Second Cousin Twice Removed Up (f)" under the English rules, so the three
    // spellings of the identifier have to lead to the same road.
    const QString key = QStringLiteral("daughtersOfUncleAndAunt#3#1");
    for (KinshipLocalizer* l : {&english, &en, &shouted})
        EXPECT_EQ(l->bestLocalizedStringForKinshipKey(key, nullptr, false), QStringLiteral("Second Cousin Twice Removed Up (f)"));
    EXPECT_EQ(shouted.bestLocalizedStringForKinshipKey(QStringLiteral("father"), nullptr, false), QStringLiteral("Father"));
    EXPECT_EQ(german.bestLocalizedStringForKinshipKey(QStringLiteral("husbands"), nullptr, false), QStringLiteral("Ehemann"));
    // "de_DE" takes the German tables but not the German rules.
    EXPECT_EQ(germanRegion.bestLocalizedStringForKinshipKey(QStringLiteral("husbands"), nullptr, false),
              QStringLiteral("Ehemann"));
    // The German tables give no term for this depth and the German rules do not apply to "de_DE",
    // so the allowed fallback answers in English.
    EXPECT_EQ(germanRegion.bestLocalizedStringForKinshipKey(QStringLiteral("grandfathers#9"), nullptr, true),
              QStringLiteral("Ninth Great-Grandfather"));
    // The German road names fixed keys from the German tables whatever the localizer's language.
    EXPECT_EQ(en.germanLocalizedStringForKinshipKey(QStringLiteral("mother_in_law"), nullptr),
              QStringLiteral("Schwiegermutter"));
    // The reverse also holds: the English road answers in English on a German localizer.
    EXPECT_EQ(german.englishLocalizedStringForKinshipKey(QStringLiteral("mother_in_law")), QStringLiteral("Mother-in-law"));
}

// One chart shows near and far relatives side by side: their ordinals are all words ("Third Cousin",
// "Sixth Great-Grandfather", "Third Cousin Once Removed"), never a mix of words and figures.
TEST(KinshipLocalizer, EnglishOrdinalsAreWordsAtEveryDepth)
{
    // The range ends at 30. Much larger numbers do turn into figures, as the 101st
    // Great-Grandfather in EnglishRules shows.
    KinshipLocalizer localizer(QStringLiteral("en"));
    // Matches a digit followed directly by an ordinal ending, such as "22nd". A count such as "4
    // Times Removed" contains a figure too but is allowed.
    const QRegularExpression figures(QStringLiteral("\\d(st|nd|rd|th)\\b"));
    for (int n = 0; n <= 30; ++n) {
        QStringList keys{QStringLiteral("grandfathers#%1").arg(n), QStringLiteral("granddaughters#%1").arg(n),
                         QStringLiteral("nephews#%1").arg(n), QStringLiteral("grandparents_in_law#%1").arg(n)};
        // The larger range is used once as the width and once as the depth, so distant cousins are
        // covered both upwards and downwards.
        for (int d = 0; d <= 8; ++d)
            keys << QStringLiteral("sonsOfUncleAndAunt#%1#%2").arg(n).arg(d)
                 << QStringLiteral("daughtersOfUncleAndAunt#%1#%2").arg(d).arg(n);
        // as_const keeps the loop from detaching the Qt list, which would copy it if it were
        // shared.
        for (const QString& key : std::as_const(keys)) {
            const QString term = localizer.bestLocalizedStringForKinshipKey(key, nullptr, false);
            // An empty term contains no figures and would pass the next check unnoticed.
            EXPECT_FALSE(term.isEmpty()) << qPrintable(key);
            EXPECT_FALSE(figures.match(term).hasMatch()) << qPrintable(key) << " gives " << qPrintable(term);
        }
    }
    // min(2, 3) + 1 gives the third cousin and the difference of 1 gives "Once". The depth is
    // greater, so there is no "Up".
    EXPECT_EQ(localizer.bestLocalizedStringForKinshipKey(QStringLiteral("sonsOfUncleAndAunt#2#3"), nullptr, false),
              QStringLiteral("Third Cousin Once Removed (m)"));
}
