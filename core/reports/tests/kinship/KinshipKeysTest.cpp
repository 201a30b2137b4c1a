/*
 * Checks the text keys that name kinship relations and their groups, without a database. A
 * relation key is a stem, alone or followed by one or two numbers after '#'. The tests follow such
 * a key from the builders through its mapping to a group key and on to the rank that orders the
 * groups for display. The rank tests and the sorting test depend on the same list of groups, so a
 * new group has to be placed in both.
 */
#include "reports/KinshipAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(KinshipKeys, BuildersGiveTheSameTextFormAtEveryNumber)
{
    EXPECT_EQ(KinshipAnalyser::keyForGrandfathersOfDepth(0), QStringLiteral("grandfathers#0"));
    EXPECT_EQ(KinshipAnalyser::keyForGrandfathersOfDepth(9), QStringLiteral("grandfathers#9"));
    EXPECT_EQ(KinshipAnalyser::keyForGrandfathersOfDepth(10), QStringLiteral("grandfathers#10"));
    // The width comes first and the depth second, so (2, 0) ends in "#2#0".
    EXPECT_EQ(KinshipAnalyser::keyForSonsOfUncleOrAuntsWithWidth(2, 0), QStringLiteral("sonsOfUncleAndAunt#2#0"));
    EXPECT_EQ(KinshipAnalyser::keyForDaughtersOfUncleOrAuntsWithWidth(1, 12),
              QStringLiteral("daughtersOfUncleAndAunt#1#12"));

    struct Builder
    {
        // A plain function pointer, so the builders in the table have to be static members that
        // take a single quint32.
        QString (*build)(quint32);
        // The stem can differ from the builder's name: keyForSonsOfDepth, for example, writes
        // "grandsons".
        const char* stem;
    };
    const Builder builders[] = {
        {KinshipAnalyser::keyForGrandfathersOfDepth, "grandfathers"},
        {KinshipAnalyser::keyForGrandmothersOfDepth, "grandmothers"},
        {KinshipAnalyser::keyForSonsOfDepth, "grandsons"},
        {KinshipAnalyser::keyForDaughtersOfDepth, "granddaughters"},
        {KinshipAnalyser::keyForNephewsOfDepth, "nephews"},
        {KinshipAnalyser::keyForNiecesOfDepth, "nieces"},
        {KinshipAnalyser::keyForUncleOfWidth, "uncle"},
        {KinshipAnalyser::keyForAuntOfWidth, "aunt"},
        {KinshipAnalyser::keyForSonsInLawOfDepth, "grandsons_in_law"},
        {KinshipAnalyser::keyForDaughtersInLawOfDepth, "granddaughters_in_law"},
        {KinshipAnalyser::keyForUncleInLawOfWidth, "uncle_in_law"},
        {KinshipAnalyser::keyForAuntInLawOfWidth, "aunt_in_law"},
        {KinshipAnalyser::keyForGrandfathersInLawOfDepth, "grandfathers_in_law"},
        {KinshipAnalyser::keyForGrandmothersInLawOfDepth, "grandmothers_in_law"},
    };
    for (const Builder& b : builders) {
        // 9 and 10 straddle the step from one digit to two, where padding or a single-character
        // conversion would show.
        for (quint32 n : {0u, 9u, 10u, 123u})
            EXPECT_EQ(b.build(n), QLatin1String(b.stem) + u'#' + QString::number(n)) << b.stem << ' ' << n;
    }
}

// Only the stem is exchanged and the number is kept, so "grandsons#12" becomes "nephews#12".
TEST(KinshipKeys, AdapterKeysBecomeNephewsOrNieces)
{
    EXPECT_EQ(KinshipAnalyser::createRealKeyFromAdapterKey(QStringLiteral("grandsons#0")), QStringLiteral("nephews#0"));
    EXPECT_EQ(KinshipAnalyser::createRealKeyFromAdapterKey(QStringLiteral("grandsons#12")), QStringLiteral("nephews#12"));
    EXPECT_EQ(KinshipAnalyser::createRealKeyFromAdapterKey(QStringLiteral("granddaughters#4")), QStringLiteral("nieces#4"));
    // A stem that names no grandchild is not rejected here: it comes out as nieces with its number
    // unchanged.
    EXPECT_EQ(KinshipAnalyser::createRealKeyFromAdapterKey(QStringLiteral("uncle#2")), QStringLiteral("nieces#2"));
}

TEST(KinshipKeys, GroupKeyOfRelationKey)
{
    const KinshipAnalyser analyser;
    // The count of numbers has to fit the stem. "uncle#1" has a group, but "uncle#1#2" has one
    // number too many and "father#1" has one where none belongs. Matching is case-sensitive, so
    // "Father" is unknown. Numbers carry over unchanged into the group key.
    const struct
    {
        const char* key;
        const char* group; // nullptr: none
    } cases[] = {
        {"step_mother", "parents"},
        {"ex_wifes", "ex_partners"},
        {"female_partners_or_wifes", "partners"},
        {"sister_in_law", "brothers_and_sisters_in_law"},
        {"grandmothers#3", "grandparents#3"},
        {"grandsons#11", "grandchildren#11"},
        {"nieces#0", "nephews_and_nieces#0"},
        {"uncle#1", "uncles_and_aunts#1"},
        {"aunt_in_law#4", "uncles_and_aunts_in_law#4"},
        {"grandfathers_in_law#2", "grandparents_in_law#2"},
        {"daughtersOfUncleAndAunt#1#2", "childrenOfUncleAndAunt#1#2"},
        {"sonsOfUncleAndAunt#0#0", "childrenOfUncleAndAunt#0#0"},
        {"granddaughters_in_law#0", "grandchildren_in_law#0"},
        {"cousin", nullptr},
        {"father#1", nullptr},
        {"uncle#1#2", nullptr},
        {"root", nullptr},
        {"a#b#c#d", nullptr},
        {"Father", nullptr},
    };
    for (const auto& c : cases) {
        const QString group = analyser.groupKeyForRelationKey(QLatin1String(c.key));
        if (c.group) {
            EXPECT_EQ(group, QLatin1String(c.group)) << c.key;
        } else {
            // The answer for an unknown key is a null string, which isNull() tells apart from an
            // empty one.
            EXPECT_TRUE(group.isNull()) << c.key;
        }
    }
    EXPECT_TRUE(analyser.groupKeyForRelationKey(QString()).isNull());

    // Every fixed relation key has a group that the display order knows.
    const auto table = KinshipAnalyser::createRelationKeysToGroupKeysDict();
    // The exact count makes an added or dropped fixed key show up here.
    EXPECT_EQ(table.size(), 38);
    // 100 is the position given to unknown groups, so a smaller value proves that the group has a
    // place in the order.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        EXPECT_LT(positionOfGroup(it.value()), 100u) << it.key().toStdString();
}

// Positions start at 0 and depend on the stem alone: "grandparents#5" is at 6 whatever its number.
// "father" is a relation key and not a group key, so it gets 100 like the null string.
TEST(KinshipKeys, PositionOfGroup)
{
    EXPECT_EQ(positionOfGroup(QStringLiteral("partners")), 0u);
    EXPECT_EQ(positionOfGroup(QStringLiteral("grandparents#5")), 6u);
    EXPECT_EQ(positionOfGroup(QStringLiteral("childrenOfUncleAndAunt#0#0")), 13u);
    EXPECT_EQ(positionOfGroup(QStringLiteral("grandchildren_in_law#3")), 15u);
    EXPECT_EQ(positionOfGroup(QStringLiteral("father")), 100u);
    EXPECT_EQ(positionOfGroup(QString()), 100u);
}

TEST(KinshipKeys, SortFunctionGivesTheDisplayOrder)
{
    // Numbers are compared as numbers. As text, "10" would come before "2".
    EXPECT_EQ(groupKeySortFunktion(QStringLiteral("grandparents#2"), QStringLiteral("grandparents#10")), -1);
    EXPECT_EQ(groupKeySortFunktion(QStringLiteral("grandparents#10"), QStringLiteral("grandparents#2")), 1);
    EXPECT_EQ(groupKeySortFunktion(QStringLiteral("parents"), QStringLiteral("parents")), 0);
    EXPECT_EQ(groupKeySortFunktion(QStringLiteral("ex_partners"), QStringLiteral("partners")), 1);
    // The group's position decides before the number does: grandchildren at 5 come before
    // grandparents at 6, although 7 is greater than 0.
    EXPECT_EQ(groupKeySortFunktion(QStringLiteral("grandchildren#7"), QStringLiteral("grandparents#0")), -1);
    // Both keys are unknown and share position 100, so they tie.
    EXPECT_EQ(groupKeySortFunktion(QStringLiteral("unknown"), QStringLiteral("other")), 0);

    QStringList expected = {
        QStringLiteral("partners"),
        QStringLiteral("ex_partners"),
        QStringLiteral("brothers_and_sisters"),
        QStringLiteral("children"),
        QStringLiteral("parents"),
        QStringLiteral("grandchildren#0"),
        QStringLiteral("grandchildren#1"),
        QStringLiteral("grandparents#0"),
        QStringLiteral("grandparents#9"),
        QStringLiteral("grandparents#10"),
        QStringLiteral("parents_in_law"),
        QStringLiteral("children_in_law"),
        QStringLiteral("brothers_and_sisters_in_law"),
        QStringLiteral("nephews_and_nieces#0"),
        QStringLiteral("uncles_and_aunts#0"),
        QStringLiteral("uncles_and_aunts#1"),
        QStringLiteral("uncles_and_aunts_in_law#0"),
    };
    // Cousin groups of widths and depths 0 to 3, in their order.
    const int cousins[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 0}, {2, 0}, {3, 0}, {2, 1},
                              {3, 1}, {3, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    // Equal width and depth come first, then the pairs with the greater width, then those with the
    // greater depth. Within the last two blocks the smaller number decides first and the larger
    // one second, so 3#0 precedes 2#1.
    for (const auto& wd : cousins)
        expected << QStringLiteral("childrenOfUncleAndAunt#%1#%2").arg(wd[0]).arg(wd[1]);
    expected << QStringLiteral("grandparents_in_law#0") << QStringLiteral("grandchildren_in_law#0")
             << QStringLiteral("zzz_unknown");

    QStringList shuffled = expected;
    // Reversing and rotating gives a fixed disorder, so a failure can be repeated, unlike one from
    // a random shuffle.
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
    // A stable sort leaves tied keys in their shuffled order, so a tie that the function reports
    // by mistake is not settled by chance.
    std::stable_sort(shuffled.begin(), shuffled.end(),
                     [](const QString& a, const QString& b) { return groupKeySortFunktion(a, b) < 0; });
    EXPECT_EQ(shuffled, expected);
}
