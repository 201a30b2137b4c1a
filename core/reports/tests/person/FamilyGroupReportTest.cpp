/*
 * Checks the page made for one family: a husband block, a wife block and the numbered children,
 * with their events, facts, parents and partners. Tests build a small family with the fixture's
 * helpers, fetch the HTML through page() and, where the place of a text matters, cut it into
 * blocks with between(). The last test calls the generator directly and looks at escaping across
 * the whole page.
 */
#include "reports/FamilyGroupReportGenerator.h"

#include "PersonReportsFixture.h"

class FamilyGroupReportTest : public PersonReportsFixture
{
protected:
    QString page(Family* f, QVariantMap description = {})
    {
        description.insert(QStringLiteral("familyObject"), f->variant());
        FamilyGroupReportGenerator generator(context());
        generator.setShouldIncludeHTMLHeaderAndFooter(false);
        return generator.generatePageWithDescription(description).value_or(QStringLiteral("<none>"));
    }
    // The part of `html` between the first `from` and the next `to` (or the end).
    static QString between(const QString& html, const QString& from, const QString& to = {})
    {
        // The result includes `from` but not `to`: with "X" and "Y", "aXbYc" gives "Xb". An absent
        // `from` gives an empty string.
        const qsizetype start = html.indexOf(from);
        if (start < 0)
            return {};
        // The search starts behind `from`, so `to` may be the same text. An empty `to` and one
        // that is not found both give -1, and then the rest of the string is returned.
        const qsizetype end = to.isEmpty() ? -1 : html.indexOf(to, start + from.size());
        return end < 0 ? html.mid(start) : html.mid(start, end - start);
    }
};

TEST_F(FamilyGroupReportTest, HusbandWifeAndChildrenNumberedByBirth)
{
    Person* man = born("Carl", "Smith", false, "01.01.1920", "Berlin");
    Person* woman = born("Mary", "Brown", true, "02.02.1925");
    Family* f = family(man, woman);
    familyEvent(f, "_FamilyEvent_Marriage", "10.10.1945", "Hamburg");
    Person* grandparent = person("Old", "Smith");
    child(family(grandparent, nullptr), man);
    // The children are added as 1960, 1950 and undated, an order that differs from the expected
    // numbering, so numbering by insertion would fail.
    Person* late = born("Late", "Smith", false, "01.01.1960");
    Person* early = born("Early", "Smith", true, "01.01.1950");
    Person* undated = person("Nodate", "Smith");
    child(f, late);
    child(f, early, 1); // adopted children are numbered as well
    child(f, undated);
    // The eldest child's own partner is shown, with birth date, but not its parents.
    Family* childFamily = family(born("Sam", "Roe", false, "03.03.1948"), early);
    // This marriage exists only to show that it stays out of the child's block.
    familyEvent(childFamily, "_FamilyEvent_Marriage", "01.01.1970");
    PersonFact* fact = man->createNewPersonFact();
    // setValue() takes the value first and the name of the property second.
    fact->setValue(PersonFact::factTypeForKey(QStringLiteral("_PersonFact_Occupation")), QStringLiteral("type"));
    fact->setValue(QStringLiteral("Baker"), QStringLiteral("value"));

    const QString html = page(f, {{"showParents", true}, {"showFacts", true}});
    const QString husband = between(html, "<h2 contentEditable>Husband</h2>", "<h2 contentEditable>Wife</h2>");
    const QString wife = between(html, "<h2 contentEditable>Wife</h2>", "<h2 contentEditable>Children</h2>");
    const QString children = between(html, "<h2 contentEditable>Children</h2>");
    // An empty block would let the checks for absent texts pass without looking at anything, so
    // the test stops here.
    ASSERT_FALSE(husband.isEmpty()) << html.toStdString();
    ASSERT_FALSE(wife.isEmpty());
    ASSERT_FALSE(children.isEmpty());

    EXPECT_TRUE(husband.contains(" Carl Smith</td>"));
    EXPECT_TRUE(husband.contains("01.01.1920</td><th contentEditable style=\"width:100px;font-weight:normal;\">Place</th>"
                                 "<td contentEditable style=\"width:120px;font-weight:normal;\">Berlin</td>"));
    EXPECT_TRUE(husband.contains("10.10.1945</td>")) << "family events join the husband";
    EXPECT_TRUE(husband.contains(">Baker</td>"));
    EXPECT_TRUE(husband.contains(">Father</th>") && husband.contains(" Old Smith</td>"));
    EXPECT_FALSE(wife.contains("10.10.1945"));
    EXPECT_FALSE(husband.contains(">Partner</th>")) << "parents' blocks list no partners";

    const qsizetype n1 = children.indexOf("#1</th>"), n2 = children.indexOf("#2</th>"), n3 = children.indexOf("#3</th>");
    // The positions serve as slice bounds below, so all three numbers must be there and in rising
    // order.
    ASSERT_TRUE(n1 >= 0 && n2 > n1 && n3 > n2) << children.toStdString();
    // The child without a birth date is expected first, before 1950 as #2 and 1960 as #3.
    EXPECT_TRUE(children.mid(n1, n2 - n1).contains("Nodate Smith"));
    EXPECT_TRUE(children.mid(n2, n3 - n2).contains("Early Smith"));
    EXPECT_TRUE(children.mid(n3).contains("Late Smith"));
    const QString eldest = children.mid(n2, n3 - n2);
    EXPECT_TRUE(eldest.contains(">Partner</th>") && eldest.contains(" Sam Roe</td>") && eldest.contains(">03.03.1948</td>"));
    EXPECT_FALSE(eldest.contains(">Father</th>"));
    EXPECT_FALSE(eldest.contains("01.01.1970")) << "a child's block has no family events";
}

TEST_F(FamilyGroupReportTest, MissingPartnersEventFilterAndNoPage)
{
    Person* man = born("Carl", "Smith", false, "01.01.1920");
    Family* f = family(man, nullptr);
    familyEvent(f, "_FamilyEvent_Marriage", "10.10.1945");

    const QString html = page(f);
    // The wife block: headline and an empty name row.
    EXPECT_TRUE(html.contains("<h2 contentEditable>Wife</h2><table class=\"none\" border=\"0\" cellspacing=\"0\" "
                              "cellpadding=\"0\" width=\"100%\"><tr><td style=\"border:none;\"><table class=\"formattedtable\" "
                              "border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr><th contentEditable "
                              "style=\"width:120px\">Name</th><td contentEditable style=\"font-weight:bold\" colspan=\"3\"></td>"
                              "</tr></table></td></tr></table>"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("10.10.1945"));
    // Without children the heading stays and is the last thing on the page.
    EXPECT_TRUE(html.endsWith("<h2 contentEditable>Children</h2>"));

    // Only births: no marriage row, and the wife (no events left) gets no separator row.
    const QString births = page(f, {{"enabledEventsIdentifiers", QStringList{"_PersonEvent_Birth"}}});
    EXPECT_TRUE(births.contains("01.01.1920"));
    EXPECT_FALSE(births.contains("10.10.1945"));
    // The husband's birth is the one event left, so only his block has a separator row.
    EXPECT_EQ(births.count("<tr><td colspan=\"4\"></td></tr>"), 1);

    // A family with neither husband nor wife gives no page, and neither does a description without
    // a family.
    EXPECT_EQ(page(family(nullptr, nullptr)), "<none>");
    FamilyGroupReportGenerator generator(context());
    EXPECT_EQ(generator.generatePageWithDescription({}), std::nullopt);
}

TEST_F(FamilyGroupReportTest, DatabaseTextIsEscaped)
{
    Person* man = born(HostileName, "X", false, "01.01.1920", "<Town>");
    Family* f = family(man, person("Eve", "<i>Y</i>", true));
    FamilyGroupReportGenerator generator(context());
    // Header and footer keep the generator's default here, unlike in page(), so the checks cover
    // whatever it puts around the blocks too.
    const QString html = generator.generatePageWithDescription({{"familyObject", f->variant()}}).value_or(QString());
    EXPECT_FALSE(html.contains(HostileName));
    EXPECT_FALSE(html.contains("<Town>"));
    EXPECT_FALSE(html.contains("<i>Y</i>"));
    // The escaped forms must be present as well, since the checks above would also pass on an
    // empty page. First name, last name and place are each covered by a text with markup.
    EXPECT_TRUE(html.contains("&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;Co&quot; X"));
    EXPECT_TRUE(html.contains("&lt;Town&gt;"));
}
