// Person list, birthdays, marriages and to-dos on a small fixture database.
#include "ReportFixture.h"

#include "reports/BirthdayReportGenerator.h"
#include "reports/MarriageListReportGenerator.h"
#include "reports/PersonListReportGenerator.h"
#include "reports/ToDoReportGenerator.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The names in the order the page shows them ("<img ...> Name" cells).
QStringList namesInOrder(const QString& html)
{
    QStringList names;
    // The pattern anchors on the tail of the icon tag, so group 1 runs from the space after it to
    // the next tag. A name printed without an icon is not found, a name shown twice is returned
    // twice, and a page without icons gives an empty list.
    static const QRegularExpression name(QStringLiteral("ABSMIDDLE\" src=\"[^\"]*\"> ([^<]*)<"));
    for (const auto& match : name.globalMatch(html))
        names << match.captured(1);
    return names;
}

// Returns each group row as "colspan:title", so one comparison checks both the title and the
// number of columns it spans. A row for Adler in a table with only the name column becomes
// "1:Adler", and a group without a title becomes "1:".
QStringList groupRows(const QString& html)
{
    QStringList groups;
    // Column headings have no colspan with the bold style, so they do not match and cannot be
    // mistaken for groups.
    static const QRegularExpression row(QStringLiteral("<tr><th colspan=\"(\\d+)\" contenteditable style=\"font-weight:bold;\">([^<]*)</th></tr>"));
    for (const auto& match : row.globalMatch(html))
        groups << match.captured(1) + QLatin1Char(':') + match.captured(2);
    return groups;
}

} // namespace

// Small family database shared by the tests below. The dates, places and names are picked so that
// the sort orders give different results; changing one record here can break the expected lists in
// several tests.
class ListReportsTest : public ReportFixture
{
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        // One place has a second part and one does not, so both "Berlin, Germany" and the bare
        // "Hamburg" appear in the expected pages.
        berlin = place(QStringLiteral("Berlin"), QStringLiteral("Germany"));
        hamburg = place(QStringLiteral("Hamburg"));
        karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
        // Karl is born in an earlier year than Anna but later in the calendar: 1 FEB 1850 against
        // 31 JAN 1855. This separates sorting by birth date from sorting by birthday.
        personEvent(karl, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1 FEB 1850"), berlin);
        personEvent(karl, QStringLiteral("_PersonEvent_Death"), QStringLiteral("2 MAR 1920"), hamburg);
        anna = person(QStringLiteral("Anna"), QStringLiteral("Adler"), true);
        personEvent(anna, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("31 JAN 1855"), hamburg);
        emil = person(QStringLiteral("Emil"), QStringLiteral("Berg"));
        // Emil and Otto share the day 5 MAY in different years and have no birth place. They test
        // the shared month heading as well as the handling of missing places.
        personEvent(emil, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("5 MAY 1890"));
        otto = person(QStringLiteral("Otto"), QStringLiteral("Adler"));
        personEvent(otto, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("5 MAY 1850"));
        nobody = person(QStringLiteral("Zoe"), QStringLiteral("Zander"), true); // no dates at all
        // The man is passed first and the woman second. Emil becomes their child, which gives the
        // marriage list one row with all three name columns filled.
        ManagedObject* f = family(karl, anna);
        familyEvent(f, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("12 JUN 1875"), berlin);
        child(f, emil);
    }

    ManagedObject* berlin = nullptr;
    ManagedObject* hamburg = nullptr;
    ManagedObject *karl = nullptr, *anna = nullptr, *emil = nullptr, *otto = nullptr, *nobody = nullptr;
};

// Checks order and group rows together for several sort modes. Only the name column is switched
// on, which is why each expected group row spans 1 column.
TEST_F(ListReportsTest, PersonListSortsAndGroups)
{
    // One sort mode with its expected result. An empty groups list means that the page must
    // contain no group row at all, not that groups go unchecked.
    struct Row
    {
        int sorting;
        QStringList order;
        QStringList groups;
    };
    // In mode 1 five persons give four groups, because Otto (5 MAY 1850) and Karl (1 FEB 1850)
    // share the year 1850, the later birth first. In mode 3 only Karl has a death year, so the
    // other four follow under the empty group in name order.
    const QList<Row> rows{
        {0, {"Anna Adler", "Otto Adler", "Emil Berg", "Karl Berg", "Zoe Zander"}, {}},
        // Latest births first, one group a year, undated persons last under an empty group.
        {1, {"Emil Berg", "Anna Adler", "Otto Adler", "Karl Berg", "Zoe Zander"}, {"1:1890", "1:1855", "1:1850", "1:"}},
        // Ascending: persons without a place come first, before any group row. A group is named by
        // the whole place.
        {2, {"Emil Berg", "Otto Adler", "Zoe Zander", "Karl Berg", "Anna Adler"}, {"1:Berlin, Germany", "1:Hamburg"}},
        {3, {"Karl Berg", "Anna Adler", "Emil Berg", "Otto Adler", "Zoe Zander"}, {"1:1920", "1:"}},
        {5, {"Anna Adler", "Otto Adler", "Emil Berg", "Karl Berg", "Zoe Zander"}, {"1:Adler", "1:Berg", "1:Zander"}},
    };
    for (const Row& row : rows) {
        PersonListReportGenerator generator(context());
        const auto page = generator.generatePageWithDescription({{QStringLiteral("sorting"), row.sorting}});
        // The page is dereferenced below, so an empty result has to end the test here; the
        // remaining rows are then not run.
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(namesInOrder(*page), row.order) << "sorting " << row.sorting;
        EXPECT_EQ(groupRows(*page), row.groups) << "sorting " << row.sorting;
    }
}

TEST_F(ListReportsTest, PersonListColumns)
{
    PersonListReportGenerator generator(context());
    // Without header and footer the page begins with the table itself, so startsWith can pin the
    // opening markup.
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    // Two extra columns next to the name make three, hence the colspan of 3 in the group row
    // expected below. value() throws on an empty optional, so a missing page fails the test.
    const QString page = generator
                             .generatePageWithDescription({{QStringLiteral("sorting"), 5},
                                                           {QStringLiteral("showBirthPlace"), true},
                                                           {QStringLiteral("showDeathDate"), true}})
                             .value();
    EXPECT_TRUE(page.startsWith(QStringLiteral(
        "<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\"><tr><th contenteditable>Name</th>"
        "<th contenteditable>Birth Place</th><th contenteditable style=\"width:100px;\">Death Date</th></tr>"
        "<tr><th colspan=\"3\" contenteditable style=\"font-weight:bold;\">Adler</th></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("> Karl Berg</td><td contenteditable>Berlin, Germany</td><td contenteditable>2 MAR 1920</td></tr>")));
    // Missing data still produces empty cells; without them the later cells of Zoe's row would
    // slide under the wrong headings.
    EXPECT_TRUE(page.contains(QStringLiteral("> Zoe Zander</td><td contenteditable></td><td contenteditable></td></tr>")));

    // The same generator runs again with other options. The marriage date must directly follow the
    // name, so the birth place column of the first call may not carry over.
    const QString marriages = generator
                                  .generatePageWithDescription({{QStringLiteral("showMarriageDate"), true},
                                                                {QStringLiteral("showMarriagePlace"), true}})
                                  .value();
    EXPECT_TRUE(marriages.contains(QStringLiteral("> Anna Adler</td><td contenteditable>12 JUN 1875</td><td contenteditable>Berlin, Germany</td>")));
    // Emil belongs to the family only as a child, so his parents' marriage must not show up in his
    // row.
    EXPECT_TRUE(marriages.contains(QStringLiteral("> Emil Berg</td><td contenteditable></td><td contenteditable></td>")));
}

TEST_F(ListReportsTest, BirthdaysInCalendarOrder)
{
    BirthdayReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const QString page = generator.generatePageWithDescription({}).value();
    // Month and day decide, not the year: 31 JAN, 1 FEB, then twice 5 MAY. Zoe has no birth event
    // and is missing from the list.
    EXPECT_EQ(namesInOrder(page), (QStringList{"Anna Adler", "Karl Berg", "Otto Adler", "Emil Berg"}));
    // Otto and Emil both fall in May, and the heading may be written only once for them.
    EXPECT_EQ(page.count(QStringLiteral("<tr><th colspan=\"2\">May</th></tr>")), 1);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<table class=\"formattedtable\" border=\"0\" width=\"100%\" cellspacing=\"0\" "
                                               "cellpadding=\"4\"><tr><th colspan=\"2\">January</th></tr><tr><td nowrap>")));
    // The expected date is formatted with the default locale at run time, so the check follows the
    // regional settings, while the month headings above are compared with fixed English words.
    EXPECT_TRUE(page.contains(QStringLiteral("<td nowrap>%1</td>").arg(QLocale().toString(QDate(1850, 2, 1), QLocale::LongFormat))));

    // Only living persons: Karl is dead, the others born before 1900 passed the highest age.
    EXPECT_FALSE(generator.generatePageWithDescription({{QStringLiteral("showOnlyLivingPersons"), true}}).has_value());
}

using BirthdayReportOnlyYears = ReportFixture;

// Uses the plain fixture through an alias, so the persons of ListReportsTest are not in the
// database. Ida has a birth year without day and month and Max has no birth at all, which leaves
// nothing to place in a calendar.
TEST_F(BirthdayReportOnlyYears, NoFullBirthDateGivesNoPage)
{
    personEvent(person(QStringLiteral("Ida"), QStringLiteral("Ott"), true), QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1890"));
    person(QStringLiteral("Max"), QStringLiteral("Ott"));
    BirthdayReportGenerator generator(context());
    EXPECT_FALSE(generator.generatePageWithDescription({}).has_value());
    // The same two persons do give a person list, which shows that the missing birthday page comes
    // from the dates and not from an empty database.
    PersonListReportGenerator list(context());
    EXPECT_TRUE(list.generatePageWithDescription({}).has_value());
    // A generator without a context must also answer with an empty optional.
    EXPECT_FALSE(PersonListReportGenerator(nullptr).generatePageWithDescription({}).has_value());
}

TEST_F(ListReportsTest, MarriageList)
{
    ManagedObject* single = family(otto, nullptr); // no marriage event: not listed
    familyEvent(single, QStringLiteral("_FamilyEvent_Divorced"), QStringLiteral("1900"));
    // A family without a man, married in 1860 and so before Karl and Anna in 1875. It covers the
    // empty man cell and puts Zoe at the top when sorting by marriage date.
    ManagedObject* widow = family(nullptr, nobody);
    familyEvent(widow, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1860"));

    MarriageListReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const QString page = generator.generatePageWithDescription({{QStringLiteral("sorting"), 2}, {QStringLiteral("showChildren"), true}}).value();
    EXPECT_TRUE(page.startsWith(QStringLiteral("<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\"><tr>"
                                               "<th contenteditable>Man</th><th contenteditable>Woman</th><th contenteditable>Children</th>"
                                               "<th contenteditable>Marriage Date</th><th contenteditable>Marriage Place</th></tr>"
                                               "<tr><td contenteditable style=\"font-weight:bold;\"></td>")))
        << qPrintable(page);
    // Names are read row by row: Zoe alone, then man, woman and child of the second family.
    EXPECT_EQ(namesInOrder(page), (QStringList{"Zoe Zander", "Karl Berg", "Anna Adler", "Emil Berg"}));
    EXPECT_TRUE(page.contains(QStringLiteral("> Emil Berg</td><td contenteditable>12 JUN 1875</td><td contenteditable>Berlin, Germany</td></tr>")));
    // Otto's family has only a divorce event, and that does not bring it into the list.
    EXPECT_FALSE(page.contains(QStringLiteral("Otto")));

    // Sorting by woman puts Adler before Zander and so reverses the rows. The children option is
    // left out this time, so both Emil and the column heading must be gone.
    const QString byWoman = generator.generatePageWithDescription({{QStringLiteral("sorting"), 1}}).value();
    EXPECT_EQ(namesInOrder(byWoman), (QStringList{"Karl Berg", "Anna Adler", "Zoe Zander"}));
    EXPECT_FALSE(byWoman.contains(QStringLiteral("Children")));
}

TEST_F(ListReportsTest, ToDoList)
{
    ManagedObject* open = insert(QStringLiteral("ToDo"), {{QStringLiteral("title"), QStringLiteral("Visit archive")},
                                                          {QStringLiteral("priority"), 1},
                                                          {QStringLiteral("dueDate"), QStringLiteral("1 JAN 2030")}});
    // Links a person to the to-do, which is what fills its second table row.
    open->addObject(karl, QStringLiteral("objects"));
    // Status 3 counts as closed here: this entry is left out by default and appears once
    // includeClosedToDos is set.
    insert(QStringLiteral("ToDo"), {{QStringLiteral("title"), QStringLiteral("Done thing")}, {QStringLiteral("status"), 3}});
    insert(QStringLiteral("ToDo"), {{QStringLiteral("title"), QStringLiteral("Ask aunt")}, {QStringLiteral("priority"), 2}});

    ToDoReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const QString page = generator.generatePageWithDescription({{QStringLiteral("sorting"), 0}}).value();
    EXPECT_TRUE(page.startsWith(QStringLiteral("<table cellspacing=\"0\" cellpadding=\"5\" class=\"formattedtable\" style=\"width:100%;\"><tr>"
                                               "<th>Title</th><th>Date</th><th>Type</th><th>Status</th><th>Priority</th></tr>"
                                               "<tr><td><b>Ask aunt</b></td><td></td>")))
        << qPrintable(page);
    // Two rows each; the second is empty without related records.
    EXPECT_TRUE(page.contains(QStringLiteral("</tr><tr></tr><tr><td><b>Visit archive</b></td><td>1 JAN 2030</td>")));
    const qsizetype related = page.indexOf(QStringLiteral("<td colspan=\"5\">"));
    // indexOf gives -1 when the cell is missing, so the position must be checked before it serves
    // as the start of the search.
    ASSERT_GE(related, 0);
    EXPECT_TRUE(page.mid(related).contains(QStringLiteral("Karl Berg")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</td></tr></table>")));
    EXPECT_FALSE(page.contains(QStringLiteral("Done thing")));

    const QString all = generator.generatePageWithDescription({{QStringLiteral("sorting"), 3}, {QStringLiteral("includeClosedToDos"), true}}).value();
    // Mode 3 gives title order, Ask, Done, Visit, with the closed entry sorted in among the open
    // ones.
    EXPECT_LT(all.indexOf(QStringLiteral("Ask aunt")), all.indexOf(QStringLiteral("Done thing")));
    EXPECT_LT(all.indexOf(QStringLiteral("Done thing")), all.indexOf(QStringLiteral("Visit archive")));
}

