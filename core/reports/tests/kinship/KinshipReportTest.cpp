/*
 * Compares kinship report tables for persons of one fixture family with fixed texts and with each
 * other. A generator turns a description map into a table: the personObject entry chooses the
 * person, and the other entries choose columns, depths and lines. The first tests look for exact
 * pieces of HTML, while most later ones take the page of a fresh generator as the expected text
 * and hold cached, prepared and threaded output against it. The current language in StringTables
 * is shared state that outlives a test, so tests that change it switch back to English.
 */
#include "KinshipFixture.h"

#include "reports/KinshipAnalyserRunCache.h"
#include "reports/KinshipAnalyzerReportGenerator.h"
#include "reports/KinshipLocalizer.h"

#include "foundation/StringTables.h"

#include <algorithm>
#include <thread>
#include <vector>

class KinshipReportTest : public KinshipDatabaseTest
{
protected:
    // The base set-up comes first, because the family, the context and the lookup by first name
    // are all inherited from it.
    void SetUp() override
    {
        KinshipDatabaseTest::SetUp();
        // Karl gets a death date while Sara and Felix get none, which the check of
        // hideLivingPersonDetails depends on. Karl's birth place holds angle brackets so that
        // escaping becomes visible in the table.
        buildFamily();
        (*this)["Karl"]->setBirthDate(QStringLiteral("1930"));
        (*this)["Karl"]->setDeathDate(QStringLiteral("2001"));
        (*this)["Karl"]->setBirthPlace(QStringLiteral("Bremen <Nord>"));
        (*this)["Sara"]->setBirthDate(QStringLiteral("1990"));
        (*this)["Felix"]->setBirthDate(QStringLiteral("1995"));
        context()->processPendingChanges();
    }

    // Paul is the subject of each page made here: the map is a copy, and insert() replaces a
    // personObject the caller may have put in. The optional is empty when the generator makes no
    // page.
    std::optional<QString> page(QVariantMap description)
    {
        description.insert(QStringLiteral("personObject"), (*this)["Paul"]->variant());
        KinshipAnalyzerReportGenerator generator(context());
        // Leaves the bare table, so a test can compare its first and last characters directly.
        generator.setShouldIncludeHTMLHeaderAndFooter(false);
        return generator.generatePageWithDescription(description);
    }
};

TEST_F(KinshipReportTest, GroupsInDisplayOrderWithDatesAndHiddenLivingDetails)
{
    const auto html = page({{QStringLiteral("showBirthDate"), 1}, {QStringLiteral("showBirthPlace"), 1}});
    ASSERT_TRUE(html);
    // Head: name, relation and the two optional columns.
    EXPECT_TRUE(html->startsWith(QStringLiteral(
        "<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\"><tr><th "
        "contentEditable>Name</th><th contentEditable>Relation</th><th contentEditable>Born</th><th "
        "contentEditable>Birth Place</th></tr>")))
        << html->left(300).toStdString();
    EXPECT_TRUE(html->endsWith(QStringLiteral("</table>")));

    // Group headings in the display order; empty groups are left out.
    const char* const order[] = {"Partners", "Former Partners", "Brothers &amp; Sisters", "Children", "Parents",
                                 "Grandchildren", "Great-Grandchildren", "Grandparents", "Great-Grandparents",
                                 "Parents-in-law", "Children-in-law", "Brothers-in-law &amp; Sisters-in-law",
                                 "Nephews &amp; Nieces", "Grandnephews &amp; Grandnieces", "Uncles &amp; Aunts",
                                 "Great-Uncles &amp; Great-Aunts", "Uncles-in-law &amp; Aunts-in-law", "Cousins",
                                 "First Cousins Once Removed Up", "First Cousins Once Removed",
                                 "First Cousins Twice Removed", "Grandparents In-Law", "Grandchildren In-Law"};
    // Starting at -1 means the first heading only has to be found. A heading that is absent gives
    // -1, which is never greater than the previous position, so the same comparison catches both a
    // missing and a misplaced group.
    qsizetype last = -1;
    for (const char* group : order) {
        // The whole heading row is searched for, since a bare term such as "Grandparents" also
        // occurs inside "Great-Grandparents". The heading spans 4 columns here: name, relation,
        // birth date and birth place.
        const qsizetype at = html->indexOf(QStringLiteral("<tr><th contentEditable colSpan=\"4\">") +
                                           QString::fromUtf8(group) + QStringLiteral("</th></tr>"));
        EXPECT_GT(at, last) << group;
        last = at;
    }
    // The loop cannot notice an extra heading, but the count can: 23 terms in the array must match
    // 23 spanning cells.
    EXPECT_EQ(html->count(QStringLiteral("colSpan=\"4\"")), qsizetype(std::size(order)));
    EXPECT_FALSE(html->contains(QStringLiteral("Great-Great-Uncles")));

    // Within a group the oldest comes first; dates and escaped places fill their cells.
    const qsizetype felix = html->indexOf(QStringLiteral("Felix Kin"));
    // Sara is born in 1990 and Felix in 1995, so her row has to come before his.
    const qsizetype sara = html->indexOf(QStringLiteral("Sara Kin"));
    EXPECT_LT(sara, felix);
    EXPECT_TRUE(html->contains(QStringLiteral("<td contentEditable>Father</td><td contentEditable>1930</td><td "
                                              "contentEditable>Bremen &lt;Nord&gt;</td></tr>")));
    // A relative under two terms of two groups is listed in both.
    EXPECT_EQ(html->count(QStringLiteral("Chris Kin")), 2);

    QVariantMap hide = {{QStringLiteral("showBirthDate"), 1}, {QStringLiteral("hideLivingPersonDetails"), true}};
    const auto hidden = page(hide);
    ASSERT_TRUE(hidden);
    // Karl has a death date, so his birth date stays although details of living persons are
    // hidden.
    EXPECT_TRUE(hidden->contains(QStringLiteral("<td contentEditable>Father</td><td contentEditable>1930</td></tr>")));
    // The row closes directly after the relation: a hidden date leaves no cell behind, not even an
    // empty one.
    EXPECT_TRUE(hidden->contains(QStringLiteral("Sara Kin</td><td contentEditable>Sister</td></tr>")));
    EXPECT_FALSE(hidden->contains(QStringLiteral("1990")));
}

TEST_F(KinshipReportTest, DescriptionKeysSetTheAnalyser)
{
    // Depths count generations: grandparents at 1 keep the grandparents but drop the
    // great-grandparents, 0 drops a group altogether, and nephews at 2 reach the grandnephews.
    // Keys are matched as text, so their spelling has to stay exactly as it is.
    const auto html = page({{QStringLiteral("grandparentsDepth"), 1},
                            {QStringLiteral("grandchildrenDepth"), 0},
                            {QStringLiteral("unclesAndAuntsDepth"), 0},
                            {QStringLiteral("showInLawLine"), false},
                            {QStringLiteral("nephewsAndNeicesDepth"), 2},
                            {QStringLiteral("showStepLine"), false}});
    ASSERT_TRUE(html);
    // The angle brackets restrict the match to a complete cell text; without them
    // "Great-Grandparents" would match as well.
    EXPECT_TRUE(html->contains(QStringLiteral(">Grandparents<")));
    EXPECT_FALSE(html->contains(QStringLiteral("Great-Grandparents")));
    EXPECT_FALSE(html->contains(QStringLiteral(">Grandchildren<")));
    EXPECT_FALSE(html->contains(QStringLiteral("Uncles &amp; Aunts")));
    EXPECT_FALSE(html->contains(QStringLiteral("Cousin")));
    EXPECT_FALSE(html->contains(QStringLiteral("-in-law")));
    EXPECT_FALSE(html->contains(QStringLiteral("Stepsister")));
    EXPECT_TRUE(html->contains(QStringLiteral("Grandnephews &amp; Grandnieces")));
    // Only name and relation columns.
    EXPECT_TRUE(html->contains(QStringLiteral("colSpan=\"2\"")));

    KinshipAnalyzerReportGenerator generator(context());
    // Without a personObject there is no page. The title below needs no other entry than the
    // person.
    EXPECT_FALSE(generator.generatePageWithDescription({}));
    EXPECT_EQ(generator.titleStringWithDescription({{QStringLiteral("personObject"), (*this)["Paul"]->variant()}}),
              QStringLiteral("Kinship Report for Paul Kin"));
}

TEST_F(KinshipReportTest, GermanTermsCarryTheSideAndEqualGroupTermsMerge)
{
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    const auto html = page({});
    // Switched back before the assertion, because a failing ASSERT leaves the test function at
    // once and later tests would then run in German.
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->contains(QStringLiteral("Urgroßvater (Uropa) (väterlicherseits)")));
    EXPECT_TRUE(html->contains(QStringLiteral("Großmutter (Oma) (mütterlicherseits)")));
    EXPECT_TRUE(html->contains(QStringLiteral(">Geschwister<")));

    // Two group keys with one term: one group, at the place of the later key, relatives merged.
    KinshipAnalyser analyser;
    // Filled by hand, because the numbered keys stand for generations far beyond the fixture
    // family. The number after # goes into the term: grandfathers#7 becomes "Seventh
    // Great-Grandfather". "mother" is present with an empty set.
    KinshipDict d;
    d.relations.insert(QStringLiteral("grandfathers#7"), {(*this)["Hans"]});
    d.relations.insert(QStringLiteral("grandmothers#8"), {(*this)["Hilde"]});
    d.relations.insert(QStringLiteral("father"), {(*this)["Karl"]});
    d.relations.insert(QStringLiteral("mother"), {});
    // Four relation keys give two groups: father and mother share "Parents", and the two numbered
    // keys share "Distant Ancestors". The language is an argument here, so the current one stays
    // untouched; the terms expected for "fr" are in English.
    EXPECT_EQ(analyser.localizedOrderdGroupKeysFor(d, QStringLiteral("fr")),
              QStringList({QStringLiteral("Parents"), QStringLiteral("Distant Ancestors")}));
    const KinshipLocalizedDict s = analyser.simpleLocalizedDataStructure(d, QStringLiteral("fr"));
    // The structure maps a group term to relation terms and those to sets of persons. Merging two
    // groups keeps their relation terms apart, so Hans and Hilde stay under separate entries.
    EXPECT_EQ(s.value(QStringLiteral("Distant Ancestors")).value(QStringLiteral("Seventh Great-Grandfather")),
              KinshipPersonSet({(*this)["Hans"]}));
    EXPECT_EQ(s.value(QStringLiteral("Distant Ancestors")).value(QStringLiteral("Eighth Great-Grandmother")),
              KinshipPersonSet({(*this)["Hilde"]}));
    EXPECT_EQ(s.value(QStringLiteral("Parents")).value(QStringLiteral("Father")), KinshipPersonSet({(*this)["Karl"]}));

    // The text dumps name what they hold.
    EXPECT_TRUE(analyser.descriptionOfSimpleDict(s).contains(QStringLiteral("   - Karl Kin (Father)\n")));
    const QString dump = analyser.descriptionOfKinshipDict(d);
    EXPECT_TRUE(dump.contains(QStringLiteral("grandfathers#7 (groupKey: grandparents#7 Deutsch:")));
    EXPECT_FALSE(dump.contains(QStringLiteral("Missing groupKeys")));
}

namespace {
// The columns the site's tables show, with living persons' details hidden.
QVariantMap tableColumns()
{
    // No person is named here: single pages add a personObject to this map, while
    // prepareTableRun() gets its persons as a separate list.
    return {{QStringLiteral("showBirthDate"), 1},
            {QStringLiteral("showBirthPlace"), 1},
            {QStringLiteral("showDeathDate"), 1},
            {QStringLiteral("hideLivingPersonDetails"), true}};
}
} // namespace

// A run that reuses relatives, rows and terms over many persons writes what separate reports write,
// whatever order the persons come in, and in the languages whose terms use the details or not.
TEST_F(KinshipReportTest, ARunCacheOverManyPersonsChangesNoTable)
{
    QStringList names = m_persons.keys();
    // Sorting gives a known starting order, which the reversal after each pass then turns round.
    names.sort();
    const QVariantMap columns = tableColumns();
    for (const char* language : {"en", "de", "fr"}) {
        StringTables::setCurrentLanguage(QString::fromLatin1(language));
        // Each language starts with a new cache, since the terms it reuses are worded in one
        // language.
        auto cache = std::make_shared<KinshipAnalyserRunCache>();
        // The first pass fills the cache. In the second each person has been reported once already
        // and the order is reversed, so tables are made from a cache filled by other persons as
        // well.
        for (int pass = 0; pass < 2; ++pass) {
            for (const QString& name : std::as_const(names)) {
                QVariantMap description = columns;
                description.insert(QStringLiteral("personObject"), m_persons.value(name)->variant());
                // A new generator without a cache for each person keeps the expected page
                // independent of the persons before.
                KinshipAnalyzerReportGenerator plain(context());
                plain.setShouldIncludeHTMLHeaderAndFooter(false);
                KinshipAnalyzerReportGenerator cached(context());
                cached.setShouldIncludeHTMLHeaderAndFooter(false);
                cached.setRunCache(cache);
                const auto expected = plain.generatePageWithDescription(description);
                // Both sides are optionals, so a person without a page must have none with the
                // cache either.
                EXPECT_EQ(cached.generatePageWithDescription(description), expected) << language << ' ' << qPrintable(name);
            }
            std::reverse(names.begin(), names.end());
        }
    }
    StringTables::setCurrentLanguage(QStringLiteral("en"));
}

// Tables prepared once and then made on several threads at a time match separate reports; a run
// prepared for one person reaches every relative its walks meet.
TEST_F(KinshipReportTest, TablesPreparedForThreadsMatchSeparateReports)
{
    // names, persons and expected share one index: position i means the same person in all three,
    // and the lookup of Paul further down relies on that.
    QStringList names = m_persons.keys();
    names.sort();
    QList<Person*> persons;
    for (const QString& name : std::as_const(names))
        persons.append(m_persons.value(name));
    const QVariantMap columns = tableColumns();
    for (const char* language : {"en", "de", "fr"}) {
        StringTables::setCurrentLanguage(QString::fromLatin1(language));
        QStringList expected;
        for (Person* person : std::as_const(persons)) {
            QVariantMap description = columns;
            description.insert(QStringLiteral("personObject"), person->variant());
            KinshipAnalyzerReportGenerator plain(context());
            plain.setShouldIncludeHTMLHeaderAndFooter(false);
            // A missing table is written as "none" here and in the threads, so that absence is
            // compared like any other result.
            expected.append(plain.generatePageWithDescription(description).value_or(QStringLiteral("none")));
        }

        KinshipAnalyzerReportGenerator generator(context());
        generator.setShouldIncludeHTMLHeaderAndFooter(false);
        // Preparation is finished on this thread before the others start; they only ask the shared
        // run for tables, and the language does not change until they are joined.
        const auto run = generator.prepareTableRun(columns, persons);
        // One list for each thread, sized beforehand, so no thread appends to or resizes a list
        // that another one uses.
        QList<QStringList> made(4, QStringList(persons.size()));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it while threads run.
            // Everything else is captured by reference, which holds since the threads are joined
            // before these locals go out of scope.
            threads.emplace_back([&, t] {
                // Each thread twice over all persons, starting at a different place.
                for (qsizetype i = 0; i < 2 * persons.size(); ++i) {
                    // Threads start 0, 3, 6 and 9 persons into the list and wrap round: with 20
                    // persons the last one begins at 9 and reaches 0 at i = 11. The second round
                    // overwrites the first, so the table compared later is the one made last.
                    const qsizetype at = (i + t * 3) % persons.size();
                    const auto table = run->tableForPerson(persons.at(at));
                    made[t][at] = table ? table->html() : QStringLiteral("none");
                }
            });
        }
        // The results may only be read once every thread has ended.
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t)
            for (qsizetype i = 0; i < persons.size(); ++i)
                EXPECT_EQ(made[t][i], expected[i]) << language << ' ' << qPrintable(names[i]);

        const qsizetype paul = names.indexOf(QStringLiteral("Paul"));
        const auto alone = generator.prepareTableRun(columns, {persons.at(paul)});
        const auto table = alone->tableForPerson(persons.at(paul));
        ASSERT_TRUE(table);
        EXPECT_EQ(table->html(), expected[paul]) << language;
    }
    StringTables::setCurrentLanguage(QStringLiteral("en"));
}

// Sara married her cousin Chris: their daughter Nina descends from Hans and Hilde on both sides, and
// the walk down from her great-aunt Klara comes back to her. Her table, made alone or in a run, does
// not list her.
TEST_F(KinshipReportTest, APersonIsNeverARelativeOfTheirOwn)
{
    Person* nina = (*this)["Nina"];
    QVariantMap description = tableColumns();
    description.insert(QStringLiteral("personObject"), nina->variant());
    KinshipAnalyzerReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const auto alone = generator.generatePageWithDescription(description);
    ASSERT_TRUE(alone);
    // Matches the end of a name cell, not the bare name.
    const QString ownRow = QStringLiteral(" Nina Kin</td>");
    EXPECT_FALSE(alone->contains(ownRow));
    // Chris is found with the same pattern, which shows that Nina's row is truly absent and not
    // just formatted differently.
    EXPECT_TRUE(alone->contains(QStringLiteral(" Chris Kin</td>")));

    // Paul is in the run too, so Nina's table is made from data prepared for more than one person.
    const auto run = generator.prepareTableRun(tableColumns(), {nina, (*this)["Paul"]});
    const auto table = run->tableForPerson(nina);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->html(), *alone);
    // htmlForPerson() has to give the same text as asking for the table and then for its HTML.
    EXPECT_EQ(run->htmlForPerson(nina), *alone);
}

// Tables of a run that leaves out the editing marks read as the marks removed from the full table;
// a person outside the run has none.
TEST_F(KinshipReportTest, TablesWithoutEditingMarks)
{
    KinshipAnalyzerReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const QList<Person*> persons{(*this)["Paul"], (*this)["Nina"], (*this)["Hugo"]};
    const auto marked = generator.prepareTableRun(tableColumns(), persons);
    // The third argument leaves the editing marks out; the run above keeps them by default.
    const auto plain = generator.prepareTableRun(tableColumns(), persons, true);
    for (Person* person : persons) {
        const QString full = marked->htmlForPerson(person);
        // If the full table had no marks, removing them would change nothing and the comparison
        // below would prove little.
        ASSERT_TRUE(full.contains(QStringLiteral("contentEditable"))) << qPrintable(person->firstName());
        EXPECT_EQ(plain->htmlForPerson(person),
                  KinshipAnalyzerReportGenerator::removeContentEditableTagsFromHTML(full));
    }
    // This person is created after both runs were prepared, so neither can contain it. Outside the
    // loop the name person means the fixture's helper again, not the loop variable.
    Person* stranger = person("Stranger", Male);
    context()->processPendingChanges();
    EXPECT_EQ(plain->htmlForPerson(stranger), QString());
    // For a person outside the run there is no table object, while htmlForPerson() answers with an
    // empty text.
    EXPECT_FALSE(plain->tableForPerson(stranger));
}

// With lines and kinds switched off or depths changed, the tables of a run still match separate
// reports (the run walks on its own numbers).
TEST_F(KinshipReportTest, TablesOfARunFollowTheSwitches)
{
    // Stella is a step daughter beside adopted children: her own siblings differ from those the walks
    // of her daughter's table read.
    family(nullptr, (*this)["Stella"], {{person("Sofie", Female), 0}});
    context()->processPendingChanges();
    QList<Person*> persons;
    for (Person* person : std::as_const(m_persons))
        persons.append(person);
    // Sorted by first name, so the order in which a run gets its persons does not hang on the
    // container they come from.
    std::sort(persons.begin(), persons.end(),
              [](const Person* a, const Person* b) { return a->firstName() < b->firstName(); });
    // Each entry is a variation of its own, laid over the table columns and not added to the one
    // before. Eight entries in two languages make 16 runs.
    const QList<QVariantMap> switches{
        {{QStringLiteral("showAdoptedLine"), false}},
        {{QStringLiteral("showStepLine"), false}},
        {{QStringLiteral("showExInLawLine"), false}},
        {{QStringLiteral("showInLawLine"), false}},
        {{QStringLiteral("showParents"), false}, {QStringLiteral("showPartners"), false}},
        {{QStringLiteral("showBrothersAndSisters"), false}, {QStringLiteral("showChildrenInLaw"), false}},
        {{QStringLiteral("grandparentsDepth"), 2},
         {QStringLiteral("grandparentsInLawDepth"), 3},
         {QStringLiteral("grandchildrenInLawDepth"), 2},
         {QStringLiteral("unclesAndAuntsDepth"), 4},
         {QStringLiteral("siblingsOfUnclesAndAuntsDepth"), 1}},
        {{QStringLiteral("nephewsAndNeicesDepth"), 0}, {QStringLiteral("showUnclesAndAuntsInLaw"), false}},
    };
    for (const char* language : {"en", "de"}) {
        StringTables::setCurrentLanguage(QString::fromLatin1(language));
        for (qsizetype s = 0; s < switches.size(); ++s) {
            // Built anew for each entry, so no switch carries over into the next.
            QVariantMap description = tableColumns();
            for (auto it = switches[s].cbegin(); it != switches[s].cend(); ++it)
                description.insert(it.key(), it.value());
            KinshipAnalyzerReportGenerator generator(context());
            generator.setShouldIncludeHTMLHeaderAndFooter(false);
            const auto run = generator.prepareTableRun(description, persons);
            for (Person* person : std::as_const(persons)) {
                // The run got its persons as a list; the single report needs the same description
                // with the person added, and a copy keeps the shared one free of it.
                QVariantMap one = description;
                one.insert(QStringLiteral("personObject"), person->variant());
                KinshipAnalyzerReportGenerator plain(context());
                plain.setShouldIncludeHTMLHeaderAndFooter(false);
                // A person without a page counts as an empty text on both sides.
                EXPECT_EQ(run->htmlForPerson(person), plain.generatePageWithDescription(one).value_or(QString()))
                    << language << " switches " << s << ' ' << qPrintable(person->firstName());
            }
        }
    }
    StringTables::setCurrentLanguage(QStringLiteral("en"));
}
