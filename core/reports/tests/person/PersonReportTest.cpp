#include "reports/PersonReportGenerator.h"

#include "PersonReportsFixture.h"

#include "model/HistoryDatabase.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Note.h"
#include "model/Source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

class PersonReportTest : public PersonReportsFixture
{
protected:
    QString page(Person* p, QVariantMap description = {})
    {
        description.insert(QStringLiteral("personObject"), p->variant());
        PersonReportGenerator generator(context());
        generator.setShouldIncludeHTMLHeaderAndFooter(false);
        return generator.generatePageWithDescription(description).value_or(QStringLiteral("<none>"));
    }
    static QString h2(const QString& text) { return QStringLiteral("<h2 contentEditable>%1</h2>").arg(text); }

    // Three generations around John: parents, grandparents on both sides, two children, a grandchild.
    Person* family3()
    {
        Person* john = born("John", "Smith", false, "12.03.1950");
        Person* carl = born("Carl", "Smith", false, "01.01.1920");
        Person* mary = born("Mary", "Brown", true, "02.02.1925");
        child(family(carl, mary), john);
        child(family(born("Fred", "Smith", false, "1890"), born("Frieda", "Smith", true, "1892")), carl);
        child(family(born("Max", "Brown", false, "1895"), born("Mia", "Brown", true, "1897")), mary);
        Person* jane = born("Jane", "Doe", true, "01.01.1951");
        Family* own = family(john, jane);
        Person* tom = born("Tom", "Smith", false, "01.01.1977");
        child(own, born("Lisa", "Smith", true, "01.01.1979"));
        child(own, tom);
        child(family(tom, nullptr), born("Baby", "Smith", false, "01.01.2000"));
        return john;
    }
};

TEST_F(PersonReportTest, SectionsInOrderAndOnlyNamesWhenAllAreOff)
{
    Person* john = family3();
    const QString names = page(john);
    EXPECT_TRUE(names.startsWith(h2("Name") + "<table width=\"100%\"><tr><td contentEditable style=\"width:40%\">Last Name</td>"
                                              "<td contentEditable style=\"font-weight:bold\">Smith</td></tr>"))
        << names.toStdString();
    EXPECT_EQ(names.count("<h2"), 1);

    QVariantMap all;
    for (const char* key : {"showPictures", "showHourglassDiagram", "showEvents", "showFacts", "showParents", "showPartners",
                            "showNotes", "showSources", "showNarrative", "showAncestors", "showDescendants", "showKinship",
                            "showHistory"})
        all.insert(QString::fromLatin1(key), true);
    all.insert("ancestorDepth", 1);
    all.insert("descendantDepth", 1);
    all.insert("kinshipReportDepth", 1);
    const QString html = page(john, all);
    qsizetype last = -1;
    for (const char* heading : {"Name", "Media", "Events", "Parents", "Partners", "Notes", "Sources", "Life Story",
                                "Ancestors", "Descendants", "Relatives", "Historical Events"}) {
        const qsizetype at = html.indexOf(h2(QString::fromLatin1(heading)));
        EXPECT_GT(at, last) << heading;
        last = at;
    }
    // Facts come between events and parents.
    EXPECT_GT(html.indexOf(h2("Facts")), html.indexOf(h2("Events")));
    EXPECT_LT(html.indexOf(h2("Facts")), html.indexOf(h2("Parents")));
    // The names stand in the left half, the media in the right.
    EXPECT_TRUE(html.startsWith("<table border=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr><td valign=\"top\" "
                                "style=\"padding-right:10px\" width=\"50%\">" + h2("Name")));
    EXPECT_TRUE(html.contains("</td><td valign=\"top\">" + h2("Media") + "<div contentEditable></div></td></tr></table>"));
    // The narrative and kinship sections carry their content.
    EXPECT_TRUE(html.contains(h2("Life Story") + "<i>John Smith</i> was born on 12.03.1950."));
    const QString kinship = html.mid(html.indexOf(h2("Relatives")));
    EXPECT_TRUE(kinship.contains(" Carl Smith</td><td contentEditable>Father</td><td contentEditable>01.01.1920</td>"))
        << kinship.toStdString();
}

TEST_F(PersonReportTest, AncestorsAndDescendantsToTheirDepths)
{
    Person* john = family3();
    const QString html = page(john, {{"showAncestors", true}, {"ancestorDepth", 2}, {"showDescendants", true}, {"descendantDepth", 2}});
    const QString ancestors = html.mid(html.indexOf(h2("Ancestors")), html.indexOf(h2("Descendants")) - html.indexOf(h2("Ancestors")));
    const QString descendants = html.mid(html.indexOf(h2("Descendants")));

    qsizetype last = -1;
    for (const char* name : {"Carl Smith", "Fred Smith", "Frieda Smith", "Mary Brown", "Max Brown", "Mia Brown"}) {
        const qsizetype at = ancestors.indexOf(QString::fromLatin1(name));
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_FALSE(ancestors.contains("John Smith"));
    EXPECT_TRUE(ancestors.contains("<td contentEditable style=\"width:5%\">1.</td><td contentEditable><div style=\"margin-left:0px;\">"));
    EXPECT_TRUE(ancestors.contains("<td contentEditable style=\"width:5%\">2.</td><td contentEditable><div style=\"margin-left:24px;\">"));
    EXPECT_TRUE(ancestors.contains("<td nowrap contentEditable style=\"width:5%\">1890</td>"));

    last = -1;
    for (const char* name : {"Tom Smith", "Baby Smith", "Lisa Smith"}) {
        const qsizetype at = descendants.indexOf(QString::fromLatin1(name));
        EXPECT_GT(at, last) << name;
        last = at;
    }

    // Depth 0: the heading only; a depth of 1 stops at the parents.
    EXPECT_EQ(page(john, {{"showAncestors", true}}).count("<table"), 1); // the name table
    const QString parentsOnly = page(john, {{"showAncestors", true}, {"ancestorDepth", 1}});
    EXPECT_TRUE(parentsOnly.contains("Carl Smith") && !parentsOnly.contains("Fred Smith"));
}

TEST_F(PersonReportTest, EventsParentsPartnersAndNotes)
{
    Person* john = family3();
    PersonEvent* occupation = event(john, "_PersonEvent_Occupation", "1975", "Kiel");
    occupation->setValue(QStringLiteral("Baker & <Son>"), QStringLiteral("userDescription"));
    FamilyEvent* marriage = familyEvent(john->familiesWithPersonAsParent().first(), "_FamilyEvent_Marriage", "10.10.1975");
    Q_UNUSED(marriage);
    Note* note = john->createNote();
    note->setValue(QStringLiteral("first\r\nsecond"), QStringLiteral("text"));

    const QString events = page(john, {{"showEvents", true}});
    // A person event: description in the seventh column, an empty last cell; a family event: the partner.
    EXPECT_TRUE(events.contains("<td contentEditable>Baker &amp; &lt;Son&gt;</td><td contentEditable></td></tr>")) << events.toStdString();
    EXPECT_TRUE(events.contains("<td contentEditable>10.10.1975</td>"));
    EXPECT_TRUE(events.contains(" Jane Doe</td></tr>"));
    const QString burials = page(john, {{"showEvents", true}, {"enabledEventsIdentifiers", QStringList{"_PersonEvent_Burial"}}});
    EXPECT_TRUE(burials.endsWith("Person</th></tr></table>")) << burials.toStdString();

    // John is the youngest of three: the siblings cell ends with a break; his elder sister's does not.
    Family* parents = john->familiesWithPersonAsChild().first();
    Person* sister = born("Ann", "Smith", true, "01.01.1945");
    child(parents, sister);
    child(parents, born("Bob", "Smith", false, "01.01.1947"));
    const QString johnsParents = page(john, {{"showParents", true}});
    EXPECT_TRUE(johnsParents.contains("Bob Smith (01.01.1947)<br></td></tr>")) << johnsParents.toStdString();
    const QString sistersParents = page(sister, {{"showParents", true}});
    EXPECT_TRUE(sistersParents.contains("John Smith (12.03.1950)</td></tr>"));
    // An only child: an empty cell.
    EXPECT_TRUE(page(born("Only", "Child", false, "1990"), {{"showParents", true}}).endsWith(h2("Parents")));

    const QString partners = page(john, {{"showPartners", true}});
    EXPECT_TRUE(partners.contains("Tom Smith (01.01.1977)<br><img")) << "children by birth, separated by breaks";
    // Beside a list of several lines the partner's name stands at the top of the row; so do the
    // parents beside their other children.
    EXPECT_TRUE(partners.contains("<tr><td contentEditable valign=\"top\">")) << partners.toStdString();
    EXPECT_TRUE(johnsParents.contains("<tr><td contentEditable valign=\"top\">")) << johnsParents.toStdString();
    const QString onlyChild = page(born("Lone", "Child", false, "1990"), {{"showPartners", true}});
    EXPECT_FALSE(onlyChild.contains("valign")) << onlyChild.toStdString();

    EXPECT_TRUE(page(john, {{"showNotes", true}}).endsWith("<div contentEditable>first<br><br>second</div>"));
}

// Sources with the same date and title (a person's sources come as a set, in no order) are listed
// in the order they were made, in every print.
TEST_F(PersonReportTest, SourcesThatTieComeInOneOrder)
{
    Person* john = born("John", "Smith", false, "12.03.1950");
    PersonEvent* birth = john->events().first();
    QStringList made;
    for (int i = 0; i < 8; ++i) {
        auto* source = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
        ASSERT_NE(source, nullptr);
        source->setValue(QStringLiteral("Census"), QStringLiteral("title"));
        source->setValue(QStringLiteral("1900"), QStringLiteral("date"));
        source->setValue(QStringLiteral("Parish %1").arg(QChar(u'A' + i)), QStringLiteral("place"));
        source->addObjectToSource(i % 2 ? static_cast<BaseObject*>(birth) : john);
        made << QStringLiteral("Parish %1").arg(QChar(u'A' + i));
    }
    const QString sources = page(john, {{"showSources", true}});
    QStringList listed;
    for (const QString& place : made)
        listed << place;
    std::sort(listed.begin(), listed.end(), [&sources](const QString& a, const QString& b) { return sources.indexOf(a) < sources.indexOf(b); });
    for (const QString& place : made)
        EXPECT_TRUE(sources.contains(place)) << place.toStdString();
    EXPECT_EQ(listed, made) << sources.toStdString();
}

TEST_F(PersonReportTest, EventPlacesShowEveryPart)
{
    Person* john = family3();
    event(john, "_PersonEvent_Residence", "1975")
        ->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Newberry, York County, Pennsylvania, USA"));
    event(john, "_PersonEvent_Occupation", "1976")->setPlaceComponentsFromCommaSeparatedString(QStringLiteral(", Kent, England"));
    const QString events = page(john, {{"showEvents", true}});
    // The place column holds what comes before the country, the country column the country.
    EXPECT_TRUE(events.contains("<td contentEditable>Newberry, York County, Pennsylvania</td><td contentEditable>USA</td>"))
        << events.toStdString();
    EXPECT_TRUE(events.contains("<td contentEditable>Kent</td><td contentEditable>England</td>"));
}

TEST_F(PersonReportTest, HistoricalEventsOfTheLifetime)
{
    HistoryDatabase::closeHistoryDatabase();
    const QString custom = HistoryDatabase::expandedPath(HistoryDatabase::pathForCustomEventsCSVFile());
    QDir().mkpath(QFileInfo(custom).absolutePath());
    QFile::remove(HistoryDatabase::storeURL().toLocalFile());
    {
        QFile file(custom);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("01.05.1960\t01.05.1960\tFarm <sold>\t_HDB_Custom\t\n"
                   "1900\t1910\tBefore the life\t_HDB_Custom\t\n");
    }
    HistoryDatabase::initializeHistoryDatabase();
    ASSERT_NE(HistoryDatabase::sharedHistoryDatabase(), nullptr);

    Person* john = born("John", "Smith", false, "12.03.1950");
    event(john, "_PersonEvent_Death", "01.01.2000");
    const QString html = page(john, {{"showHistory", true}, {"enabledHistoryCategoryIdentifiers", QVariantList{"_HDB_Custom"}}});
    EXPECT_TRUE(html.contains("<td contentEditable style=\"font-weight:bold\">Farm &lt;sold&gt;</td>")) << html.toStdString();
    EXPECT_FALSE(html.contains("Before the life"));
    EXPECT_EQ(html.count("<tr>"), 7); // five name rows, the head row and one event

    // Without a birth date: the heading only.
    EXPECT_TRUE(page(person("No", "Birth"), {{"showHistory", true}}).endsWith(h2("Historical Events")));
    HistoryDatabase::closeHistoryDatabase();
    QFile::remove(custom);
}

TEST_F(PersonReportTest, NoPersonNoPageAndEscapedTexts)
{
    PersonReportGenerator generator(context());
    EXPECT_EQ(generator.generatePageWithDescription({}), std::nullopt);

    Person* p = born(HostileName, "<X>", false, "1950");
    const QString html = generator.generatePageWithDescription({{"personObject", p->variant()}}).value_or(QString());
    EXPECT_FALSE(html.contains(HostileName));
    EXPECT_FALSE(html.contains("<X>"));
    EXPECT_TRUE(html.contains("&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;Co&quot;"));
}
