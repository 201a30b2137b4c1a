// Places, events and distinctive persons; escaping in every report; both output languages.
#include "ReportFixture.h"

#include "reports/BirthdayReportGenerator.h"
#include "reports/DistinctivePersonReportGenerator.h"
#include "reports/EventsReportGenerator.h"
#include "reports/MarriageListReportGenerator.h"
#include "reports/PersonListReportGenerator.h"
#include "reports/PlacesReportGenerator.h"
#include "reports/ToDoReportGenerator.h"

#include "foundation/UserDefaults.h"

#include <QRegularExpression>

#include <typeinfo>

namespace {

// Replaces every "<img ...>" name prefix by "@" so expected fragments stay readable.
QString simplified(const QString& html)
{
    // Matches the complete icon tag of either gender including the space after it, so "@" stands
    // directly before the name. If a report wrote the tag differently, it would stay in the text
    // and the exact comparisons below would fail.
    static const QRegularExpression icon(QStringLiteral("<img width=\"16\" height=\"16\" border=\"0\" align=\"ABSMIDDLE\" src=\"gnrreportview://(man|woman)GenderIcon.png\"> "));
    // QString::replace changes the string in place, so it works on a copy of the constant
    // argument.
    QString text = html;
    return text.replace(icon, QStringLiteral("@"));
}

} // namespace

using PlaceEventReportsTest = ReportFixture;

// Checks the order of places and of the events below them. The alias adds no set-up of its own, so
// each test in this suite inserts the records it needs.
TEST_F(PlaceEventReportsTest, PlacesWithTheirEvents)
{
    // Berlin is inserted before Aachen on purpose for the check: the page must list them by name,
    // not in order of insertion.
    ManagedObject* berlin = place(QStringLiteral("Berlin"));
    ManagedObject* aachen = place(QStringLiteral("Aachen"));
    ManagedObject* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    personEvent(karl, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1850"), berlin);
    // An event with an empty date is still listed under its place. It reads "unknown date" and
    // comes before the dated events.
    personEvent(karl, QStringLiteral("_PersonEvent_Death"), QString(), berlin);
    // The family has no woman, so the marriage line has to fall back to "unknown woman".
    ManagedObject* f = family(karl, nullptr);
    familyEvent(f, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1875"), berlin);
    personEvent(karl, QStringLiteral("_PersonEvent_Burial"), QStringLiteral("1920"), aachen);

    PlacesReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    // The whole page is compared, so headings, separators and event order are all fixed. Berlin
    // runs undated, 1850, 1875, with a line break between events but none after the last.
    EXPECT_EQ(simplified(generator.generatePageWithDescription({}).value()),
              QStringLiteral("<h2 contentEditable>Aachen</h2><div contentEditable>Burial of @Karl Berg (1920)</div>"
                             "<h2 contentEditable>Berlin</h2><div contentEditable>Death of @Karl Berg (unknown date)<br>"
                             "Birth of @Karl Berg (1850)<br>Marriage of @Karl Berg and unknown woman (1875)</div>"));

    // A place whose events are all of kinds left out keeps its heading and an empty block.
    const QString births = simplified(generator.generatePageWithDescription(
        {{QStringLiteral("enabledEventsIdentifiers"), QStringList{QStringLiteral("_PersonEvent_Birth")}}}).value());
    EXPECT_TRUE(births.startsWith(QStringLiteral("<h2 contentEditable>Aachen</h2><div contentEditable></div>")));
    // The filtered events leave their line breaks behind. Berlin's order is death, birth,
    // marriage, so with only births enabled there is one empty line before the birth and one after
    // it.
    EXPECT_TRUE(births.contains(QStringLiteral("<div contentEditable><br>Birth of @Karl Berg (1850)<br></div>")));
}

// Checks how events are grouped into spans of years, what each line says, and which events drop
// out.
TEST_F(PlaceEventReportsTest, EventsInPeriods)
{
    ManagedObject* mainz = place(QStringLiteral("Mainz"));
    ManagedObject* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Adler"), true);
    personEvent(karl, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1853"), mainz);
    ManagedObject* census = personEvent(anna, QStringLiteral("_PersonEvent_Census"), QStringLiteral("1858"));
    // The description is printed in brackets after the kind of event. Its angle brackets show that
    // this text is escaped too.
    census->setValue(QStringLiteral("Street <5>"), QStringLiteral("userDescription"));
    familyEvent(family(karl, anna), QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1871"));
    personEvent(anna, QStringLiteral("_PersonEvent_Death"), QString()); // undated: left out

    EventsReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    // With a span of 10, the years 1853 and 1858 both fall into 1850 - 1859 and 1871 into 1870 -
    // 1879. The decade between them has no events and gets no heading.
    EXPECT_EQ(simplified(generator.generatePageWithDescription({{QStringLiteral("dateSpan"), 10}}).value()),
              QStringLiteral("<h2 contentEditable>1850 - 1859</h2><div contentEditable>Birth of @Karl Berg on 1853 in Mainz<br>"
                             "Census (Street &lt;5&gt;) of @Anna Adler on 1858 in unknown place</div>"
                             "<h2 contentEditable>1870 - 1879</h2><div contentEditable>Marriage of @Karl Berg and @Anna Adler on 1871 "
                             "in unknown place</div>"));

    // With a span of 1 the heading is the single year, "1853", instead of a range from a year to
    // itself.
    const QString yearly = generator.generatePageWithDescription({{QStringLiteral("dateSpan"), 1}}).value();
    EXPECT_TRUE(yearly.contains(QStringLiteral("<h2 contentEditable>1853</h2>")));
    EXPECT_TRUE(yearly.contains(QStringLiteral("<h2 contentEditable>1871</h2>")));
    // A span below 1 is read as 1 instead of never moving on.
    EXPECT_EQ(generator.generatePageWithDescription({{QStringLiteral("dateSpan"), 0}}), yearly);

    // The only death has no date. Once the other kinds are filtered out nothing is left, and the
    // result must be no page rather than an empty one.
    EXPECT_FALSE(generator.generatePageWithDescription(
                              {{QStringLiteral("enabledEventsIdentifiers"), QStringList{QStringLiteral("_PersonEvent_Death")}}})
                     .has_value());
}

// An event whose date cannot be placed in time is listed after the periods, never left out; one
// in another calendar takes its place among the others.
TEST_F(PlaceEventReportsTest, EventsWithUnplacedDatesComeLast)
{
    ManagedObject* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    // The Julian date is understood, so its year 1749 puts the birth into 1700 - 1799 with a span
    // of 100. The line still prints the date text as it was entered, calendar mark included.
    personEvent(karl, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("@#DJULIAN@ 5 MAR 1749"));
    // This date and the free text of the burial have no position in time. Both have a date text,
    // though, and that sets them apart from the census below, which has none.
    personEvent(karl, QStringLiteral("_PersonEvent_Baptism"), QStringLiteral("@#DROMAN@ 28"));
    personEvent(karl, QStringLiteral("_PersonEvent_Death"), QStringLiteral("1801"));
    personEvent(karl, QStringLiteral("_PersonEvent_Burial"), QStringLiteral("after the <war>"));
    personEvent(karl, QStringLiteral("_PersonEvent_Census"), QString()); // no date: no dated event

    EventsReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    // Both unplaced events share one heading after the last period. The free text passes through
    // the same escaping as other database text, so "<war>" becomes "&lt;war&gt;".
    EXPECT_EQ(simplified(generator.generatePageWithDescription({{QStringLiteral("dateSpan"), 100}}).value()),
              QStringLiteral("<h2 contentEditable>1700 - 1799</h2><div contentEditable>Birth of @Karl Berg on @#DJULIAN@ 5 MAR 1749 "
                             "in unknown place</div><h2 contentEditable>1800 - 1899</h2><div contentEditable>Death of @Karl Berg "
                             "on 1801 in unknown place</div><h2 contentEditable>Dates not placed in time</h2><div contentEditable>"
                             "Baptism of @Karl Berg on @#DROMAN@ 28 in unknown place<br>Burial of @Karl Berg on after the &lt;war&gt; "
                             "in unknown place</div>"));
    // Only the kinds asked for, also among them; a report of them alone is not empty.
    EXPECT_EQ(simplified(generator
                             .generatePageWithDescription({{QStringLiteral("dateSpan"), 10},
                                                           {QStringLiteral("enabledEventsIdentifiers"),
                                                            QStringList{QStringLiteral("_PersonEvent_Baptism")}}})
                             .value()),
              QStringLiteral("<h2 contentEditable>Dates not placed in time</h2><div contentEditable>Baptism of @Karl Berg on "
                             "@#DROMAN@ 28 in unknown place</div>"));
}

// Builds persons on both sides of each limit, then switches the kinds of findings on separately to
// see who is reported and how several findings of one person are joined.
TEST_F(PlaceEventReportsTest, DistinctivePersons)
{
    // The highest age for living persons.
    UserDefaults::standardUserDefaults().setInteger(90, QStringLiteral("maxPersonAge"));
    ManagedObject* old = person(QStringLiteral("Old"), QStringLiteral("Dead"));
    personEvent(old, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1 JAN 1800"));
    // From 1 JAN 1800 to 1 JUL 1885 is 85 completed years, the number expected in the text.
    personEvent(old, QStringLiteral("_PersonEvent_Death"), QStringLiteral("1 JUL 1885"));
    ManagedObject* living = person(QStringLiteral("Still"), QStringLiteral("Living"));
    // The birth year is counted back from today, so this person stays about 85 years old whenever
    // the test runs, below the limit of 90.
    personEvent(living, QStringLiteral("_PersonEvent_Birth"), QString::number(QDate::currentDate().year() - 85));
    ManagedObject* capped = person(QStringLiteral("Capped"), QStringLiteral("Age"));
    // Born in 1700 without a death event, which would make an age of over 300 years, far above the
    // limit. The person must not appear among the old ones.
    personEvent(capped, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1700"));

    ManagedObject* mother = person(QStringLiteral("Many"), QStringLiteral("Children"), true);
    personEvent(mother, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1 JAN 1840"));
    ManagedObject* three = person(QStringLiteral("Three"), QStringLiteral("Children"), true);
    ManagedObject* father = person(QStringLiteral("Man"), QStringLiteral("Children"));
    ManagedObject* big = family(father, mother);
    // The mother is born on 1 JAN 1840, so she marries at exactly 16, and the first child on 1 JAN
    // 1857 makes her a mother at 17.
    familyEvent(big, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1 JAN 1856"));
    ManagedObject* small = family(nullptr, three);
    // The first family gets four children, born 1857 to 1860, and the second gets three. Four are
    // reported as many and three are not, so the two women stand on either side of the limit.
    for (int i = 0; i < 4; ++i) {
        ManagedObject* c = person(QStringLiteral("Child%1").arg(i), QStringLiteral("Children"));
        personEvent(c, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1 JAN %1").arg(1857 + i));
        child(big, c);
        if (i < 3)
            child(small, person(QStringLiteral("Small%1").arg(i), QStringLiteral("Children")));
    }
    // If this child were counted, the text below would say 5 instead of 4.
    child(big, person(QStringLiteral("Foster"), QStringLiteral("Children")), 1); // not type 0: not counted

    DistinctivePersonReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    // An exact comparison: the living person, the one born in 1700 and the other persons without a
    // death must all be absent.
    EXPECT_EQ(simplified(generator.generatePageWithDescription({{QStringLiteral("showOldPersons"), 1}}).value()),
              QStringLiteral("<h2 contentEditable>@Old Dead</h2><div contentEditable>Died at the age of 85</div>"));

    const QString children = simplified(generator.generatePageWithDescription(
        {{QStringLiteral("showWomanWithManyChildren"), 1}, {QStringLiteral("showEarlyMarriages"), 1},
         {QStringLiteral("showYoungParents"), 1}}).value());
    // Two findings of one person: one heading, one block, one line break.
    EXPECT_TRUE(children.contains(QStringLiteral("<h2 contentEditable>@Many Children</h2><div contentEditable>Had 4 children<br>"
                                                 "Married at the age of 16</div>")))
        << qPrintable(children);
    // A young parent is reported under the child, not under the mother, so this finding has its
    // own heading.
    EXPECT_TRUE(children.contains(QStringLiteral("<h2 contentEditable>@Child0 Children</h2><div contentEditable>"
                                                 "The mother was 17 years old at the birth</div>")));
    EXPECT_FALSE(children.contains(QStringLiteral("Three Children")));
    // The father has the same four children, but the option asks for women only. The closing tag
    // limits the check to headings, so his name may still occur inside a text.
    EXPECT_FALSE(children.contains(QStringLiteral("Man Children</h2>")));
    // Without options no kind of finding is switched on, and that gives no page even though the
    // database is full.
    EXPECT_FALSE(generator.generatePageWithDescription({}).has_value());
    // Without this, tests that run later in the same process would still see the highest age of
    // 90.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("maxPersonAge"));
}

// A database text full of markup comes out as text in every report.
TEST_F(PlaceEventReportsTest, DatabaseTextIsEscapedInEveryReport)
{
    ManagedObject* where = place(QStringLiteral("<b>Town</b>"));
    ManagedObject* p = person(QStringLiteral("x"), QStringLiteral("y"), true);
    // Both name fields are overwritten because the reports use more than one: the name cells show
    // a full name, and sorting 5 titles its groups with the last name.
    p->setValue(HostileName, QStringLiteral("cached_fullName"));
    p->setValue(HostileName, QStringLiteral("lastName"));
    // A full date with day and month is needed here, otherwise the birthday report would have no
    // page to check.
    personEvent(p, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1 FEB 1990"), where);
    // The birth is the only event at this point, so first() is sure to reach it. The description
    // therefore has to be set before the death is added below.
    p->toMany(QStringLiteral("events")).first()->setValue(QStringLiteral("<i>desc</i>"), QStringLiteral("userDescription"));
    // The same person is man, woman and child of one family, which brings the hostile name into
    // each name column of the marriage list.
    ManagedObject* f = family(p, p);
    // From 1990 to 2005 is an age of 15, below the 16 that the test above already sees reported as
    // an early marriage. This gives the distinctive persons report a heading with the hostile
    // name.
    familyEvent(f, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1 FEB 2005"), where);
    child(f, p);
    personEvent(p, QStringLiteral("_PersonEvent_Death"), QStringLiteral("1 FEB 2030"));
    // The name serves as the title as well, so the to-do report has to escape its own field and
    // not only the names of linked persons.
    ManagedObject* toDo = insert(QStringLiteral("ToDo"), {{QStringLiteral("title"), HostileName}});
    toDo->addObject(p, QStringLiteral("objects"));
    ManagedObject* young = person(QStringLiteral("Young"), QStringLiteral("Child"));
    // Born ten years after the parent, so the young parents option has a finding too.
    personEvent(young, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1 FEB 2000"));
    child(f, young);

    // The expected form covers angle brackets, ampersand and double quotes.
    const QString escaped = QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Ann&quot;");
    // One map holds the options for all the generators, so each of them also receives keys meant
    // for the others.
    const QVariantMap everything{{QStringLiteral("sorting"), 5},
                                 {QStringLiteral("showBirthDate"), true},
                                 {QStringLiteral("showBirthPlace"), true},
                                 {QStringLiteral("showChildren"), true},
                                 {QStringLiteral("includeClosedToDos"), true},
                                 {QStringLiteral("dateSpan"), 10},
                                 {QStringLiteral("showYoungParents"), 1},
                                 {QStringLiteral("showEarlyMarriages"), 1},
                                 {QStringLiteral("showDiedYoungPersons"), 1}};
    std::vector<std::unique_ptr<BaseReportGenerator>> generators;
    generators.push_back(std::make_unique<PersonListReportGenerator>(context()));
    generators.push_back(std::make_unique<BirthdayReportGenerator>(context()));
    generators.push_back(std::make_unique<MarriageListReportGenerator>(context()));
    generators.push_back(std::make_unique<ToDoReportGenerator>(context()));
    generators.push_back(std::make_unique<PlacesReportGenerator>(context()));
    generators.push_back(std::make_unique<EventsReportGenerator>(context()));
    generators.push_back(std::make_unique<DistinctivePersonReportGenerator>(context()));
    // Header and footer stay at their default here, so the checks look for fragments and not for a
    // whole page.
    for (const auto& generator : generators) {
        const auto page = generator->generatePageWithDescription(everything);
        // typeid on the dereferenced pointer names the actual generator class, which tells the
        // failing report apart in this shared loop. The assertion also guards the page accesses
        // that follow.
        ASSERT_TRUE(page.has_value()) << typeid(*generator).name();
        EXPECT_TRUE(page->contains(escaped)) << typeid(*generator).name();
        EXPECT_FALSE(page->contains(QStringLiteral("<script>")));
        // The check includes the town name because bold tags are normal in some reports; the to-do
        // list, for example, prints its titles in them.
        EXPECT_FALSE(page->contains(QStringLiteral("<b>Town")));
        EXPECT_FALSE(page->contains(QStringLiteral("<i>")) && !page->contains(QStringLiteral("<i>K")));
    }
}

// The same report in German and English differs only in the texts of the string tables.
TEST_F(PlaceEventReportsTest, GermanAndEnglishDifferOnlyInTableTexts)
{
    ManagedObject* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Adler"), true);
    // The birth has a place and the marriage has none, so the event lines cover both a real place
    // name and the text for an unknown one.
    personEvent(karl, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1853"), place(QStringLiteral("Mainz")));
    familyEvent(family(karl, anna), QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1871"));
    insert(QStringLiteral("ToDo"), {{QStringLiteral("title"), QStringLiteral("Visit archive")}});

    // Builds the pages of several reports in one language. The generators are created after the
    // language is set and in a fixed order, so the same index means the same report in both lists.
    auto pages = [&](const QString& language) {
        StringTables::setCurrentLanguage(language);
        QStringList result;
        std::vector<std::unique_ptr<BaseReportGenerator>> generators;
        generators.push_back(std::make_unique<PersonListReportGenerator>(context()));
        generators.push_back(std::make_unique<MarriageListReportGenerator>(context()));
        generators.push_back(std::make_unique<PlacesReportGenerator>(context()));
        generators.push_back(std::make_unique<EventsReportGenerator>(context()));
        for (const auto& generator : generators) {
            generator->setShouldIncludeHTMLHeaderAndFooter(false);
            // One set of options serves all four reports. value() throws if one gives no page, so
            // the two lists cannot silently get out of step.
            result << generator->generatePageWithDescription({{QStringLiteral("showBirthPlace"), true}, {QStringLiteral("dateSpan"), 10}}).value();
        }
        return result;
    };
    const QStringList english = pages(QStringLiteral("en"));
    const QStringList german = pages(QStringLiteral("de"));
    // The loop below uses the index of the English list for the German one too, so the sizes must
    // agree first.
    ASSERT_EQ(english.size(), german.size());

    // Put every table text of one language in place of the other's and the pages must match.
    const QStringList tables{QStringLiteral("Common"), QStringLiteral("PersonListReport"), QStringLiteral("MarriageListReport"),
                             QStringLiteral("PlacesReport"), QStringLiteral("EventsReport"), QStringLiteral("EventStrings")};
    for (int i = 0; i < english.size(); ++i) {
        // Makes sure that switching the language had an effect. Two identical pages would mean
        // that one of the languages was not used.
        EXPECT_NE(english.at(i), german.at(i));
        QString translated = english.at(i);
        QList<QPair<QString, QString>> pairs;
        for (const QString& table : tables) {
            const auto en = StringTables::table(table, QStringLiteral("GenorraCore"), QStringLiteral("en"));
            const auto de = StringTables::table(table, QStringLiteral("GenorraCore"), QStringLiteral("de"));
            for (auto it = en.constBegin(); it != en.constEnd(); ++it) {
                // Keys without a German text are skipped. Texts with a "%" are left out as well,
                // because the page shows them with the placeholders filled in and the raw text
                // would not be found.
                if (de.contains(it.key()) && !it.value().contains(QLatin1Char('%')))
                    pairs << qMakePair(it.value(), de.value(it.key()));
            }
        }
        // Longer texts first, so "Marriage Date" is replaced before "Marriage".
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        // A text is replaced only where it fills the whole space between two tags, as in ">Name<".
        // The same word inside a sentence or a person's name stays untouched.
        for (const auto& [from, to] : pairs)
            translated.replace(QStringLiteral(">") + from + QStringLiteral("<"), QStringLiteral(">") + to + QStringLiteral("<"));
        // The event sentences mix fixed words with names, dates and places, so the replacement
        // between tags cannot reach them. Their words are exchanged one by one here.
        translated.replace(QStringLiteral("Birth of "), QStringLiteral("Geburt von "));
        translated.replace(QStringLiteral("Marriage of "), QStringLiteral("Hochzeit von "));
        translated.replace(QStringLiteral(" and @"), QStringLiteral(" und @"));
        // The pages do not go through simplified(), so the second name of a marriage begins with
        // its icon tag.
        translated.replace(QStringLiteral(" and <img"), QStringLiteral(" und <img"));
        // Includes the first digits of the years 1853 and 1871, so only the word before an event
        // date is changed and not another "on" in the page.
        translated.replace(QStringLiteral(" on 18"), QStringLiteral(" am 18"));
        translated.replace(QStringLiteral(" in Mainz"), QStringLiteral(" in Mainz"));
        translated.replace(QStringLiteral(" in unknown place"), QStringLiteral(" in unbekannter Ort"));
        // After the texts are exchanged the pages must be equal character by character, so markup,
        // order, names and dates may not depend on the language.
        EXPECT_EQ(translated, german.at(i));
    }
}
