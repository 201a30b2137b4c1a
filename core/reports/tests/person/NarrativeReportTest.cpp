#include "reports/NarrativeReportGenerator.h"

#include "PersonReportsFixture.h"

#include "model/Source.h"
#include "model/SourceRelation.h"

namespace {

QVariantMap storyOf(Person* p, const QVariantMap& more = {})
{
    QVariantMap description = more;
    description.insert(QStringLiteral("personObject"), p->variant());
    return description;
}

} // namespace

class NarrativeReportTest : public PersonReportsFixture
{
protected:
    // A typical narrative subject: a man with both parents and two younger sisters.
    Person* exampleMan()
    {
        Person* john = born("John", "Smith", false, "12.03.1950", "Berlin");
        Person* carl = born("Carl", "Smith", false, "01.01.1920");
        Person* mary = born("Mary", "Brown", true, "02.02.1925");
        Family* parents = family(carl, mary);
        child(parents, born("Eve", "Smith", true, "07.08.1955"));
        child(parents, john);
        child(parents, born("Ann", "Smith", true, "05.06.1952"));
        m_carl = carl;
        m_mary = mary;
        return john;
    }

    // The story; "<none>" when there is no page.
    QString page(Person* p, const QVariantMap& more = {})
    {
        NarrativeReportGenerator generator(context());
        generator.setShouldIncludeHTMLHeaderAndFooter(false);
        return generator.generatePageWithDescription(storyOf(p, more)).value_or(QStringLiteral("<none>"));
    }

    Person* m_carl = nullptr;
    Person* m_mary = nullptr;
};

TEST_F(NarrativeReportTest, ExamplePersonInEnglishHTMLGermanHTMLAndPlainText)
{
    Person* john = exampleMan();
    EXPECT_EQ(page(john),
              "<i>John Smith</i> was born on 12.03.1950 in Berlin. He was child number 1 of <i>Carl Smith (01.01.1920)</i> "
              "and <i>Mary Brown (02.02.1925)</i>. His brothers and sisters were <i>Ann Smith (05.06.1952)</i> and "
              "<i>Eve Smith (07.08.1955)</i>.<br>");
    EXPECT_EQ(page(john, {{"localization", "de"}}),
              "<i>John Smith</i> wurde am 12.03.1950 in Berlin geboren. Er war das 1. Kind von <i>Carl Smith (01.01.1920)</i> "
              "und <i>Mary Brown (02.02.1925)</i>. Seine Geschwister waren <i>Ann Smith (05.06.1952)</i> und "
              "<i>Eve Smith (07.08.1955)</i>.<br>");
    EXPECT_EQ(page(john, {{"dontUseHTML", true}}),
              "John Smith was born on 12.03.1950 in Berlin. He was child number 1 of Carl Smith (01.01.1920) and "
              "Mary Brown (02.02.1925). His brothers and sisters were Ann Smith (05.06.1952) and Eve Smith (07.08.1955).\r\r");
}

TEST_F(NarrativeReportTest, WholeLifeInEventOrder)
{
    Person* john = exampleMan();
    event(john, "_PersonEvent_Christening", "20.03.1950", "Berlin");
    event(john, "_PersonEvent_Residence", "01.01.1970", "Hamburg");
    event(john, "_PersonEvent_Death", "04.04.2020", "Munich");
    event(john, "_PersonEvent_Burial", "08.04.2020", "Munich");
    event(john, "_PersonEvent_Occupation", "01.01.1980", "Kiel"); // no sentence for this kind
    event(m_carl, "_PersonEvent_Death", "03.03.1980");
    event(m_mary, "_PersonEvent_Death", "05.05.2021"); // after John's own death: not told
    Person* jane = born("Jane", "Doe", true, "01.01.1951");
    Family* marriage = family(john, jane);
    familyEvent(marriage, "_FamilyEvent_Marriage", "10.10.1975", "Hamburg");
    child(marriage, born("Lisa", "Smith", true, "01.01.1979"));
    child(marriage, born("Tom", "Smith", false, "01.01.1977"));
    child(marriage, born("Step", "Child", false, "01.01.1970"), 2); // only biological children are told

    EXPECT_EQ(page(john),
              "<i>John Smith</i> was born on 12.03.1950 in Berlin. He was child number 1 of <i>Carl Smith (01.01.1920)</i> "
              "and <i>Mary Brown (02.02.1925)</i>. His brothers and sisters were <i>Ann Smith (05.06.1952)</i> and "
              "<i>Eve Smith (07.08.1955)</i>.<br>"
              "He was christened on 20.03.1950 in Berlin. At the age of 19, on 01.01.1970, he lived in Hamburg.<br>"
              "On 10.10.1975, at the age of 25, he married <i>Jane Doe (01.01.1951)</i> in Hamburg. With "
              "<i>Jane Doe (01.01.1951)</i> he had 2 children: <i>Tom Smith (01.01.1977)</i> and "
              "<i>Lisa Smith (01.01.1979)</i>. <i>John Smith</i> was 29 years old when his father <i>Carl Smith</i> died "
              "on 03.03.1980.<br>"
              "At the age of 70, <i>John Smith</i> died on 04.04.2020 in Munich. He was buried on 08.04.2020 in Munich.");

    // The wife's view: her marriage at 24 with date, age, partner and place; at an unknown age
    // the template without the age.
    const QString wife = page(jane);
    EXPECT_TRUE(wife.contains("On 10.10.1975, at the age of 24, she married <i>John Smith (12.03.1950)</i> in Hamburg. "
                              "With <i>John Smith (12.03.1950)</i> she had 2 children"))
        << wife.toStdString();
    Person* ruth = person("Ruth", "Roe", true);
    familyEvent(family(john, ruth), "_FamilyEvent_Marriage", "01.05.2000", "Bonn");
    EXPECT_EQ(page(ruth), "On 01.05.2000 she married <i>John Smith (12.03.1950)</i> in Bonn.");
}

TEST_F(NarrativeReportTest, BirthTemplateFollowsWhatIsKnown)
{
    const struct
    {
        const char* date;
        const char* place;
        const char* expected;
    } cases[] = {
        {"12.03.1950", "Berlin", "<i>A B</i> was born on 12.03.1950 in Berlin.<br>"},
        {"12.03.1950", "", "<i>A B</i> was born on 12.03.1950.<br>"},
        {"ABT 1950", "Berlin", "<i>A B</i> was born in ABT 1950 in Berlin.<br>"},
        {"03.1950", "", "<i>A B</i> was born in 03.1950.<br>"},
        {"", "Berlin", "<i>A B</i> was born in Berlin.<br>"},
    };
    for (const auto& c : cases) {
        Person* p = born("A", "B", false, c.date, c.place);
        EXPECT_EQ(page(p), c.expected) << c.date << " / " << c.place;
    }
    // Nothing known at all: no story, no page.
    EXPECT_EQ(page(born("A", "B", false, {})), "<none>");
    NarrativeReportGenerator generator(context());
    EXPECT_EQ(generator.generatePageWithDescription({}), std::nullopt);
}

TEST_F(NarrativeReportTest, ParentsOfAPersonWithoutBirthComeAfterTheEventsAndBeforeUnmarriedFamilies)
{
    Person* carl = person("Carl", "Smith");
    Person* anna = person("Anna", "Smith", true);
    child(family(carl, nullptr), anna);
    event(anna, "_PersonEvent_Death", "1990");
    // A family without a marriage event: its children are told at the end.
    Person* partner = person("Paul", "Roe");
    child(family(partner, anna), person("Kim", "Roe", true));
    // A family without a partner tells no children, not even at the end.
    child(family(nullptr, anna), person("Lone", "Child"));

    EXPECT_EQ(page(anna), "In 1990, <i>Anna Smith</i> died. Her father was <i>Carl Smith</i>.<br>"
                          "With <i>Paul Roe</i> she had a daughter, <i>Kim Roe</i>.");
}

TEST_F(NarrativeReportTest, ParentDeathsAroundTheOwnLife)
{
    Person* john = born("John", "Smith", false, "12.03.1950");
    Person* carl = person("Carl", "Smith");
    child(family(carl, nullptr), john);
    // Before John's birth: told, but the age (below 1) is not.
    event(carl, "_PersonEvent_Death", "01.01.1950");
    EXPECT_EQ(page(john), "<i>John Smith</i> was born on 12.03.1950. His father was <i>Carl Smith</i>.<br>His father "
                          "<i>Carl Smith</i> died on 01.01.1950.");

    // A mother whose death has only a year, for a daughter.
    Person* eve = born("Eve", "Smith", true, "12.03.1950");
    Person* mary = person("Mary", "Smith", true);
    child(family(nullptr, mary), eve);
    event(mary, "_PersonEvent_Death", "1980");
    EXPECT_EQ(page(eve), "<i>Eve Smith</i> was born on 12.03.1950. Her mother was <i>Mary Smith</i>.<br>"
                         "Her mother <i>Mary Smith</i> died in 1980.");
}

TEST_F(NarrativeReportTest, MarriageWithoutPartnerAddsNothing)
{
    Person* john = born("John", "Smith", false, "12.03.1950");
    Family* alone = family(john, nullptr);
    familyEvent(alone, "_FamilyEvent_Marriage", "10.10.1975", "Hamburg");
    child(alone, person("Tom", "Smith"));
    EXPECT_EQ(page(john), "<i>John Smith</i> was born on 12.03.1950.<br>");
}

TEST_F(NarrativeReportTest, DatabaseTextIsEscapedAndSourcesAreReferenced)
{
    Person* p = born(HostileName, "X", false, "12.03.1950", "<Town> & Co");
    auto* source = insert<Source>("Source");
    source->setValue(QStringLiteral("Church book"), QStringLiteral("title"));
    auto* relation = insert<SourceRelation>("SourceRelation");
    relation->setToOne(source, QStringLiteral("source"));
    relation->setToOne(p->events().first(), QStringLiteral("sourceContainer"));

    NarrativeReportGenerator generator(context());
    generator.setIncludeSourceReferences(true);
    const QString html = generator.generatePageWithDescription(storyOf(p)).value_or(QString());
    EXPECT_FALSE(html.contains(HostileName));
    EXPECT_TRUE(html.contains("&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;Co&quot; X")) << html.toStdString();
    EXPECT_TRUE(html.contains("in &lt;Town&gt; &amp; Co.<sup")) << html.toStdString();
    EXPECT_TRUE(html.contains("Church book"));
    // The title carries the name as text as well.
    EXPECT_TRUE(html.contains("Narrative Report &lt;b&gt;"));

    // Plain text: the bare texts, no references.
    const QString plain = page(p, {{"dontUseHTML", true}});
    EXPECT_EQ(plain, HostileName + " X was born on 12.03.1950 in <Town> & Co.\r\r");
}
